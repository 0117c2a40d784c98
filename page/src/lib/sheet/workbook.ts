// Reading and writing workbooks in the page with SheetJS. Cells are read
// without letting the library turn serials into local Date objects (a
// Date's day depends on the time zone); a date cell is told by its number
// format and carried as its serial.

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

export function readWorkbook(bytes: Uint8Array): Workbook {
  installBuiltinFormats();
  return XLSX.read(bytes, { type: "array", cellDates: false, cellNF: true, cellStyles: false, cellHTML: false });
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
    if (cell.w !== undefined) return cell.w;
    if (cell.v === undefined || cell.v === null) return "";
    return cell.t === "n" ? XLSX.SSF.format(cell.z ?? "General", cell.v as number) : String(cell.v);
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
        return cell.w ?? "";
      default:
        return cell.v === undefined || cell.v === null ? "" : String(cell.v);
    }
  }, "");
}

function sheetRows<T>(ws: XLSX.WorkSheet, read: (cell: XLSX.CellObject) => T, empty: T): T[][] {
  const range = usedRange(ws);
  if (!range) return [];
  const rows: T[][] = [];
  const cols: string[] = [];
  for (let c = range.s.c; c <= range.e.c; c++) cols.push(XLSX.utils.encode_col(c));
  for (let r = range.s.r; r <= range.e.r; r++) {
    const row: T[] = new Array(cols.length);
    const rowName = String(r + 1);
    let last = -1;
    for (let i = 0; i < cols.length; i++) {
      const cell = ws[cols[i] + rowName] as XLSX.CellObject | undefined;
      if (cell && cell.t !== "z") {
        row[i] = read(cell);
        last = i;
      } else row[i] = empty;
    }
    row.length = last + 1;
    rows.push(row);
  }
  return rows;
}

// ---- writing ----------------------------------------------------------------

/** Column width in characters: the longest line plus 2, at least 8 and at most 42. */
export function fittedWidth(longest: number): number {
  return Math.min(42, Math.max(8, longest) + 2);
}

export function longestLine(text: string): number {
  return Math.max(0, ...text.split("\n").map((l) => Array.from(l).length));
}

export type WriteCell = string | number | boolean | null | SheetDate;

/** A sheet from rows: texts as texts, numbers as numbers, dates as serials with their date format. */
export function sheetFromRows(rows: readonly (readonly WriteCell[])[]): XLSX.WorkSheet {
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
