// One sheet as the backend reads it (read_sheet_grid): every stored cell's
// position, kind, value, number format and shown text, in one binary body.
// The page's tools read workbooks only through this; the texts they show and
// write are the backend's, so a cell reads the same in every tool.
//
// The body (little-endian): "TSG2", the texts' byte length (u32), the head's
// length (u32), a zero u32; per cell its value (f64), row (u32), shown text
// and second text (u32 numbers of texts), format index (u32), column (u16)
// and kind (u8); the texts one after another (UTF-8; a text repeated nearby
// is sent once), padding to a multiple of 4, the texts' UTF-16 lengths (u32
// each); last the head (JSON). The typed arrays view the body itself and the
// texts are decoded in one pass; a text becomes a string of its own only when
// a tool asks for it, once however many cells show it.

import { invokeBytes } from "../ipc";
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
  texts: number;
};

const BAD_BODY = "read_sheet_grid 的回复无法识别";
const START = 16;

/** Decodes the binary body of read_sheet_grid. */
export function decodeSheetGrid(buffer: ArrayBuffer): SheetGrid {
  const bytes = new Uint8Array(buffer);
  if (bytes.length < START || String.fromCharCode(...bytes.subarray(0, 4)) !== "TSG2") throw new Error(BAD_BODY);
  const view = new DataView(buffer);
  const textBytes = view.getUint32(4, true);
  const headBytes = view.getUint32(8, true);
  if (START + textBytes + headBytes > bytes.length) throw new Error(BAD_BODY);
  const head = JSON.parse(new TextDecoder().decode(bytes.subarray(bytes.length - headBytes))) as Head;
  const n = head.cells;
  const m = head.texts;
  if (!Number.isInteger(n) || !Number.isInteger(m) || n < 0 || m < 0) throw new Error(BAD_BODY);
  const textAt = START + n * (8 + 4 * 4 + 2 + 1);
  let lengthsAt = textAt + textBytes;
  lengthsAt += (4 - (lengthsAt % 4)) % 4;
  if (lengthsAt + m * 4 + headBytes !== bytes.length) throw new Error(BAD_BODY);
  let at = START;
  const take = <T>(make: (b: ArrayBuffer, o: number, l: number) => T, size: number, count: number): T => {
    const t = make(buffer, at, count);
    at += size * count;
    return t;
  };
  const values = take((b, o, l) => new Float64Array(b, o, l), 8, n);
  const rows = take((b, o, l) => new Uint32Array(b, o, l), 4, n);
  const shownOf = take((b, o, l) => new Uint32Array(b, o, l), 4, n);
  const secondOf = take((b, o, l) => new Uint32Array(b, o, l), 4, n);
  const formatOf = take((b, o, l) => new Uint32Array(b, o, l), 4, n);
  const cols = take((b, o, l) => new Uint16Array(b, o, l), 2, n);
  const kinds = take((b, o, l) => new Uint8Array(b, o, l), 1, n);
  const lengths = new Uint32Array(buffer, lengthsAt, m);
  const text = new TextDecoder().decode(bytes.subarray(textAt, textAt + textBytes));
  const starts = new Uint32Array(m + 1);
  for (let i = 0, s = 0; i < m; i++) {
    starts[i] = s;
    s += lengths[i];
    starts[i + 1] = s;
  }
  if (starts[m] !== text.length) throw new Error(BAD_BODY);
  for (let i = 0; i < n; i++) if (shownOf[i] >= m || secondOf[i] >= m) throw new Error(BAD_BODY);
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
  const args: Record<string, unknown> = { path };
  if (sheet !== undefined) args.sheetName = sheet;
  return decodeSheetGrid(await invokeBytes("read_sheet_grid", args));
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

/** The widest row gridRows gives: up to the last column that holds a cell. */
export function gridWidth(g: SheetGrid): number {
  if (!g.range) return 0;
  let last = 0;
  for (let i = 0; i < g.count; i++) if (g.cols[i] > last) last = g.cols[i];
  return g.count > 0 ? last - g.range.firstCol + 1 : 0;
}

/**
 * The used range as rows from its first row and column: each stored cell
 * at its place, the positions between as `empty`, a row without cells as
 * the shared empty list; trailing rows without cells are left out. Only the
 * stored cells are visited, so a stray cell far out costs one cell. With
 * `keep`, only the cells of the columns it keeps (0-based from the range's
 * first column) are read, and each row ends at its last kept cell.
 */
export function gridRows<T>(g: SheetGrid, read: (i: number) => T, empty: T, keep?: (col: number) => boolean): T[][] {
  if (!g.range || g.count === 0) return [];
  const { firstRow, firstCol } = g.range;
  const lastRow = g.rows[g.count - 1];
  const out: T[][] = [];
  let i = 0;
  for (let r = firstRow; r <= lastRow; r++) {
    if (i >= g.count || g.rows[i] !== r) {
      out.push(NO_CELLS);
      continue;
    }
    let row: T[] = NO_CELLS;
    for (; i < g.count && g.rows[i] === r; i++) {
      const c = g.cols[i] - firstCol;
      if (keep && !keep(c)) continue;
      if (row === NO_CELLS) row = [];
      for (let k = row.length; k < c; k++) row.push(empty);
      row.push(read(i));
    }
    out.push(row);
  }
  return out;
}
