// One sheet as the backend reads it (read_sheet_grid): every stored cell's
// position, kind, value, number format and shown text, in one binary body.
// The page's tools read workbooks only through this; the texts they show and
// write are the backend's, so a cell reads the same in every tool.
//
// The body (little-endian): "TSG3", the texts' byte length (u32), the head's
// length (u32), a zero u32; the values of the numbers, dates and booleans
// (f64 each, in cell order); per cell its shown text (u32 number of a text)
// and format index (u32); the row runs (u32 row, u32 cells in it); per cell
// its column (u16) and kind (u8); the texts one after another (UTF-8; a text
// repeated nearby is sent once), padding to a multiple of 4, the cells whose
// second text is not their shown one (u32 cell, u32 text), the texts' UTF-16
// lengths (u32 each); last the head (JSON). The shown texts, columns and
// kinds view the body itself, the rest are laid out once per cell here, and
// the texts are decoded in one pass; a text becomes a string of its own only
// when a tool asks for it, once however many cells show it.

import { readSheetGridBody } from "../commands";
import { slicedPauses } from "../slices";
import type { CalendarTime } from "./calendar";

export const CellKind = { text: 1, number: 2, boolean: 3, error: 4, date: 5 } as const;
export type CellKind = (typeof CellKind)[keyof typeof CellKind];

export interface SheetGrid {
  sheets: string[];
  sheet: string | null;
  date1904: boolean;
  /** Bounds of the stored cells (1-based), or null for a sheet without cells. */
  range: { firstRow: number; firstCol: number; lastRow: number; lastCol: number } | null;
  merges: [number, number, number, number][];
  formats: string[];
  count: number;
  rows: Uint32Array;
  cols: Uint16Array;
  kinds: Uint8Array;
  values: Float64Array;
  formatOf: Uint32Array;
  /** Number of each cell's shown text. */
  shownOf: Uint32Array;
  /** Number of each cell's second text: a text's own value, a date's calendar day (else the shown text). */
  secondOf: Uint32Array;
  /** Where each text starts in `text` (one more: the end). */
  starts: Uint32Array;
  text: string;
  /** The texts taken out of `text` so far, by number. */
  taken: (string | undefined)[];
}

type Head = {
  sheets: string[];
  sheet: string | null;
  date1904: boolean;
  range: [number, number, number, number] | null;
  merges: [number, number, number, number][];
  formats: string[];
  cells: number;
  valued: number;
  rows: number;
  seconds: number;
  texts: number;
};

const BAD_BODY = "read_sheet_grid 的回复无法识别";
const START = 16;

const isCount = (v: unknown): v is number => Number.isInteger(v) && (v as number) >= 0;

// The body's cells are laid out this many at a time, and its texts decoded
// this many bytes at a time, between two pauses of a decoding in parts. The
// texts of a sheet in pieces are joined into one string, which for a moment
// holds them twice: only a sheet of very many texts is decoded in pieces.
const CELLS_PER_STEP = 1 << 17;
const TEXT_BYTES_PER_STEP = 1 << 24;

/** Decodes the binary body of read_sheet_grid. */
export function decodeSheetGrid(buffer: ArrayBuffer): SheetGrid {
  const steps = decodeSteps(buffer);
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

/**
 * Decodes the body as decodeSheetGrid does, awaiting `pause` between its
 * steps, so that a large sheet never holds the page for long.
 */
export async function decodeSheetGridInParts(buffer: ArrayBuffer, pause: () => Promise<void> = slicedPauses()): Promise<SheetGrid> {
  const steps = decodeSteps(buffer);
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
    await pause();
  }
}

// The loops of the decoding, each over one part [from, to) of its array:
// plain functions, which the engine compiles fully however long they run.

function fillStarts(starts: Uint32Array, lengths: Uint32Array, from: number, to: number): void {
  let s = starts[from];
  for (let i = from; i < to; i++) {
    s += lengths[i];
    starts[i + 1] = s;
  }
}

function textsKnown(shownOf: Uint32Array, m: number, from: number, to: number): boolean {
  for (let i = from; i < to; i++) if (shownOf[i] >= m) return false;
  return true;
}

// Gives the cell after the last one placed; throws on runs out of order or
// past the cells.
function fillRows(rows: Uint32Array, runs: Uint32Array, from: number, to: number, cell: number): number {
  let last = cell > 0 ? rows[cell - 1] : 0;
  for (let r = from; r < to; r++) {
    const row = runs[2 * r];
    const count = runs[2 * r + 1];
    if (row <= last || count === 0 || count > rows.length - cell) throw new Error(BAD_BODY);
    rows.fill(row, cell, cell + count);
    cell += count;
    last = row;
  }
  return cell;
}

// Gives the number of valued cells placed so far; throws past them.
function fillValues(values: Float64Array, valued: Float64Array, kinds: Uint8Array, from: number, to: number, v: number): number {
  for (let i = from; i < to; i++) {
    const k = kinds[i];
    if (k === CellKind.number || k === CellKind.date || k === CellKind.boolean) {
      if (v >= valued.length) throw new Error(BAD_BODY);
      values[i] = valued[v++];
    }
  }
  return v;
}

