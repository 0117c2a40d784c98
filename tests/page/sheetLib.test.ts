import { describe, expect, it } from "vitest";
// @ts-expect-error: a plain script module without types
import { readCppCodes, renderTs } from "../../page/scripts/builtin-formats.mjs";
import { readFileSync } from "node:fs";
import path from "node:path";
import { installBuiltinFormats, XLSX, readWorkbook, sheetFromRows, sheetTextRows, sheetValueRows, storedColumnWidth, fittedWidth, longestLine } from "../../page/src/lib/sheet/workbook";
import { freezeSheetXml } from "../../page/src/lib/sheet/freezePanes";

describe("built-in number formats", () => {
  it("the page's table is the one generated from the backend's", () => {
    const generated = readFileSync(path.resolve(__dirname, "../../page/src/lib/sheet/builtinFormats.ts"), "utf8");
    expect(generated).toBe(renderTs(readCppCodes()));
  });

  it.each([
    [14, 45296, "2024/1/5"],
    [22, 45296.5, "2024/1/5 12:00"],
    [31, 45296, "2024年1月5日"],
    [28, 45296, "1月5日"],
    [57, 45296, "2024年1月"],
    [33, 0.5, "12时00分00秒"],
  ])("id %i shows %s as %s", (id, serial, shown) => {
    installBuiltinFormats();
    expect(XLSX.SSF.format(id, serial)).toBe(shown);
  });

  it("a cell with a built-in date id reads as the backend shows it", () => {
    installBuiltinFormats();
    const ws = XLSX.utils.aoa_to_sheet([[45296]]);
    (ws.A1 as XLSX.CellObject).z = XLSX.SSF.get_table()[14] as string;
    delete (ws.A1 as XLSX.CellObject).w;
    expect(sheetTextRows(ws)).toEqual([["2024/1/5"]]);
  });
});

describe("widths", () => {
  it.each([
    [8.43, 8.984375],
    [10, 10.5546875],
    [0, 0],
  ])("shown %f is stored as %f", (shown, stored) => expect(storedColumnWidth(shown)).toBe(stored));

  it.each([
    [0, 10],
    [7, 10],
    [20, 22],
    [41, 42],
    [100, 42],
  ])("longest %i gives %i", (longest, w) => expect(fittedWidth(longest)).toBe(w));

  it("a two-line text counts its longer line", () => expect(longestLine("ab\nabcde")).toBe(5));
});

describe("frozen panes on the sheet XML", () => {
  const pane = (rows: number, cols: number, xml: string) => freezeSheetXml(xml, rows, cols);
  it("fills the library's empty sheet view", () => {
    const out = pane(1, 0, `<worksheet><dimension ref="A1"/><sheetViews><sheetView workbookViewId="0"/></sheetViews><sheetData/></worksheet>`);
    expect(out).toContain(`<sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>`);
  });
  it("adds a sheet view before the columns when there is none", () => {
    const out = pane(1, 1, `<worksheet><dimension ref="A1"/><cols><col min="1" max="1"/></cols><sheetData/></worksheet>`);
    expect(out.indexOf("<sheetViews>")).toBeLessThan(out.indexOf("<cols>"));
    expect(out).toContain(`xSplit="1" ySplit="1" topLeftCell="B2" activePane="bottomRight"`);
  });
  it("replaces a pane already there", () => {
    const out = pane(1, 0, `<worksheet><sheetViews><sheetView workbookViewId="0"><pane ySplit="3"/><selection/></sheetView></sheetViews><sheetData/></worksheet>`);
    expect(out.match(/<pane/g)).toHaveLength(1);
    expect(out).not.toContain(`ySplit="3"`);
  });
});

describe("reading only the cells that exist", () => {
  it("a cell at XFD1048576 costs its rows, not the whole extent; saving it is refused", () => {
    const bytes = readFileSync(path.resolve(__dirname, "../fixtures/page_tools/stray.xlsx"));
    const rows = sheetValueRows(readWorkbook(bytes).Sheets.s);
    expect(rows).toHaveLength(1048576);
    expect(rows.slice(0, 3)).toEqual([["a", 1], [], ["", "", "far"]]);
    expect(rows[1048575]).toHaveLength(16384);
    expect(rows[1048575][16383]).toBe("z");
    expect(() => sheetFromRows(rows)).toThrow("表格过大（1048576 行 × 16384 列），超出页面能保存的范围。");
    expect(sheetTextRows(readWorkbook(bytes).Sheets.s)[0]).toEqual(["a", "1"]);
  });
});
