// Evaluating a whole grid: every cell once, in reading order, each formula
// through a resolver that evaluates the cells it needs on demand and keeps
// their values, so a cell used by many formulas is worked out once. A cell
// met again while it is being worked out is a cycle.
//
// The last evaluation is kept. The next one, on a grid of the same shape,
// works out again only the cells whose content changed and the formulas
// that read them, directly or through other formulas; every other cell
// keeps its value and text. A formula reads only the rectangles its text
// names, so which formulas an edit reaches is known without evaluating
// anything. After a grid with a cycle everything is worked out again: which
// cell of a cycle is entered first decides the texts, and that is read from
// the whole grid.

import { evaluateFormula, formulaInputs, FormulaError, type Resolver } from "./formula";
import { isNormalGrid, normalizeGrid } from "./grid";
import type { CellPos, Rect } from "./refs";
import { cellText, formatGeneral, isFormula, type Grid, type GridValue } from "./values";

const NOT_STARTED = 0;

// The editor keeps its grid in normal form: it is then read as it is, not copied.
const IN_PROGRESS = 1;
const DONE = 2;

// Propagation through chains of formulas takes one pass per link; a chain
// longer than this is cheaper worked out whole.
const MOST_PASSES = 24;

type Evaluation = {
  rows: number;
  cols: number;
  /** Each cell's content, by index row * cols + col. */
  raw: GridValue[];
  values: GridValue[];
  texts: string[];
  /** The rectangles each formula cell reads; null for a plain cell. */
  inputs: (readonly Rect[] | null)[];
  /** A cycle (or a cell that failed outside its formula): the next evaluation is whole. */
  startOver: boolean;
};

let last: Evaluation | null = null;

// Which cells must be worked out again: those whose content changed, then
// every formula reading one of them, until no more are found. Null when the
// whole grid is cheaper.
function staleCells(prev: Evaluation, raw: GridValue[], inputs: (readonly Rect[] | null)[]): Uint8Array | null {
  const { rows, cols } = prev;
  const n = rows * cols;
  const stale = new Uint8Array(n);
  let any = false;
  for (let i = 0; i < n; i++) {
    if (raw[i] !== prev.raw[i]) {
      stale[i] = 1;
      any = true;
    }
  }
  if (!any) return stale;
  const formulas: number[] = [];
  for (let i = 0; i < n; i++) if (inputs[i] !== null && stale[i] === 0) formulas.push(i);
  // Counts of stale cells above and left of each corner: whether a
  // rectangle holds a stale cell is then four lookups.
  const w = cols + 1;
  const sums = new Int32Array((rows + 1) * w);
  for (let pass = 0; pass < MOST_PASSES; pass++) {
    for (let r = 0; r < rows; r++) {
      let line = 0;
      for (let c = 0; c < cols; c++) {
        line += stale[r * cols + c];
        sums[(r + 1) * w + c + 1] = sums[r * w + c + 1] + line;
      }
    }
    let found = false;
    let keep = 0;
    for (const i of formulas) {
      let reached = false;
      for (const rect of inputs[i]!) {
        const top = Math.max(0, rect.top);
        const left = Math.max(0, rect.left);
        const bottom = Math.min(rows - 1, rect.bottom);
        const right = Math.min(cols - 1, rect.right);
        if (top > bottom || left > right) continue;
        const held =
          sums[(bottom + 1) * w + right + 1] - sums[top * w + right + 1] - sums[(bottom + 1) * w + left] + sums[top * w + left];
        if (held > 0) {
          reached = true;
          break;
        }
      }
      if (reached) {
        stale[i] = 1;
        found = true;
      } else {
        formulas[keep++] = i;
      }
    }
    formulas.length = keep;
    if (!found) return stale;
  }
  return null;
}

function sameContent(raw: readonly GridValue[], grid: Grid, cols: number): boolean {
  for (let r = 0; r < grid.length; r++) {
    const line = grid[r];
    const at = r * cols;
    for (let c = 0; c < cols; c++) if (line[c] !== raw[at + c]) return false;
  }
  return true;
}

