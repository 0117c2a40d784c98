// The overlay road end to end: the real page against the real backend in
// tabulane-devserver. A base and three returned copies (made by openpyxl,
// tests/fixtures/overlay/make_fixtures.py) are picked through the open
// dialog, the overlay previewed with its green and red cells and its
// conflict list, and the result saved through the save dialog and read back
// by openpyxl. A hostile pair shows its markup as text and runs none of it.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startSession } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const FIXTURES = path.resolve(here, "..", "fixtures", "overlay");
const fixture = (name) => path.join(FIXTURES, name);
const HOSTILE_SHEET = "<img src=x onerror=alert(1)>";

let session;
let page;

before(async () => {
  session = await startSession();
  ({ page } = session);
});

after(() => session?.close());

async function openView() {
  await session.freshStart({ "tabulane.activeView": "overlay" });
  await page.waitForSelector("#overlay-pick");
}

async function pickAndPreview(paths) {
  await session.answerDialog(paths);
  await page.click("#overlay-pick");
  await page.waitForFunction((n) => document.querySelectorAll("#overlay-file-list .file-chip").length === n, paths.length);
  await page.click("#overlay-preview-btn");
  await page.waitForFunction(() => !document.querySelector("#overlay-preview-btn").disabled);
}

function readBack(file) {
  const script =
    "import json,sys,openpyxl\n" +
    "wb=openpyxl.load_workbook(sys.argv[1])\n" +
    "print(json.dumps({ws.title:{c.coordinate:c.value for r in ws.iter_rows() for c in r if c.value is not None} for ws in wb.worksheets},default=str,ensure_ascii=False))";
  return JSON.parse(execFileSync("/usr/bin/python3", ["-c", script, file], { encoding: "utf8" }));
}

test("a base and three copies: green and red cells, the conflict list, and the result saved through the save dialog", async () => {
  await openView();
  await pickAndPreview([fixture("base.xlsx"), fixture("copy_a.xlsx"), fixture("copy_b.xlsx"), fixture("copy_c.xlsx")]);
  assert.equal(await page.locator("#overlay-banner").innerText(), "叠入 7 个格子，3 处冲突（保留先填入的值）。 另有 2 条提醒。");
  assert.equal((await page.locator("#overlay-warning").innerText()).split("\n").length, 2);
  assert.deepEqual(await page.locator("#overlay-grid .overlay-cell--filled").allTextContents(), [
    "040",
    "2024-01-01",
    "李四",
    "30",
    "孙七",
  ]);
  assert.deepEqual(await page.locator("#overlay-grid .overlay-cell--conflict").allTextContents(), ["张三"]);
  assert.deepEqual(await page.locator(".overlay-conflict").allTextContents(), [
    "名单!B3：copy_a.xlsx「张三」 / copy_b.xlsx「王五」",
    "名单!B3：copy_a.xlsx「张三」 / copy_c.xlsx「赵六」",
    "备注!B1：copy_a.xlsx「一班备注」 / copy_b.xlsx「二班备注」",
  ]);
  await page.selectOption("#overlay-sheet", { label: "备注" });
  assert.deepEqual(await page.locator("#overlay-grid .overlay-cell--conflict").allTextContents(), ["一班备注"]);

  const target = path.join(session.home, "汇总.xlsx");
  await session.answerDialog(target);
  await page.click("#overlay-export");
  await page.waitForFunction(() => document.querySelector("#overlay-status").dataset.kind === "success");
  assert.equal(
    await page.locator("#overlay-status").innerText(),
    `叠入 7 个格子，3 处冲突（保留先填入的值）。 另有 2 条提醒。\n已保存至：${target}`,
  );
  assert.ok(existsSync(target));
  const book = readBack(target);
  assert.equal(book["名单"].B3, "张三");
  assert.equal(book["名单"].C3, "040");
  assert.equal(book["名单"].D3, "2024-01-01");
  assert.equal(book["备注"].B1, "一班备注");
  assert.equal(await page.isVisible("#overlay-open-folder"), true);
});

test("markup in a sheet name, cells and conflicts shows as text and runs none of it", async () => {
  await openView();
  const elements = await session.watchAdded("img, script, iframe, object, embed");
  const dialogs = [];
  page.on("dialog", (d) => {
    dialogs.push(d.message());
    d.dismiss().catch(() => undefined);
  });
  const problemsBefore = session.problems.length;
  await pickAndPreview([fixture("hostile_base.xlsx"), fixture("hostile_copy.xlsx"), fixture("hostile_copy2.xlsx")]);
  assert.equal(await page.locator("#overlay-sheet option").first().textContent(), HOSTILE_SHEET);
  const cells = await page.locator("#overlay-grid td").allTextContents();
  assert.ok(cells.includes("<script>document.title='pwned'</script>"), JSON.stringify(cells));
  assert.ok(cells.includes(`<img src=x onerror="document.title='pwned'">`), JSON.stringify(cells));
  const conflict = await page.locator(".overlay-conflict").innerText();
  assert.ok(conflict.startsWith(`${HOSTILE_SHEET}!A1：`), conflict);
  assert.ok(conflict.endsWith("hostile_copy.xlsx「<script>document.title='pwned'</script>」 / hostile_copy2.xlsx「<b>第二份</b>」"), conflict);
  assert.equal(await elements(), 0);
  assert.deepEqual(dialogs, []);
  assert.notEqual(await page.title(), "pwned");
  assert.deepEqual(session.problems.slice(problemsBefore), []);
});
