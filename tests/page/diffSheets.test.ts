import path from "node:path";
import { describe, expect, it } from "vitest";
import { CellKind, shownText, type SheetGrid } from "../../page/src/lib/sheet/sheetGrid";
import { compareSheetRows } from "../../page/src/views/compare/diffSheets";
import { readFixtureSheet } from "./sheetFixture";

const FIXTURES = path.resolve(__dirname, "../fixtures/page_tools");

// The rows the compare reads, placed cell by cell: each cell's shown text
// (an error as the empty text) at its place from the first row and column
// (A1 with fromA1), the empty text between, a row without cells empty.
function placedOneByOne(g: SheetGrid, fromA1: boolean): string[][] {
  if (!g.range || g.count === 0) return [];
  const firstRow = fromA1 ? 1 : g.rows[0];
  const firstCol = fromA1 ? 1 : Math.min(...g.cols);
  const rows: string[][] = Array.from({ length: g.rows[g.count - 1] - firstRow + 1 }, () => []);
  for (let i = 0; i < g.count; i++) {
    const row = rows[g.rows[i] - firstRow];
    const c = g.cols[i] - firstCol;
    while (row.length < c) row.push("");
    row[c] = g.kinds[i] === CellKind.error ? "" : shownText(g, i);
  }
  return rows;
}

describe("the rows of a sheet as the compare reads them", () => {
  it.each([
    ["class_list.xlsx", undefined],
    ["date_table_1900.xlsx", "日期"],
    ["date_table_1900.xlsx", "其他"],
    ["stray.xlsx", undefined],
  ])("%s %s", async (name, sheet) => {
    const g = readFixtureSheet(path.join(FIXTURES, name), sheet);
    for (const fromA1 of [false, true]) {
      let pauses = 0;
      const rows = await compareSheetRows(g, { fromA1 }, async () => void pauses++);
      expect(rows).toEqual(placedOneByOne(g, fromA1));
      expect(pauses).toBe(Math.max(0, Math.ceil(g.count / 100000) - 1));
    }
  });
});
