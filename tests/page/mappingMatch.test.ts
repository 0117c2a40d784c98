import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { isDefaultSheetName, resolveSourceForSheet, scoreSourcePatterns } from "../../page/src/views/mapping/mappingMatch";

interface ScoreCase {
  sheet: string;
  path: string;
  pattern: string;
  backend: number | null;
  page: number | null;
}

const table: { cases: ScoreCase[] } = JSON.parse(
  readFileSync(new URL("../fixtures/mapping/pattern_scores.json", import.meta.url), "utf8"),
);

describe("the page's pattern scorer", () => {
  it.each(table.cases)("$pattern against $sheet of $path", (c) => {
    expect(scoreSourcePatterns({ path: c.path, sheetName: c.sheet }, [c.pattern])).toBe(c.page);
  });

  it("takes the best of several patterns and nothing from blanks", () => {
    const src = { path: "D:\\省份\\广东.xlsx", sheetName: "Sheet1" };
    expect(scoreSourcePatterns(src, ["", "广东", "Sheet1"])).toBe(10006);
    expect(scoreSourcePatterns(src, ["", "   "])).toBeNull();
    expect(scoreSourcePatterns(src, "广东")).toBeNull();
  });

  it.each([
    ["工作表", true],
    ["Sheet007", true],
    ["", true],
    ["Sheet_1", false],
    ["工作表工作表2", false],
    ["销售表", false],
  ])("isDefaultSheetName(%s) is %s", (name, expected) => {
    expect(isDefaultSheetName(name)).toBe(expected);
  });

  it("uses the first of equally scored overrides and a strictly better later one", () => {
    const mapping = {
      sourceColumn: "姓名",
      combine: null,
      overrides: [
        { patterns: ["广东"], sourceColumn: "甲" },
        { patterns: ["广东"], sourceColumn: "乙" },
      ],
    };
    const src = { path: "/d/a.xlsx", sheetName: "广东" };
    expect(resolveSourceForSheet(mapping, src)).toEqual({ sourceColumn: "甲", combine: null });
    mapping.overrides.push({ patterns: ["广东", "x"], sourceColumn: "丙" });
    expect(resolveSourceForSheet(mapping, src).sourceColumn).toBe("甲");
    expect(resolveSourceForSheet(mapping, { path: "/d/b.xlsx", sheetName: "江苏" }).sourceColumn).toBe("姓名");
    const combined = { sourceColumn: "", overrides: [{ patterns: ["江苏"], combine: { separator: "-", parts: [{ column: " 省 " }, { column: "" }] } }] };
    expect(resolveSourceForSheet(combined, { path: "/d/b.xlsx", sheetName: "江苏" })).toEqual({
      sourceColumn: "",
      combine: { separator: "-", parts: [{ column: "省", labeled: false }] },
    });
  });
});
