// The compare view's own logic in headless Chromium: sheets come from the
// real backend (tests/fixtures/compare), the export's and the reader's
// replies are staged at the page's HTTP layer for every shape they take,
// native dialogs answered through tabulane-devserver's test controls.
import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startSession } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const FIXTURES = path.resolve(here, "..", "fixtures", "compare");
const BASE = path.join(FIXTURES, "base.xlsx");
const COMPARE = path.join(FIXTURES, "compare.xlsx");
const SHIFTED = path.join(FIXTURES, "shifted.xlsx");
const HOSTILE = path.join(FIXTURES, "hostile.xlsx");

let session;
let page;
let staged;

before(async () => {
  session = await startSession();
  ({ page } = session);
  staged = await session.stage();
});

after(() => session?.close());

beforeEach(async () => {
  staged.calls.length = 0;
  staged.handlers = {};
  await session.freshStart({ "tabulane.activeView": "diff" });
  await page.waitForSelector("#btn-diff-left");
});

const status = () => page.locator("#diff-summary").innerText();
const waitStatus = (re) =>
  page.waitForFunction((src) => new RegExp(src).test(document.querySelector("#diff-summary").textContent), re.source);

async function pick(which, file) {
  const before = staged.count("list_excel_sheets");
  await session.answerDialog(file);
  await page.click(`#btn-diff-${which}`);
  while (staged.count("list_excel_sheets") === before) await session.settle();
  await session.settle();
}

async function box(action, answers = [null]) {
  const from = (await session.shellLog()).length;
  for (const a of answers) await session.answerDialog(a);
  await action();
  return (await session.waitForLog((e) => e.operation.includes("message"), { from })).args;
}

async function compared(left, right) {
  await pick("left", left);
  await pick("right", right);
  await page.click("#btn-diff-run");
  await waitStatus(/^比对完成/);
}

