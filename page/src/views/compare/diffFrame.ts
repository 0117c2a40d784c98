// The pieces of the compare view's frame that both modes use: the status
// line, the run button, picking workbooks and reading their sheets.

import { byId as $, setShown } from "../../lib/dom";
import { listExcelSheets } from "../../lib/commands";
import { textOf } from "../../lib/reply";
import { pickPaths, XLSX_FILTER } from "../../lib/shell";
import { readSheetGrid } from "../../lib/sheet/sheetGrid";
import { compareSheetRows } from "./diffSheets";

export const DROP_OVER_CLASS = "diff-drop-zone--over";

export function setStatus(text: string): void {
  const line = $("diff-summary");
  line.textContent = text;
  setShown(line, text !== "");
}

export function openXlsxPaths(multiple: boolean): Promise<string[]> {
  return pickPaths({ multiple, filters: XLSX_FILTER }, "diff");
}

/** The sheet names of a workbook in workbook order, or the reader's failure. */
export async function sheetNamesOf(path: string): Promise<string[]> {
  const names = await listExcelSheets({ path });
  return Array.isArray(names) ? names.map(textOf) : [];
}

/** The rows of one sheet as the compare reads them; no sheet chosen gives no rows. */
export async function sheetRows(path: string, sheet: string, fromA1: boolean): Promise<string[][]> {
  if (!sheet) return [];
  return await compareSheetRows(await readSheetGrid(path, sheet), { fromA1 });
}

export function runButton(): HTMLButtonElement {
  return $<HTMLButtonElement>("btn-diff-run");
}

