// Workbooks in the page: read through the backend's reader (sheetGrid.ts),
// the rows the tools work on built from its answer; written with SheetJS.
// A date cell is carried as its calendar day and time as the backend gives
// them, with the serial a new workbook stores for that day: no Date object
// and no date system takes part in the page.

import { largest } from "../largest";
import * as XLSX from "xlsx";
import { ZH_BUILTIN_FORMATS } from "./builtinFormats";
import { calendarToSerial, isoDateTime, isValidDay, serialToCalendar, type CalendarTime } from "./calendar";
import { CellKind, calendarText, cellKind, gridRows, gridWidth, parseCalendar, shownText, valueText, type SheetGrid } from "./sheetGrid";

export { XLSX };

let formatsLoaded = false;

/**
 * Loads the zh-CN built-in number formats into the library's table; once,
 * at page start. The writer then stores a built-in code under its id, save
 * for the ids whose meaning differs between locales (writeFormats).
 */
export function installBuiltinFormats(): void {
  if (formatsLoaded) return;
  formatsLoaded = true;
  for (const [id, code] of ZH_BUILTIN_FORMATS) XLSX.SSF.load(code, id);
}

/**
 * A date cell as read: the serial a new workbook (1900 system) stores for
 * it, its number format, and its calendar day and time (`iso` is
 * "yyyy-mm-ddThh:mm:ss"). A time of day without a day (a serial below 1 in
 * the 1900 system, whose calendar day 1900-01-00 is no day) has no `at` or
 * `iso` but `time`, the text the cell shows, and reads as that time.
 */
export type SheetDate = { kind: "date"; serial: number; format: string; at?: CalendarTime; iso?: string; time?: string };
export type CellValue = string | number | boolean | SheetDate;

export function isSheetDate(v: unknown): v is SheetDate {
  return typeof v === "object" && v !== null && (v as SheetDate).kind === "date";
}

/**
 * The sheet's used range as rows of display texts (the backend's shown
 * texts), a missing cell as "", blank rows kept.
 */
export function sheetTextRows(g: SheetGrid): string[][] {
  return gridRows(g, (i) => shownText(g, i), "");
}

/**
 * The rows of sheetTextRows for a tool that reads only some columns and
 * takes a missing cell as "": the texts of `columns` (0-based), every text
 * of the row `fullRow`, which is made as wide as the widest row (so are the
 * headers a tool names from it), and nothing else; a row ends at its last
 * text kept. A tool then sees in those columns what the whole rows hold,
 * without a string made for every cell of the sheet.
 */
export function sheetTextColumns(g: SheetGrid, columns: readonly number[], fullRow: number): string[][] {
  const kept = new Set(columns);
  const rows = gridRows(g, (i) => shownText(g, i), "", (c) => kept.has(c));
  if (rows.length === 0) return rows;
  const at = Math.min(Math.max(0, fullRow), rows.length - 1);
  const full = at === fullRow ? sheetRowTexts(g, fullRow) : rows[at].slice();
  for (let c = full.length, w = gridWidth(g); c < w; c++) full.push("");
  rows[at] = full;
  return rows;
}

// The texts of one row (0-based from the range's first row), "" between its cells.
function sheetRowTexts(g: SheetGrid, r: number): string[] {
  const out: string[] = [];
  if (!g.range) return out;
  const row = g.range.firstRow + r;
  for (let i = 0; i < g.count && g.rows[i] <= row; i++) {
    if (g.rows[i] !== row) continue;
    const c = g.cols[i] - g.range.firstCol;
    while (out.length < c) out.push("");
    out.push(shownText(g, i));
  }
  return out;
}

/**
 * The sheet's used range as rows of typed values; a missing cell as "", an
 * error cell as its shown text or, when given, as `errorValue`.
 * Sheets repeat their dates: cells of the same value and format share one
 * (never changed) date value. With `bound`, only its first rows and
 * columns are read.
 */
