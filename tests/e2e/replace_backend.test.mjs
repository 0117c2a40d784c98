// The batch replace road end to end: the real page against the real backend
// in tabulane-devserver. Workbooks are picked through the open dialog
// (answered at the server's test controls), a rule entered, the effect
// previewed, the copies written into a folder chosen through the folder
// dialog and read back by openpyxl, and the draft found again after a reload.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startSession } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const FIXTURES = path.resolve(here, "..", "fixtures", "replace_view");
const A = path.join(FIXTURES, "a.xlsx");
const B = path.join(FIXTURES, "b.xlsx");
const HOSTILE = path.join(FIXTURES, "hostile.xlsx");

let session;
let out;

before(async () => {
  session = await startSession();
  out = mkdtempSync(path.join(os.tmpdir(), "tabulane-replace-out-"));
});

after(async () => {
  await session?.close();
  if (out) rmSync(out, { recursive: true, force: true });
});

async function openView() {
  await session.freshStart({ "tabulane.activeView": "replace" });
  const page = session.page;
  await page.waitForSelector("#replace-pick", { state: "visible" });
  return page;
}

async function pick(page, paths, status) {
  await session.answerDialog(paths);
  await page.click("#replace-pick");
  await page.waitForFunction((text) => document.querySelector("#replace-status").textContent === text, status);
}

function readBack(file) {
  const script =
    "import json,sys,openpyxl\n" +
    "wb=openpyxl.load_workbook(sys.argv[1])\n" +
    "print(json.dumps({ws.title:[[c.value for c in r] for r in ws.iter_rows()] for ws in wb.worksheets},default=str))";
  return JSON.parse(execFileSync("/usr/bin/python3", ["-c", script, file], { encoding: "utf8" }));
}

test("add two workbooks, preview, see the stale text, save into a folder, find the draft after a reload", async () => {
  const page = await openView();
  await pick(page, [A, B], "已加载 2 个文件、共 3 张工作表。");
  assert.equal(await page.locator(".replace-sheet-group").count(), 2);
  assert.equal(await page.locator("#replace-sheets-title").innerText(), "勾选工作表 · 2 个文件 · 已选 2/3 张表");
  assert.equal(await page.isVisible("#replace-gate"), true);  // no valid rule yet

  await page.fill(".replace-rule-find", "A");
  await page.fill(".replace-rule-replace", "甲");
  assert.equal(await page.locator("#replace-run").innerText(), "替换 2 个文件并另存");
  await page.click("#replace-preview-btn");
  await page.waitForFunction(() => document.querySelector("#replace-preview-stats").textContent !== "加载中…");
  assert.equal(await page.locator("#replace-preview-stats").innerText(), "4 处变更 · 局部替换 · 跳过 1 行");
  assert.equal(await page.locator("#replace-preview-label").innerText(), "前 200 行 · a.xlsx · 数据");
  assert.equal(await page.locator("#replace-after .replace-cell--changed").count(), 4);
  assert.equal(await page.locator("#replace-before .replace-cell--pending").first().getAttribute("title"), "即将被替换 · A1");
  assert.equal(await page.isVisible("#replace-preview-file-wrap"), true);
  assert.equal(await page.isVisible("#replace-preview-stale"), false);

  await page.fill(".replace-rule-replace", "乙");
  assert.equal(await page.locator("#replace-preview-stale").innerText(), "规则已改，请重新点「预览效果」");

  // A file already at the first planned name: the backend writes beside it.
  writeFileSync(path.join(out, "a_已替换.xlsx"), "existing");
  await session.answerDialog(out);
  await page.click("#replace-run");
  await page.waitForSelector("#replace-result", { state: "visible" });
  assert.equal(await page.locator("#replace-result-files").innerText(), "2 个");
  assert.equal(await page.locator("#replace-result-sheets").innerText(), "2 张");
  assert.equal(await page.locator("#replace-result-cells").innerText(), "6 个");
  assert.equal(
    await page.locator("#replace-result-detail").innerText(),
    `输出文件夹：${out} · 已写入：a_已替换_2.xlsx、b_已替换.xlsx`,
  );
  assert.deepEqual(readdirSync(out).sort(), ["a_已替换.xlsx", "a_已替换_2.xlsx", "b_已替换.xlsx"]);
  assert.deepEqual(readBack(path.join(out, "a_已替换_2.xlsx"))["数据"], [["名称", "备注"], ["乙1", "x乙"], ["B", "乙乙"], ["乙", "无"]]);
  assert.deepEqual(readBack(path.join(out, "b_已替换.xlsx")).Sheet, [["列"], ["乙"], ["b乙"]]);
  const log = (await session.shellLog()).filter((e) => e.operation.startsWith("plugin:dialog|open"));
  assert.deepEqual(log[log.length - 1].args, { directory: true, multiple: false, title: "选择输出文件夹" });

  // The folder shown is where the first copy went, not its planned name.
  const from = (await session.shellLog()).length;
  await page.click("#replace-reveal");
  const reveal = await session.waitForLog((e) => e.operation === "plugin:opener|reveal_item_in_dir", { from });
  assert.deepEqual(reveal.args.paths, [path.join(out, "a_已替换_2.xlsx")]);

  // Mode and header row, then the draft after a reload.
  await page.click("#replace-mode-exact");
  await page.fill("#replace-header-row", "2");
  await page.locator(".replace-sheet-group").nth(1).locator("label", { hasText: "Sheet" }).click();
  await session.reload();
  await page.waitForSelector("#replace-pick", { state: "visible" });
  assert.equal(await page.inputValue(".replace-rule-find"), "A");
  assert.equal(await page.inputValue(".replace-rule-replace"), "乙");
  assert.equal(await page.getAttribute("#replace-mode-exact", "aria-pressed"), "true");
  assert.equal(await page.inputValue("#replace-header-row"), "2");
  // The remembered ticks come back when the files are added again: b.xlsx
  // was left with none ticked.
  await pick(page, [A, B], "已加载 2 个文件、共 3 张工作表。");
  assert.equal(await page.locator("#replace-sheets-title").innerText(), "勾选工作表 · 2 个文件 · 已选 1/3 张表");
  assert.deepEqual(session.problems, []);
});

