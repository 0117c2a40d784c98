// The template-fill road end to end: the real page against the real backend
// in tabulane-devserver, on the openpyxl fixtures of
// tests/fixtures/template_fill. Files are picked through the open dialogs
// (answered at the server's test controls); mappings are made by clicks and
// by pasted lines; a batch is written into a folder; a scheme is saved and
// then saved again automatically, once; a reload restores the set-up.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, statSync, symlinkSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startSession, until } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const FIXTURES = path.resolve(here, "..", "fixtures", "template_fill");
const DATA = path.join(FIXTURES, "data.xlsx");
const TEMPLATE = path.join(FIXTURES, "template.xlsx");
const HOSTILE = path.join(FIXTURES, "hostile.xlsx");
const INPUTS = path.join(FIXTURES, "inputs.xlsx");

let session;
let page;

before(async () => {
  session = await startSession();
  page = session.page;
});

after(() => session?.close());

async function openView() {
  // Twice: the page before may store its draft (800 ms after its last
  // change) between the first clearing and the reload.
  await session.freshStart({ "tabulane.activeView": "template-fill" });
  await session.freshStart({ "tabulane.activeView": "template-fill" });
  await page.waitForSelector("#tfill-data-pick");
}

async function pickData(file = DATA) {
  await session.answerDialog(file);
  await page.click("#tfill-data-pick");
  await page.waitForSelector("#tfill-columns .tfill-col");
}

async function addTemplates(files) {
  await session.answerDialog(files);
  await page.click("#tfill-tpl-add");
  await page.waitForSelector("#tfill-grid [data-tfill-cell-ref]");
}

async function mapByClicks(cell, column) {
  await page.click(`#tfill-grid [data-tfill-cell-ref="${cell}"]`);
  await page.click(`#tfill-columns .tfill-col[data-column="${column}"]`);
}

function summary() {
  return page.$$eval("#tfill-summary li", (items) => items.map((li) => li.textContent));
}

function statusText() {
  return page.textContent("#tfill-status-text");
}

function schemeFolder() {
  return path.join(session.home, ".local", "share", "Tabulane", "template-fill-schemes");
}

test("input cells that hold nothing are drawn and can be mapped: beside the labels and in a merged range", async () => {
  await openView();
  await pickData();
  await addTemplates([INPUTS]);
  await mapByClicks("D3", "金额");
  await mapByClicks("C5", "项目");
  assert.deepEqual(await summary(), ["金额 → D3", "项目 → C5"]);
  assert.equal(await page.getAttribute('#tfill-grid [data-tfill-cell-ref="C5"]', "colspan"), "3");
});

test("a grid cell then a column maps the cell; the same column again unmaps it", async () => {
  await openView();
  await pickData();
  await addTemplates([TEMPLATE]);
  await mapByClicks("B3", "金额");
  assert.deepEqual(await summary(), ["金额 → B3"]);
  assert.equal(await statusText(), "B3 ← 金额");
  assert.match(await page.textContent("#tfill-selected-label"), /当前选中：B3 · 已映射「金额」/);
  await page.click(`#tfill-columns .tfill-col[data-column="金额"]`);
  assert.deepEqual(await summary(), []);
  assert.equal(await statusText(), "已取消 B3 ← 金额");
});

test("pasted lines report what they filled and what they skipped", async () => {
  await openView();
  await pickData();
  await addTemplates([TEMPLATE]);
  await page.click("#tfill-advanced summary");
  await page.click("#tfill-paste-toggle");
  await page.fill("#tfill-paste-text", "B3=金额\nB7，日期\n5B=x\nB4 项目");
  await page.click("#tfill-paste-apply");
  await page.waitForFunction(() => document.querySelectorAll("#tfill-summary li").length === 3);
  assert.equal(await statusText(), "已填入 3 条单元格地址，1 行被跳过");
  assert.deepEqual(await summary(), ["金额 → B3", "日期 → B7", "项目 → B4"]);
  // The single preview shows the date as the data sheet showed it.
  await page.click("#tfill-preview-btn");
  await page.waitForSelector(".tfill-result-preview-cell--filled");
  const filled = await page.$$eval(".tfill-result-preview-cell--filled", (cells) => cells.map((c) => c.textContent));
  assert.deepEqual(filled.sort(), ["2024-01-15", "3.5", "一月"].sort());
});

