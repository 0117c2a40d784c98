// Applying CellEdit lists (from the chat's commands) to the AI table. The
// table need not be rectangular and grows to take an edit, but never past
// the grid's limits: an edit outside A1:AZ1000 is skipped, so an edit at
// row 10^9 costs nothing.

import { MAX_COLS, MAX_ROWS } from "./grid";
import { cellRefText } from "./refs";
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

export function applyValueEdits(table: readonly (readonly GridValue[])[], edits: readonly CellEdit[]): GridValue[][] {
  const out = table.map((r) => (Array.isArray(r) ? r.slice() : []));
  for (const e of edits) {
    if (!target(e) || !own(e, "value")) continue;
    while (out.length <= e.r) out.push([]);
    const row = out[e.r];
    while (row.length < e.c) row.push("");
    row[e.c] = e.value === null || e.value === undefined ? "" : String(e.value);
  }
  return out;
}

export function applyStyleEdits(
  styles: readonly (readonly (CellStyle | null)[])[],
  edits: readonly CellEdit[],
): (CellStyle | null)[][] {
  const out = styles.map((r) => (Array.isArray(r) ? r.slice() : []));
  for (const e of edits) {
    if (!target(e) || e.style === undefined || e.style === null) continue;
    while (out.length <= e.r) out.push([]);
    const row = out[e.r];
    while (row.length < e.c) row.push(null);
    row[e.c] = normalizeStyle({ ...(row[e.c] ?? {}), ...(e.style as object) });
  }
  return out;
}

/** The A1 references of the edits' cells, each once, in the order first met. */
export function editRefs(edits: readonly CellEdit[]): string[] {
  const seen = new Set<string>();
  for (const e of edits) if (target(e)) seen.add(cellRefText(e.r, e.c));
  return [...seen];
}
