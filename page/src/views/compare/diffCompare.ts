// The compare tool's rules, shared by its two modes: the status of one
// position of two grids (their texts normalised by the page's one rule,
// lib/normalizeCellText, the backend's too), the key comparison of the
// key-matched mode and the rows it aligns, and the comma-separated texts
// that are copied. Pure functions over rows of texts; the view draws and the
// backend exports.

import { normalizeCellText, removeWhiteSpace } from "../../lib/normalizeCellText";
import { slicedPauses } from "../../lib/slices";

export type CellStatus = "same" | "change" | "only-a" | "only-b";

export type Grid = readonly (readonly string[])[];

function at(grid: Grid, r: number, c: number): string {
  return grid[r]?.[c] ?? "";
}

/** The status of two normalised texts at one position. */
export function statusOf(a: string, b: string): CellStatus {
  if (a === b) return "same";
  if (a === "") return "only-b";
  if (b === "") return "only-a";
  return "change";
}

/** The status at (row, col) of two grids, from their normalised texts. */
export function compareCellStatus(a: Grid, b: Grid, row: number, col: number): CellStatus {
  return statusOf(normalizeCellText(at(a, row, col)), normalizeCellText(at(b, row, col)));
}

/** Height (the longer grid) and width (the widest row of both). */
export function pairSize(a: Grid, b: Grid): { height: number; width: number } {
  let width = 0;
  for (const g of [a, b]) for (const row of g) if (row.length > width) width = row.length;
  return { height: Math.max(a.length, b.length), width };
}

export type PairCounts = { same: number; diff: number; total: number };

/**
 * The counts of two grids and their normalised texts, row by row: each row
 * as long as the longer of its two sides, with the status of each of its
 * positions (an index into STATUS_CODES). Positions past both sides' ends
 * are empty on both and count as the same without being visited.
 */
export type PairCount = PairCounts & { a: string[][]; b: string[][]; status: Uint8Array[] };

export const COUNT_CHUNK_ROWS = 400;
export const STATUS_CODES: readonly CellStatus[] = ["same", "change", "only-a", "only-b"];

/**
 * Counts 400 rows at a time and awaits `nextFrame` between chunks (by
 * default a pause that lets the browser in once a slice of work has run,
 * lib/slices.ts), reporting the share done, to the nearest whole percent,
 * after each chunk.
 */
export async function countPairCells(
  a: Grid,
  b: Grid,
  height: number,
  width: number,
  progress?: (share: number) => void,
  nextFrame: () => Promise<unknown> = slicedPauses(),
): Promise<PairCount> {
  const na: string[][] = new Array(height);
  const nb: string[][] = new Array(height);
  const status: Uint8Array[] = new Array(height);
  let same = 0;
  for (let start = 0; start < height; start += COUNT_CHUNK_ROWS) {
    const end = Math.min(height, start + COUNT_CHUNK_ROWS);
    for (let r = start; r < end; r++) {
      const ra = a[r] ?? [];
      const rb = b[r] ?? [];
      const w = Math.min(width, Math.max(ra.length, rb.length));
      // A side's row of normalised texts is its own row while that is as
      // long and every text of it is its normalised text (most rows): no
      // second array of the same texts. The rows are only ever read.
      let oa: string[] | null = ra.length === w ? null : new Array(w);
      let ob: string[] | null = rb.length === w ? null : new Array(w);
      const st = new Uint8Array(w);
      for (let c = 0; c < w; c++) {
        const xa = ra[c];
        const xb = rb[c];
        const ta = normalizeCellText(xa);
        // Most positions hold the same text on both sides: normalised once.
        const tb = xb === xa ? ta : normalizeCellText(xb);
        if (oa !== null) oa[c] = ta;
        else if (ta !== xa) (oa = ra.slice() as string[])[c] = ta;
        if (ob !== null) ob[c] = tb;
        else if (tb !== xb) (ob = rb.slice() as string[])[c] = tb;
        if (ta === tb) same++;
        else st[c] = ta === "" ? 3 : tb === "" ? 2 : 1;
      }
      same += width - w;
      na[r] = oa ?? (ra as string[]);
      nb[r] = ob ?? (rb as string[]);
      status[r] = st;
    }
    progress?.(Math.round((end / height) * 100));
    if (end < height) await nextFrame();
  }
  const total = height * width;
  return { same, diff: total - same, total, a: na, b: nb, status };
}

// ---- key-matched mode -------------------------------------------------------

export type MatchMode = "exact" | "case-insensitive" | "trim" | string;

function modeText(text: string, mode: MatchMode): string {
  if (mode === "case-insensitive") return text.toLowerCase();
  if (mode === "trim") return removeWhiteSpace(text);
  return text;
}

export type KeyIndex = Map<string, (readonly string[])[]>;

