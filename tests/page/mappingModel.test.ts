import { describe, expect, it } from "vitest";
import {
  autoMatchColumns,
  buildOverridesFromAllocation,
  clearSourceNameMisMatches,
  columnLetterMap,
  columnOptionLabel,
  combineSummary,
  guessSourceNameColumn,
  mappingRowsFor,
  mappingStatus,
  overridePatternsFor,
  pinDefaultRows,
  sourceDisplay,
  uniqueSourcePatterns,
  type AllocationRow,
} from "../../page/src/views/mapping/mappingModel";
import {
  buildSchemePayload,
  defaultProvince,
  emptyMappingScheme,
  foldGroupsIntoOverrides,
  normalizeCombine,
  normalizeGroup,
  normalizeOverrides,
  restoreScheme,
  validateMappingScheme,
  type ColumnMapping,
} from "../../page/src/views/mapping/mappingScheme";

const mapping = (targetColumn: string, sourceColumn = "", extra: Partial<ColumnMapping> = {}): ColumnMapping => ({
  targetColumn,
  sourceColumn,
  combine: null,
  transforms: [],
  overrides: [],
  ...extra,
});

describe("the scheme model", () => {
  it.each([
    [null, "方案无效。"],
    [{ name: " ", target: { columns: [] }, mappings: [] }, "请填写方案名称。"],
    [{ name: "a", target: { columns: [] }, mappings: [] }, "目标列不能为空，请先上传目标模板。"],
    [{ name: "a", target: { columns: ["x"] }, mappings: {} }, "映射列表无效。"],
    [{ name: "a", target: { columns: ["x"] }, mappings: [], groups: {} }, "规则组列表无效。"],
  ])("validateMappingScheme(%j) says %s", (scheme, error) => {
    expect(validateMappingScheme(scheme)).toEqual({ ok: false, error });
  });

  it("normalises combinations, overrides and groups", () => {
    expect(normalizeCombine({ separator: null, parts: [{ column: " 省 ", labeled: 1 }, { column: "" }] })).toEqual({
      separator: "",
      parts: [{ column: "省", labeled: true }],
    });
    expect(normalizeCombine({ parts: [] })).toBeNull();
    expect(normalizeCombine({})).toBeNull();
    expect(normalizeOverrides([{ patterns: [" ", ""] }, { patterns: [" a "], label: " x " }])).toEqual([
      { label: "x", patterns: ["a"], sourceColumn: "", combine: null },
    ]);
    const g = normalizeGroup({});
    expect(g.name).toBe("未命名");
    expect(g.patterns).toEqual(["未命名"]);
    expect(g.id).toMatch(/^g_[0-9a-z]+_[0-9a-z]{6}$/);
  });

  it("folds groups into overrides once per set of patterns", () => {
    const scheme = emptyMappingScheme();
    scheme.mappings = [mapping("姓名", "姓名"), mapping("电话", "电话")];
    scheme.groups = [
      { id: "g1", name: "浙江", patterns: ["浙江", "杭州"], mappings: [mapping("姓名", "名字"), mapping("电话", " 电话 ")] },
      { id: "g2", name: "", patterns: ["杭州", "浙江"], mappings: [mapping("姓名", "别名")] },
    ];
    foldGroupsIntoOverrides(scheme);
    expect(scheme.groups).toEqual([]);
    expect(scheme.mappings[0].overrides).toEqual([{ label: "浙江", patterns: ["浙江", "杭州"], sourceColumn: "名字", combine: null }]);
    expect(scheme.mappings[1].overrides).toEqual([]);
  });

  it("builds the payload the backend reads, and restores a draft", () => {
    const scheme = emptyMappingScheme();
    scheme.name = "旧名";
    scheme.target.columns = ["姓名", "类别"];
    scheme.target.outputHeaders = ["姓名"];
    scheme.fixedValues = { 类别: "正式" };
    scheme.hiddenColumns = ["类别"];
    scheme.mappings = [
      mapping("姓名", "名字", { transforms: [{ type: "bogus", from: null as unknown as string, to: "x" }] }),
      mapping("类别", "x", { overrides: [{ label: "", patterns: ["a"], sourceColumn: "y", combine: null }] }),
    ];
    const payload = buildSchemePayload(scheme, {
      name: " ",
      headerRow: "0",
      provinceEnabled: true,
      provinceColumn: " ",
      sourceFiles: [{ path: "/a.xlsx", sheets: ["S"], selectedSheets: ["S"] }],
    });
    expect(payload.name).toBe("旧名");
    expect(payload.target).toEqual({ columns: ["姓名", "类别"], outputHeaders: ["姓名", "类别"], headerRow: 1, templateFileName: "" });
    expect(payload.province).toEqual(defaultProvince());
    expect(payload.mappings[0].transforms).toEqual([{ type: "exact_replace", from: "", to: "x" }]);
    expect(payload.mappings[1]).toEqual({ targetColumn: "类别", sourceColumn: "", combine: null, transforms: [], overrides: [] });
    expect(payload.groups).toEqual([]);
    expect(payload.hiddenColumns).toEqual(["类别"]);
    const back = restoreScheme({ ...JSON.parse(JSON.stringify(payload)), province: { enabled: false }, hiddenColumns: [1] });
    expect(back.province).toEqual({ ...defaultProvince(), enabled: false });
    expect(back.hiddenColumns).toEqual(["1"]);
    expect(restoreScheme(null)).toEqual(emptyMappingScheme());
  });
});

