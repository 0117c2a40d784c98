// Every workbook the page writes, read back by python's zipfile and
// openpyxl: dates stored under a zh-CN built-in id read as the same date
// elsewhere, and every zip entry is dated when the workbook was written.
import { describe, expect, it } from "vitest";
import { readWithPython } from "./openpyxl";
import { mkdtempSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { installBuiltinFormats, isLocaleFormatId, type SheetDate } from "../../page/src/lib/sheet/workbook";
import { ZH_BUILTIN_FORMATS } from "../../page/src/lib/sheet/builtinFormats";
import { buildCleanWorkbook } from "../../page/src/views/page_tools/cleanBuild";
import { buildGroupWorkbook } from "../../page/src/views/page_tools/groupFileRules";
import { buildPivotWorkbook } from "../../page/src/views/text/pivotBuild";
import { buildAiWorkbook } from "../../page/src/views/ai/aiWorkbook";

const READ = String.raw`
import json, sys, datetime, zipfile, openpyxl
z = zipfile.ZipFile(sys.argv[1])
now = datetime.datetime.now()
ws = openpyxl.load_workbook(sys.argv[1]).active
print(json.dumps({
  "stale": [i.filename for i in z.infolist() if abs(datetime.datetime(*i.date_time) - now) > datetime.timedelta(days=1)],
  "dates": [[c.is_date, c.number_format] for r in ws.iter_rows() for c in r if isinstance(c.value, (int, float, datetime.datetime, datetime.time))],
}, ensure_ascii=False))`;

async function readBack(bytes: Uint8Array): Promise<{ stale: string[]; dates: [boolean, string][] }> {
  const file = path.join(mkdtempSync(path.join(os.tmpdir(), "written-")), "out.xlsx");
  writeFileSync(file, bytes);
  return readWithPython(READ, file);
}

// 2024-01-05 13:30, under each zh-CN built-in format of an id that other
// locales read otherwise.
const dated = ZH_BUILTIN_FORMATS.filter(([id]) => isLocaleFormatId(id)).map(([, format]) => ({ kind: "date", serial: 45296.5625, format }) as SheetDate);
const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

describe("written workbooks", () => {
  installBuiltinFormats();
  const writers: [string, () => Promise<Uint8Array>][] = [
    ["clean", () => buildCleanWorkbook([["日期"], ...dated.map((d) => [d])])],
    ["AI grid", () => buildAiWorkbook({ rows: [["日期"], ...dated.map((d) => [d])], styles: [], title: null, sheet: "表格" })],
  ];

  it.each(writers)("%s: a date under a zh-CN built-in id reads as a date of the same format", async (_, write) => {
    const back = await readBack(await write());
    expect(back.dates).toEqual(dated.map((d) => [true, d.format]));
  });

  it.each([
    ...writers,
    ["group", () => buildGroupWorkbook({ rows: [["组", "值"], ["甲", "1"]], merges: [], labelRows: [] })],
    ["pivot", () => buildPivotWorkbook([{ key: "甲", sum: 3, count: 1, avg: 3 }], "sum", "类别", "合计", PNG)],
  ] as [string, () => Promise<Uint8Array>][])("%s: every zip entry is dated today", async (_, write) => {
    expect((await readBack(await write())).stale).toEqual([]);
  });
});
