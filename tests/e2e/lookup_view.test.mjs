// The twin views 匹配补列 and 对照筛选 with routed replies: picking and
// dropping tables, automatic key pairing and what removes pairs, the field
// rows and their names, the request checks, the previews with their marks,
// and saving through the save dialog (or not).
import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startSession } from "./harness.mjs";

let session;
let page;
let staged;
let handlers;

const COLUMNS = {
  "/d/订单.xlsx": ["订单号", "SKU", "客户"],
  "/d/价格.xlsx": ["SKU", "订单号", "单价", "备注"],
  "/d/其他.xlsx": ["编号", "SKU"],
};
const BYTES = [80, 75, 3, 4];

before(async () => {
  session = await startSession();
  ({ page } = session);
  staged = await session.stage();
});

after(() => session?.close());

beforeEach(() => {
  staged.calls.length = 0;
  handlers = staged.handlers = {
    list_excel_sheets: ({ path }) => [200, path.includes("其他") ? ["乙表", "甲表"] : ["Sheet1"]],
    list_sheet_columns: ({ path, sheetName }) => [200, { columns: sheetName === "甲表" ? ["编号"] : COLUMNS[path] ?? [] }],
    write_merge_file: () => [200, null],
  };
});

const text = (sel) => page.locator(sel).innerText();
const keyRows = (p) =>
  page.evaluate(
    (prefix) =>
      Array.from(document.querySelectorAll(`#${prefix}-keys .keytwin-key-row`)).map((row) =>
        Array.from(row.querySelectorAll("select")).map((s) => s.value),
      ),
    p,
  );

async function open(view) {
  await session.freshStart({ "tabulane.activeView": view });
  await page.waitForSelector(view === "lookup" ? "#lookup-pick-0" : "#kl-pick-0");
}

// The column load a table's file line shows (0 before any).
const loadOf = (prefix, side) =>
  page.evaluate(([p, s]) => Number(document.querySelector(`#${p}-file-${s}`).dataset.load ?? 0), [prefix, side]);

// Runs `action` and waits until the table's file line shows a newer column load.
async function afterLoad(prefix, side, action) {
  const before = await loadOf(prefix, side);
  await action();
  await page.waitForFunction(
    ([p, s, n]) => Number(document.querySelector(`#${p}-file-${s}`).dataset.load ?? 0) > n,
    [prefix, side, before],
  );
}

async function pick(prefix, side, path) {
  await session.answerDialog(path);
  await afterLoad(prefix, side, () => page.click(`#${prefix}-pick-${side}`));
}