describe("the page's mapping model", () => {
  it("labels columns and combinations", () => {
    expect([...columnLetterMap(["a", "", "a", "b"], ["A", "B", "C"])]).toEqual([["a", "A"]]);
    expect(columnOptionLabel("姓名", " B ")).toBe("姓名（B）");
    expect(columnOptionLabel("姓名（B）", "B")).toBe("姓名（B）");
    expect(columnOptionLabel("姓名", "")).toBe("姓名");
    expect(combineSummary({ separator: "-", parts: [{ column: "省" }, { column: "市", labeled: true }] })).toBe("省 + 市= · 间隔「-」");
    expect(combineSummary(null)).toBe("");
  });

  it.each([
    [[{ path: "/d/a.xlsx", sheetName: "Sheet1" }, { path: "/d/b.xlsx", sheetName: "Sheet1" }], ["a", "b"]],
    [[{ path: "/d/x.xlsx", sheetName: "汇总" }, { path: "/d/y.xlsx", sheetName: "汇总" }], ["x·汇总", "y·汇总"]],
    [[{ path: "/p/q/a.xlsx", sheetName: "汇总" }, { path: "/p/r/a.xlsx", sheetName: "汇总" }], ["q/a·汇总", "r/a·汇总"]],
    [[{ path: "a.xlsx", sheetName: "汇总" }, { path: "a.xlsx", sheetName: "汇总" }], ["a·汇总#1", "a·汇总#2"]],
  ])("uniqueSourcePatterns(%j)", (sources, patterns) => {
    expect(uniqueSourcePatterns(sources)).toEqual(patterns);
  });

  it("names sources and makes override patterns", () => {
    expect(sourceDisplay({ path: "/d/广东.xlsx", sheetName: "Sheet1" })).toEqual({ title: "广东", meta: "工作表 Sheet1", label: "广东.xlsx · Sheet1" });
    expect(sourceDisplay({ path: "/d/广东.xlsx", sheetName: "销售" })).toEqual({ title: "销售", meta: "广东.xlsx", label: "销售 · 广东.xlsx" });
    expect(overridePatternsFor({ path: "/d/广东.xlsx", sheetName: "Sheet1" }, "广东")).toEqual(["广东·Sheet1", "广东.xlsx·Sheet1"]);
    expect(overridePatternsFor({ path: "/d/广东.xlsx", sheetName: "销售" }, "")).toEqual(["销售"]);
    expect(overridePatternsFor({ path: "/d/x.xlsx", sheetName: "汇总" }, "x·汇总")).toEqual(["x·汇总", "x.xlsx·汇总"]);
  });

  const row = (sheetName: string, sourceColumn: string, columnsOk = true): AllocationRow => ({
    path: `/d/${sheetName}.xlsx`,
    sheetName,
    pattern: sheetName,
    label: "",
    title: sheetName,
    meta: "",
    sourceColumn,
    combine: null,
    columns: [],
    columnsMeta: new Map(),
    columnsOk,
  });

  it("turns the rows that differ from the default into overrides", () => {
    const built = buildOverridesFromAllocation([row("广东", "姓名"), row("浙江", "名字"), row("江苏", "别名", false)], "姓名", null);
    expect(built).toEqual({
      sourceColumn: "姓名",
      combine: null,
      overrides: [{ label: "浙江", patterns: ["浙江"], sourceColumn: "名字", combine: null }],
      skippedFailed: 1,
    });
  });

  it("keeps a sheet left on the default from another sheet's override reached by containment", () => {
    const rows = [row("广东", "名字"), row("广东分部", "姓名"), row("浙江", "姓名"), row("广东二部", "别名", false)];
    const built = buildOverridesFromAllocation(rows, "姓名", null);
    expect(built.overrides.map((o) => o.patterns)).toEqual([["广东"]]);
    const pinned = pinDefaultRows(rows, built);
    expect(pinned.map((o) => [o.patterns, o.sourceColumn])).toEqual([
      [["广东"], "名字"],
      [["广东分部"], "姓名"],
    ]);
    // Nothing reaches the other sheets: the overrides stay as built.
    const plain = buildOverridesFromAllocation([row("广东", "名字"), row("浙江", "姓名")], "姓名", null);
    expect(pinDefaultRows([row("广东", "名字"), row("浙江", "姓名")], plain)).toBe(plain.overrides);
  });

  it("matches columns automatically but never one the user or the scheme set aside", () => {
    const mappings = [mapping("姓名"), mapping("Phone"), mapping("类别"), mapping("来源工作表"), mapping("备注"), mapping("地址", "x")];
    const filled = autoMatchColumns(mappings, ["姓名", "PHONE", "类别", "来源工作表", "备注", "地址"], {
      skipTargets: ["备注"],
      fixedValues: { 类别: "" },
      province: defaultProvince(),
    });
    expect(filled).toBe(2);
    expect(mappings.map((m) => m.sourceColumn)).toEqual(["姓名", "PHONE", "", "", "", "x"]);

    const named = [mapping("省份", "省份")];
    expect(clearSourceNameMisMatches(named, { ...defaultProvince(), targetColumn: "省份" }, ["省份"])).toBe(1);
    expect(named[0].sourceColumn).toBe("");
    expect(guessSourceNameColumn(["姓名", " 省份 ", "SHEET"])).toBe("省份");
    expect(guessSourceNameColumn(["姓名", "Sheet"])).toBe("Sheet");
    expect(guessSourceNameColumn([])).toBe("");
  });

  it.each([
    ["a fixed value, even empty", mapping("类别"), { 类别: "" }, [], "full"],
    ["a column one of three sheets lacks", mapping("手机", "手机"), {}, ["a", "b", "c"], "partial"],
    ["a column every sheet has", mapping("手机", "手机"), {}, ["a", "b"], "full"],
    ["no source at all", mapping("手机"), {}, ["a"], "unmapped"],
    ["no sheets, an override only", mapping("手机", "", { overrides: [{ label: "", patterns: ["x"], sourceColumn: "y", combine: null }] }), {}, [], "partial"],
    ["no sheets, the source-name column", mapping("来源工作表"), {}, [], "full"],
  ])("mappingStatus: %s", (_what, m, fixedValues, sheets, status) => {
    const columns: Record<string, string[]> = { a: ["手机"], b: ["手机"], c: ["姓名"] };
    expect(
      mappingStatus(m, {
        province: defaultProvince(),
        fixedValues,
        sources: (sheets as string[]).map((s) => ({ path: `/d/${s}.xlsx`, sheetName: s })),
        columnsForSource: (s) => columns[s.sheetName] ?? null,
      }),
    ).toBe(status);
  });

  it("gives one mapping per target column", () => {
    const rows = mappingRowsFor(["a", "b"], [mapping(" a ", "x", { transforms: [{ type: "", from: "1", to: "2" }] }), mapping("z", "y")]);
    expect(rows).toEqual([
      { targetColumn: "a", sourceColumn: "x", combine: null, transforms: [{ type: "exact_replace", from: "1", to: "2" }], overrides: [] },
      { targetColumn: "b", sourceColumn: "", combine: null, transforms: [], overrides: [] },
    ]);
  });
});