export function sheetValueRows(g: SheetGrid, errorValue?: CellValue, bound?: { rows: number; cols: number }): CellValue[][] {
  const dates = new Map<string, SheetDate | number>();
  const cols = bound?.cols;
  return gridRows<CellValue>(g, (i) => {
    switch (cellKind(g, i)) {
      case CellKind.text:
        return valueText(g, i);
      case CellKind.number:
        return g.values[i];
      case CellKind.boolean:
        return g.values[i] !== 0;
      case CellKind.date: {
        const key = `${g.formatOf[i]}|${g.values[i]}`;
        let date = dates.get(key);
        if (date === undefined) {
          const iso = calendarText(g, i);
          const at = parseCalendar(iso);
          const format = g.formats[g.formatOf[i]];
          if (!at) date = g.values[i];
          else if (at.y === 1900 && at.m === 1 && at.d === 0) date = { kind: "date", serial: g.values[i], format, time: shownText(g, i) };
          else date = { kind: "date", serial: g.values[i], format, at, iso };
          dates.set(key, date);
        }
        return date;
      }
      case CellKind.error:
        return errorValue ?? shownText(g, i);
      default:
        return shownText(g, i);
    }
  }, "", cols === undefined ? undefined : (c) => c < cols, bound?.rows);
}

const pad2 = (n: number) => String(n).padStart(2, "0");

/**
 * A date as one instant text: ISO-8601 in UTC with milliseconds and Z, its
 * calendar day and time taken as they are (a sheet's dates carry no time
 * zone). A time of day without a day is written on the day the page's
 * calendar gives its serial (1899-12-31), which dateOfInstantText reads
 * back as a time of day again.
 */
export function dateInstantText(v: SheetDate): string {
  return `${isoDateTime(v.at ?? serialToCalendar(v.serial))}.000Z`;
}

const INSTANT = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d{3})Z$/;

/** The date an instant text of dateInstantText names, without a number format; null for any other text. */
export function dateOfInstantText(text: string): SheetDate | null {
  const m = INSTANT.exec(text);
  if (!m) return null;
  const [y, mo, d, H, M, S, ms] = m.slice(1).map(Number);
  if (H > 23 || M > 59 || S > 59) return null;
  const time = (H * 3600 + M * 60 + S + ms / 1000) / 86400;
  if (y === 1899 && mo === 12 && d === 31) return { kind: "date", serial: time, format: "", time: `${pad2(H)}:${pad2(M)}:${pad2(S)}` };
  // The 1900 system's phantom 29 February 1900 is serial 60.
  const phantom = y === 1900 && mo === 2 && d === 29;
  if (!phantom && (!isValidDay(y, mo, d) || y < 1900)) return null;
  const at: CalendarTime = { y, m: mo, d, H, M, S };
  return { kind: "date", serial: (phantom ? 60 : calendarToSerial(y, mo, d)) + time, format: "", at, iso: isoDateTime(at) };
}

// ---- writing ----------------------------------------------------------------

/** Column width in characters: the longest line plus 2, at least 8 and at most 42. */
export function fittedWidth(longest: number): number {
  return Math.min(42, Math.max(8, longest) + 2);
}

export function longestLine(text: string): number {
  return largest(text.split("\n").map((l) => Array.from(l).length), 0);
}

export type WriteCell = string | number | boolean | null | SheetDate;

// The spreadsheet library's writer visits every cell of a sheet's extent,
// so a table whose extent passes this many cells (the backend's cap on a
// sheet) is refused instead of keeping the page busy for hours.
export const MAX_WRITE_CELLS = 33554432;

