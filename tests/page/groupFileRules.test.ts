import { describe, expect, it } from "vitest";
import { readWithPython } from "./openpyxl";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import {
  buildGroupWorkbook,
  exportTable,
  exportTableHead,
  groupBadge,
  groupCopyText,
  groupDetailRows,
  groupFileName,
  headerIndex,
  headerTexts,
  NO_DETAIL_TEXT,
} from "../../page/src/views/page_tools/groupFileRules";
import { sheetTextRows } from "../../page/src/lib/sheet/workbook";
import { readFixtureSheet } from "./sheetFixture";

const FIXTURES = path.resolve(__dirname, "../fixtures/page_tools");

const rows = [
  ["班级", "姓名", "", "备注"],
  ["一班", "张三", "男"],
  ["二班", "李四", "女"],
  ["", "王五", "男"],
  ["一班", "", ""],
  ["一班", "张三", "男"],
  ["三班", "赵六", "女"],
];

describe("header rows and texts", () => {
  it.each([
    ["3", 2],
    ["1", 0],
    ["0", 0],
    ["-2", 0],
    ["", 0],
    ["x", 0],
  ])("field %j gives index %i", (field, h) => expect(headerIndex(field)).toBe(h));

  it("an empty header cell is named by its column; the width is the widest row", () => {
    expect(headerTexts([["a", ""], ["1", "2", "3"]], 0)).toEqual(["a", "第 2 列", "第 3 列"]);
  });

  it("header row 3 ignores the rows above it", () => {
    const g = groupDetailRows([["标题"], [""], ["组", "名"], ["a", "x"]], 2, 0, [1], "input", "label", false);
    expect(g.headers).toEqual(["组", "名"]);
    expect(g.groups.map((x) => x.label)).toEqual(["a"]);
  });
});

describe("grouping", () => {
  it.each([
    ["label", ["一班", "二班", "未填写", "三班"], 1],
    ["skip", ["一班", "二班", "三班"], 2],
    ["keep", ["一班", "二班", "", "三班"], 1],
  ] as const)("empty groups under %s", (policy, labels, skipped) => {
    const g = groupDetailRows(rows, 0, 0, [1, 2], "input", policy, false);
    expect(g.groups.map((x) => x.label)).toEqual(labels);
    expect(g.skipped).toBe(skipped);
  });

  it("dedupe drops a repeated entry within a group only", () => {
    const on = groupDetailRows([...rows, ["二班", "张三", "男"]], 0, 0, [1, 2], "input", "label", true);
    expect(on.groups[0].entries).toHaveLength(1);
    expect(on.groups[1].entries.map((e) => e.key)).toEqual(["李四\t女", "张三\t男"]);
    expect(groupDetailRows(rows, 0, 0, [1, 2], "input", "label", false).groups[0].entries).toHaveLength(2);
  });

  it("orders by zh-CN collation and its reverse", () => {
    const input = [["k", "v"], ["张", "1"], ["阿", "2"], ["王", "3"]];
    const asc = groupDetailRows(input, 0, 0, [1], "asc", "label", false).groups.map((g) => g.label);
    expect(asc).toEqual(["阿", "王", "张"]);
    expect(groupDetailRows(input, 0, 0, [1], "desc", "label", false).groups.map((g) => g.label)).toEqual(["张", "王", "阿"]);
  });

  it("refuses a grouping without a detail column other than the group column", () => {
    expect(() => groupDetailRows(rows, 0, 0, [0], "input", "label", false)).toThrow(NO_DETAIL_TEXT);
  });

  it("badge, copy and export table; an empty label shows as 未填写 in the export only", () => {
    const g = groupDetailRows(rows, 0, 0, [1], "input", "keep", false);
    expect(groupBadge(g)).toBe("4 组，共 5 条，跳过 1 行");
    expect(groupCopyText(g)).toBe("一班（2条）\n张三\n张三\n\n二班（1条）\n李四\n\n（1条）\n王五\n\n三班（1条）\n赵六\n");
    const t = exportTable(g);
    expect(t.rows).toEqual([["班级", "姓名"], ["一班 (2人)", "张三"], ["", "张三"], ["二班 (1人)", "李四"], ["未填写 (1人)", "王五"], ["三班 (1人)", "赵六"]]);
    expect(t.merges).toEqual([{ s: 1, e: 2 }]);
  });

  it("the head of the export table is the table's first rows, with the groups they reach", () => {
    const g = groupDetailRows(rows, 0, 0, [1, 2], "input", "keep", false);
    const whole = exportTable(g);
    for (let limit = 0; limit <= whole.rows.length; limit++) {
      const head = exportTableHead(g, limit);
      expect(head.rows).toEqual(whole.rows.slice(0, limit + 1));
      expect(head.total).toBe(whole.rows.length - 1);
      const reached = (row: number) => row <= Math.max(limit, 0) && row > 0;
      expect(head.labelRows).toEqual(whole.labelRows.filter((l) => reached(l.row)));
      expect(head.merges).toEqual(whole.merges.filter((m) => reached(m.s)));
    }
  });

  it("dedupe keeps the first of each repeated entry, group by group, in order", () => {
    const repeated = [["k", "v", "w"], ["a", "1", "x"], ["b", "1", "x"], ["a", "1", "x"], ["a", "2", "x"], ["a", " 1 ", "x"], ["b", "1", "x"]];
    const g = groupDetailRows(repeated, 0, 0, [1, 2], "input", "label", true);
    expect(g.groups.map((x) => [x.label, x.entries.map((e) => e.details)])).toEqual([
      ["a", [["1", "x"], ["2", "x"]]],
      ["b", [["1", "x"]]],
    ]);
  });

  it("proposes the source name with _分组整理", () => {
    expect(groupFileName("班级名单.XLSX")).toBe("班级名单_分组整理.xlsx");
  });
});

