// The clean tool's rules, and its workbook round trip on a fixture made by
// openpyxl and read back by openpyxl. Runs in Asia/Shanghai, where a date
// turned into a local Date object at midnight would fall on the day before.
process.env.TZ = "Asia/Shanghai";

import { describe, expect, it } from "vitest";
import { readWithPython } from "./openpyxl";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import {
  ALL_RULES,
  applyCleanRules,
  cleanFileName,
  parseTextDate,
  ruleFinds,
  ruleFix,
  scanCleanIssues,
  textNumber,
  type RuleId,
} from "../../page/src/views/page_tools/cleanRules";
import { sheetValueRows, type CellValue } from "../../page/src/lib/sheet/workbook";
import { readFixtureSheet } from "./sheetFixture";
import { buildCleanWorkbook } from "../../page/src/views/page_tools/cleanBuild";
import { calendarToSerial, serialToCalendar } from "../../page/src/lib/sheet/calendar";

const FIXTURES = path.resolve(__dirname, "../fixtures/page_tools");
const hyphen = { dateFormat: "hyphen" as const };

describe("cell rules", () => {
  it.each([
    ["trim", "\u3000甲\u00a0", "甲"],
    ["collapse", "a  b   c", "a b c"],
    ["collapse", " \u3000a\t\tb", " a b"],
    ["fw-space", "a\u3000b", "a b"],
    ["invisible", "a\u200bb\u00a0c\u0007\td", "ab c\td"],
    ["half", "１２３ＡＢＣａｂｃ，", "123ABCabc，"],
    ["number", "1,234.50", 1234.5],
    ["number", "¥99", 99],
    ["number", "8.5元", 8.5],
    ["number", "-3", -3],
    ["number", "1e3", 1000],
    ["number", "0.5", 0.5],
    ["date", "2024/1/5 08:30", "2024-01-05"],
    ["date", "03/04/2024", "2024-03-04"],
    ["date", "2024年3月4日", "2024-03-04"],
    ["date", "20240105", "2024-01-05"],
    ["date", "2024.1-5", "2024-01-05"],
    ["mobile", "138 0013 8000", "13800138000"],
    ["mobile", "(138)0013-8000", "13800138000"],
    ["id-card", "11010519491231002x", "11010519491231002X"],
  ] as const)("%s: %j → %j", (rule, input, out) => {
    expect(ruleFinds(rule, input, hyphen)).toBe(true);
    expect(ruleFix(rule, input, hyphen)).toBe(out);
  });

  it.each([
    ["number", "0123"],
    ["number", "13800138000"],
    ["number", "12%"],
    ["number", "1.2.3"],
    ["number", ""],
    ["date", "2024-02-30"],
    ["date", "1899-12-31"],
    ["date", "2024-01-05"],
    ["mobile", "1380 0138 0001"],
    ["mobile", "13800138000"],
    ["collapse", "a b"],
    ["trim", 5],
    ["id-card", "11010519491231002X"],
  ] as const)("%s leaves %j alone", (rule, input) => {
    expect(ruleFinds(rule as RuleId, input as CellValue, hyphen)).toBe(false);
  });

  it("formats dates in the three forms; a wrong check character is found but kept", () => {
    expect(ruleFix("date", "2024/1/5 08:30", { dateFormat: "cn" })).toBe("2024年1月5日");
    expect(ruleFix("date", "2024/1/5", { dateFormat: "slash" })).toBe("2024/01/05");
    expect(parseTextDate("02/30/2024")).toBeNull();
    const wrong = "110105194912310020";
    expect(ruleFinds("id-card", wrong, hyphen)).toBe(true);
    expect(ruleFix("id-card", wrong, hyphen)).toBe(wrong);
    expect(textNumber("1e999")).toEqual({ accepted: true, value: null });
  });

  it("a date cell is found even in the chosen form and becomes that text", () => {
    const cell = { kind: "date" as const, serial: calendarToSerial(2024, 1, 5), format: "yyyy-mm-dd" };
    expect(ruleFinds("date", cell, hyphen)).toBe(true);
    expect(ruleFix("date", cell, hyphen)).toBe("2024-01-05");
  });
});

describe("calendar arithmetic", () => {
  it.each([
    [1, 1900, 1, 1],
    [59, 1900, 2, 28],
    [60, 1900, 2, 29],
    [61, 1900, 3, 1],
    [45296, 2024, 1, 5],
    [2958465, 9999, 12, 31],
  ])("serial %i is %i-%i-%i", (serial, y, m, d) => {
    expect(serialToCalendar(serial)).toMatchObject({ y, m, d });
    if (serial !== 60) expect(calendarToSerial(y, m, d)).toBe(serial);
  });

  it("keeps the day of a time just before midnight and rounds to the second", () => {
    expect(serialToCalendar(45296.99999)).toMatchObject({ y: 2024, m: 1, d: 5, H: 23, M: 59, S: 59 });
    expect(serialToCalendar(0, true)).toMatchObject({ y: 1904, m: 1, d: 1 });
  });
});

