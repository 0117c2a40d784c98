import { describe, expect, it } from "vitest";
import {
  batchTemplateFillOutputPaths,
  defaultSchemeName,
  isTemplateCellRef,
  mergeByCell,
  normalizeFillMapping,
  parsePastedMappings,
  templateFillCacheKey,
  templateFillOutputName,
  validMappings,
} from "../../page/src/views/template_fill/templateFillRules";

describe("template-fill mappings", () => {
  it("normalises either key form and checks cells as letters then digits", () => {
    expect(normalizeFillMapping({ template_cell: " b5 ", source_column: " 营业收入 " })).toEqual({
      templateCell: "B5",
      sourceColumn: "营业收入",
    });
    const table: Array<[string, boolean]> = [
      ["B5", true], ["aa10", true], ["B0", true], ["B5:C6", false], ["$B$5", false], ["5B", false], ["B", false], ["Ｂ５", false],
    ];
    for (const [cell, ok] of table) expect(isTemplateCellRef(cell), cell).toBe(ok);
  });

  it("keeps one valid mapping per cell, the later replacing the earlier in place", () => {
    const list = [
      { templateCell: "B5", sourceColumn: "a" },
      { templateCell: "C5", sourceColumn: "" },
      { templateCell: "b5", sourceColumn: "b" },
      { templateCell: "D$1", sourceColumn: "c" },
      { templateCell: "E1", sourceColumn: "d" },
    ];
    expect(validMappings(list)).toEqual([
      { templateCell: "B5", sourceColumn: "b" },
      { templateCell: "E1", sourceColumn: "d" },
    ]);
    expect(mergeByCell([{ templateCell: "B5", sourceColumn: "x" }], [{ templateCell: "C1", sourceColumn: "y" }, { templateCell: "B5", sourceColumn: "z" }])).toEqual([
      { templateCell: "B5", sourceColumn: "z" },
      { templateCell: "C1", sourceColumn: "y" },
    ]);
  });
});

describe("pasted mapping lines", () => {
  it("reads every separator and reports bad lines with their numbers", () => {
    const text = "B4=营业收入\r\nB5，营业成本\n# note\nC4 本年累计收入\n5B=x\n\nB6=本年  累计\nD1 -> 利润\nZ\nE2";
    const { mappings, errors } = parsePastedMappings(text);
    expect(mappings).toEqual([
      { templateCell: "B4", sourceColumn: "营业收入" },
      { templateCell: "B5", sourceColumn: "营业成本" },
      { templateCell: "C4", sourceColumn: "本年累计收入" },
      { templateCell: "B6", sourceColumn: "本年 累计" },
      { templateCell: "D1", sourceColumn: "利润" },
    ]);
    expect(errors).toEqual(["第 5 行单元格无效：5B", "第 9 行格式无效：Z", "第 10 行格式无效：E2"]);
  });

  it("takes a line of an address alone as no mapping, however many digits it has", () => {
    const { mappings, errors } = parsePastedMappings("B12\nAA100\nB12营业收入\nC3 7月");
    expect(mappings).toEqual([
      { templateCell: "B12", sourceColumn: "营业收入" },
      { templateCell: "C3", sourceColumn: "7月" },
    ]);
    expect(errors).toEqual(["第 1 行格式无效：B12", "第 2 行格式无效：AA100"]);
  });
});

describe("output names and keys", () => {
  it("names outputs after the template with a stamp, numbering repeats case-blind", () => {
    expect(templateFillOutputName("/a/月报.XLSX", "20240101000000")).toBe("月报-填数_20240101000000.xlsx");
    expect(templateFillOutputName("/a/.xlsx", "1")).toBe("template-填数_1.xlsx");
    expect(batchTemplateFillOutputPaths("C:\\out\\", ["/a/报表.xlsx", "/b/报表.xlsx", "/c/报表.XLSX", "/d/x.xlsx"], "S")).toEqual([
      "C:/out/报表-填数_S.xlsx",
      "C:/out/报表-填数_S_2.xlsx",
      "C:/out/报表-填数_S_3.xlsx",
      "C:/out/x-填数_S.xlsx",
    ]);
    expect(batchTemplateFillOutputPaths("", ["/a/x.xlsx"], "S")).toEqual(["x-填数_S.xlsx"]);
  });

  it("keys remembered mappings by template, sheets and header row, not by the data row", () => {
    expect(templateFillCacheKey(" /t.xlsx", "月报 ", "/d.xlsx", "基础", "2.7")).toBe("/t.xlsx\u0000月报\u0000/d.xlsx\u0000基础\u00002");
    expect(templateFillCacheKey("/t.xlsx", "月报", "/d.xlsx", "基础", "")).toMatch(/\u00001$/);
    expect(templateFillCacheKey("/t.xlsx", "", "/d.xlsx", "基础", 1)).toBeNull();
    expect(defaultSchemeName("/x/月报.xlsx", 3)).toBe("月报填数（3项）");
    expect(defaultSchemeName(" ", 2)).toBe("填数映射（2项）");
  });
});