describe("the class list exported and read back by openpyxl", () => {
  it("has the sheet, merged labels, frozen header, filter and widths", async () => {
    const sheetRows = sheetTextRows(readFixtureSheet(path.join(FIXTURES, "class_list.xlsx"), "名单"));
    expect(sheetRows[8]).toEqual(["", "2024/3/1"]);
    const g = groupDetailRows(sheetRows, 0, 0, [1, 2], "input", "label", false);
    const file = path.join(mkdtempSync(path.join(tmpdir(), "gf-")), "out.xlsx");
    writeFileSync(file, await buildGroupWorkbook(exportTable(g)));
    const script = `
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print(json.dumps({"title": ws.title, "sheets": len(ws.parent.worksheets), "freeze": ws.freeze_panes,
  "filter": ws.auto_filter.ref, "merged": sorted(str(r) for r in ws.merged_cells.ranges),
  "widths": {k: d.width for k, d in ws.column_dimensions.items()},
  "rows": [[c.value for c in row] for row in ws.iter_rows()]}, ensure_ascii=False))`;
    const back = await readWithPython(script, file);
    expect(back.title).toBe("分组整理");
    expect(back.sheets).toBe(1);
    expect(back.freeze).toBe("A2");
    expect(back.filter).toBe("A1:C9");
    expect(back.merged).toEqual(["A2:A4", "A5:A6", "A8:A9"]);
    expect(back.rows[0]).toEqual(["班级", "姓名", "性别"]);
    expect(back.rows[1]).toEqual(["一班 (3人)", "张三", "男"]);
    expect(back.rows[4]).toEqual(["二班 (2人)", "李四", "女"]);
    expect(back.rows[7]).toEqual(["未填写 (2人)", "无班级", "女"]);
    expect(back.rows[8]).toEqual([null, "2024/3/1", null]);
    // A: "未填写 (2人)" is 8 characters → 10; B: the longer line of the two-line name (9) → 11; C: at least 8 → 10.
    expect(back.widths.A).toBeCloseTo(10.5546875);
    expect(back.widths.B).toBeCloseTo(11.5546875);
    expect(back.widths.C).toBeCloseTo(10.5546875);
  });
});
