// The row-height and column-width road end to end: the real page against the
// real backend in tabulane-devserver. The workbook is picked through the open
// dialog, sheets ticked, the confirm dialog answered, the output path given
// through the save dialog, and the written workbook read back by openpyxl.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startSession } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const FIXTURES = path.resolve(here, "..", "fixtures", "dims");
const TWO_SHEETS = path.join(FIXTURES, "two_sheets.xlsx");
const HOSTILE = path.join(FIXTURES, "hostile.xlsx");
const HOSTILE_SHEET = "<img src=x onerror=alert(1)>";

let session;
let page;
let out;

before(async () => {
  session = await startSession();
  ({ page } = session);
  out = mkdtempSync(path.join(os.tmpdir(), "tabulane-dims-"));
});

after(async () => {
  await session?.close();
  if (out) rmSync(out, { recursive: true, force: true });
});

async function openDims() {
  await session.freshStart({ "tabulane.activeView": "dims" });
  await page.waitForSelector("#dims-pick");
}

async function pick(file) {
  await session.answerDialog(file);
  await page.click("#dims-pick");
  await page.waitForFunction(() => /^已加载|^读取失败|^该文件/.test(document.querySelector("#dims-status").textContent));
}

async function saveDone() {
  await page.waitForFunction(() => /^已处理|^失败/.test(document.querySelector("#dims-status").textContent));
  return page.locator("#dims-status").innerText();
}

function readBack(file) {
  const script =
    "import json,sys,openpyxl\nfrom openpyxl.utils import get_column_letter\n" +
    "wb=openpyxl.load_workbook(sys.argv[1])\n" +
    "print(json.dumps({ws.title:{'rows':{str(k):d.height for k,d in ws.row_dimensions.items() if d.height is not None}," +
    "'cols':{get_column_letter(c):d.width for d in ws.column_dimensions.values() if d.customWidth for c in range(d.min,d.max+1)}," +
    "'default_row':ws.sheet_format.defaultRowHeight,'default_col':ws.sheet_format.defaultColWidth," +
    "'values':[[c.value for c in r] for r in ws.iter_rows()]} for ws in wb.worksheets},default=str))";
  return JSON.parse(execFileSync("/usr/bin/python3", ["-c", script, file], { encoding: "utf8" }));
}

test("the view fills its fields from the inspection and writes one sheet's new sizes", async () => {
  await openDims();
  await pick(TWO_SHEETS);
  assert.equal(await page.locator("#dims-status").innerText(), "已加载 3 张工作表，已读取原行高/列宽。");
  assert.deepEqual(await page.locator(".dims-sheet-name").allInnerTexts(), ["数据", "其他", "空表"]);
  assert.deepEqual(await page.locator(".dims-sheet-note").allInnerTexts(), ["行 13.50–30 · 列 8.44–8.59", "行 13.50–40 · 列 8.44–29.44", "无内容"]);
  assert.equal(await page.locator("#dims-sheet-title").innerText(), "勾选工作表 · 已选 1/3");
  // Representative values of the first sheet: heights 13.5, 20, 30, 13.5; widths 8.44, 8.59, 8.44.
  assert.equal(await page.inputValue("#dims-height"), "13.5");
  assert.equal(await page.inputValue("#dims-width"), "8.44");
  assert.equal(await page.locator("#dims-height-current").innerText(), "当前 13.50–30 点");
  assert.equal(await page.locator("#dims-width-current").innerText(), "当前 8.44–8.59 字符");
  assert.match(await page.locator("#dims-preview-caption").innerText(), /^抽样自「数据」前 4×3 · 按 WPS\/Excel 100% 比例$/);
  assert.equal(await page.locator("#dims-before .dims-grid-cell").first().innerText(), "标题");

  await page.fill("#dims-height", "22");
  await page.check("#dims-width-on");
  await page.fill("#dims-width", "12");
  assert.equal(await page.locator("#dims-save").innerText(), "应用到 1 张表并另存");
  assert.match(await page.locator("#dims-after .dims-size-line").first().innerText(), /^行高 22 点（各行相同）$/);
  const target = path.join(out, "one.xlsx");
  const mark = (await session.shellLog()).length;
  await session.answerDialog(target);
  await page.click("#dims-save");
  assert.equal(await saveDone(), "已处理 1 张工作表（行高涉及 4 行，列宽涉及 3 列；已同步表默认尺寸）。");
  const saves = (await session.shellLog()).slice(mark).filter((e) => e.operation.includes("save"));
  assert.equal(saves[0].args.defaultPath, "two_sheets_尺寸.xlsx");
  assert.equal(await page.isVisible("#dims-reveal"), true);

  const before = readBack(TWO_SHEETS), book = readBack(target);
  assert.deepEqual(book["数据"].rows, { 1: 22, 2: 22, 3: 22, 4: 22 });
  assert.deepEqual(book["数据"].cols, { A: 12.5546875, B: 12.5546875, C: 12.5546875, D: 20 });
  assert.equal(book["数据"].default_row, 22);
  assert.equal(book["数据"].default_col, 12.5546875);
  assert.deepEqual(book["数据"].values, before["数据"].values);
  assert.deepEqual(book["其他"], before["其他"]);
});