// The decoding, stopping after each part of its work.
function* decodeSteps(buffer: ArrayBuffer): Generator<void, SheetGrid> {
  const bytes = new Uint8Array(buffer);
  if (bytes.length < START || String.fromCharCode(...bytes.subarray(0, 4)) !== "TSG3") throw new Error(BAD_BODY);
  const view = new DataView(buffer);
  const textBytes = view.getUint32(4, true);
  const headBytes = view.getUint32(8, true);
  if (START + textBytes + headBytes > bytes.length) throw new Error(BAD_BODY);
  const head = JSON.parse(new TextDecoder().decode(bytes.subarray(bytes.length - headBytes))) as Head;
  const { cells: n, texts: m, valued, rows: runs, seconds } = head;
  if (![n, m, valued, runs, seconds].every(isCount) || valued > n || runs > n || seconds > n) throw new Error(BAD_BODY);
  const textAt = START + valued * 8 + n * (4 + 4) + runs * 8 + n * (2 + 1);
  let secondsAt = textAt + textBytes;
  secondsAt += (4 - (secondsAt % 4)) % 4;
  const lengthsAt = secondsAt + seconds * 8;
  if (lengthsAt + m * 4 + headBytes !== bytes.length) throw new Error(BAD_BODY);
  let at = START;
  const take = <T>(make: (b: ArrayBuffer, o: number, l: number) => T, size: number, count: number): T => {
    const t = make(buffer, at, count);
    at += size * count;
    return t;
  };
  const valuedValues = take((b, o, l) => new Float64Array(b, o, l), 8, valued);
  const shownOf = take((b, o, l) => new Uint32Array(b, o, l), 4, n);
  const formatOf = take((b, o, l) => new Uint32Array(b, o, l), 4, n);
  const rowRuns = take((b, o, l) => new Uint32Array(b, o, l), 4, runs * 2);
  const cols = take((b, o, l) => new Uint16Array(b, o, l), 2, n);
  const kinds = take((b, o, l) => new Uint8Array(b, o, l), 1, n);
  const secondPairs = new Uint32Array(buffer, secondsAt, seconds * 2);
  const lengths = new Uint32Array(buffer, lengthsAt, m);
  const decoder = new TextDecoder();
  const pieces: string[] = [];
  for (let from = textAt; from < textAt + textBytes; from += TEXT_BYTES_PER_STEP) {
    const to = Math.min(textAt + textBytes, from + TEXT_BYTES_PER_STEP);
    pieces.push(decoder.decode(bytes.subarray(from, to), { stream: to < textAt + textBytes }));
    yield;
  }
  const text = pieces.length === 1 ? pieces[0] : pieces.join("");
  const starts = new Uint32Array(m + 1);
  for (let from = 0; from < m; from += CELLS_PER_STEP) {
    fillStarts(starts, lengths, from, Math.min(m, from + CELLS_PER_STEP));
    yield;
  }
  if (starts[m] !== text.length) throw new Error(BAD_BODY);
  for (let from = 0; from < n; from += CELLS_PER_STEP) {
    if (!textsKnown(shownOf, m, from, Math.min(n, from + CELLS_PER_STEP))) throw new Error(BAD_BODY);
    yield;
  }
  // Each cell's row, from the runs of rows in order.
  const rows = new Uint32Array(n);
  let cell = 0;
  for (let from = 0; from < runs; from += CELLS_PER_STEP) {
    cell = fillRows(rows, rowRuns, from, Math.min(runs, from + CELLS_PER_STEP), cell);
    yield;
  }
  if (cell !== n) throw new Error(BAD_BODY);
  // The values of the numbers, dates and booleans, in cell order; 0 for the rest.
  const values = new Float64Array(n);
  let v = 0;
  for (let from = 0; from < n; from += CELLS_PER_STEP) {
    v = fillValues(values, valuedValues, kinds, from, Math.min(n, from + CELLS_PER_STEP), v);
    yield;
  }
  if (v !== valued) throw new Error(BAD_BODY);
  // Most sheets' second texts are their shown texts: one array serves both then.
  const secondOf = seconds === 0 ? shownOf : shownOf.slice();
  for (let s = 0; s < seconds; s++) {
    const cell = secondPairs[2 * s];
    const t = secondPairs[2 * s + 1];
    if (cell >= n || t >= m) throw new Error(BAD_BODY);
    secondOf[cell] = t;
  }
  const r = head.range;
  return {
    sheets: head.sheets,
    sheet: head.sheet,
    date1904: head.date1904,
    range: r ? { firstRow: r[0], firstCol: r[1], lastRow: r[2], lastCol: r[3] } : null,
    merges: head.merges,
    formats: head.formats,
    count: n,
    rows,
    cols,
    kinds,
    values,
    formatOf,
    shownOf,
    secondOf,
    starts,
    text,
    taken: new Array<string | undefined>(m),
  };
}

/** One sheet of the workbook at `path` (the first when `sheet` is not given). */
export async function readSheetGrid(path: string, sheet?: string): Promise<SheetGrid> {
  const args = sheet === undefined ? { path } : { path, sheetName: sheet };
  return await decodeSheetGridInParts(await readSheetGridBody(args));
}

