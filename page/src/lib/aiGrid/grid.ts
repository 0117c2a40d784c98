// The AI grid's shape: its limits and normal form, the style grid beside
// it, pasting tab-separated text, and inserting and deleting rows and
// columns. Every operation returns a new grid and never works past the
// limits, so no input (a range, a paste, an index) costs more than the grid.
// Grids and their rows are values: nothing changes a row once it is in a
// grid, so an operation that writes a few cells copies only their rows and
// shares the others with the grid it was given (an undo step then holds a
// grid as it was without a copy of it).

import { normalizeStyle, type CellStyle, type StyleGrid } from "./style";
import type { Rect } from "./refs";
import type { Grid, GridValue } from "./values";

export const MAX_ROWS = 1000;
export const MAX_COLS = 52;
export const NEW_ROWS = 40;
export const NEW_COLS = 8;

/** A count as asked for: not finite or below 1 is 1, fractions cut down, at most `limit`. */
export function clampCount(v: unknown, limit: number): number {
  const n = Number(v);
  if (!Number.isFinite(n) || n < 1) return 1;
  return Math.min(Math.floor(n), limit);
}

function cellOf(v: unknown): GridValue {
  return v === null || v === undefined ? "" : (v as GridValue);
}

/** Whether the grid is in normal form (normalizeGrid would give it back cell for cell) with at least the given rows and columns. */
export function isNormalGrid(grid: unknown, minRows = 1, minCols = 1): grid is Grid {
  if (!Array.isArray(grid) || grid.length < Math.max(1, minRows) || grid.length > MAX_ROWS) return false;
  const first: unknown = grid[0];
  const w = Array.isArray(first) ? first.length : -1;
  if (w < Math.max(1, minCols) || w > MAX_COLS) return false;
  for (const row of grid as unknown[]) {
    if (!Array.isArray(row) || row.length !== w) return false;
    for (let c = 0; c < w; c++) if (row[c] === null || row[c] === undefined) return false;
  }
  return true;
}

/** The grid cut or padded to one width, within the limits, with at least the given rows and columns. */
export function normalizeGrid(grid: unknown, minRows: unknown = 1, minCols: unknown = 1): Grid {
  const src = Array.isArray(grid) ? (grid as unknown[]) : [];
  const rows = Math.min(Math.max(src.length, clampCount(minRows, MAX_ROWS)), MAX_ROWS);
  let widest = 0;
  for (let r = 0; r < Math.min(src.length, MAX_ROWS); r++) {
    const row = src[r];
    if (Array.isArray(row)) widest = Math.max(widest, row.length);
  }
  const cols = Math.min(Math.max(widest, clampCount(minCols, MAX_COLS)), MAX_COLS);
  const out: Grid = new Array(rows);
  for (let r = 0; r < rows; r++) {
    const row = Array.isArray(src[r]) ? (src[r] as unknown[]) : [];
    const line: GridValue[] = new Array(cols);
    for (let c = 0; c < cols; c++) line[c] = cellOf(row[c]);
    out[r] = line;
  }
  return out;
}

export function newGrid(rows: unknown = NEW_ROWS, cols: unknown = NEW_COLS): Grid {
  const h = clampCount(rows, MAX_ROWS);
  const w = clampCount(cols, MAX_COLS);
  return Array.from({ length: h }, () => new Array<GridValue>(w).fill(""));
}

export function newStyleGrid(rows: unknown = NEW_ROWS, cols: unknown = NEW_COLS): StyleGrid {
  const h = clampCount(rows, MAX_ROWS);
  const w = clampCount(cols, MAX_COLS);
  return Array.from({ length: h }, () => new Array<CellStyle | null>(w).fill(null));
}

