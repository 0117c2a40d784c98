// The merge road end to end: the real page against the real backend in
// tabulane-devserver. Workbooks are picked through the open dialog (answered
// at the server's test controls), sheets chosen, the merge previewed and run,
// and the written "merged.xlsx" read back by openpyxl.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startSession } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const FIXTURES = path.resolve(here, "..", "fixtures", "merge_view");
const STAFF_A = path.join(FIXTURES, "staff_a.xlsx");
const STAFF_B = path.join(FIXTURES, "staff_b.xlsx");
const HOSTILE = path.join(FIXTURES, "hostile.xlsx");
const HOSTILE_SHEET = "<img src=x onerror=alert(1)>";
const HOSTILE_HEADER = `<img src=x onerror="document.title='pwned'">`;

let session;

before(async () => {
  session = await startSession();
});

after(() => session?.close());

// The commands the page calls from now on, by name.
function recordCalls(page) {
  const names = [];
  page.on("request", (req) => {
    const url = new URL(req.url());
    if (url.pathname.startsWith("/ipc/")) names.push(decodeURIComponent(url.pathname.slice(5)));
  });
  return names;
}

async function freshPage() {
  await session.reload();
  return session.page;
}

async function pick(page, paths) {
  await session.answerDialog(paths);
  await page.click("#merge-pick");
  await page.waitForFunction(
    (n) =>
      document.querySelectorAll(".merge-sheet-group").length === n &&
      ![...document.querySelectorAll(".merge-sheet-count")].some((c) => c.textContent === "读取中…"),
    paths.length,
  );
}

async function preview(page) {
  await page.click("#merge-preview-btn");
  await page.waitForFunction(() => !document.querySelector("#merge-preview-btn").disabled);
}

function readBack(file) {
  const script =
    "import json,sys,openpyxl\n" +
    "ws=openpyxl.load_workbook(sys.argv[1]).active\n" +
    "print(json.dumps([[c.value for c in r] for r in ws.iter_rows()],default=str))";
  return JSON.parse(execFileSync("/usr/bin/python3", ["-c", script, file], { encoding: "utf8" }));
}

test("pick two workbooks, choose sheets, preview with the title-row warning, merge, find merged.xlsx", async () => {
  const page = await freshPage();
  await pick(page, [STAFF_A, STAFF_B]);
  const groupA = page.locator(".merge-sheet-group").first();
  assert.equal(await groupA.locator(".merge-sheet-count").innerText(), "1/2 张");
  await groupA.locator("label", { hasText: "二月" }).click();

  await preview(page);
  assert.match(await page.locator("#merge-preview-banner").innerText(), /^预览：/);
  assert.match(
    await page.locator("#merge-preview-warning").innerText(),
    /^检测到 1 个文件的第 1 行疑似标题行（如 staff_b\.xlsx）/,
  );
  const headers = await page.locator("#merge-preview-grid .preview-header-row th").allTextContents();
  assert.deepEqual(headers.slice(0, 2), ["姓名", "金额"]);
  assert.equal(await page.locator("#merge-run").isDisabled(), false);

  await page.click("#merge-run");
  await page.waitForFunction(() => document.querySelector("#merge-progress").hidden);
  const log = await page.locator("#merge-log").textContent();
  const written = path.join(session.home, "Downloads", "merged.xlsx");
  assert.match(log, /合并结果已保存为「merged\.xlsx」/);
  assert.equal(log.trim().split("\n").pop(), written);
  assert.ok(existsSync(written));
  assert.equal(await page.isVisible("#merge-reveal"), true);

  const rows = readBack(written);
  assert.deepEqual(rows[0].slice(0, 2), ["姓名", "金额"]);
  const names = rows.slice(1).map((r) => r[0]);
  for (const name of ["张三", "李四", "王五"]) assert.ok(names.includes(name), `${name} in ${JSON.stringify(rows)}`);
  assert.deepEqual(rows.find((r) => r[0] === "王五").slice(0, 2), ["王五", 300]);
});

test("a workbook with markup in its sheet name, header and cells shows it as text and runs none of it", async () => {
  const page = await freshPage();
  const elements = await session.watchAdded("img, script, iframe, object, embed");
  const dialogs = [];
  page.on("dialog", (d) => {
    dialogs.push(d.message());
    d.dismiss().catch(() => undefined);
  });
  const calls = recordCalls(page);
  const problemsBefore = session.problems.length;
  const images = [];
  page.on("request", (req) => {
    if (req.resourceType() === "image") images.push(req.url());
  });

  await pick(page, [HOSTILE, STAFF_A]);
  const group = page.locator(".merge-sheet-group").first();
  assert.equal(await group.locator(".merge-sheet-box span").first().textContent(), HOSTILE_SHEET);
  await page.waitForSelector("#merge-look-grid .preview-table");
  assert.equal(await page.locator("#merge-look-sheet option").first().textContent(), HOSTILE_SHEET);
  assert.deepEqual(await page.locator("#merge-look-grid .preview-header-row th").allTextContents(), ["姓名", HOSTILE_HEADER]);

  await preview(page);
  const grid = page.locator("#merge-preview-grid");
  assert.ok((await grid.locator(".preview-header-row th").allTextContents()).includes(HOSTILE_HEADER));
  assert.ok((await grid.locator(".preview-data-row td").allTextContents()).includes(HOSTILE_HEADER));

  // No element that could load or run something was ever made from the workbook's texts.
  assert.equal(await elements(), 0);
  assert.notEqual(await page.title(), "pwned");
  assert.deepEqual(dialogs, []);
  assert.deepEqual(images, []);
  // The frame's automatic update check may fall inside this test's span.
  const allowed = new Set(["plugin:dialog|open", "list_excel_sheets", "preview_single_excel", "preview_merge_excel",
                           "plugin:updater|check"]);
  assert.deepEqual(calls.filter((n) => !allowed.has(n)), []);
  assert.deepEqual(session.problems.slice(problemsBefore), []);
});