describe("diff view, row by row", () => {
  test("start state and the mode switch", async () => {
    assert.equal(await page.isDisabled("#btn-diff-run"), true);
    assert.equal(await page.locator("#diff-left-label").innerText(), "未选择");
    assert.equal(await page.isHidden("#row-diff-sheets"), true);
    assert.equal(await page.isHidden("#diff-advanced-mode"), true);
    assert.equal(await page.getAttribute("#btn-diff-mode-basic", "aria-pressed"), "true");
    await page.click("#btn-diff-mode-advanced");
    assert.equal(await page.getAttribute("#btn-diff-mode-advanced", "aria-pressed"), "true");
    assert.equal(await page.isVisible("#diff-options-panel"), true);
    assert.equal(await page.isHidden("#diff-basic-mode"), true);
  });

  test("a file that cannot be read clears its side and keeps the failure in the status line", async () => {
    await pick("left", BASE);
    staged.handlers.list_excel_sheets = ({ path: p }) => [500, `${p}: 不是有效的 .xlsx 文件`];
    await pick("right", "/d/坏.xlsx");
    assert.equal(await status(), "读取失败：/d/坏.xlsx: 不是有效的 .xlsx 文件");
    assert.equal(await page.locator("#diff-right-label").innerText(), "未选择");
    assert.equal(await page.isHidden("#row-diff-sheets"), true);
    assert.equal(await page.isDisabled("#btn-diff-run"), true);
    // A path that is not a workbook only says so.
    await session.answerDialog("/d/a.csv");
    await page.click("#btn-diff-left");
    await waitStatus(/^请选择 \.xlsx 文件。$/);
  });

  test("export: cancelled, failed, saved and revealed", async () => {
    await compared(BASE, COMPARE);
    assert.equal(await page.isEnabled("#btn-export-basic-diff"), true);

    // Cancelled: no call, no message.
    const from = (await session.shellLog()).length;
    await session.answerDialog(null);
    await page.click("#btn-export-basic-diff");
    await session.waitForLog((e) => e.operation.includes("save"), { from });
    await page.waitForFunction(() => !document.querySelector("#btn-export-basic-diff").disabled);
    assert.equal(staged.count("export_diff_pair_to_excel_command"), 0);

    staged.handlers.export_diff_pair_to_excel_command = () => [500, "写入文件失败：Permission denied (os error 13)"];
    const failed = await box(() => page.click("#btn-export-basic-diff"), ["/o/x.xlsx", null]);
    assert.equal(failed.message, "导出失败：写入文件失败：Permission denied (os error 13)");
    assert.equal(failed.title, "错误");
    const sent = staged.lastArgs("export_diff_pair_to_excel_command");
    assert.equal(sent.nameLeft, "base.xlsx · 员工");
    assert.equal(sent.nameRight, "compare.xlsx · 员工");
    assert.equal(sent.outputPath, "/o/x.xlsx");
    assert.deepEqual(sent.rowsA[1], ["001", "张三", "销售", "5000", "2020-01-15"]);
    await page.waitForFunction(() => document.querySelector("#btn-export-basic-diff").textContent === "导出差异结果到Excel");
    assert.equal(await page.isEnabled("#btn-copy-basic-diff"), true);

    staged.handlers.export_diff_pair_to_excel_command = () => [200, null];
    const mark = (await session.shellLog()).length;
    const done = await box(() => page.click("#btn-export-basic-diff"), ["/o/y.xlsx", true]);
    assert.equal(done.message, "导出成功！\n\n已保存至：\n/o/y.xlsx\n\n是否打开所在文件夹？");
    assert.equal(done.title, "导出完成");
    const reveal = await session.waitForLog((e) => e.operation.includes("reveal"), { from: mark });
    assert.deepEqual(reveal.args, { paths: ["/o/y.xlsx"] });
  });

  test("equal sheets: nothing to export, nothing to copy", async () => {
    await compared(BASE, BASE);
    assert.equal(await status(), "比对完成：共 25 个单元格，其中相同 25、不同 0（员工 vs 员工）。");
    const exported = await box(() => page.click("#btn-export-basic-diff"));
    assert.equal(exported.message, "没有发现差异，无需导出。");
    const copied = await box(() => page.click("#btn-copy-basic-diff"));
    assert.equal(copied.message, "没有发现差异。");
    assert.equal(staged.count("export_diff_pair_to_excel_command"), 0);
  });

  test("drops: two workbooks fill both sides, extras are counted, one file needs a zone", async () => {
    await session.drop({ type: "drop", paths: [BASE, COMPARE, SHIFTED, "/d/notes.txt"] });
    await waitStatus(/另检测到 1 个多余/);
    assert.equal(await status(), "已按拖入顺序将前两个填入基准与对比；另检测到 1 个多余 .xlsx，已忽略。");
    assert.equal(await page.locator("#diff-right-label").innerText(), "compare.xlsx");
    await session.drop({ type: "drop", paths: ["/d/a.txt"] });
    await waitStatus(/^未检测到 \.xlsx 文件。$/);
    await session.drop({ type: "drop", paths: [SHIFTED], position: { x: 1, y: 1 } });
    await waitStatus(/^请将 \.xlsx 拖入/);
    const zone = await page.locator("#diff-drop-right").boundingBox();
    const ratio = await page.evaluate(() => window.devicePixelRatio || 1);
    const at = { x: (zone.x + 5) * ratio, y: (zone.y + 5) * ratio };
    await session.drop({ type: "over", paths: [SHIFTED], position: at });
    await page.waitForSelector("#diff-drop-right.diff-drop-zone--over");
    await session.drop({ type: "drop", paths: [SHIFTED], position: at });
    await page.waitForFunction(() => document.querySelector("#diff-right-label").textContent === "shifted.xlsx");
    assert.equal(await page.locator(".diff-drop-zone--over").count(), 0);
  });

  test("a wide sheet says that only 64 columns are drawn; a big one draws only the rows in view", async () => {
    const wide = Array.from({ length: 2000 }, (_, r) => Array.from({ length: 80 }, (_, c) => `${r}-${c}`));
    const changed = wide.map((row, r) => (r === 1500 ? row.map((t, c) => (c === 70 ? "x" : t)) : row));
    // The sheets are staged as the reader answers them.
    staged.handlers.list_excel_sheets = () => [200, ["表"]];
    await pick("left", "/d/wide_a.xlsx");
    await pick("right", "/d/wide_b.xlsx");
    await page.route(/\/ipc\/read_sheet_grid$/, async (route) => {
      const { path: p } = JSON.parse(route.request().postData());
      const rows = p.endsWith("wide_a.xlsx") ? wide : changed;
      await route.fulfill({ status: 200, contentType: "application/octet-stream", body: sheetGridBody(rows) });
    });
    await page.click("#btn-diff-run");
    await waitStatus(/^比对完成/);
    await page.unroute(/\/ipc\/read_sheet_grid$/);
    assert.equal(
      await status(),
      "比对完成：共 160000 个单元格，其中相同 159999、不同 1（表 vs 表）。 并排表仅显示前 64 列（共 80 列），可横向滚动查看已渲染列；完整比对请缩小表或在 Excel 中拆分。",
    );
    const drawn = await page.locator('.diff-pair-scroll[data-side="base"] tbody tr:not(.cell-grid-spacer)').count();
    assert.ok(drawn > 0 && drawn < 100, `drawn rows: ${drawn}`);
    assert.equal(await page.locator('.diff-pair-scroll[data-side="base"] thead th').count(), 65);
    // Scrolling one pane scrolls the other.
    await page.locator('.diff-pair-scroll[data-side="base"]').evaluate((el) => (el.scrollTop = 1500 * 28));
    await page.waitForFunction(() => document.querySelector('.diff-pair-scroll[data-side="compare"]').scrollTop > 1400 * 28);
    await page.waitForFunction(() =>
      [...document.querySelectorAll('.diff-pair-scroll[data-side="compare"] tbody th')].some((th) => th.textContent === "1501"),
    );
  });
});

