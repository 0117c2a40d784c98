// 找出不同 end to end: the real page against the real backend in
// tabulane-devserver, on workbooks made by openpyxl
// (tests/fixtures/compare/make_fixtures.py). Files are picked through the
// open dialog, compared in both modes, exported through the save dialog and
// read back by openpyxl; a hostile workbook shows as text.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startSession } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const FIXTURES = path.resolve(here, "..", "fixtures", "compare");
const BASE = path.join(FIXTURES, "base.xlsx");
const COMPARE = path.join(FIXTURES, "compare.xlsx");
const SHIFTED = path.join(FIXTURES, "shifted.xlsx");

let session;
let page;
let out;

before(async () => {
  session = await startSession();
  ({ page } = session);
  await session.browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: session.server.origin });
  out = mkdtempSync(path.join(os.tmpdir(), "tabulane-diff-"));
});

after(async () => {
  await session?.close();
  if (out) rmSync(out, { recursive: true, force: true });
});

const status = () => page.locator("#diff-summary").innerText();

async function openDiff() {
  await session.freshStart({ "tabulane.activeView": "diff" });
  await page.waitForSelector("#btn-diff-left");
}

async function pickSide(which, file) {
  await session.answerDialog(file);
  await page.click(`#btn-diff-${which}`);
  await page.waitForFunction(
    ([id, name]) => document.querySelector(id).textContent === name || /^读取失败/.test(document.querySelector("#diff-summary").textContent),
    [`#diff-${which}-label`, path.basename(file)],
  );
}

async function runBasic() {
  await page.click("#btn-diff-run");
  await page.waitForFunction(() => /^比对完成|^比对范围|^读取失败/.test(document.querySelector("#diff-summary").textContent));
  return status();
}

// Answers the next message box and gives what it said.
async function boxAfter(action, answer = null) {
  const from = (await session.shellLog()).length;
  await session.answerDialog(answer);
  await action();
  return (await session.waitForLog((e) => e.operation.includes("message"), { from })).args;
}

async function exportTo(button, file) {
  const from = (await session.shellLog()).length;
  await session.answerDialog(file);
  await session.answerDialog(false);
  await page.click(button);
  const box = await session.waitForLog((e) => e.operation.includes("message"), { from });
  const save = (await session.shellLog()).slice(from).find((e) => e.operation.includes("save"));
  return { box: box.args, save: save.args };
}

function readBack(file) {
  const script =
    "import json,sys,openpyxl\n" +
    "wb=openpyxl.load_workbook(sys.argv[1])\n" +
    "print(json.dumps([{'name':ws.title,'cells':{c.coordinate:[c.value,c.data_type,c.fill.fgColor.rgb if c.fill.fill_type=='solid' else None]" +
    " for row in ws.iter_rows() for c in row if c.value is not None or c.fill.fill_type}} for ws in wb.worksheets],ensure_ascii=False))";
  return JSON.parse(execFileSync("/usr/bin/python3", ["-c", script, file], { encoding: "utf8" }));
}

test("row by row: two workbooks laid over each other, counted, drawn and exported", async () => {
  await openDiff();
  assert.equal(await page.isDisabled("#btn-diff-run"), true);
  await pickSide("left", BASE);
  await pickSide("right", COMPARE);
  assert.equal(await page.inputValue("#diff-sheet-right"), "员工");
  assert.equal(await runBasic(), "比对完成：共 25 个单元格，其中相同 5、不同 20（员工 vs 员工）。");
  // Dates are the texts the cells show.
  const firstRow = await page.locator('.diff-pair-scroll[data-side="base"] tbody tr:not(.cell-grid-spacer)').nth(1).locator("td").allInnerTexts();
  assert.deepEqual(firstRow, ["001", "张三", "销售", "5000", "2020-01-15"]);
  assert.equal(await page.locator('.diff-pair-scroll[data-side="compare"] td.diff-pair-change').count(), 20);

  const file = path.join(out, "row.xlsx");
  const { box, save } = await exportTo("#btn-export-basic-diff", file);
  assert.match(save.defaultPath, /^差异结果_\d{4}-\d{2}-\d{2}\.xlsx$/);
  assert.equal(box.message, `导出成功！\n\n已保存至：\n${file}\n\n是否打开所在文件夹？`);
  const sheets = readBack(file);
  assert.deepEqual(sheets.map((s) => s.name), ["说明", "base.xlsx · 员工", "compare.xlsx · 员工"]);
  assert.deepEqual(sheets[1].cells.E2, ["2020-01-15", "s", "FFFFF3C7"]);
  assert.deepEqual(sheets[2].cells.B3, ["张三\u00a0", "s", "FFFFF3C7"]);
  assert.deepEqual(sheets[1].cells.A1, ["工号", "s", null]);

  // The copied list: one line per differing position.
  await boxAfter(() => page.click("#btn-copy-basic-diff"));
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  const lines = copied.split("\n");
  assert.equal(lines[0], "对比文件,位置,列,原来的值,对比的值");
  assert.equal(lines[1], "compare.xlsx · 员工,行2,工号,001,003");
  assert.equal(lines.length, 22);
});

test("row by row aligns both sheets at A1, whatever cell their data starts in", async () => {
  await openDiff();
  await pickSide("left", BASE);
  await pickSide("right", SHIFTED);
  assert.equal(await runBasic(), "比对完成：共 180 个单元格，其中相同 149、不同 31（员工 vs 员工）。");
});