/**
 * Reads of one view where only the latest counts: `read` resolves to null
 * (and drops any failure) when a later read or `cancel` came before the
 * answer.
 */
export function latestSheetRead() {
  let seq = 0;
  return {
    async read(path: string, sheet?: string): Promise<SheetGrid | null> {
      const mine = ++seq;
      try {
        const grid = await readSheetGrid(path, sheet);
        return mine === seq ? grid : null;
      } catch (err) {
        if (mine === seq) throw err;
        return null;
      }
    },
    cancel(): void {
      seq++;
    },
  };
}

function textAt(g: SheetGrid, t: number): string {
  let s = g.taken[t];
  if (s === undefined) g.taken[t] = s = g.text.substring(g.starts[t], g.starts[t + 1]);
  return s;
}

/** The cell's shown text: its value under its number format, as the backend shows it. */
export function shownText(g: SheetGrid, i: number): string {
  return textAt(g, g.shownOf[i]);
}

/** A text cell's own value (its shown text unless its format shows it otherwise). */
export function valueText(g: SheetGrid, i: number): string {
  return textAt(g, g.secondOf[i]);
}

export function cellKind(g: SheetGrid, i: number): CellKind {
  return g.kinds[i] as CellKind;
}

/** A date cell's calendar day and time, as "yyyy-mm-ddThh:mm:ss". */
export function calendarText(g: SheetGrid, i: number): string {
  return textAt(g, g.secondOf[i]);
}

const CALENDAR = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})$/;

export function parseCalendar(iso: string): CalendarTime | null {
  const m = CALENDAR.exec(iso);
  if (!m) return null;
  return { y: +m[1], m: +m[2], d: +m[3], H: +m[4], M: +m[5], S: +m[6] };
}

// A row without cells is one shared empty list (callers copy a row before
// they change it).
const NO_CELLS: never[] = [];
Object.freeze(NO_CELLS);

/** The number of rows gridRows gives: from the range's first row to the last row with a cell. */
export function gridRowCount(g: SheetGrid): number {
  return g.range && g.count > 0 ? g.rows[g.count - 1] - g.range.firstRow + 1 : 0;
}

// The first and last columns that hold a cell, by grid: worked out once per
// sheet read.
const columnSpans = new WeakMap<SheetGrid, { first: number; last: number }>();

function columnSpan(g: SheetGrid): { first: number; last: number } {
  let span = columnSpans.get(g);
  if (span === undefined) {
    let first = Number.MAX_SAFE_INTEGER;
    let last = 0;
    for (let i = 0; i < g.count; i++) {
      const c = g.cols[i];
      if (c > last) last = c;
      if (c < first) first = c;
    }
    columnSpans.set(g, (span = { first, last }));
  }
  return span;
}

/** The widest row gridRows gives: up to the last column that holds a cell. */
export function gridWidth(g: SheetGrid): number {
  if (!g.range) return 0;
  return g.count > 0 ? columnSpan(g).last - g.range.firstCol + 1 : 0;
}

/**
 * The used range as rows from its first row and column: each stored cell
 * at its place, the positions between as `empty`, a row without cells as
 * the shared empty list; trailing rows without cells are left out. Only the
 * stored cells are visited, so a stray cell far out costs one cell. With
 * `keep`, only the cells of the columns it keeps (0-based from the range's
 * first column) are read, and each row ends at its last kept cell; with
 * `rowsAtMost`, the rows after that many are not read.
 */
export function gridRows<T>(g: SheetGrid, read: (i: number) => T, empty: T, keep?: (col: number) => boolean, rowsAtMost = Infinity): T[][] {
  if (!g.range || g.count === 0) return [];
  const { firstRow, firstCol, lastCol } = g.range;
  const lastRow = g.rows[g.count - 1];
  // What `keep` says of each column of the range, asked once per column
  // rather than per cell.
  let kept: Uint8Array | null = null;
  if (keep) {
    kept = new Uint8Array(lastCol - firstCol + 1);
    for (let c = 0; c < kept.length; c++) kept[c] = keep(c) ? 1 : 0;
    // No column kept: every row is empty, without a visit of its cells.
    const span = columnSpan(g);
    if (!kept.includes(1) && span.first >= firstCol && span.last - firstCol < kept.length)
      return new Array<T[]>(lastRow - firstRow + 1).fill(NO_CELLS);
  }
  const out: T[][] = [];
  let i = 0;
  for (let r = firstRow; r <= lastRow && out.length < rowsAtMost; r++) {
    if (i >= g.count || g.rows[i] !== r) {
      out.push(NO_CELLS);
      continue;
    }
    let row: T[] = NO_CELLS;
    for (; i < g.count && g.rows[i] === r; i++) {
      const c = g.cols[i] - firstCol;
      if (kept !== null && (c >= 0 && c < kept.length ? kept[c] === 0 : !keep!(c))) continue;
      if (row === NO_CELLS) row = [];
      for (let k = row.length; k < c; k++) row.push(empty);
      row.push(read(i));
    }
    out.push(row);
  }
  return out;
}