// The body read_sheet_grid answers for rows of texts (src/sheet_grid/sheet_grid.h):
// every cell a text of its own, shown and second text alike.
function sheetGridBody(rows) {
  const cells = [];
  rows.forEach((row, r) => row.forEach((t, c) => t !== "" && cells.push([r + 1, c + 1, t])));
  const width = Math.max(0, ...rows.map((r) => r.length));
  const n = cells.length;
  const runs = [];
  for (const [r] of cells) {
    if (runs.length > 0 && runs[runs.length - 1][0] === r) runs[runs.length - 1][1]++;
    else runs.push([r, 1]);
  }
  const head = Buffer.from(JSON.stringify({
    sheets: ["表"], sheet: "表", date1904: false, range: n ? [1, 1, rows.length, width] : null,
    merges: [], formats: ["General"], cells: n, valued: 0, rows: runs.length, seconds: 0, texts: n,
  }));
  const texts = Buffer.from(cells.map((c) => c[2]).join(""), "utf8");
  // No values: every cell is a text; shown texts, formats (all 0), row runs, columns, kinds.
  const fixed = Buffer.alloc(n * (4 + 4) + runs.length * 8 + n * (2 + 1));
  let at = 0;
  for (let i = 0; i < n; i++) fixed.writeUInt32LE(i, at + i * 4);
  at += n * 8;
  runs.forEach(([r, count], k) => {
    fixed.writeUInt32LE(r, at + k * 8);
    fixed.writeUInt32LE(count, at + k * 8 + 4);
  });
  at += runs.length * 8;
  for (let i = 0; i < n; i++) fixed.writeUInt16LE(cells[i][1], at + i * 2);
  at += n * 2;
  for (let i = 0; i < n; i++) fixed.writeUInt8(1, at + i);
  const pre = Buffer.alloc(16);
  pre.write("TSG3", 0, "latin1");
  pre.writeUInt32LE(texts.length, 4);
  pre.writeUInt32LE(head.length, 8);
  const pad = Buffer.alloc((4 - ((16 + fixed.length + texts.length) % 4)) % 4);
  const lengths = Buffer.alloc(n * 4);
  cells.forEach((c, i) => lengths.writeUInt32LE(c[2].length, i * 4));
  return Buffer.concat([pre, fixed, texts, pad, lengths, head]);
}

