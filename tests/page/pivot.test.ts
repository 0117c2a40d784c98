import { describe, expect, it } from "vitest";
import { readWithPython } from "./openpyxl";
import { execFile } from "node:child_process";
import { promisify } from "node:util";

const execFileAsync = promisify(execFile);
import { mkdtempSync, readdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import JSZip from "../../page/node_modules/jszip/lib/index.js";
import {
  PIVOT_SAMPLE,
  aggregatePivot,
  columnNames,
  detectPivotDelimiter,
  displayNumber,
  guessPivot,
  parsePivotRows,
  pivotCopyText,
  pivotSheetRows,
  readPivotNumber,
  valueHeading,
  type Aggregation,
} from "../../page/src/views/text/pivotRules";
import { buildPivotWorkbook, chartAnchor } from "../../page/src/views/text/pivotBuild";
import { freeRelationshipId, injectChartImage } from "../../page/src/lib/sheet/chartImage";
import { sheetFromRows, writeOneSheet } from "../../page/src/lib/sheet/workbook";

// A 1×1 white PNG.
const PNG = Uint8Array.from(
  Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8/5+hHgAHggJ/PchI7wAAAABJRU5ErkJggg==", "base64"),
);

describe("reading and guessing", () => {
  it.each([
    ["1,200元", 1200],
    ["￥ 3.5", 3.5],
    ["-2e3", -2000],
    ["-", null],
    [".", null],
    ["+", null],
    ["", null],
    ["2-13", null],
    ["abc", null],
  ])("number of %j", (text, n) => expect(readPivotNumber(text)).toBe(n));

  it("the sample: white space, the dates as category, the amounts as values, no header, four sums", () => {
    const lines = PIVOT_SAMPLE.split("\n");
    expect(detectPivotDelimiter(lines)).toBe("ws");
    const { rows } = parsePivotRows(PIVOT_SAMPLE);
    expect(guessPivot(rows)).toEqual({ value: 2, category: 0, header: false });
    const got = aggregatePivot(rows, 0, 2, "sum", false);
    expect(got.groups.map((g) => [g.key, g.sum])).toEqual([
      ["2-13", 112],
      ["2-14", 176],
      ["2-15", 138.5],
      ["2-16", 31],
    ]);
    expect(`共 ${got.count} 条 · ${got.groups.length} 组 · 合计 ${displayNumber(got.total)}`).toBe("共 7 条 · 4 组 · 合计 457.5");
  });

  it("a first line of three words is the header and names the columns", () => {
    const { rows } = parsePivotRows("日期 摘要 金额\n" + PIVOT_SAMPLE);
    const guess = guessPivot(rows);
    expect(guess.header).toBe(true);
    expect(columnNames(rows, true)).toEqual(["日期", "摘要", "金额"]);
    expect(columnNames(rows, false)).toEqual(["第 1 列", "第 2 列", "第 3 列"]);
  });

  it("two equally numeric columns: the later is the value column", () => {
    const { rows } = parsePivotRows("a\t1\t2\nb\t3\t4\nc\t5\t6");
    expect(guessPivot(rows).value).toBe(2);
  });

  it("picks the delimiter that splits at least half the lines with the most common field count", () => {
    expect(detectPivotDelimiter(["a\tb\tc", "a,b", "a,b", "a,b"])).toBe(",");
    expect(detectPivotDelimiter(["a\tb", "a\tb", "a,b,c", "x"])).toBe("\t");
    expect(detectPivotDelimiter(["nothing", "here"])).toBe("\t");
  });
});

describe("the five summaries", () => {
  const rows = parsePivotRows("甲 10\n甲 x\n乙 4\n乙 6\n丙 -\n").rows;
  it.each([
    ["sum", ["甲", 10], "金额合计"],
    ["count", ["甲", 2], "条数"],
    ["avg", ["甲", 5], "金额平均"],
    ["max", ["乙", 6], "金额最大"],
    ["min", ["乙", 4], "金额最小"],
  ] as const)("%s", (agg, [key, v], heading) => {
    const got = aggregatePivot(rows, 0, 1, agg as Aggregation, false);
    const g = got.groups.find((x) => x.key === key)!;
    const value = { sum: g.sum, count: g.sum, avg: g.avg, max: g.max, min: g.min }[agg];
    expect(value).toBe(v);
    expect(valueHeading(agg as Aggregation, "金额")).toBe(heading);
  });

  it("a group without numbers under min shows 0 and leaves the sheet cell empty; max adds the maxima", () => {
    const got = aggregatePivot(rows, 0, 1, "min", false);
    expect(displayNumber(got.groups[2].min)).toBe("0");
    const min = pivotSheetRows(got.groups, "min", "类", "金额最小").rows;
    expect(min[3]).toEqual(["丙", null, "0.0%"]);
    const max = pivotSheetRows(aggregatePivot(rows, 0, 1, "max", false).groups, "max", "类", "金额最大");
    expect(max.total).toBe(16);
    expect(max.rows[1]).toEqual(["甲", 10, "62.5%"]);
    expect(max.rows.at(-1)).toEqual(["合计", 16, "100%"]);
  });

  it("copies a heading line and one line per group with grouping separators", () => {
    const got = aggregatePivot(parsePivotRows("a 1234.567\nb 2").rows, 0, 1, "sum", false);
    expect(pivotCopyText(got.groups, "sum", "第 2 列合计")).toBe("分类\t第 2 列合计\na\t1,234.57\nb\t2");
  });
});

describe("the chart workbook", () => {
  it("eight groups anchor from D2 to I12", () => expect(chartAnchor(8)).toEqual({ fromCol: 3, fromRow: 1, toCol: 8, toRow: 11 }));

  it("takes a relationship id that the sheet does not use yet", async () => {
    expect(freeRelationshipId(`<Relationships><Relationship Id="rId1"/><Relationship Id="rId2"/></Relationships>`)).toBe("rId3");
    const zip = await JSZip.loadAsync(writeOneSheet(sheetFromRows([["a"]]), "s"));
    zip.file(
      "xl/worksheets/_rels/sheet1.xml.rels",
      `<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">` +
        `<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="http://x" TargetMode="External"/></Relationships>`,
    );
    const out = await JSZip.loadAsync(await injectChartImage(await zip.generateAsync({ type: "uint8array" }), PNG, "a<b", chartAnchor(1)));
    const rels = await out.file("xl/worksheets/_rels/sheet1.xml.rels")!.async("string");
    expect(rels).toContain(`Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing"`);
    expect(await out.file("xl/worksheets/sheet1.xml")!.async("string")).toContain(`<drawing r:id="rId2"/></worksheet>`);
    expect(await out.file("xl/drawings/drawing1.xml")!.async("string")).toContain(`name="a&lt;b"`);
    const types = await out.file("[Content_Types].xml")!.async("string");
    expect(types.match(/Extension="png"/g)).toHaveLength(1);
  });

  it("opens in openpyxl with the sheet, frozen panes and one anchored picture; LibreOffice converts it", async () => {
    const { rows } = parsePivotRows(PIVOT_SAMPLE);
    const groups = aggregatePivot(rows, 0, 2, "sum", false).groups;
    const dir = mkdtempSync(path.join(tmpdir(), "pivot-"));
    const file = path.join(dir, "汇总分析.xlsx");
    writeFileSync(file, await buildPivotWorkbook(groups, "sum", "第 1 列", "第 3 列合计", PNG));
    const script = `
import json, sys, zipfile, openpyxl
from openpyxl.xml.functions import fromstring
from openpyxl.drawing.spreadsheet_drawing import SpreadsheetDrawing
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.active
z = zipfile.ZipFile(sys.argv[1])
d = SpreadsheetDrawing.from_tree(fromstring(z.read("xl/drawings/drawing1.xml")))
a = d.twoCellAnchor
print(json.dumps({"title": ws.title, "freeze": ws.freeze_panes,
  "rows": [[c.value for c in r] for r in ws.iter_rows()],
  "widths": {k: v.width for k, v in ws.column_dimensions.items()},
  "anchors": [[x._from.col, x._from.row, x.to.col, x.to.row, x.pic.nvPicPr.cNvPr.name] for x in a],
  "media": sorted(n for n in z.namelist() if n.startswith("xl/media/"))}, ensure_ascii=False))`;
    const back = await readWithPython(script, file);
    expect(back.title).toBe("汇总分析");
    expect(back.freeze).toBe("B2");
    expect(back.rows[0]).toEqual(["第 1 列", "第 3 列合计", "占比"]);
    expect(back.rows[1]).toEqual(["2-13", 112, "24.5%"]);
    expect(back.rows[5]).toEqual(["合计", 457.5, "100%"]);
    expect(back.widths.A).toBeCloseTo(12.5546875);
    expect(back.widths.B).toBeCloseTo(14.5546875);
    expect(back.anchors).toEqual([[3, 1, 8, 7, "占比图"]]);
    expect(back.media).toEqual(["xl/media/image1.png"]);

    // LibreOffice runs beside the test, not blocking its worker: a loaded
    // machine makes it slow, and a blocked worker misses the runner's calls.
    await execFileAsync("soffice", ["--headless", `-env:UserInstallation=file://${dir}/lo`, "--convert-to", "pdf", "--outdir", dir, file], { timeout: 240000 });
    expect(readdirSync(dir)).toContain("汇总分析.pdf");
  }, 300000);
});
