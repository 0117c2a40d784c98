// Reading and writing workbooks in the page with SheetJS. Cells are read
// without letting the library turn serials into local Date objects (a
// Date's day depends on the time zone); a date cell is told by its number
// format and carried as its serial.

import { largest } from "../largest";
import * as XLSX from "xlsx";
import { ZH_BUILTIN_FORMATS } from "./builtinFormats";

export { XLSX };

let formatsLoaded = false;

/** Loads the zh-CN built-in number formats into the library; once, at page start. */
export function installBuiltinFormats(): void {
  if (formatsLoaded) return;
  formatsLoaded = true;
  for (const [id, code] of ZH_BUILTIN_FORMATS) XLSX.SSF.load(code, id);
}

export type Workbook = XLSX.WorkBook;

/**
 * Parses xlsx bytes. Cells keep their serials and number formats; display
 * texts are made only when a view asks for them (sheetTextRows), and the
 * sheets are held as arrays of rows, which the library reads faster.
 */
export function readWorkbook(bytes: Uint8Array): Workbook {
  installBuiltinFormats();
  return XLSX.read(bytes, {
    type: "array",
    dense: true,
    cellDates: false,
    cellNF: true,
    cellText: false,
    cellStyles: false,
    cellHTML: false,
  });
}

export function isDate1904(wb: Workbook): boolean {
  return Boolean(wb.Workbook?.WBProps?.date1904);
}

/** A date cell as read: its serial and its number format. */
export type SheetDate = { kind: "date"; serial: number; format: string };
export type CellValue = string | number | boolean | SheetDate;

export function isSheetDate(v: unknown): v is SheetDate {
  return typeof v === "object" && v !== null && (v as SheetDate).kind === "date";
}

function usedRange(ws: XLSX.WorkSheet): XLSX.Range | null {
  const ref = ws["!ref"];
  if (!ref) return null;
  return XLSX.utils.decode_range(ref);
}

/**
 * The sheet's used range as rows of display texts (number formats applied),
 * a missing cell as "", blank rows kept.
 */
export function sheetTextRows(ws: XLSX.WorkSheet): string[][] {
  return sheetRows(ws, (cell) => {
    if (cell.v === undefined || cell.v === null) return cell.w ?? "";
    return XLSX.utils.format_cell(cell);
  }, "");
}

/** The sheet's used range as rows of typed values; a missing cell as "". */
export function sheetValueRows(ws: XLSX.WorkSheet): CellValue[][] {
  return sheetRows<CellValue>(ws, (cell) => {
    switch (cell.t) {
      case "s":
        return String(cell.v ?? "");
      case "b":
        return Boolean(cell.v);
      case "n": {
        const z = typeof cell.z === "string" ? cell.z : "";
        if (z !== "" && XLSX.SSF.is_date(z)) return { kind: "date", serial: cell.v as number, format: z };
        return cell.v as number;
      }
      case "e":
        return XLSX.utils.format_cell(cell);
      default:
        return cell.v === undefined || cell.v === null ? "" : String(cell.v);
    }
  }, "");
}

// Only the cells that exist are visited, so a stray cell far out (say at
// XFD1048576) costs one cell, not the whole extent. A row without cells is
// one shared empty list (callers copy a row before they change it).
const NO_CELLS: never[] = [];
Object.freeze(NO_CELLS);

function sheetRows<T>(ws: XLSX.WorkSheet, read: (cell: XLSX.CellObject) => T, empty: T): T[][] {
  const range = usedRange(ws);
  if (!range) return [];
  const place = (row: T[], i: number, cell: XLSX.CellObject) => {
    if (cell.t === "z") return;
    for (let k = row.length; k < i; k++) row[k] = empty;
    row[i] = read(cell);
  };
  const rows: T[][] = [];
  if (Array.isArray(ws)) {
    const dense = ws as unknown as (XLSX.CellObject[] | undefined)[];
    for (let r = range.s.r; r <= range.e.r; r++) {
      const src = dense[r];
      if (!src) {
        rows.push(NO_CELLS);
        continue;
      }
      const row: T[] = [];
      const end = Math.min(src.length - 1, range.e.c);
      for (let c = range.s.c; c <= end; c++) {
        const cell = src[c];
        if (cell) place(row, c - range.s.c, cell);
      }
      rows.push(row.length === 0 ? NO_CELLS : row);
    }
    return withoutTrailingEmpty(rows);
  }
  const byRow = new Map<number, [number, XLSX.CellObject][]>();
  for (const key of Object.keys(ws)) {
    if (key[0] === "!") continue;
    const at = XLSX.utils.decode_cell(key);
    if (at.r < range.s.r || at.r > range.e.r || at.c < range.s.c || at.c > range.e.c) continue;
    let list = byRow.get(at.r);
    if (!list) byRow.set(at.r, (list = []));
    list.push([at.c - range.s.c, ws[key] as XLSX.CellObject]);
  }
  for (let r = range.s.r; r <= range.e.r; r++) {
    const list = byRow.get(r);
    if (!list) {
      rows.push(NO_CELLS);
      continue;
    }
    const row: T[] = [];
    for (const [i, cell] of list.sort((a, b) => a[0] - b[0])) place(row, i, cell);
    rows.push(row.length === 0 ? NO_CELLS : row);
  }
  return withoutTrailingEmpty(rows);
}

// The range a workbook declares may reach past its last cell.
function withoutTrailingEmpty<T>(rows: T[][]): T[][] {
  let end = rows.length;
  while (end > 0 && rows[end - 1].length === 0) end--;
  rows.length = end;
  return rows;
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

/** A one-sheet workbook written as xlsx bytes. */
export function writeOneSheet(ws: XLSX.WorkSheet, name: string): Uint8Array {
  const wb = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(wb, ws, name);
  const out = XLSX.write(wb, { type: "array", bookType: "xlsx", compression: true }) as ArrayBuffer;
  return new Uint8Array(out);
}
