// The clean tool's saved workbook: one sheet "清洗结果" from the cleaned rows
// (texts stay texts, numbers numbers, dates serials with their date format),
// the header row frozen, an auto-filter over the table and fitted widths.

import { largest } from "../../lib/largest";
import { freezePanes } from "../../lib/sheet/freezePanes";
import { fittedWidth, setAutoFilter, setColumnWidths, sheetFromRows, writeOneSheet, type CellValue } from "../../lib/sheet/workbook";
import { displayText } from "./cleanRules";

const WIDTH_ROWS = 200;

/** The cleaned rows as a workbook: one sheet, header frozen, filter and fitted widths. */
export async function buildCleanWorkbook(rows: readonly CellValue[][], date1904 = false): Promise<Uint8Array> {
  const ws = sheetFromRows(rows);
  const width = largest(rows.map((r) => r.length), 1);
  const longest = new Array<number>(width).fill(0);
  for (const row of rows.slice(0, WIDTH_ROWS)) {
    row.forEach((v, c) => {
      longest[c] = Math.max(longest[c], Array.from(displayText(v, date1904)).length);
    });
  }
  setColumnWidths(ws, longest.map(fittedWidth));
  setAutoFilter(ws, Math.max(0, rows.length - 1), width - 1);
  return freezePanes(writeOneSheet(ws, "清洗结果"), 1);
}

