// Evaluating a whole grid: every cell once, in reading order, each formula
// through a resolver that evaluates the cells it needs on demand and keeps
// their values, so a cell used by many formulas is worked out once. A cell
// met again while it is being worked out is a cycle.

import { evaluateFormula, FormulaError, type Resolver } from "./formula";
import { MAX_COLS, MAX_ROWS, normalizeGrid } from "./grid";
import type { CellPos } from "./refs";
import { cellText, formatGeneral, isFormula, type Grid, type GridValue } from "./values";

const NOT_STARTED = 0;

// The editor keeps its grid in normal form: it is then read as it is, not copied.
function isNormal(grid: Grid): boolean {
  if (!Array.isArray(grid) || grid.length === 0 || grid.length > MAX_ROWS) return false;
  const w = Array.isArray(grid[0]) ? grid[0].length : -1;
  if (w < 1 || w > MAX_COLS) return false;
  for (const row of grid) {
    if (!Array.isArray(row) || row.length !== w) return false;
    for (let c = 0; c < w; c++) if (row[c] === null || row[c] === undefined) return false;
  }
  return true;
}
const IN_PROGRESS = 1;
const DONE = 2;

/** The text each cell shows before number formats, in the grid's normal shape. */
export function evaluateGrid(input: Grid): string[][] {
  const grid = isNormal(input) ? input : normalizeGrid(input);
  const rows = grid.length;
  const cols = grid[0]?.length ?? 0;
  const state = new Uint8Array(rows * cols);
  const values: GridValue[] = new Array(rows * cols);

  const get = (row: number, col: number): GridValue => {
    if (row < 0 || col < 0 || row >= rows || col >= cols) throw new FormulaError("#REF!");
    const i = row * cols + col;
    if (state[i] === DONE) return values[i];
    if (state[i] === IN_PROGRESS) throw new FormulaError("#CIRC!");
    state[i] = IN_PROGRESS;
    const raw = grid[row][col];
    const v = isFormula(raw) ? evaluateFormula(raw, resolver) : raw;
    state[i] = DONE;
    values[i] = v;
    return v;
  };
  // Both corners are checked before any cell is enumerated, so a range such
  // as A1:ZZ9999999 fails at once instead of walking millions of cells.
  const resolver: Resolver = {
    cell: (p: CellPos) => get(p.row, p.col),
    range(a: CellPos, b: CellPos) {
      const top = Math.min(a.row, b.row);
      const bottom = Math.max(a.row, b.row);
      const left = Math.min(a.col, b.col);
      const right = Math.max(a.col, b.col);
      if (bottom >= rows || right >= cols) throw new FormulaError("#REF!");
      const out: GridValue[] = [];
      for (let r = top; r <= bottom; r++) for (let c = left; c <= right; c++) out.push(get(r, c));
      return out;
    },
  };

  const out: string[][] = new Array(rows);
  for (let r = 0; r < rows; r++) {
    const line: string[] = new Array(cols);
    for (let c = 0; c < cols; c++) {
      let v: GridValue;
      try {
        v = get(r, c);
      } catch (err) {
        v = err instanceof FormulaError && err.code.startsWith("#") ? err.code : "#VALUE!";
      }
      line[c] = typeof v === "number" ? formatGeneral(v) : cellText(v);
    }
    out[r] = line;
  }
  return out;
}