test("the draft keeps the ticks of files not added yet; a hostile workbook stays text", async () => {
  const page = await openView();
  await page.evaluate(() => {
    localStorage.setItem(
      "tabulane.replaceDraft",
      JSON.stringify({ rules: [{ find: "x", replace: "y" }], mode: "partial", scope: { headerRow: 1 }, fileSelections: {} }),
    );
  });
  await session.reload();
  await pick(page, [A], "已加载 2 张工作表。");
  await page.locator(".replace-sheet-group label", { hasText: "其他" }).click();  // 数据 and 其他 ticked
  // Start again with the draft this left: a.xlsx is not added, b.xlsx is.
  await session.reload();
  await pick(page, [B], "已加载 1 张工作表。");
  await page.fill(".replace-rule-find", "b");  // an edit saves the draft with only b.xlsx shown
  const draft = JSON.parse(await page.evaluate(() => localStorage.getItem("tabulane.replaceDraft")));
  assert.deepEqual(draft.fileSelections[A], ["数据", "其他"]);
  assert.deepEqual(draft.fileSelections[B], ["Sheet"]);

  const title = await page.title();
  await pick(page, [HOSTILE], "已加载 2 个文件、共 2 张工作表。");
  await page.fill(".replace-rule-find", "A");
  await page.click("#replace-preview-btn");
  await page.waitForFunction(() => !document.querySelector("#replace-preview-file").disabled);
  await page.selectOption("#replace-preview-file", HOSTILE);
  await page.waitForFunction(
    () =>
      document.querySelector("#replace-preview-label").textContent.includes("hostile.xlsx") &&
      document.querySelectorAll("#replace-after td").length > 0,
  );
  assert.equal(await page.locator("#replace-preview-label").innerText(), "前 200 行 · hostile.xlsx · <img src=x onerror=alert(1)>");
  assert.equal(await page.locator("#replace-preview-stats").innerText(), "1 处变更 · 局部替换 · 跳过 1 行");
  assert.equal(await page.locator("#view-replace img").count(), 0);
  assert.equal(await page.locator("#view-replace b").count(), 0);
  assert.match(await page.locator("#replace-sheet-groups").innerText(), /<img src=x onerror=alert\(1\)>/);
  assert.equal(await page.title(), title);
  assert.equal(existsSync(path.join(FIXTURES, "hostile_已替换.xlsx")), false);
});
