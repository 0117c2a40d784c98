// A fixture workbook's sheet as the page receives it: read by the backend
// (tabulane-call read_sheet_grid) and decoded by the page's own decoder.
import { execFileSync } from "node:child_process";
import path from "node:path";
import { decodeSheetGrid, type SheetGrid } from "../../page/src/lib/sheet/sheetGrid";

const CALL = process.env.TABULANE_CALL ?? path.resolve(__dirname, "../../build/tabulane-call");

export function readFixtureSheet(file: string, sheetName?: string): SheetGrid {
  const args = JSON.stringify(sheetName === undefined ? { path: file } : { path: file, sheetName });
  const body = execFileSync(CALL, ["read_sheet_grid", args], { maxBuffer: 1 << 30 });
  return decodeSheetGrid(body.buffer.slice(body.byteOffset, body.byteOffset + body.byteLength) as ArrayBuffer);
}
