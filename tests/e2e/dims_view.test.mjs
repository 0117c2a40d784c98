// The row-height and column-width view's own logic in headless Chromium: its
// backend replies are staged at the page's HTTP layer, native dialogs answered
// through tabulane-devserver's test controls.
import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startSession } from "./harness.mjs";

let session;
let page;
let staged;
let handlers;

function entry(name, over = {}) {
  return {
    name, rows: 3, cols: 2, height_min: 15, height_max: 20, width_min: 8.43, width_max: 10,
    sample_heights: [15, 15, 20], sample_widths: [8.43, 10], sample_rows: [["a", "b"], ["c", ""], ["", "d"]],
    preview_font_name: "宋体", preview_font_size_pt: 11, ...over,
  };
}
const EMPTY = (name) => entry(name, { rows: 0, cols: 0, height_min: 0, height_max: 0, width_min: 0, width_max: 0,
  sample_heights: [], sample_widths: [], sample_rows: [] });

const BOOKS = {
  "/d/报表.XLSX": [entry("甲"), entry("乙", { sample_heights: [15, 18, 20], height_min: 15, height_max: 20 }), EMPTY("空")],
  "/d/empty.xlsx": [EMPTY("E1"), EMPTY("E2")],
  "/d/single.xlsx": [entry("S", { rows: 1, sample_heights: [13.5], height_min: 13.5, height_max: 13.5, sample_rows: [["x", "y"]] })],
};

before(async () => {
  session = await startSession();
  ({ page } = session);
  staged = await session.stage();
});

after(() => session?.close());

beforeEach(async () => {
  staged.calls.length = 0;
  handlers = staged.handlers = {
    list_excel_sheets: ({ path }) => (BOOKS[path] ? [200, BOOKS[path].map((e) => e.name)] : [500, `${path}: 无法打开`]),
    inspect_sheets_dimensions: ({ path }) => (BOOKS[path] ? [200, BOOKS[path]] : [500, `${path}: 无法打开`]),
    set_sheets_dimensions: () => [200, { sheets: 1, rows: 3, cols: 2, message: "已处理 1 张工作表" }],
  };
  await session.freshStart({ "tabulane.activeView": "dims" });
});

const text = (sel) => page.locator(sel).innerText();
const status = () => page.locator("#dims-status").innerText();

// Once the new inspection has been asked for, the status shows the reading
// text until its answer has been taken in.
async function loaded(before) {
  while (staged.count("inspect_sheets_dimensions") === before) await session.settle();
  await page.waitForFunction(() => /^已加载|^读取失败|^该文件/.test(document.querySelector("#dims-status").textContent));
}

async function pick(file) {
  const before = staged.count("inspect_sheets_dimensions");
  await session.answerDialog(file);
  await page.click("#dims-pick");
  await loaded(before);
}

async function waitStatus(re) {
  await page.waitForFunction((src) => new RegExp(src).test(document.querySelector("#dims-status").textContent), re.source);
  return status();
}