test("a batch fill writes one file per template into the chosen folder", async () => {
  await openView();
  await pickData();
  const second = path.join(session.home, "其他", "template.xlsx");
  mkdirSync(path.dirname(second), { recursive: true });
  copyFileSync(TEMPLATE, second);
  await addTemplates([TEMPLATE, second]);
  await mapByClicks("B3", "金额");
  await page.click(`#tfill-tpl-tabs .tfill-tab:nth-child(2)`);
  await page.waitForFunction(() => document.querySelector("#tfill-tpl-tabs .tfill-tab:nth-child(2)")?.classList.contains("is-active"));
  await page.waitForSelector("#tfill-grid [data-tfill-cell-ref]");
  await mapByClicks("B7", "日期");
  const out = path.join(session.home, "out");
  mkdirSync(out);
  await page.waitForFunction(() => !document.querySelector("#tfill-generate-btn").disabled);
  assert.equal(await page.textContent("#tfill-generate-btn"), "生成 2 个文件");
  await session.answerDialog(out);
  await page.click("#tfill-generate-btn");
  await page.waitForFunction(() => /已生成/.test(document.querySelector("#tfill-status-text").textContent));
  const files = readdirSync(out).sort();
  assert.equal(files.length, 2);
  assert.match(files[0], /^template-填数_\d{14}(_2)?\.xlsx$/);
  assert.match(files[1], /^template-填数_\d{14}_2\.xlsx$/);
  assert.match(await statusText(), new RegExp(`已生成 2 个文件，共填入 2 个单元格。\\n\\n输出目录：${out}`));
  assert.equal(await page.isVisible("#tfill-reveal"), true);
});

test("a scheme is saved again once after a change, and a reload restores the set-up", async () => {
  await openView();
  await pickData();
  await addTemplates([TEMPLATE]);
  await mapByClicks("B3", "金额");
  await page.fill("#tfill-scheme-name", "月报方案");
  await page.click("#tfill-scheme-save");
  await page.waitForFunction(() => document.querySelector("#tfill-status-text").textContent === "方案「月报方案」已保存");
  const files = readdirSync(schemeFolder()).filter((n) => JSON.parse(readFileSync(path.join(schemeFolder(), n), "utf8")).name === "月报方案");
  assert.equal(files.length, 1);
  const file = path.join(schemeFolder(), files[0]);
  const id = files[0].replace(/\.json$/, "");
  assert.equal(await page.isVisible("#tfill-scheme-tag"), true);
  const saved = statSync(file).mtimeMs;

  await mapByClicks("B7", "日期");
  await until(() => (statSync(file).mtimeMs !== saved ? true : undefined), "the scheme saved after the change");
  const resaved = statSync(file).mtimeMs;
  // Nothing changed since: the file stays as it is. (A wrong second save
  // would follow the first at once; a slow machine only delays it.)
  const quietUntil = Date.now() + 5000;
  while (Date.now() < quietUntil) {
    assert.equal(statSync(file).mtimeMs, resaved, "the scheme was written again without a change");
    await page.waitForTimeout(250);
  }

  // The draft was stored with the change; a reload brings everything back.
  await session.reload();
  await page.waitForSelector("#tfill-columns .tfill-col");
  await page.waitForSelector("#tfill-grid [data-tfill-cell-ref]");
  await page.waitForFunction((sid) => document.querySelector("#tfill-scheme-select").value === sid, id);
  assert.equal(await page.textContent("#tfill-data-chosen"), "data.xlsx");
  assert.equal(await page.$$eval("#tfill-tpl-list li", (l) => l.length), 1);
  assert.deepEqual(await summary(), ["金额 → B3", "日期 → B7"]);
  assert.equal(await page.isVisible("#tfill-scheme-tag"), true);
  assert.equal(statSync(file).mtimeMs, resaved, "the restore wrote the scheme");
});

