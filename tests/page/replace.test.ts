import { describe, expect, it } from "vitest";
import {
  batchReplaceOutputPaths,
  normalizeReplaceMode,
  normalizeReplaceRules,
  normalizeReplaceScope,
  replaceOutputName,
  simulateReplaceRows,
  simulateReplaceText,
} from "../../page/src/views/replace/replaceRules";
import {
  draftRecord,
  forgetFileSelection,
  pickSheetsForFile,
  readReplaceDraft,
  rebuildFileSelections,
} from "../../page/src/views/replace/replaceDraft";

describe("the page's rules match the backend's", () => {
  it.each([
    ["a", [["a", "b"], ["b", "c"]], "exact", "c"],
    ["aba", [["a", "b"], ["b", "c"]], "partial", "ccc"],
    ["aa", [["a", "aa"]], "partial", "aaaa"],
    ["ab", [["a", "x"]], "exact", "ab"],
    ["aaa", [["aa", "b"]], "partial", "ba"],
    ["abc", [["", "z"]], "partial", "abc"],
    [" x", [[" x", "y"]], "exact", "y"],
  ] as const)("%s", (text, rules, mode, after) => {
    expect(simulateReplaceText(text, rules.map(([find, replace]) => ({ find, replace })), mode)).toBe(after);
  });

  it("leaves the rows above the header row alone", () => {
    const rows = simulateReplaceRows([["a", "a"], ["a", 5], ["xa"]], [{ find: "a", replace: "b" }], "partial", 1);
    expect(rows).toEqual([["a", "a"], ["b", "5"], ["xb"]]);
  });
});

describe("normalisers", () => {
  it("mode, rules and scope", () => {
    expect(normalizeReplaceMode(" partial ")).toBe("partial");
    expect(normalizeReplaceMode("Partial")).toBe("exact");
    expect(normalizeReplaceRules([{ find: " a " }, null, { find: 1, replace: "x" }])).toEqual([
      { find: " a ", replace: "" },
      { find: "", replace: "" },
      { find: "1", replace: "x" },
    ]);
    expect(normalizeReplaceRules("x")).toEqual([]);
    expect(normalizeReplaceScope({ header_row: 3, columnScope: "selected", columns: ["B"] })).toEqual({
      headerRow: 3,
      columnScope: "all",
      columns: [],
    });
    for (const bad of [0, -2, "x", null, Infinity]) expect(normalizeReplaceScope({ headerRow: bad }).headerRow).toBe(1);
  });
});

describe("output names", () => {
  it("strips .xlsx in any case and numbers repeats ignoring case", () => {
    expect(replaceOutputName("/d/report.XLSX")).toBe("report_已替换.xlsx");
    expect(replaceOutputName("/d/.xlsx")).toBe("workbook_已替换.xlsx");
    expect(batchReplaceOutputPaths("C:\\out\\", ["/x/a.xlsx", "/y/a.xlsx", "/z/A.xlsx", "/z/b.xlsx"])).toEqual([
      "C:/out/a_已替换.xlsx",
      "C:/out/a_已替换_2.xlsx",
      "C:/out/A_已替换_3.xlsx",
      "C:/out/b_已替换.xlsx",
    ]);
    expect(batchReplaceOutputPaths("", ["/x/a.xlsx"])).toEqual(["a_已替换.xlsx"]);
  });
});

describe("draft", () => {
  it("reads its keys, the older forms and refuses what is not an object", () => {
    expect(readReplaceDraft("not json")).toBeUndefined();
    expect(readReplaceDraft("[1]")).toBeUndefined();
    const d = readReplaceDraft({ rules: [], mode: "partial", selectedSheets: [" 数据 ", ""], scheme_id: " s1 ", scheme_name: " 名 " });
    expect(d).toEqual({
      rules: [{ find: "", replace: "" }],
      mode: "partial",
      scope: { headerRow: 1, columnScope: "all", columns: [] },
      fileSelections: { __legacy__: ["数据"] },
      schemeId: "s1",
      schemeName: "名",
    });
    const e = readReplaceDraft({ fileSelections: { " /a.xlsx ": [" S1 ", ""], "": ["x"], "/b.xlsx": "S" } });
    expect(e?.fileSelections).toEqual({ "/a.xlsx": ["S1"] });
    expect(draftRecord(e!).mode).toBe("exact");
  });

  it("picks the ticks of a file", () => {
    const sel = { "/d/a.xlsx": [], "/d/b.xlsx": ["没有"], "c.xlsx": ["二"], __legacy__: ["三"] };
    expect(pickSheetsForFile(sel, "/d/a.xlsx", ["一", "二"])).toEqual([]);
    expect(pickSheetsForFile(sel, "/d/b.xlsx", ["一", "二"])).toEqual(["一"]);
    expect(pickSheetsForFile(sel, "/e/c.xlsx", ["一", "二"])).toEqual(["二"]);
    expect(pickSheetsForFile(sel, "/e/d.xlsx", ["一", "三"])).toEqual(["三"]);
    expect(pickSheetsForFile(sel, "/e/d.xlsx", ["一", "二"])).toEqual(["一"]);
    expect(pickSheetsForFile({}, "/e/d.xlsx", [])).toEqual([]);
  });

  it("rebuilding keeps the entries of files not shown; removing forgets a file", () => {
    const remembered = { "/d/a.xlsx": ["一"], "/d/b.xlsx": ["二"], "b.xlsx": ["二"] };
    expect(rebuildFileSelections(remembered, [{ path: "/d/b.xlsx", ticked: [] }])).toEqual({
      "/d/a.xlsx": ["一"],
      "/d/b.xlsx": [],
      "b.xlsx": ["二"],
    });
    expect(forgetFileSelection(remembered, "/d/b.xlsx")).toEqual({ "/d/a.xlsx": ["一"] });
  });
});
