// A sheet as the compare tool reads it: rows of the cells' shown texts (the
// backend's, as every tool shows them; dates as the cell shows them), error
// values as the empty text. Unlike the shared sheetTextRows of
// lib/sheet/workbook.ts it may count from A1, leaves error values out and
// yields to the browser while it fills a large sheet.
//
// Only the cells that hold a value are walked, and each row is as long as
// its last such cell: positions past a row's end read as the empty text.
// A styled blank far out (XFD1048576) therefore costs nothing, and one
// value far out costs its own row.

import { CellKind, shownText, type SheetGrid } from "../../lib/sheet/sheetGrid";
import { slicedPauses } from "../../lib/slices";

export type SheetRowsOptions = {
  /**
   * Rows and columns counted from A1 rather than from the first cell that
   * holds a value, so that two sheets laid over each other meet cell for
   * cell at the positions their legend names.
   */
  fromA1?: boolean;
};

/**
 * Cells placed between two pauses, in whole rows (by default a pause lets
 * the browser in once a slice of work has run, lib/slices.ts), so a large
 * sheet never holds the page for long.
 */
export const CELLS_PER_YIELD = 100000;

export async function compareSheetRows(
  grid: SheetGrid,
  options: SheetRowsOptions = {},
  nextFrame: () => Promise<unknown> = slicedPauses(),
): Promise<string[][]> {
  if (!grid.range || grid.count === 0) return [];
  let firstRow = 1;
  let firstCol = 1;
  if (!options.fromA1) {
    firstRow = grid.rows[0];
    firstCol = Number.MAX_SAFE_INTEGER;
    for (let i = 0; i < grid.count; i++) if (grid.cols[i] < firstCol) firstCol = grid.cols[i];
  }
  const lastRow = grid.rows[grid.count - 1];
  const rows: string[][] = new Array(lastRow - firstRow + 1);
  const step = { rows, firstRow, firstCol, next: 0, filled: 0 };
  while (step.next < grid.count) {
    if (step.next > 0) await nextFrame();
    placeRows(grid, step, Math.min(grid.count, step.next + CELLS_PER_YIELD));
  }
  for (let r = step.filled; r < rows.length; r++) rows[r] = [];
  return rows;
}

type PlaceStep = { rows: string[][]; firstRow: number; firstCol: number; next: number; filled: number };

// Places whole rows of cells from `step.next` until at least cell `until`:
// each row made at its length at once (its last cell's column), rows
// without cells as new empty rows. A plain function, which the engine
// compiles fully however long it runs.
function placeRows(grid: SheetGrid, step: PlaceStep, until: number): void {
  const { rows, firstRow, firstCol } = step;
  const cellRows = grid.rows;
  const { cols, kinds, count } = grid;
  let i = step.next;
  let filled = step.filled;
  while (i < until) {
    const r = cellRows[i] - firstRow;
    let end = i + 1;
    while (end < count && cellRows[end] === cellRows[i]) end++;
    while (filled < r) rows[filled++] = [];
    const row: string[] = new Array(cols[end - 1] - firstCol + 1);
    let k = 0;
    for (; i < end; i++) {
      const c = cols[i] - firstCol;
      const text = kinds[i] === CellKind.error ? "" : shownText(grid, i);
      // Columns come in order; one that does not takes its place as it is.
      if (c < k) {
        row[c] = text;
        continue;
      }
      while (k < c) row[k++] = "";
      row[k++] = text;
    }
    rows[filled++] = row;
  }
  step.next = i;
  step.filled = filled;
}