/** A sheet from rows: texts as texts, numbers as numbers, dates as serials with their date format. */
export function sheetFromRows(rows: readonly (readonly WriteCell[])[]): XLSX.WorkSheet {
  const widest = rows.reduce((w, r) => Math.max(w, r.length), 0);
  if (rows.length * widest > MAX_WRITE_CELLS) {
    throw new Error(`表格过大（${rows.length} 行 × ${widest} 列），超出页面能保存的范围。`);
  }
  const ws: XLSX.WorkSheet = {};
  let maxC = 0;
  rows.forEach((row, r) => {
    row.forEach((v, c) => {
      if (v === null || v === undefined || v === "") return;
      const ref = XLSX.utils.encode_cell({ r, c });
      if (isSheetDate(v)) ws[ref] = { t: "n", v: v.serial, z: v.format };
      else if (typeof v === "number") ws[ref] = { t: "n", v };
      else if (typeof v === "boolean") ws[ref] = { t: "b", v };
      else ws[ref] = { t: "s", v: String(v) };
      maxC = Math.max(maxC, c);
    });
    maxC = Math.max(maxC, row.length - 1);
  });
  ws["!ref"] = XLSX.utils.encode_range({ s: { r: 0, c: 0 }, e: { r: Math.max(0, rows.length - 1), c: Math.max(0, maxC) } });
  return ws;
}

/**
 * The width kept in the file for a width shown in characters: the shown
 * width plus 0.5555555555555556, in steps of 1/256 (the form the backend's
 * dimensions tool reads back as the same shown width).
 */
export function storedColumnWidth(shown: number): number {
  const r = Math.round(shown * 100) / 100;
  return r > 0 ? Math.trunc((r + 0.5555555555555556) * 256) / 256 : 0;
}

/** Column widths in shown characters. */
export function setColumnWidths(ws: XLSX.WorkSheet, widths: readonly number[]): void {
  ws["!cols"] = widths.map((w) => ({ width: storedColumnWidth(w), customWidth: 1 }) as XLSX.ColInfo);
}

export function setAutoFilter(ws: XLSX.WorkSheet, lastRow: number, lastCol: number): void {
  ws["!autofilter"] = { ref: XLSX.utils.encode_range({ s: { r: 0, c: 0 }, e: { r: lastRow, c: lastCol } }) };
}

/**
 * Whether a built-in number format id means a different format in another
 * locale (the East Asian date and time ids): a reader outside zh-CN shows a
 * cell stored under such an id as a plain number or another date.
 */
export function isLocaleFormatId(id: number): boolean {
  return (id >= 27 && id <= 36) || (id >= 50 && id <= 58);
}

/**
 * The number formats a written workbook draws its ids from: the built-ins
 * every reader knows under their ids, and each zh-CN code of a locale id
 * that a cell of `ws` uses written out as a format of the workbook's own
 * (from 164), so every reader sees the same date. The library's table
 * beyond the built-ins is left out: it holds the codes earlier writes added.
 */
function writeFormats(ws: XLSX.WorkSheet): Record<number, string> {
  const table: Record<number, string> = {};
  for (const [id, code] of Object.entries(XLSX.SSF.get_table() as Record<string, string>)) {
    const n = Number(id);
    if (n < 50 && !isLocaleFormatId(n)) table[n] = code;
  }
  const locale = new Set(ZH_BUILTIN_FORMATS.filter(([id]) => isLocaleFormatId(id)).map(([, code]) => code));
  const used = new Set<string>();
  for (const ref of Object.keys(ws)) {
    const z = ref.startsWith("!") ? undefined : (ws[ref] as XLSX.CellObject).z;
    if (typeof z === "string" && locale.has(z)) used.add(z);
  }
  let own = 164;
  for (const code of used) table[own++] = code;
  return table;
}

/** A one-sheet workbook written as xlsx bytes. */
export function writeOneSheet(ws: XLSX.WorkSheet, name: string): Uint8Array {
  const wb = XLSX.utils.book_new();
  // The library's own table is set to the workbook's while it writes; the
  // page's formats are put back after.
  const installed = { ...(XLSX.SSF.get_table() as Record<number, string>) };
  Object.assign(wb, { SSF: writeFormats(ws) });
  XLSX.utils.book_append_sheet(wb, ws, name);
  try {
    const out = XLSX.write(wb, { type: "array", bookType: "xlsx", compression: true }) as ArrayBuffer;
    return new Uint8Array(out);
  } finally {
    XLSX.SSF.load_table(installed);
  }
}
