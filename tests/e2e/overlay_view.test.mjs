// The overlay view's own logic in headless Chromium: its backend replies are
// staged at the page's HTTP layer (so every reply shape can be given), native
// dialogs answered through tabulane-devserver's test controls.
import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startSession } from "./harness.mjs";

let session;
let page;
let staged;
let handlers;

const PREVIEW = {
  success: true,
  message: "叠入 3 个格子，1 处冲突（保留先填入的值）。 另有 1 条提醒。",
  sheets: [
    {
      name: "名单",
      rows: [["班级", "姓名"], ["一班", "张三"], ["二班", "李四"]],
      marks: [["", ""], ["", "conflict"], ["filled", "filled"]],
      filledCount: 3,
      conflictCount: 1,
      truncated: false,
      totalRows: 3,
      totalCols: 2,
    },
    { name: "", rows: [], marks: [], filledCount: 0, conflictCount: 0, truncated: false, totalRows: 1, totalCols: 1 },
  ],
  filledCount: 3,
  conflictCount: 1,
  conflicts: [
    { sheet: "名单", cell: "B2", keptValue: "张三", keptSource: "a.xlsx", incomingValue: "王五", incomingSource: "b.xlsx" },
  ],
  warnings: ["「b.xlsx」没有工作表「备注」，已跳过该表。"],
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
    overlay_preview: () => [200, PREVIEW],
    overlay_apply: () => [200, { message: "叠入 3 个格子。", fileData: [80, 75, 3, 4], filledCount: 3, conflictCount: 0 }],
    write_merge_file: () => [200, null],
  };
  await session.freshStart({ "tabulane.activeView": "overlay" });
  await page.waitForSelector("#overlay-pick");
});

const text = (sel) => page.locator(sel).innerText();
const disabled = (sel) => page.locator(sel).isDisabled();
const shown = (sel) => page.isVisible(sel);

async function pick(paths) {
  const before = await page.locator("#overlay-file-list .file-chip").count();
  await session.answerDialog(paths);
  await page.click("#overlay-pick");
  await session.settle();
  return before;
}

async function chipNames() {
  return page.locator("#overlay-file-list .overlay-chip-name").allTextContents();
}

async function preview() {
  await page.click("#overlay-preview-btn");
  await page.waitForFunction(() => !document.querySelector("#overlay-preview-btn").disabled);
}