test("key matched: records matched by 工号, listed, aligned, copied and exported", async () => {
  await openDiff();
  await page.click("#btn-diff-mode-advanced");
  await session.answerDialog(BASE);
  await page.click("#btn-diff-base");
  await page.waitForFunction(() => document.querySelectorAll("#diff-key-columns input").length === 5);
  await session.answerDialog([COMPARE]);
  await page.click("#btn-add-diff-file");
  await page.waitForFunction(() => document.querySelectorAll("#diff-compare-files-list li").length === 1);
  assert.deepEqual(await page.locator("#diff-key-columns label").allInnerTexts(), ["工号", "姓名", "部门", "工资", "入职日期"]);
  await page.click("#btn-diff-run");
  await page.waitForSelector("#diff-advanced-result:not([hidden]) .diff-pair-scroll");
  assert.equal(await page.locator("#diff-advanced-stats").textContent(), "共5条记录✔1条没变化✎2条有修改+1条新增−1条删除");
  // Aligned by sorted key: 001 … 005, the header row first.
  const keys = await page.locator('#diff-advanced-pair-wrap .diff-pair-scroll[data-side="compare"] tbody tr:not(.cell-grid-spacer) td:first-of-type').allInnerTexts();
  assert.deepEqual(keys, ["工号", "001", "002", "003", "", "005"]);

  await page.click("#btn-advanced-view-detail");
  const rows = await page.locator("#diff-result-table-container tbody tr").evaluateAll((trs) =>
    trs.map((tr) => Array.from(tr.cells, (td) => td.innerText)),
  );
  assert.deepEqual(rows, [
    ["compare.xlsx", "工号: 001", "修改", "工资：5000 → 5500"],
    ["compare.xlsx", "工号: 003", "修改", "入职日期：2021-07-20 → 2021-07-21"],
    ["compare.xlsx", "工号: 004", "删除", "-"],
    ["compare.xlsx", "工号: 005", "新增", "-"],
  ]);
  await boxAfter(() => page.click("#btn-copy-diff"));
  assert.equal(
    await page.evaluate(() => navigator.clipboard.readText()),
    "对比文件,匹配值,变化类型,变化详情\n" +
      'compare.xlsx,工号: 001,修改,"工资: ""5000"" → ""5500"""\n' +
      'compare.xlsx,工号: 003,修改,"入职日期: ""2021-07-20"" → ""2021-07-21"""\n' +
      "compare.xlsx,工号: 004,删除,\n" +
      "compare.xlsx,工号: 005,新增,\n",
  );

  const file = path.join(out, "keyed.xlsx");
  const { box } = await exportTo("#btn-export-diff", file);
  assert.match(box.message, /^导出成功！/);
  const sheets = readBack(file);
  assert.deepEqual(sheets.map((s) => s.name), ["说明", "base.xlsx · 员工", "compare.xlsx · 员工"]);
  // Row 5 is key 004: only in the base, red on both sides.
  assert.deepEqual(sheets[1].cells.A5, ["004", "s", "FFFEE2E2"]);
  assert.deepEqual(sheets[2].cells.A5, [null, "n", "FFFEE2E2"]);
  assert.deepEqual(sheets[2].cells.A6, ["005", "s", "FFDCFCE7"]);
});

test("a hostile workbook's sheet name, file name and cells show as text", async () => {
  const hostile = path.join(out, "<img src=x onerror=alert(3)>.xlsx");
  copyFileSync(path.join(FIXTURES, "hostile.xlsx"), hostile);
  const alerts = [];
  page.on("dialog", (d) => {
    alerts.push(d.message());
    void d.dismiss();
  });
  await openDiff();
  await pickSide("left", hostile);
  await pickSide("right", BASE);
  await page.selectOption("#diff-sheet-right", "员工");
  assert.match(await runBasic(), /^比对完成/);
  assert.equal(await page.locator("#diff-left-label").innerText(), "<img src=x onerror=alert(3)>.xlsx");
  assert.deepEqual(
    await page.locator(".diff-pair-pane-title").allInnerTexts(),
    ["原来的 · <img src=x onerror=alert(1)>", "要对比的 · 员工"],
  );
  assert.equal(await page.locator('.diff-pair-scroll[data-side="base"] tbody tr:not(.cell-grid-spacer) td').first().innerText(), "<b>工号</b>");

  await page.click("#btn-diff-mode-advanced");
  await session.answerDialog(hostile);
  await page.click("#btn-diff-base");
  await page.waitForFunction(() => document.querySelectorAll("#diff-key-columns input").length === 2);
  await session.answerDialog([BASE]);
  await page.click("#btn-add-diff-file");
  await page.waitForFunction(() => document.querySelectorAll("#diff-compare-files-list li").length === 1);
  await page.click("#btn-diff-run");
  await page.waitForSelector("#diff-advanced-result:not([hidden]) .diff-pair-scroll");
  await page.click("#btn-advanced-view-detail");
  const first = await page.locator("#diff-result-table-container tbody tr").first().locator("td").allInnerTexts();
  assert.deepEqual(first, ["base.xlsx", "<b>工号</b>: <img src=x onerror=alert(2)>", "删除", "-"]);
  assert.equal(await page.locator("#view-diff img, #view-diff script, #view-diff i").count(), 0);
  assert.deepEqual(alerts, []);
});