test("several ticked sheets ask through the confirm dialog; a refusal writes nothing", async () => {
  await openDims();
  await pick(TWO_SHEETS);
  await page.click("#dims-all");
  assert.equal(await page.locator("#dims-hint").innerText(), "含 1 张空表（仅改默认尺寸）");
  const target = path.join(out, "many.xlsx");

  const sets = [];
  page.on("request", (r) => r.url().endsWith("/ipc/set_sheets_dimensions") && sets.push(r.url()));
  await page.click("#dims-save");
  await page.waitForSelector("#confirm-dialog:not([hidden])");
  assert.equal(await page.locator("#confirm-dialog-title").innerText(), "应用到多张工作表？");
  assert.equal(await page.locator("#confirm-dialog-sub").innerText(), "已选 3 张");
  assert.equal(
    await page.locator("#confirm-dialog-body").innerText(),
    "将统一改动：「数据」、「其他」、「空表」。未勾选的表保持原样。确认继续另存吗？",
  );
  await page.click("#confirm-dialog-cancel");
  await page.waitForFunction(() => document.querySelector("#dims-status").textContent === "已取消。");
  await session.settle();
  assert.equal(sets.length, 0);

  await page.click("#dims-save");
  await page.waitForSelector("#confirm-dialog:not([hidden])");
  await session.answerDialog(target);
  await page.click("#confirm-dialog-ok");
  assert.equal(
    await saveDone(),
    "已处理 3 张工作表（行高涉及 6 行，列宽涉及 0 列；已同步表默认尺寸）。 空表「空表」无已用区域，仅更新了默认行高/列宽。",
  );
  const book = readBack(target);
  assert.deepEqual(book["其他"].rows, { 1: 13.5, 2: 13.5 });
  assert.equal(book["空表"].default_row, 13.5);
  assert.ok(existsSync(target));
});

test("a hostile workbook's names and texts reach the page as text", async () => {
  await openDims();
  const added = await session.watchAdded("img");
  await pick(HOSTILE);
  assert.equal(await page.locator(".dims-sheet-name").first().innerText(), HOSTILE_SHEET);
  assert.equal(await page.locator("#dims-before .dims-grid-cell").first().innerText(), `<img src=x onerror="document.title='pwned'">`);
  assert.equal(await page.locator("#dims-before .dims-grid-cell").nth(1).innerText(), "&lt;b&gt;");
  assert.match(await page.locator("#dims-before .dims-size-line").nth(2).innerText(), /^字体 x<\/style><img src=y> 12pt$/);
  const target = path.join(out, "hostile_out.xlsx");
  await session.answerDialog(target);
  await page.click("#dims-save");
  assert.match(await saveDone(), /^已处理 1 张工作表/);
  assert.equal(await added(), 0);
  assert.notEqual(await page.title(), "pwned");
  assert.ok(readFileSync(target).length > 0);
  assert.deepEqual(session.problems, []);
});