describe("lookup view", () => {
  test("two tables pair their shared columns, a sheet change removes pairs, a touched key list stays", async () => {
    await open("lookup");
    assert.equal(await text("#lookup-hint"), "请先选主表");
    assert.equal(await text("#lookup-file-0"), "还没选 · .xlsx");
    await pick("lookup", 0, "/d/订单.xlsx");
    assert.equal(await text("#lookup-file-0"), "订单.xlsx · Sheet1 · 3 列");
    assert.equal(await text("#lookup-hint"), "请再选字典表");
    await pick("lookup", 1, "/d/价格.xlsx");
    assert.deepEqual(await keyRows("lookup"), [["订单号", "订单号"], ["SKU", "SKU"]]);
    assert.equal(await text("#lookup-flash"), "已按 2 个同名列自动配好键，可在「配键」里调整或删除。");
    assert.equal(await text("#lookup-hint"), "请先配回填");
    // A dictionary sheet without 订单号 removes that pair.
    await pick("lookup", 1, "/d/其他.xlsx");
    assert.deepEqual(await keyRows("lookup"), [["SKU", "SKU"]]);
    await afterLoad("lookup", 1, () => page.selectOption("#lookup-sheet-1", "甲表"));
    assert.equal(await text("#lookup-file-1"), "其他.xlsx · 甲表 · 1 列");
    assert.deepEqual(await keyRows("lookup"), []);
    // Touched keys are never paired again by a column load.
    await page.click("#lookup-add-key");
    await afterLoad("lookup", 1, () => page.selectOption("#lookup-sheet-1", "乙表"));
    assert.deepEqual(await keyRows("lookup"), [["", ""]]);
  });

  test("fields: fill-all, repeated names numbered, empty names not sent; preview marks unmatched rows", async () => {
    await open("lookup");
    await page.click("#lookup-fill-all");
    assert.equal(await text("#lookup-flash"), "请先选字典表，再回填全部非键列");
    await pick("lookup", 0, "/d/订单.xlsx");
    await pick("lookup", 1, "/d/价格.xlsx");
    await page.click("#lookup-fill-all");
    assert.equal(await text("#lookup-flash"), "已把字典表 2 个非键列设为同名回填，可在此删改。");
    const names = () => page.locator("#lookup-fields .keytwin-field-name").evaluateAll((els) => els.map((e) => e.value));
    assert.deepEqual(await names(), ["单价", "备注"]);
    await page.locator("#lookup-fields .keytwin-field-name").nth(1).fill("单价");
    await page.click("#lookup-add-field");
    assert.deepEqual(await names(), ["单价", "单价.2", ""]);

    const rows = Array.from({ length: 200 }, (_, i) => [`A${i}`, "S", "客", i % 2 ? "9" : ""]);
    handlers.lookup_preview = () => [200, {
      success: true, message: "x", headers: ["订单号", "SKU", "客户"], rows, totalRows: 250, matchedRows: 20,
      missRows: Array.from({ length: 200 }, (_, i) => i), conflictKeys: [], conflictCount: 0, newColumns: ["单价"],
      leftOut: "另有 1 行在连续 5 个空行之后，未处理。",
    }];
    await page.click("#lookup-preview");
    await page.waitForFunction(() => document.querySelector("#lookup-flash").textContent === "预览完成。");
    const req = staged.lastArgs("lookup_preview").req;
    assert.deepEqual(req.keys, [{ mainCol: "订单号", dictCol: "订单号" }, { mainCol: "SKU", dictCol: "SKU" }]);
    // The box shows 单价.2; the state sends the name as typed until the next change.
    assert.deepEqual(req.fields, [{ targetName: "单价", dictCol: "单价" }, { targetName: "单价", dictCol: "备注" }]);
    assert.equal(req.mainHeaderRow, 1);
    assert.equal(await text("#lookup-preview-message"),
      "预览：250 行，匹配 20 行，230 行未匹配（标黄）。另有 1 行在连续 5 个空行之后，未处理。");
    assert.equal(await page.locator("#lookup-preview-box tr.keytwin-row-missed").count(), 200);
    assert.equal(await page.locator("#lookup-preview-box .keytwin-miss-tag").count(), 100);
    assert.match(await text("#lookup-preview-box"), /仅展示前 200 行，共 250 行/);
    await page.click("#lookup-fullscreen");
    assert.equal(await text(".keytwin-fullscreen-title"),
      "预览：250 行，匹配 20 行，230 行未匹配（标黄）。另有 1 行在连续 5 个空行之后，未处理。");
    await page.click(".keytwin-fullscreen-bar button");
    assert.equal(await page.locator("#lookup-preview-box tr.keytwin-row-missed").count(), 200);
  });

  test("request checks call nothing; apply saves under the default name, a cancelled save writes nothing", async () => {
    await open("lookup");
    await pick("lookup", 0, "/d/订单.xlsx");
    await pick("lookup", 1, "/d/价格.xlsx");
    await page.click("#lookup-add-field");
    await page.click("#lookup-preview");
    assert.equal(await text("#lookup-flash"), "至少配一个回填列。");
    assert.equal(staged.count("lookup_preview"), 0);
    await page.locator("#lookup-fields select").selectOption("单价");
    await page.locator("#lookup-fields .keytwin-field-name").fill("价");

    handlers.lookup_apply = () => [200, { message: "已生成：3 行，匹配 3 行，新增 1 列。", fileData: BYTES, totalRows: 3, matchedRows: 3, conflictCount: 0 }];
    const mark = (await session.shellLog()).length;
    await session.answerDialog("/tmp/out/结果.xlsx");
    await page.click("#lookup-apply");
    await page.waitForFunction(() => document.querySelector("#lookup-status").textContent.includes("已保存到"));
    assert.equal(await text("#lookup-status"), "已生成：3 行，匹配 3 行，新增 1 列。\n\n已保存到：/tmp/out/结果.xlsx");
    assert.deepEqual(staged.lastArgs("write_merge_file"), { path: "/tmp/out/结果.xlsx", data: BYTES });
    const saves = (await session.shellLog()).slice(mark).filter((e) => e.operation.includes("save"));
    assert.match(saves[0].args.defaultPath, /^订单-补列_\d{14}\.xlsx$/);
    assert.equal(await page.isVisible("#lookup-open-folder"), true);

    await session.answerDialog(null);
    const writes = staged.count("write_merge_file");
    await page.click("#lookup-apply");
    await page.waitForFunction(() => document.querySelector("#lookup-status").textContent.includes("取消"));
    assert.equal(staged.count("write_merge_file"), writes);
    assert.equal(await page.isVisible("#lookup-open-folder"), false);

    handlers.lookup_apply = () => [200, { message: "正在生成，请勿重复点击。", totalRows: 0, matchedRows: 0, conflictCount: 0 }];
    await page.click("#lookup-apply");
    await page.waitForFunction(() => document.querySelector("#lookup-status").textContent === "正在生成，请勿重复点击。");
    handlers.lookup_apply = () => [500, "主表里找不到列「x」。"];
    await page.click("#lookup-apply");
    await page.waitForFunction(() => document.querySelector("#lookup-status").dataset.kind === "error");
    assert.equal(await text("#lookup-status"), "生成失败：主表里找不到列「x」。");
  });

  test("two files dropped on the dictionary zone: the first is the dictionary, the second the main table", async () => {
    await open("lookup");
    const box = await page.locator("#lookup-zone-1").boundingBox();
    const ratio = await page.evaluate(() => window.devicePixelRatio || 1);
    await session.drop({
      type: "drop",
      paths: ["/d/价格.xlsx", "/d/notes.txt", "/d/订单.xlsx"],
      position: { x: (box.x + 5) * ratio, y: (box.y + 5) * ratio },
    });
    await page.waitForFunction(() => document.querySelector("#lookup-file-0").textContent === "订单.xlsx · Sheet1 · 3 列");
    assert.equal(await text("#lookup-file-1"), "价格.xlsx · Sheet1 · 4 列");
    assert.equal(await text("#lookup-file-0"), "订单.xlsx · Sheet1 · 3 列");
  });
});