describe("overlay view", () => {
  test("adding, dropping, ordering and removing files; buttons and hint follow the list", async () => {
    assert.equal(await disabled("#overlay-preview-btn"), true);
    assert.equal(await disabled("#overlay-export"), true);
    assert.equal(await disabled("#overlay-clear"), true);
    assert.equal(await text("#overlay-hint"), "请至少选择 2 个文件：第一份是底稿，后面是各班交回的表");
    assert.equal(await shown("#overlay-status-card"), false);
    assert.match(await text("#overlay-file-list"), /尚未选择文件/);

    await pick("/d/base.xlsx");  // one path, not a list
    assert.deepEqual(await chipNames(), ["base.xlsx"]);
    assert.equal(await text("#overlay-summary"), "共 1 个文件 · 第一份为底稿");
    await session.drop({ type: "drop", paths: ["/d/a.xlsx", "/d/folder", "/d/old.xls", "/d/base.xlsx", "/d/b.XLSX", "/d/a.xlsx"] });
    assert.deepEqual(await chipNames(), ["base.xlsx", "a.xlsx", "b.XLSX"]);
    const base = page.locator("#overlay-file-list .overlay-chip").first();
    assert.equal(await base.locator(".overlay-chip-tag").innerText(), "底稿");
    assert.equal(await base.getAttribute("title"), "/d/base.xlsx");
    assert.equal(await base.locator(".overlay-make-base").count(), 0);
    assert.equal(await page.locator("[aria-label='移除 a.xlsx']").count(), 1);
    assert.equal(await disabled("#overlay-preview-btn"), false);
    assert.equal(await disabled("#overlay-export"), true);
    assert.equal(await text("#overlay-hint"), "请先点击「预览叠表」");

    await preview();
    assert.equal(await disabled("#overlay-export"), false);
    assert.equal(await shown("#overlay-hint"), false);
    assert.deepEqual(staged.lastArgs("overlay_preview"), {
      req: { basePath: "/d/base.xlsx", overlayPaths: ["/d/a.xlsx", "/d/b.XLSX"] },
    });

    // Making the third file the base moves it to the front and drops the preview.
    await page.locator("#overlay-file-list .overlay-chip").nth(2).locator(".overlay-make-base").click();
    assert.deepEqual(await chipNames(), ["b.XLSX", "base.xlsx", "a.xlsx"]);
    assert.equal(await disabled("#overlay-export"), true);
    assert.equal(await shown("#overlay-preview"), false);

    await page.click("[aria-label='移除 base.xlsx']");
    assert.deepEqual(await chipNames(), ["b.XLSX", "a.xlsx"]);
    await page.click("#overlay-clear");
    assert.deepEqual(await chipNames(), []);
    assert.equal(await disabled("#overlay-clear"), true);
  });

  test("the preview shows the banners, coloured cells, the sheet chooser and the conflict list", async () => {
    await pick(["/d/base.xlsx", "/d/a.xlsx", "/d/b.xlsx"]);
    await preview();
    assert.equal(await shown("#overlay-preview"), true);
    assert.equal(await text("#overlay-banner"), PREVIEW.message);
    assert.equal(await text("#overlay-warning"), PREVIEW.warnings[0]);
    assert.equal(await text("#overlay-status"), PREVIEW.message);
    assert.equal(await page.getAttribute("#overlay-status", "data-kind"), "success");
    const headers = await page.locator("#overlay-grid thead th").allTextContents();
    assert.deepEqual(headers, ["", "A", "B"]);
    assert.deepEqual(await page.locator("#overlay-grid .overlay-row-number").allTextContents(), ["1", "2", "3"]);
    assert.deepEqual(await page.locator("#overlay-grid .overlay-cell--filled").allTextContents(), ["二班", "李四"]);
    assert.deepEqual(await page.locator("#overlay-grid .overlay-cell--conflict").allTextContents(), ["张三"]);
    const colours = await page.evaluate(() => {
      const bg = (sel) => getComputedStyle(document.querySelector(sel)).backgroundColor;
      return { filled: bg(".overlay-cell--filled"), conflict: bg(".overlay-cell--conflict") };
    });
    const [fr, fg] = colours.filled.match(/\d+/g).map(Number);
    const [cr, cg] = colours.conflict.match(/\d+/g).map(Number);
    assert.ok(fg > fr, `filled is green: ${colours.filled}`);
    assert.ok(cr > cg, `conflict is red: ${colours.conflict}`);
    assert.equal(await text(".overlay-conflicts-title"), "冲突（已保留先填入的值）");
    assert.deepEqual(await page.locator(".overlay-conflict").allTextContents(), ["名单!B2：a.xlsx「张三」 / b.xlsx「王五」"]);
    assert.equal(await page.locator(".overlay-conflict code").innerText(), "名单!B2");

    assert.equal(await shown("#overlay-sheet-row"), true);
    assert.deepEqual(await page.locator("#overlay-sheet option").allTextContents(), ["名单", "表 2"]);
    await page.selectOption("#overlay-sheet", "1");
    assert.equal(await text("#overlay-grid"), "这张表没有内容。");
  });

  test("one sheet hides the chooser; no message builds the summary from the counts; truncation says so", async () => {
    const rows = Array.from({ length: 80 }, (_, r) => [`r${r + 1}`]);
    handlers.overlay_preview = () => [
      200,
      {
        success: true,
        message: "",
        sheets: [{ name: "S", rows, marks: rows.map(() => [""]), truncated: true }],
        filledCount: 2,
        conflictCount: 0,
        conflicts: [],
        warnings: [],
      },
    ];
    await pick(["/d/base.xlsx", "/d/a.xlsx"]);
    await preview();
    assert.equal(await shown("#overlay-sheet-row"), false);
    assert.equal(await text("#overlay-banner"), "叠入 2 个格子。");
    assert.equal(await shown("#overlay-warning"), false);
    assert.equal(await shown("#overlay-conflicts"), false);
    assert.equal(await text("#overlay-status"), "预览完成。");
    assert.match(await text("#overlay-grid"), /仅展示前 80 行、前 1 列。/);
  });

  test("a failed preview hides the card, logs the error and keeps export off", async () => {
    handlers.overlay_preview = () => [500, "底稿文件不存在。"];
    await pick(["/d/base.xlsx", "/d/a.xlsx"]);
    await preview();
    assert.equal(await shown("#overlay-preview"), false);
    assert.equal(await text("#overlay-status"), "底稿文件不存在。");
    assert.equal(await page.getAttribute("#overlay-status", "data-kind"), "error");
    assert.equal(await disabled("#overlay-export"), true);
  });

  test("a list change while a preview runs drops that preview's reply; a second click does nothing", async () => {
    let release;
    const gate = new Promise((resolve) => (release = resolve));
    handlers.overlay_preview = async () => {
      await gate;
      return [200, PREVIEW];
    };
    await pick(["/d/base.xlsx", "/d/a.xlsx", "/d/b.xlsx"]);
    await page.click("#overlay-preview-btn");
    assert.equal(await disabled("#overlay-preview-btn"), true);
    assert.equal(await text("#overlay-status"), "正在叠表预览…");
    await page.click("[aria-label='移除 b.xlsx']");
    release();
    await session.settle();
    await page.waitForFunction(() => !document.querySelector("#overlay-preview-btn").disabled);
    assert.equal(staged.count("overlay_preview"), 1);
    assert.equal(await shown("#overlay-preview"), false);
    assert.equal(await disabled("#overlay-export"), true);
  });

  test("export saves the bytes through the save dialog; cancel, busy and no-bytes replies say so", async () => {
    await pick(["/d/base.xlsx", "/d/a.xlsx"]);
    await preview();
    const mark = (await session.shellLog()).length;

    await session.answerDialog("/tmp/out/总表.xlsx");
    await page.click("#overlay-export");
    await page.waitForFunction(() => !document.querySelector("#overlay-export").disabled);
    assert.equal(await text("#overlay-status"), "叠入 3 个格子。\n已保存至：/tmp/out/总表.xlsx");
    assert.equal(await page.getAttribute("#overlay-status", "data-kind"), "success");
    assert.deepEqual(staged.lastArgs("write_merge_file"), { path: "/tmp/out/总表.xlsx", data: [80, 75, 3, 4] });
    assert.equal(await shown("#overlay-open-folder"), true);
    const saves = (await session.shellLog()).slice(mark).filter((e) => e.operation.includes("save"));
    assert.equal(saves.length, 1);
    assert.equal(saves[0].args.defaultPath, "叠表汇总.xlsx");
    assert.deepEqual(saves[0].args.filters, [{ name: "Excel 工作簿", extensions: ["xlsx"] }]);

    await session.answerDialog(null);
    const writes = staged.count("write_merge_file");
    await page.click("#overlay-export");
    await page.waitForFunction(() => !document.querySelector("#overlay-export").disabled);
    assert.equal(await text("#overlay-status"), "叠入 3 个格子。\n已取消保存，总表未写入磁盘。");
    assert.equal(await page.getAttribute("#overlay-status", "data-kind"), "neutral");
    assert.equal(staged.count("write_merge_file"), writes);
    assert.equal(await shown("#overlay-open-folder"), false);

    handlers.overlay_apply = () => [200, { message: "正在叠表，请勿重复点击。", filledCount: 0, conflictCount: 0 }];
    await page.click("#overlay-export");
    await page.waitForFunction(() => !document.querySelector("#overlay-export").disabled);
    assert.equal(await text("#overlay-status"), "正在叠表，请勿重复点击。");
    assert.equal(await page.getAttribute("#overlay-status", "data-kind"), "neutral");

    handlers.overlay_apply = () => [200, { message: "", filledCount: 0, conflictCount: 0 }];
    await page.click("#overlay-export");
    await page.waitForFunction(() => !document.querySelector("#overlay-export").disabled);
    assert.equal(await text("#overlay-status"), "没有生成文件。");
    assert.equal(await page.getAttribute("#overlay-status", "data-kind"), "error");

    handlers.overlay_apply = () => [500, "写入叠表结果失败：磁盘已满"];
    await page.click("#overlay-export");
    await page.waitForFunction(() => !document.querySelector("#overlay-export").disabled);
    assert.equal(await text("#overlay-status"), "写入叠表结果失败：磁盘已满");
    assert.equal(await page.getAttribute("#overlay-status", "data-kind"), "error");

    handlers.overlay_apply = () => [200, { message: "叠入 1 个格子。", fileData: [1, 2], filledCount: 1, conflictCount: 0 }];
    handlers.write_merge_file = () => [500, "Permission denied (os error 13)"];
    await session.answerDialog("/tmp/out/x.xlsx");
    await page.click("#overlay-export");
    await page.waitForFunction(() => !document.querySelector("#overlay-export").disabled);
    assert.equal(await text("#overlay-status"), "写入失败：目标文件可能正被 Excel / WPS 打开，请先关闭后再试。");
  });
});