/** A style grid of exactly the clamped shape, each cell the normalised style found there. */
export function fitStyleGrid(styles: unknown, rows: unknown, cols: unknown): StyleGrid {
  const h = clampCount(rows, MAX_ROWS);
  const w = clampCount(cols, MAX_COLS);
  const src = Array.isArray(styles) ? (styles as unknown[]) : [];
  const out: StyleGrid = new Array(h);
  // A style object met again (an AI edit gives many cells one) is normalised
  // once; the one met last is known without a lookup.
  const seen = new Map<unknown, CellStyle | null>();
  let lastIn: unknown = null;
  let lastOut: CellStyle | null = null;
  for (let r = 0; r < h; r++) {
    const row = Array.isArray(src[r]) ? (src[r] as unknown[]) : [];
    const line: (CellStyle | null)[] = new Array(w);
    for (let c = 0; c < w; c++) {
      const v = row[c];
      if (typeof v !== "object" || v === null) {
        line[c] = null;
        continue;
      }
      if (v !== lastIn) {
        let n = seen.get(v);
        if (n === undefined) {
          n = normalizeStyle(v);
          seen.set(v, n);
        }
        lastIn = v;
        lastOut = n;
      }
      line[c] = lastOut;
    }
    out[r] = line;
  }
  return out;
}

/**
 * A style grid of normal styles cut or padded (with no style) to rows ×
 * cols: the grid itself when it has that shape, and otherwise its rows that
 * have the width.
 */
export function shapeStyleGrid(styles: StyleGrid, rows: number, cols: number): StyleGrid {
  const h = clampCount(rows, MAX_ROWS);
  const w = clampCount(cols, MAX_COLS);
  let same = styles.length === h;
  for (let r = 0; same && r < h; r++) same = styles[r]?.length === w;
  if (same) return styles;
  const out: StyleGrid = new Array(h);
  for (let r = 0; r < h; r++) {
    const row = styles[r];
    if (row?.length === w) {
      out[r] = row;
      continue;
    }
    const line: (CellStyle | null)[] = new Array(w);
    for (let c = 0; c < w; c++) line[c] = row?.[c] ?? null;
    out[r] = line;
  }
  return out;
}

/** A copy in which every cell of the rectangle (clipped to the grid) holds `value`; the other rows are the grid's own. */
export function fillRect<T>(grid: readonly T[][], rect: Rect, value: T): T[][] {
  const out = grid.slice();
  const top = Math.max(0, rect.top);
  const bottom = Math.min(out.length - 1, rect.bottom);
  for (let y = top; y <= bottom; y++) {
    const row = out[y];
    const left = Math.max(0, rect.left);
    const right = Math.min(row.length - 1, rect.right);
    let line: T[] | null = null;
    for (let x = left; x <= right; x++) {
      if (row[x] === value) continue;
      line ??= row.slice();
      line[x] = value;
    }
    if (line) out[y] = line;
  }
  return out;
}

/** The rectangle cut to the grid's limits; null when nothing of it is left. */
export function clipRect(r: Rect): Rect | null {
  const top = Math.max(0, Math.floor(r.top));
  const left = Math.max(0, Math.floor(r.left));
  const bottom = Math.min(MAX_ROWS - 1, Math.floor(r.bottom));
  const right = Math.min(MAX_COLS - 1, Math.floor(r.right));
  if (!(top <= bottom && left <= right)) return null;
  return { top, left, bottom, right };
}

/** A copy in which every cell of the rectangle takes the style's fields over its own; rows outside it are the grid's own. */
export function mergeStyleInto(styles: StyleGrid, rect: Rect, style: unknown): StyleGrid {
  const out = styles.slice();
  const add = normalizeStyle(style);
  const r = clipRect(rect);
  if (!add || !r) return out;
  // Cells holding one style take one merged style.
  const merged = new Map<CellStyle | null, CellStyle | null>();
  for (let y = r.top; y <= r.bottom; y++) {
    while (out.length <= y) out.push([]);
    const row = out[y].slice();
    out[y] = row;
    for (let x = row.length; x < r.left; x++) row[x] = null;
    for (let x = r.left; x <= r.right; x++) {
      const was = row[x] ?? null;
      let now = merged.get(was);
      if (now === undefined) {
        now = normalizeStyle({ ...(was ?? {}), ...add });
        merged.set(was, now);
      }
      row[x] = now;
    }
  }
  return out;
}