describe("keep-list view", () => {
  test("modes, hint, preview hits only in mark mode, and the save name by mode", async () => {
    await open("keep-list");
    assert.equal(await text("#kl-mode-hint"), "大表全部保留，对上对照表的行标黄，并加一列「对照匹配」。同名列会自动配好。");
    assert.equal(await page.isVisible("#kl-keys-empty"), true);
    await pick("kl", 0, "/d/订单.xlsx");
    assert.equal(await text("#kl-file-0"), "Sheet1 · 3 列");
    assert.equal(await text("#kl-zone-name-0"), "订单.xlsx");
    await pick("kl", 1, "/d/其他.xlsx");
    assert.deepEqual(await keyRows("kl"), [["SKU", "SKU"]]);
    assert.equal(await page.isVisible("#kl-keys-empty"), false);

    const reply = (mode) => ({
      success: true, message: `预览：${mode}`, headers: ["SKU", "对照匹配"], rows: [["1", "是"], ["2", ""], ["3", "是"]],
      sourceRows: 3, listKeys: 2, matchedRows: 2, unmatchedRows: 1, keptRows: 3, listUnused: 0, mode, hitRows: [0, 2],
    });
    handlers.keep_list_preview = (args) => [200, reply(args.req.mode)];
    await page.click("#kl-preview");
    await page.waitForFunction(() => document.querySelector("#kl-flash").textContent === "预览完成。");
    assert.equal(staged.lastArgs("keep_list_preview").req.mode, "mark");
    assert.equal(await page.locator("#kl-preview-box tr.keytwin-row-hit").count(), 2);
    assert.equal(await text("#kl-preview-message"), "预览：mark");

    await page.click("#view-keep-list .keytwin-mode[data-mode=keep]");
    assert.equal(await page.isVisible("#kl-preview-section"), false);
    assert.equal(await page.getAttribute("#view-keep-list .keytwin-mode[data-mode=keep]", "aria-pressed"), "true");
    assert.equal(await text("#kl-mode-hint"), "生成的表 = 大表里能对上对照表的行。同名列会自动配好。");
    await page.click("#kl-preview");
    await page.waitForFunction(() => document.querySelector("#kl-preview-message").textContent === "预览：keep");
    assert.equal(await page.locator("#kl-preview-box tr.keytwin-row-hit").count(), 0);

    handlers.keep_list_apply = () => [200, { message: "已生成：大表 3 行，名单 2 个键，留下 2 行。", fileData: BYTES, sourceRows: 3, matchedRows: 2, keptRows: 2, listUnused: 0 }];
    const mark = (await session.shellLog()).length;
    await session.answerDialog("/tmp/out/k.xlsx");
    await page.click("#kl-apply");
    await page.waitForFunction(() => document.querySelector("#kl-status").textContent.includes("已保存到"));
    const saves = (await session.shellLog()).slice(mark).filter((e) => e.operation.includes("save"));
    assert.match(saves[0].args.defaultPath, /^订单-对照表筛选_\d{14}\.xlsx$/);

    handlers.keep_list_apply = () => [200, { message: "没有符合条件的行，未生成文件。", sourceRows: 3, matchedRows: 0, keptRows: 0, listUnused: 2 }];
    await page.click("#kl-apply");
    await page.waitForFunction(() => document.querySelector("#kl-status").textContent === "没有符合条件的行，未生成文件。");
    assert.equal(await page.isVisible("#kl-open-folder"), false);
  });

  test("clearing a table keeps the pairs, hides the preview and disables the buttons", async () => {
    await open("keep-list");
    await pick("kl", 0, "/d/订单.xlsx");
    await pick("kl", 1, "/d/价格.xlsx");
    assert.equal(await page.locator("#kl-preview").isDisabled(), false);
    await page.click("#kl-clear-1");
    assert.equal(await text("#kl-file-1"), "还没选");
    assert.equal(await page.locator("#kl-preview").isDisabled(), true);
    assert.equal(await text("#kl-hint"), "请再选对照表");
    assert.deepEqual(await keyRows("kl"), [["订单号", "订单号"], ["SKU", "SKU"]]);
  });
});
