// The pivot tool's saved workbook: the summary sheet with its frozen first
// row and column, and the bar-chart picture beside the table.

import { freezePanes } from "../../lib/sheet/freezePanes";
import { injectChartImage } from "../../lib/sheet/chartImage";
import { setColumnWidths, sheetFromRows, writeOneSheet } from "../../lib/sheet/workbook";
import { pivotSheetRows, type Aggregation, type PivotGroup } from "./pivotRules";

export function pivotColumnWidths(groups: readonly PivotGroup[], categoryName: string): number[] {
  const longest = Math.max(1, Array.from(categoryName).length, ...groups.map((g) => Array.from(g.key).length));
  return [Math.max(12, longest + 2), 14, 10];
}

export function chartAnchor(groups: number) {
  return { fromCol: 3, fromRow: 1, toCol: 8, toRow: 3 + groups };
}

export async function buildPivotWorkbook(
  groups: readonly PivotGroup[],
  aggregation: Aggregation,
  categoryName: string,
  heading: string,
  png: Uint8Array | null,
): Promise<Uint8Array> {
  const { rows } = pivotSheetRows(groups, aggregation, categoryName, heading);
  const ws = sheetFromRows(rows);
  setColumnWidths(ws, pivotColumnWidths(groups, categoryName));
  const bytes = await freezePanes(writeOneSheet(ws, "汇总分析"), 1, 1);
  return png ? injectChartImage(bytes, png, "占比图", chartAnchor(groups.length)) : bytes;
}
