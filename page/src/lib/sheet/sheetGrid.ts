// One sheet as the backend reads it (read_sheet_grid): every stored cell's
// position, kind, value, number format and shown text, in one binary body.
// The page's tools read workbooks only through this; the texts they show and
// write are the backend's, so a cell reads the same in every tool.
//
// The body (little-endian): "TSG1", the head's length (u32), the head (JSON,
// padded to a multiple of 8), then per cell its value (f64), row (u32),
// format index (u32), the texts' UTF-16 lengths (u32 per text), the column
// (u16), the kind (u8), padding to 4, and the texts one after another.

import { invokeBytes } from "../ipc";
import type { CalendarTime } from "./calendar";

export const CellKind = { text: 1, number: 2, boolean: 3, error: 4, date: 5 } as const;
export type CellKind = (typeof CellKind)[keyof typeof CellKind];
// The kind's flag for a second text after the shown one: a text's own value
// (where its format shows it otherwise), a date's calendar day and time.
const SECOND_TEXT = 0x80;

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
  /** Index of each cell's shown text in `starts`; its second text, when it has one, follows. */
  textOf: Uint32Array;
  starts: Uint32Array;
  text: string;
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

/** Decodes the binary body of read_sheet_grid. */
export function decodeSheetGrid(buffer: ArrayBuffer): SheetGrid {
  const bytes = new Uint8Array(buffer);
  if (bytes.length < 8 || String.fromCharCode(...bytes.subarray(0, 4)) !== "TSG1") throw new Error(BAD_BODY);
  const view = new DataView(buffer);
  const headLength = view.getUint32(4, true);
  let at = 8 + headLength;
  if (at > bytes.length || at % 8 !== 0) throw new Error(BAD_BODY);
  const head = JSON.parse(new TextDecoder().decode(bytes.subarray(8, at))) as Head;
  const n = head.cells;
  const m = head.texts;
  const fixed = n * (8 + 4 + 4 + 2 + 1) + m * 4;
  if (!Number.isInteger(n) || !Number.isInteger(m) || at + fixed > bytes.length) throw new Error(BAD_BODY);
  const take = <T>(make: (b: ArrayBuffer, o: number, l: number) => T, size: number, count: number): T => {
    const t = make(buffer, at, count);
    at += size * count;
    return t;
  };
  const values = take((b, o, l) => new Float64Array(b, o, l), 8, n);
  const rows = take((b, o, l) => new Uint32Array(b, o, l), 4, n);
  const formatOf = take((b, o, l) => new Uint32Array(b, o, l), 4, n);
  const lengths = take((b, o, l) => new Uint32Array(b, o, l), 4, m);
  const cols = take((b, o, l) => new Uint16Array(b, o, l), 2, n);
  const kinds = take((b, o, l) => new Uint8Array(b, o, l), 1, n);
  at += (4 - (at % 4)) % 4;
  const text = new TextDecoder().decode(bytes.subarray(at));
  const starts = new Uint32Array(m + 1);
  for (let i = 0, s = 0; i < m; i++) {
    starts[i] = s;
    s += lengths[i];
    starts[i + 1] = s;
  }
  if (m > 0 && starts[m] !== text.length) throw new Error(BAD_BODY);
  const textOf = new Uint32Array(n);
  for (let i = 0, t = 0; i < n; i++) {
    textOf[i] = t;
    t += kinds[i] & SECOND_TEXT ? 2 : 1;
    if (t > m) throw new Error(BAD_BODY);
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
    textOf,
    starts,
    text,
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
  return g.text.substring(g.starts[t], g.starts[t + 1]);
}

/** The cell's shown text: its value under its number format, as the backend shows it. */
export function shownText(g: SheetGrid, i: number): string {
  return textAt(g, g.textOf[i]);
}

/** A text cell's own value (its shown text unless its format shows it otherwise). */
export function valueText(g: SheetGrid, i: number): string {
  return g.kinds[i] & SECOND_TEXT ? textAt(g, g.textOf[i] + 1) : shownText(g, i);
}

export function cellKind(g: SheetGrid, i: number): CellKind {
  return (g.kinds[i] & ~SECOND_TEXT) as CellKind;
}

/** A date cell's calendar day and time, as "yyyy-mm-ddThh:mm:ss". */
export function calendarText(g: SheetGrid, i: number): string {
  return textAt(g, g.textOf[i] + 1);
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

/**
 * The used range as rows from its first row and column: each stored cell
 * at its place, the positions between as `empty`, a row without cells as
 * the shared empty list; trailing rows without cells are left out. Only the
 * stored cells are visited, so a stray cell far out costs one cell.
 */
export function gridRows<T>(g: SheetGrid, read: (i: number) => T, empty: T): T[][] {
  if (!g.range || g.count === 0) return [];
  const { firstRow, firstCol } = g.range;
  const lastRow = g.rows[g.count - 1];
  const out: T[][] = new Array(lastRow - firstRow + 1);
  let i = 0;
  for (let r = firstRow; r <= lastRow; r++) {
    if (i >= g.count || g.rows[i] !== r) {
      out[r - firstRow] = NO_CELLS;
      continue;
    }
    const row: T[] = [];
    for (; i < g.count && g.rows[i] === r; i++) {
      const c = g.cols[i] - firstCol;
      for (let k = row.length; k < c; k++) row[k] = empty;
      row[c] = read(i);
    }
    out[r - firstRow] = row;
  }
  return out;
}