/** Rows from the second on, by the key of their key cells under the mode; all-empty keys left out. */
export function indexRowsByKey(rows: Grid, keyColumns: readonly number[], mode: MatchMode): KeyIndex {
  const index: KeyIndex = new Map();
  for (let r = 1; r < rows.length; r++) {
    const row = rows[r];
    if (!row || row.length === 0) continue;
    const parts = keyColumns.map((k) => modeText(row[k] ?? "", mode));
    if (parts.every((p) => p === "")) continue;
    const key = parts.join("|||");
    const list = index.get(key);
    if (list) list.push(row);
    else index.set(key, [row]);
  }
  return index;
}

export type CellDiff = { column: number; columnName: string; base: string; compare: string };
export type DiffRecord = {
  key: string;
  type: "modified" | "added" | "deleted";
  base?: readonly string[];
  compare?: readonly string[];
  changes: CellDiff[];
};
export type KeyDiff = { same: number; modified: number; added: number; deleted: number; records: DiffRecord[] };

export type Column = { index: number; name: string };

export function columnName(columns: readonly Column[], index: number): string {
  return columns.find((c) => c.index === index)?.name ?? `列${index + 1}`;
}

/** The differing check cells of two rows: values normalised, then the mode, compared exactly. */
export function diffRowCells(
  base: readonly string[],
  compare: readonly string[],
  checkColumns: readonly number[],
  mode: MatchMode,
  columns: readonly Column[],
): CellDiff[] {
  const out: CellDiff[] = [];
  for (const k of checkColumns) {
    const b = base[k] ?? "";
    const c = compare[k] ?? "";
    if (modeText(normalizeCellText(b), mode) !== modeText(normalizeCellText(c), mode))
      out.push({ column: k, columnName: columnName(columns, k), base: b, compare: c });
  }
  return out;
}

export function diffByKey(
  base: Grid,
  compare: Grid,
  keyColumns: readonly number[],
  checkColumns: readonly number[],
  mode: MatchMode,
  columns: readonly Column[],
): KeyDiff {
  const bi = indexRowsByKey(base, keyColumns, mode);
  const ci = indexRowsByKey(compare, keyColumns, mode);
  const keys = [...bi.keys()];
  for (const k of ci.keys()) if (!bi.has(k)) keys.push(k);
  const out: KeyDiff = { same: 0, modified: 0, added: 0, deleted: 0, records: [] };
  for (const key of keys) {
    const b = bi.get(key) ?? [];
    const c = ci.get(key) ?? [];
    for (let i = 0; i < Math.max(b.length, c.length); i++) {
      if (b[i] && c[i]) {
        const changes = diffRowCells(b[i], c[i], checkColumns, mode, columns);
        if (changes.length === 0) out.same++;
        else {
          out.modified++;
          out.records.push({ key, type: "modified", base: b[i], compare: c[i], changes });
        }
      } else if (b[i]) {
        out.deleted++;
        out.records.push({ key, type: "deleted", base: b[i], changes: [] });
      } else {
        out.added++;
        out.records.push({ key, type: "added", compare: c[i], changes: [] });
      }
    }
  }
  return out;
}

/** Both grids' keyed rows, key by key in sorted order, each key's rows side by side; the header rows first. */
export function alignRowsByKey(
  base: Grid,
  compare: Grid,
  keyColumns: readonly number[],
  mode: MatchMode,
): { a: string[][]; b: string[][] } {
  const bi = indexRowsByKey(base, keyColumns, mode);
  const ci = indexRowsByKey(compare, keyColumns, mode);
  const keys = [...new Set([...bi.keys(), ...ci.keys()])].sort((x, y) => (x < y ? -1 : x > y ? 1 : 0));
  const { width } = pairSize(base, compare);
  const blank = (): string[] => new Array(width).fill("");
  const baseHead = base[0] && base[0].length > 0 ? [...base[0]] : compare[0] ? [...compare[0]] : [];
  const compareHead = compare[0] && compare[0].length > 0 ? [...compare[0]] : baseHead;
  if (keys.length === 0 && baseHead.length === 0 && compareHead.length === 0) return { a: [], b: [] };
  const a: string[][] = [baseHead];
  const b: string[][] = [compareHead];
  for (const key of keys) {
    const br = bi.get(key) ?? [];
    const cr = ci.get(key) ?? [];
    for (let i = 0; i < Math.max(br.length, cr.length); i++) {
      a.push(br[i] ? [...br[i]] : blank());
      b.push(cr[i] ? [...cr[i]] : blank());
    }
  }
  return { a, b };
}

/** Each key column's name, ": " and its part of the key, joined with ", ". */
export function keyLabel(key: string, keyColumns: readonly number[], columns: readonly Column[]): string {
  const parts = key.split("|||");
  return keyColumns.map((k, i) => `${columnName(columns, k)}: ${parts[i] ?? ""}`).join(", ");
}

// ---- copied text --------------------------------------------------------------

export function csvField(text: string): string {
  return /[",\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

export function csvLine(fields: readonly string[]): string {
  return fields.map(csvField).join(",") + "\n";
}

export const CHANGE_LABELS = { modified: "修改", added: "新增", deleted: "删除" } as const;