/** Tab-separated text as lines of cells; trailing empty lines dropped. */
export function parseTsv(text: string): string[][] {
  const lines = String(text ?? "").replace(/\r\n?/g, "\n").split("\n");
  while (lines.length && lines[lines.length - 1] === "") lines.pop();
  return lines.map((l) => l.split("\t"));
}

export type PasteResult = { grid: Grid; rows: number; cols: number; clipped: boolean };

/** Writes the text's block at (row, col), growing the grid as far as the limits allow. */
export function pasteText(grid: Grid, row: number, col: number, text: string): PasteResult {
  const lines = parseTsv(text);
  const at = { r: Math.max(0, Math.floor(Number(row) || 0)), c: Math.max(0, Math.floor(Number(col) || 0)) };
  if (lines.length === 0) return { grid: normalizeGrid(grid), rows: 0, cols: 0, clipped: false };
  const widest = lines.reduce((w, l) => Math.max(w, l.length), 0);
  const wantBottom = at.r + lines.length;
  const wantRight = at.c + widest;
  const clipped = wantBottom > MAX_ROWS || wantRight > MAX_COLS;
  const out = normalizeGrid(grid, Math.min(wantBottom, MAX_ROWS), Math.min(wantRight, MAX_COLS));
  const h = Math.max(0, Math.min(lines.length, out.length - at.r));
  const w = Math.max(0, Math.min(widest, (out[0]?.length ?? 0) - at.c));
  for (let y = 0; y < h; y++) {
    const line = lines[y];
    const target = out[at.r + y];
    for (let x = 0; x < w; x++) target[at.c + x] = line[x] ?? "";
  }
  return { grid: out, rows: h, cols: w, clipped };
}

// Rows and columns. The style grid changes with the value grid, so these
// take the filler of the grid they work on (an empty text, or no style).

function floorIndex(i: unknown): number {
  const n = Math.floor(Number(i));
  return Number.isFinite(n) ? n : 0;
}

export function insertRow<T>(grid: T[][], index: number, blank: T = "" as T): T[][] {
  const out = grid.map((r) => r.slice());
  const at = Math.min(Math.max(floorIndex(index), 0), out.length);
  const width = out[0]?.length ?? NEW_COLS;
  out.splice(at, 0, new Array<T>(width).fill(blank));
  if (out.length > MAX_ROWS) out.length = MAX_ROWS;
  return out;
}

export function deleteRow<T>(grid: T[][], index: number, blank: T = "" as T): T[][] {
  const out = grid.map((r) => r.slice());
  const at = Math.floor(Number(index));
  if (!Number.isFinite(at) || at < 0 || at >= out.length) return out;
  out.splice(at, 1);
  return out.length ? out : [new Array<T>(NEW_COLS).fill(blank)];
}

export function insertColumn<T>(grid: T[][], index: number, blank: T = "" as T): T[][] {
  const width = grid[0]?.length ?? 0;
  const at = Math.min(Math.max(floorIndex(index), 0), width);
  return grid.map((r) => {
    const row = r.slice();
    row.splice(at, 0, blank);
    if (row.length > MAX_COLS) row.length = MAX_COLS;
    return row;
  });
}

export function deleteColumn<T>(grid: T[][], index: number): T[][] {
  const width = grid[0]?.length ?? 0;
  if (width <= 1) return grid.map((r) => r.slice());
  const at = Math.min(Math.max(floorIndex(index), 0), width - 1);
  return grid.map((r) => {
    const row = r.slice();
    row.splice(at, 1);
    return row;
  });
}