describe("diff view, key matched", () => {
  async function keyed(files) {
    await page.click("#btn-diff-mode-advanced");
    await session.answerDialog(BASE);
    await page.click("#btn-diff-base");
    await page.waitForFunction(() => document.querySelectorAll("#diff-key-columns input").length === 5);
    await session.answerDialog(files);
    await page.click("#btn-add-diff-file");
    await page.waitForFunction((n) => document.querySelectorAll("#diff-compare-files-list li").length === n, files.length);
  }

  test("ticks, refusals and the count panel over two files; removing one drops its numbers", async () => {
    await keyed([COMPARE, BASE]);
    assert.equal(await page.isHidden("#diff-compare-files-empty"), true);
    assert.equal(await page.isChecked("#diff-key-columns input >> nth=0"), true);
    assert.equal(await page.isChecked("#diff-key-columns input >> nth=1"), false);
    await page.uncheck("#diff-key-columns input >> nth=0");
    const refused = await box(() => page.click("#btn-diff-run"));
    assert.equal(refused.message, "请至少选一列「匹配列」用来找同一条记录（如手机号、工号）。");
    await page.check("#diff-key-columns input >> nth=0");
    for (let i = 0; i < 5; i++) await page.uncheck(`#diff-compare-columns input >> nth=${i}`);
    const refused2 = await box(() => page.click("#btn-diff-run"));
    assert.equal(refused2.message, "请至少选一列「检查列」来查看哪些内容变了。");
    await page.check("#diff-compare-columns input >> nth=3");
    await page.click("#btn-diff-run");
    await page.waitForSelector("#diff-advanced-result:not([hidden])");
    // compare.xlsx: 001 changed salary, 002 and 003 the same, 004 deleted, 005 added; base.xlsx: four the same.
    assert.equal(await page.locator("#diff-advanced-stats").textContent(), "共9条记录✔6条没变化✎1条有修改+1条新增−1条删除");
    assert.equal(await page.isVisible("#diff-advanced-table-file-bar"), true);
    await page.click("#diff-compare-files-list li >> nth=0 >> button");
    await page.waitForFunction(() => document.querySelector("#diff-advanced-stats").textContent.startsWith("共4"));
    assert.equal(await page.isHidden("#diff-advanced-table-file-bar"), true);
  });

  test("the tenth compare file and a repeated path are refused", async () => {
    await keyed([COMPARE]);
    // Eight more paths, each a name of its own for one fixture.
    const distinct = Array.from({ length: 8 }, (_, i) => `${FIXTURES}/${"./".repeat(i + 1)}base.xlsx`);
    await session.answerDialog([...distinct, COMPARE]);
    await page.click("#btn-add-diff-file");
    await page.waitForFunction(() => document.querySelectorAll("#diff-compare-files-list li").length === 9);
    const limit = await box(() => page.click("#btn-add-diff-file"), [[SHIFTED], null]);
    assert.equal(limit.message, "最多支持10个文件对比（1个基准+9个对比）。");
    assert.equal(limit.title, "数量限制");
  });

  test("export of the aligned table: names, rows and the staged reply", async () => {
    await keyed([COMPARE]);
    await page.click("#btn-diff-run");
    await page.waitForSelector("#diff-advanced-result:not([hidden]) .diff-pair-scroll");
    staged.handlers.export_diff_pair_to_excel_command = () => [200, null];
    const done = await box(() => page.click("#btn-export-diff"), ["/o/k.xlsx", false]);
    assert.match(done.message, /^导出成功！/);
    const sent = staged.lastArgs("export_diff_pair_to_excel_command");
    assert.equal(sent.nameLeft, "base.xlsx · 员工");
    assert.equal(sent.nameRight, "compare.xlsx · 员工");
    assert.deepEqual(sent.rowsA.map((r) => r[0]), ["工号", "001", "002", "003", "004", ""]);
    assert.deepEqual(sent.rowsB.map((r) => r[0]), ["工号", "001", "002", "003", "", "005"]);
  });

  test("drops on the base zone and elsewhere", async () => {
    await page.click("#btn-diff-mode-advanced");
    await session.drop({ type: "drop", paths: [BASE, COMPARE] });
    await waitStatus(/^已将「base\.xlsx」设为基准文件，1 个添加到对比列表。$/);
    await session.drop({ type: "drop", paths: [HOSTILE] });
    await waitStatus(/^已添加 1 个对比文件。$/);
    assert.equal(await page.locator("#diff-compare-files-list li").count(), 2);
  });

  test("a dropped base that cannot be read says why and leaves the base as it was", async (t) => {
    const dir = mkdtempSync(path.join(os.tmpdir(), "diff-"));
    t.after(() => rmSync(dir, { recursive: true, force: true }));
    const broken = path.join(dir, "坏.xlsx");
    writeFileSync(broken, "not a workbook");
    const read = await session.invoke("list_excel_sheets", { path: broken });
    assert.equal(read.ok, false);
    const failure = `读取失败：${read.error}`;
    const listed = (n) => page.waitForFunction((k) => document.querySelectorAll("#diff-compare-files-list li").length === k, n);

    // Dropped anywhere while no base is set: the rest is still listed, and
    // the status is set once the list is drawn.
    await page.click("#btn-diff-mode-advanced");
    await session.drop({ type: "drop", paths: [broken, COMPARE] });
    await listed(1);
    assert.equal(await status(), failure);
    assert.equal(await page.locator("#diff-base-label").innerText(), "未选择");
    assert.equal(await page.isDisabled("#btn-diff-run"), true);

    // Dropped on the base zone over a base that is set.
    await session.answerDialog(BASE);
    await page.click("#btn-diff-base");
    await page.waitForFunction(() => document.querySelector("#diff-base-label").textContent === "base.xlsx");
    const zone = await page.locator("#diff-drop-base").boundingBox();
    const ratio = await page.evaluate(() => window.devicePixelRatio || 1);
    await session.drop({ type: "drop", paths: [broken, SHIFTED], position: { x: (zone.x + 5) * ratio, y: (zone.y + 5) * ratio } });
    await listed(2);
    assert.equal(await status(), failure);
    assert.equal(await page.locator("#diff-base-label").innerText(), "base.xlsx");
    assert.equal(await page.isEnabled("#btn-diff-run"), true);
  });
});