describe("scan and apply", () => {
  it("two runs of spaces both collapse and a second scan finds nothing", () => {
    const rows: CellValue[][] = [["a  b   c"]];
    const done = applyCleanRules(rows, new Set<RuleId>(["collapse"]), hyphen);
    expect(done.rows).toEqual([["a b c"]]);
    expect(scanCleanIssues(done.rows, hyphen).total).toBe(0);
  });

  it("an eight-digit date becomes a number under number and date, a text date under date alone", () => {
    expect(applyCleanRules([["20240105"]], new Set<RuleId>(["number", "date"]), hyphen).rows).toEqual([[20240105]]);
    expect(applyCleanRules([["20240105"]], new Set<RuleId>(["date"]), hyphen).rows).toEqual([["2024-01-05"]]);
  });

  it("the number 1 and the text 1 are repeats; empty rows go; positions follow the kept rows", () => {
    const rows: CellValue[][] = [["h"], [1], ["1"], [], ["", "  "], [" x "]];
    const scan = scanCleanIssues(rows, hyphen);
    expect(scan.counts.dedupe).toBe(2); // a missing cell is the empty text: [] and ["", "  "] are repeats
    expect(scan.counts["empty-rows"]).toBe(2);
    const done = applyCleanRules(rows, new Set<RuleId>(["trim", "empty-rows", "dedupe"]), hyphen);
    expect(done.rows).toEqual([["h"], [1], ["x"]]);
    expect(done.changed).toEqual([[2, 0]]);
    expect(done.counts).toEqual({ trim: 2, "empty-rows": 2, dedupe: 1 });
  });

  it.each([
    [[["a", "b"], ["a", "b", ""]], 1],
    [[["a", "b", " "], ["a", "b"]], 1],
    [[["a", "", "b"], ["a", "b"]], 0],
    [[["a"], ["", "a"]], 0],
  ] as [CellValue[][], number][])("rows differing only by trailing blank cells are repeats: %j", (rows, repeats) => {
    expect(scanCleanIssues(rows, hyphen).counts.dedupe ?? 0).toBe(repeats);
  });

  it("flags wrong ids after the apply, selected or not", () => {
    const done = applyCleanRules([["h"], ["110105194912310020"]], new Set<RuleId>(["trim"]), hyphen);
    expect(done.flags.total).toBe(1);
    expect(done.flags.samples["id-card"]).toEqual([[1, 0]]);
  });

  it("keeps at most 300 sample positions per rule", () => {
    const rows: CellValue[][] = Array.from({ length: 400 }, () => [" a"]);
    const scan = scanCleanIssues(rows, hyphen);
    expect(scan.counts.trim).toBe(400);
    expect(scan.samples.trim).toHaveLength(300);
  });

  it("names the saved file in UTC", () => {
    expect(cleanFileName("名单.XLSX", new Date(Date.UTC(2024, 0, 5, 23, 59, 58)))).toBe("名单-清洗_20240105235958.xlsx");
    expect(cleanFileName(".xlsx", new Date(0))).toBe("sheet-清洗_19700101000000.xlsx");
  });
});

const READ_BACK = `
import json, sys, datetime, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.active
def v(c):
    x = c.value
    if isinstance(x, datetime.datetime): return "DATE:" + x.date().isoformat()
    return x
print(json.dumps({
  "title": ws.title, "freeze": ws.freeze_panes, "filter": ws.auto_filter.ref,
  "rows": [[v(c) for c in row] for row in ws.iter_rows()],
  "formats": {c.coordinate: c.number_format for row in ws.iter_rows() for c in row if c.is_date},
  "widths": {k: d.width for k, d in ws.column_dimensions.items()},
}, ensure_ascii=False))
`;

describe("the clean workbook round trip", () => {
  const rows = sheetValueRows(readFixtureSheet(path.join(FIXTURES, "clean_rules.xlsx"), "数据"));

  it("runs in Asia/Shanghai", () => {
    expect(new Date(2024, 0, 1).getTimezoneOffset()).toBe(-480);
  });

  it("reports one hit per rule on the fixture", () => {
    expect(scanCleanIssues(rows, hyphen).counts).toEqual({
      trim: 1,
      collapse: 1,
      "fw-space": 1,
      invisible: 1,
      half: 1,
      number: 1,
      date: 2,
      mobile: 1,
      "id-card": 1,
      "empty-rows": 1,
      dedupe: 1,
    });
  });

  it("writes the cleaned values; a date cell stays on its calendar day", async () => {
    const dir = mkdtempSync(path.join(tmpdir(), "clean-"));
    const all = applyCleanRules(rows, new Set(ALL_RULES), hyphen);
    const file = path.join(dir, "all.xlsx");
    writeFileSync(file, await buildCleanWorkbook(all.rows));
    const back = (await readWithPython(READ_BACK, file)) as { title: string; freeze: string; filter: string; rows: unknown[][]; widths: Record<string, number> };
    expect(back.title).toBe("清洗结果");
    expect(back.freeze).toBe("A2");
    expect(back.filter).toBe("A1:J3");
    expect(back.rows[1]).toEqual(["甲", "甲 乙", "甲 乙", "甲乙", "ABC123", 1234.5, "2024-01-05", "13800138000", "11010519491231002X", "2024-03-01"]);
    expect(back.rows[2]).toEqual(["重复", null, null, null, null, null, null, null, null, null]);
    expect(back.widths.A).toBeCloseTo(10.5546875);
    expect(back.widths.I).toBeCloseTo(20.5546875);

    const kept = applyCleanRules(rows, new Set<RuleId>(["trim"]), hyphen);
    const file2 = path.join(dir, "kept.xlsx");
    writeFileSync(file2, await buildCleanWorkbook(kept.rows));
    const back2 = (await readWithPython(READ_BACK, file2)) as { rows: unknown[][]; formats: Record<string, string> };
    expect(back2.rows[1][9]).toBe("DATE:2024-03-01");
    expect(back2.formats.J2).toBe("yyyy-mm-dd");
  });
});
