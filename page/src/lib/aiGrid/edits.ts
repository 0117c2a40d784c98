// Applying CellEdit lists (from the chat's commands) to the AI table. The
// table need not be rectangular and grows to take an edit, but never past
// the grid's limits: an edit outside A1:AZ1000 is skipped, so an edit at
// row 10^9 costs nothing.

import { MAX_COLS, MAX_ROWS } from "./grid";
import { cellRefText, type CellPos } from "./refs";
import { normalizeStyle, type CellStyle } from "./style";
import type { GridValue } from "./values";

export type CellEdit = { r: number; c: number; value?: string | null; style?: CellStyle | Record<string, unknown> };

/** The title shown above the AI table, which a chat reply may set. */
export type TitleRow = { text: string };

function target(e: CellEdit): boolean {
  return (
    Number.isInteger(e?.r) && Number.isInteger(e?.c) && e.r >= 0 && e.c >= 0 && e.r < MAX_ROWS && e.c < MAX_COLS
  );
}

function own(o: object, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(o, key);
}

/** The table with the edits' values written; rows no edit writes are the table's own. */
export function applyValueEdits(table: readonly (readonly GridValue[])[], edits: readonly CellEdit[]): GridValue[][] {
  const out = table.map((r) => (Array.isArray(r) ? r : [])) as GridValue[][];
  const copied = new Uint8Array(MAX_ROWS);
  for (const e of edits) {
    if (!target(e) || !own(e, "value")) continue;
    while (out.length <= e.r) out.push([]);
    if (!copied[e.r]) {
      out[e.r] = out[e.r].slice();
      copied[e.r] = 1;
    }
    const row = out[e.r];
    while (row.length < e.c) row.push("");
    row[e.c] = e.value === null || e.value === undefined ? "" : String(e.value);
  }
  return out;
}

/** The styles with the edits' styles merged over each cell's own; rows no edit styles are the grid's own. */
export function applyStyleEdits(
  styles: readonly (readonly (CellStyle | null)[])[],
  edits: readonly CellEdit[],
): (CellStyle | null)[][] {
  const out = styles.map((r) => (Array.isArray(r) ? r : [])) as (CellStyle | null)[][];
  const copied = new Uint8Array(MAX_ROWS);
  // The merges of the current edit style over the cell styles met: a
  // command over a range gives its cells one style, so few are worked out,
  // and the one met last is known without a lookup.
  const merged = new Map<CellStyle | null, CellStyle | null>();
  let current: object | null = null;
  let lastWas: CellStyle | null | undefined;
  let lastNow: CellStyle | null = null;
  for (const e of edits) {
    if (!target(e) || e.style === undefined || e.style === null) continue;
    while (out.length <= e.r) out.push([]);
    if (!copied[e.r]) {
      out[e.r] = out[e.r].slice();
      copied[e.r] = 1;
    }
    const row = out[e.r];
    while (row.length < e.c) row.push(null);
    if (e.style !== current) {
      current = e.style;
      merged.clear();
      lastWas = undefined;
    }
    const was = row[e.c] ?? null;
    if (was !== lastWas) {
      let now = merged.get(was);
      if (now === undefined) {
        now = normalizeStyle({ ...(was ?? {}), ...(e.style as object) });
        merged.set(was, now);
      }
      lastWas = was;
      lastNow = now;
    }
    row[e.c] = lastNow;
  }
  return out;
}

/** The cells the edits name within the grid, each once, in the order first met. */
export function editCells(edits: readonly CellEdit[]): CellPos[] {
  const seen = new Uint8Array(MAX_ROWS * MAX_COLS);
  const out: CellPos[] = [];
  for (const e of edits) {
    if (!target(e)) continue;
    const i = e.r * MAX_COLS + e.c;
    if (seen[i]) continue;
    seen[i] = 1;
    out.push({ row: e.r, col: e.c });
  }
  return out;
}

/** The A1 references of the edits' cells, each once, in the order first met. */
export function editRefs(edits: readonly CellEdit[]): string[] {
  return editCells(edits).map((p) => cellRefText(p.row, p.col));
}