test("a data source too large for the column listing shows the listing's text", async () => {
  await openView();
  // data.xlsx with an 81 MiB stored entry beside its parts: its sheets list,
  // its columns are refused by the listing's 80 MiB limit.
  const big = path.join(session.home, "big.xlsx");
  execFileSync("/usr/bin/python3", ["-c", [
    "import sys, zipfile",
    "src, dst = sys.argv[1], sys.argv[2]",
    "with zipfile.ZipFile(src) as a, zipfile.ZipFile(dst, 'w') as b:",
    "    for i in a.infolist(): b.writestr(i, a.read(i.filename))",
    "    b.writestr(zipfile.ZipInfo('xl/media/pad.bin'), b'\\0' * (81 << 20))",
  ].join("\n"), DATA, big]);
  await session.answerDialog(big);
  await page.click("#tfill-data-pick");
  await page.waitForFunction(() => /文件过大/.test(document.querySelector("#tfill-hint").textContent));
  assert.match(await page.textContent("#tfill-hint"), /^文件过大（81\.\d MB），最大支持 80\.0 MB。$/);
  assert.match(await page.textContent("#tfill-data-meta"), /文件过大/);
});

test("markup in sheet names, headers and cells stays text", async () => {
  await openView();
  await pickData(HOSTILE);
  await session.answerDialog([HOSTILE]);
  await page.click("#tfill-tpl-add");
  await page.waitForSelector("#tfill-grid [data-tfill-cell-ref]");
  const text = await page.textContent("#view-template-fill");
  assert.match(text, /<img src=x onerror=/);
  assert.match(text, /<script>alert\(1\)<\/script>/);
  assert.equal(await page.$$eval("#view-template-fill img, #view-template-fill script", (n) => n.length), 0);
  assert.notEqual(await page.title(), "pwned");
  assert.equal(existsSync(HOSTILE), true);
});

test("the single fill's save dialog refuses the template and the data file, then saves", async () => {
  await openView();
  const data = path.join(session.home, "data.xlsx");
  copyFileSync(DATA, data);
  await pickData(data);
  await addTemplates([TEMPLATE]);
  await mapByClicks("B3", "金额");
  const before = readFileSync(TEMPLATE);
  const target = path.join(session.home, "filled.xlsx");
  // The template itself (through a link), then the data file, then a new file.
  const link = path.join(session.home, "link.xlsx");
  symlinkSync(TEMPLATE, link);
  await session.answerDialog(link);
  await session.answerDialog(data);
  await session.answerDialog(target);
  await page.click("#tfill-generate-btn");
  await page.waitForFunction(() => /已保存到：/.test(document.querySelector("#tfill-status-text").textContent));
  assert.equal(await statusText(), `已填入 1 个单元格，版式与模板一致\n\n已保存到：${target}`);
  assert.deepEqual(readFileSync(TEMPLATE), before);
  assert.deepEqual(readFileSync(data), readFileSync(DATA));
  assert.equal(existsSync(target), true);
  assert.equal(await page.isVisible("#tfill-reveal"), true);
});

test("an automatic save keeps the mappings whose columns the current data sheet lacks", async () => {
  await openView();
  await pickData();
  await addTemplates([TEMPLATE]);
  await mapByClicks("B3", "金额");
  await mapByClicks("B7", "日期");
  await page.fill("#tfill-scheme-name", "保留方案");
  await page.click("#tfill-scheme-save");
  await page.waitForFunction(() => document.querySelector("#tfill-status-text").textContent === "方案「保留方案」已保存");
  const file = readdirSync(schemeFolder())
    .map((n) => path.join(schemeFolder(), n))
    .find((p) => JSON.parse(readFileSync(p, "utf8")).name === "保留方案");
  const saved = statSync(file).mtimeMs;
  // Another data sheet: its columns are others, so both mappings leave the table.
  await page.selectOption("#tfill-data-sheet", "宽表");
  await page.waitForSelector('#tfill-columns .tfill-col[data-column="列1"]');
  assert.deepEqual(await summary(), []);
  await mapByClicks("A1", "列1");
  await until(
    () => (statSync(file).mtimeMs !== saved && readFileSync(file, "utf8").includes('"A1"') ? true : undefined),
    "the scheme saved after the change",
  );
  const scheme = JSON.parse(readFileSync(file, "utf8"));
  const cells = scheme.mappings.map((m) => `${m.templateCell}=${m.sourceColumn}`).sort();
  assert.deepEqual(cells, ["A1=列1", "B3=金额", "B7=日期"]);
  // Back on the first sheet, the set-aside mappings come back.
  await page.selectOption("#tfill-data-sheet", "基础");
  await page.waitForSelector('#tfill-columns .tfill-col[data-column="金额"]');
  await page.waitForFunction(() => document.querySelectorAll("#tfill-summary li").length === 2);
  assert.deepEqual((await summary()).sort(), ["日期 → B7", "金额 → B3"]);
});
