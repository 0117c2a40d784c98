import { describe, expect, it } from "vitest";
import {
  columnPixels,
  defaultSaveName,
  digitPixels,
  fmt,
  fontFamilyName,
  rangeText,
  representativeValue,
  rowPixels,
  sheetNote,
  type SheetDims,
} from "../../page/src/views/dims/dimsFigures";

function dims(over: Partial<SheetDims>): SheetDims {
  return {
    name: "S", rows: 3, cols: 2, height_min: 13.5, height_max: 20, width_min: 8.43, width_max: 8.43,
    sample_heights: [], sample_widths: [], sample_rows: [], preview_font_name: "宋体", preview_font_size_pt: 11,
    ...over,
  };
}

describe("number and range texts", () => {
  it.each([
    [13.5, 2, "13.50"], [13.5, 1, "13.5"], [18, 2, "18"], [8.4375, 2, "8.44"], [8.999, 2, "9"],
    [Number.NaN, 2, "—"], [Number.POSITIVE_INFINITY, 1, "—"],
  ])("fmt(%s, %s) is %s", (v, d, text) => expect(fmt(v, d)).toBe(text));

  it.each([
    [13.5, 20, "13.50–20"], [8.43, 8.434, "8.43"], [0, 5, ""], [Number.NaN, 5, ""], [2, Number.NaN, ""], [15, 15, "15"],
  ])("range(%s, %s) is %s", (a, b, text) => expect(rangeText(a, b)).toBe(text));

  it("sheet notes", () => {
    expect(sheetNote(undefined)).toBe("无内容");
    expect(sheetNote(dims({ rows: 0 }))).toBe("无内容");
    expect(sheetNote(dims({}))).toBe("行 13.50–20 · 列 8.43");
    expect(sheetNote(dims({ width_min: 0 }))).toBe("行 13.50–20");
    expect(sheetNote(dims({ width_min: 0, height_min: 0 }))).toBe("无内容");
  });
});

describe("representative value", () => {
  it.each([
    [[15, 15, 20], 0.5, 15],
    [[15, 18, 20], 0.5, 18],
    [[13.5], 0.5, 13.5],
    [[20, 15, 15, 20], 0.5, 20],      // the first reached among equals
    [[13.4, 13.6, 30], 0.5, 13.5],    // rounded to the step before counting
    [[8.434, 8.43, 12], 0.01, 8.43],
    [[0, -3, Number.NaN], 0.5, null],
    [[10, 12, 11, 13], 0.5, 12],      // median of four: element 2 of the sorted list
  ])("%j with step %s gives %s", (values, step, want) => expect(representativeValue(values, step)).toBe(want));
});

describe("drawing sizes", () => {
  it("columns and rows", () => {
    expect(columnPixels(8.43, 7)).toBe(64);
    expect(columnPixels(0, 7)).toBe(64);          // 8.4375 when not positive
    expect(columnPixels(0.5, 7)).toBe(12);
    expect(rowPixels(13.5)).toBe(18);
    expect(rowPixels(Number.NaN)).toBe(18);
    expect(rowPixels(3)).toBe(12);
    expect(rowPixels(409)).toBe(545);
  });
  it("digit width and font family", () => {
    expect(digitPixels([6.6, 7.4, 7.2])).toBe(7);
    expect(digitPixels([30])).toBe(16);
    expect(digitPixels([1])).toBe(4);
    expect(digitPixels([])).toBe(7);
    expect(fontFamilyName(`a"b\\c`)).toBe("abc");
    expect(fontFamilyName("")).toBe("宋体");
  });
  it("save names", () => {
    expect(defaultSaveName("报表.XLSX")).toBe("报表_尺寸.xlsx");
    expect(defaultSaveName("a.b.xlsx")).toBe("a.b_尺寸.xlsx");
    expect(defaultSaveName(".xlsx")).toBe("workbook_尺寸.xlsx");
  });
});