describe("dims view", () => {
  test("start state, loading, sheet notes, representative values and the hint", async () => {
    assert.equal(await page.inputValue("#dims-height"), "18");
    assert.equal(await page.inputValue("#dims-width"), "12");
    assert.equal(await page.isDisabled("#dims-width"), true);
    assert.equal(await page.isDisabled("#dims-save"), true);
    assert.equal(await text("#dims-hint"), "先选文件并勾选工作表");
    assert.deepEqual(await page.locator(".dims-preset.is-active").allInnerTexts(), ["18", "12"]);
    assert.equal(await page.isVisible("#dims-preview"), false);
    assert.deepEqual(await page.locator("#dims-steps li.is-current").allInnerTexts(), ["选择 .xlsx"]);

    await pick("/d/报表.XLSX");
    assert.equal(await status(), "已加载 3 张工作表，已读取原行高/列宽。");
    // Other views make their own calls at start; the pick makes these two.
    const reads = staged.calls.map(([n]) => n).filter((n) => n === "inspect_sheets_dimensions" || n === "list_excel_sheets");
    assert.deepEqual(reads.sort(), ["inspect_sheets_dimensions", "list_excel_sheets"]);
    assert.deepEqual(await page.locator(".dims-sheet-note").allInnerTexts(), ["行 15–20 · 列 8.43–10", "行 15–20 · 列 8.43–10", "无内容"]);
    assert.equal(await page.inputValue("#dims-height"), "15.0");  // 15, 15, 20
    assert.equal(await text("#dims-save"), "应用到 1 张表并另存");
    assert.equal(await text("#dims-hint"), "可以开始另存");
    assert.deepEqual(await page.locator("#dims-steps li.is-current").allInnerTexts(), ["设尺寸并另存"]);
    assert.deepEqual(await page.locator("#dims-steps li.is-done").allInnerTexts(), ["选择 .xlsx", "勾选工作表"]);

    // Only 乙 ticked: 15, 18, 20 all once give the median.
    await page.locator(".dims-sheet-line", { hasText: "甲" }).locator("input").uncheck();
    await page.locator(".dims-sheet-line", { hasText: "乙" }).locator("input").check();
    await page.click("#dims-height-fill");
    assert.equal(await page.inputValue("#dims-height"), "18.0");
    await page.locator(".dims-sheet-line", { hasText: "空" }).locator("input").check();
    assert.equal(await text("#dims-hint"), "含 1 张空表（仅改默认尺寸）");
    await page.click("#dims-none");
    assert.equal(await text("#dims-hint"), "请至少勾选一张工作表");
    assert.equal(await page.isVisible("#dims-preview"), false);
    await page.locator(".dims-sheet-line", { hasText: "空" }).locator("input").check();
    assert.equal(await text("#dims-hint"), "所选均为空表，将只更新默认行高/列宽");
    await page.uncheck("#dims-height-on");
    assert.equal(await text("#dims-hint"), "请至少开启行高或列宽");
    assert.equal(await page.isDisabled("#dims-save"), true);
    // A preset switches its option on and marks itself.
    await page.click('.dims-preset[data-kind="width"][data-value="15"]');
    assert.equal(await page.isChecked("#dims-width-on"), true);
    assert.equal(await page.inputValue("#dims-width"), "15");
    assert.deepEqual(await page.locator('.dims-preset.is-active[data-kind="width"]').allInnerTexts(), ["15"]);

    await pick("/d/single.xlsx");
    assert.equal(await page.inputValue("#dims-height"), "13.5");
  });

  test("the drawing follows the inputs and the chooser", async () => {
    await pick("/d/报表.XLSX");
    await page.click("#dims-all");
    assert.equal(await page.isVisible("#dims-preview-chooser"), true);
    assert.equal(await text("#dims-preview-caption"), "抽样自「甲」前 3×2 · 按 WPS/Excel 100% 比例");
    assert.deepEqual(await page.locator("#dims-before .dims-size-line").allInnerTexts(), [
      "行高 1行 15 · 2行 15 · 3行 20 点", "列宽 A 8.43 · B 10 字符", "字体 宋体 11pt",
    ]);
    await page.fill("#dims-height", "500");  // drawn clamped to 409
    assert.equal(await page.locator("#dims-after .dims-size-line").first().innerText(), "行高 409 点（各行相同）");
    assert.equal(await page.locator("#dims-after .dims-grid-row").first().evaluate((r) => r.style.height), "545px");
    assert.equal(await page.locator("#dims-before .dims-grid-colhead").first().getAttribute("title"), "列A · 列宽 8.43 字符");
    assert.equal(await page.locator("#dims-before .dims-grid-cell").nth(3).getAttribute("title"), "（空）");
    await page.selectOption("#dims-preview-sheet", "乙");
    assert.equal(await text("#dims-preview-caption"), "抽样自「乙」前 3×2 · 按 WPS/Excel 100% 比例");
    await page.locator(".dims-sheet-line", { hasText: "甲" }).locator("input").uncheck();
    assert.equal(await page.isVisible("#dims-preview-chooser"), false);
    assert.equal(await text("#dims-preview-caption"), "抽样自「乙」前 3×2 · 按 WPS/Excel 100% 比例");
  });

  test("the page's own checks, dialogs cancelled, the saved call and its failure", async () => {
    await pick("/d/报表.XLSX");
    await page.fill("#dims-height", "0.5");
    await page.click("#dims-save");
    assert.equal(await status(), "行高需在 1–409 之间。");
    await page.fill("#dims-height", "20");
    await page.check("#dims-width-on");
    await page.fill("#dims-width", "255.5");
    await page.click("#dims-save");
    assert.equal(await status(), "列宽需在 0–255 之间。");
    await page.fill("#dims-width", "9.5");

    const mark = (await session.shellLog()).length;
    await session.answerDialog(null);
    await page.click("#dims-save");
    assert.equal(await waitStatus(/^已取消保存。$/), "已取消保存。");
    const saves = (await session.shellLog()).slice(mark).filter((e) => e.operation.includes("save"));
    assert.equal(saves[0].args.defaultPath, "报表_尺寸.xlsx");
    assert.equal(staged.count("set_sheets_dimensions"), 0);

    await session.answerDialog("/out/x.xlsx");
    await page.click("#dims-save");
    assert.equal(await waitStatus(/^已处理/), "已处理 1 张工作表");
    assert.deepEqual(staged.lastArgs("set_sheets_dimensions"), {
      path: "/d/报表.XLSX", sheetNames: ["甲"], height: 20, width: 9.5, outputPath: "/out/x.xlsx",
    });
    assert.equal(await page.locator("#dims-status.is-success").count(), 1);
    assert.equal(await page.isVisible("#dims-reveal"), true);

    await page.uncheck("#dims-height-on");
    handlers.set_sheets_dimensions = () => [500, "写入失败：磁盘已满"];
    await session.answerDialog("/out/y.xlsx");
    await page.click("#dims-save");
    assert.equal(await waitStatus(/^失败：/), "失败：写入失败：磁盘已满");
    assert.equal(staged.lastArgs("set_sheets_dimensions").height, null);
  });

  test("drops, a failed load and a workbook without sheets", async () => {
    await session.drop({ type: "drop", paths: ["/d/notes.csv", "/d/single.xlsx", "/d/报表.XLSX"] });
    await loaded(0);
    assert.equal(await page.locator("#dims-file-zone .file-chip").innerText(), "single.xlsx");
    assert.equal(staged.lastArgs("inspect_sheets_dimensions").path, "/d/single.xlsx");

    await pick("/d/gone.xlsx");
    assert.equal(await status(), "读取失败：/d/gone.xlsx: 无法打开");
    assert.equal(await page.isVisible("#dims-sheet-panel"), false);

    handlers.list_excel_sheets = () => [200, []];
    handlers.inspect_sheets_dimensions = () => [200, []];
    await pick("/d/none.xlsx");
    assert.equal(await status(), "该文件没有工作表。");

    await page.click("#dims-clear");
    assert.equal(await page.isVisible("#dims-status"), false);
    assert.equal(await page.locator("#dims-file-zone .file-drop-title").innerText(), "拖入 .xlsx，或点上方按钮选择");
  });
});