// Rows of their own: the caller may write number formats into them.
function textRows(texts: readonly string[], rows: number, cols: number): string[][] {
  const out: string[][] = new Array(rows);
  for (let r = 0; r < rows; r++) out[r] = texts.slice(r * cols, (r + 1) * cols);
  return out;
}

/** The text each cell shows before number formats, in the grid's normal shape. */
export function evaluateGrid(input: Grid): string[][] {
  const grid = isNormalGrid(input) ? input : normalizeGrid(input);
  const rows = grid.length;
  const cols = grid[0]?.length ?? 0;
  const n = rows * cols;
  const prev = last !== null && last.rows === rows && last.cols === cols && !last.startOver ? last : null;
  // A grid that holds what the last one held (a restyle, a reload) shows
  // the last texts as they are.
  if (prev !== null && sameContent(prev.raw, grid, cols)) return textRows(prev.texts, rows, cols);
  const raw: GridValue[] = new Array(n);
  const inputs: (readonly Rect[] | null)[] = new Array(n);
  for (let r = 0; r < rows; r++) {
    const line = grid[r];
    for (let c = 0; c < cols; c++) {
      const i = r * cols + c;
      const v = line[c];
      raw[i] = v;
      inputs[i] = prev !== null && prev.raw[i] === v ? prev.inputs[i] : isFormula(v) ? formulaInputs(v) : null;
    }
  }
  const stale = prev !== null ? staleCells(prev, raw, inputs) : null;
  const state = new Uint8Array(n);
  const values: GridValue[] = new Array(n);
  const texts: string[] = new Array(n);
  if (prev !== null && stale !== null) {
    for (let i = 0; i < n; i++) {
      if (stale[i] === 0) {
        state[i] = DONE;
        values[i] = prev.values[i];
        texts[i] = prev.texts[i];
      }
    }
  }
  let startOver = false;

  const get = (row: number, col: number): GridValue => {
    if (row < 0 || col < 0 || row >= rows || col >= cols) throw new FormulaError("#REF!");
    const i = row * cols + col;
    if (state[i] === DONE) return values[i];
    if (state[i] === IN_PROGRESS) {
      startOver = true;
      throw new FormulaError("#CIRC!");
    }
    state[i] = IN_PROGRESS;
    const v = raw[i];
    const out = inputs[i] !== null ? evaluateFormula(v as string, resolver) : v;
    state[i] = DONE;
    values[i] = out;
    return out;
  };
  // Both corners are checked before any cell is enumerated, so a range such
  // as A1:ZZ9999999 fails at once instead of walking millions of cells.
  const bounds = (a: CellPos, b: CellPos) => {
    const top = Math.min(a.row, b.row);
    const bottom = Math.max(a.row, b.row);
    const left = Math.min(a.col, b.col);
    const right = Math.max(a.col, b.col);
    if (bottom >= rows || right >= cols) throw new FormulaError("#REF!");
    return { top, bottom, left, right };
  };
  const resolver: Resolver = {
    cell: (p: CellPos) => get(p.row, p.col),
    range(a: CellPos, b: CellPos) {
      const { top, bottom, left, right } = bounds(a, b);
      const out: GridValue[] = [];
      for (let r = top; r <= bottom; r++) for (let c = left; c <= right; c++) out.push(get(r, c));
      return out;
    },
    eachInRange(a: CellPos, b: CellPos, take: (v: GridValue) => void) {
      const { top, bottom, left, right } = bounds(a, b);
      for (let r = top; r <= bottom; r++) for (let c = left; c <= right; c++) take(get(r, c));
    },
  };

  for (let r = 0; r < rows; r++) {
    for (let c = 0; c < cols; c++) {
      const i = r * cols + c;
      if (texts[i] !== undefined) continue;
      let v: GridValue;
      try {
        v = get(r, c);
      } catch (err) {
        // Not kept as a value: the next evaluation starts over.
        startOver = true;
        v = err instanceof FormulaError && err.code.startsWith("#") ? err.code : "#VALUE!";
      }
      texts[i] = typeof v === "number" ? formatGeneral(v) : cellText(v);
    }
  }
  last = { rows, cols, raw, values, texts, inputs, startOver };
  return textRows(texts, rows, cols);
}
