// Both split views end to end: the real page against the real backend in
// tabulane-devserver. Workbooks come through the open dialog or a drop
// (answered and injected at the server's test controls), the parts are
// previewed, the output folder or file is chosen through the dialogs, the
// run writes its files, and openpyxl reads them back.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdtempSync, readdirSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startSession } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const FIXTURES = path.resolve(here, "..", "fixtures", "split");

let session;
let work;

before(async () => {
  session = await startSession();
  work = mkdtempSync(path.join(os.tmpdir(), "tabulane-split-e2e-"));
});

after(() => session?.close());

function fixtureCopy(name) {
  const to = path.join(work, name);
  copyFileSync(path.join(FIXTURES, name), to);
  return to;
}

function readBack(file) {
  const script =
    "import json,sys,openpyxl\n" +
    "ws=openpyxl.load_workbook(sys.argv[1]).active\n" +
    "print(json.dumps([[c.value for c in r] for r in ws.iter_rows()],default=str))";
  return JSON.parse(execFileSync("/usr/bin/python3", ["-c", script, file], { encoding: "utf8" }));
}

async function openView(id) {
  await session.freshStart({ "tabulane.activeView": id });
  return session.page;
}

test("split-file: columns listed, parts previewed largest first, run into a chosen folder, files listed", async () => {
  const page = await openView("split-file");
  const src = fixtureCopy("blank_header.xlsx");
  await session.answerDialog(src);
  await page.click("#sf-pick");
  await page.waitForFunction(() => document.querySelectorAll("#sf-column option").length === 3);
  assert.equal(await page.locator("#sf-file-line").textContent(), "blank_header.xlsx · 2 张工作表");
  assert.deepEqual(await page.locator("#sf-column option").allTextContents(), ["名称", "第 2 列", "名称"]);
  assert.ok(await page.locator("#split-file-zone").evaluate((z) => z.classList.contains("file-drop-zone--has-files")));

  // The blank-headed column: its own groups, not those of another column.
  await page.selectOption("#sf-column", "1");
  await page.click("#sf-preview");
  await page.waitForSelector("#sf-preview-area .split-part");
  assert.equal(await page.locator("#sf-preview-message").textContent(), "按列「」拆分为 2 组，合计 3 行数据。");
  assert.deepEqual(await page.locator(".split-part-name").allTextContents(), ["g1.xlsx", "g2.xlsx"]);
  assert.deepEqual(await page.locator(".split-part-size").allTextContents(), ["2 行 · 67%", "1 行 · 33%"]);
  assert.equal(await page.locator(".split-detail-title").textContent(), "g1.xlsx 内容预览 · 共 2 行");
  assert.equal(await page.locator("#sf-run").isDisabled(), true);

  // The repeated header: the third column, not the first of that name.
  await page.selectOption("#sf-column", "2");
  assert.equal(await page.isVisible("#sf-preview-card"), false);
  await page.click("#sf-preview");
  await page.waitForSelector("#sf-preview-area .split-part");
  assert.deepEqual(await page.locator(".split-part-name").allTextContents(), ["x.xlsx", "y.xlsx", "z.xlsx"]);
  await page.locator(".split-part").nth(1).click();
  assert.equal(await page.locator(".split-part.is-active .split-part-name").textContent(), "y.xlsx");
  assert.deepEqual(await page.locator("#sf-detail td").allTextContents(), ["乙", "g2", "y"]);

  const out = path.join(work, "parts");
  await session.answerDialog(out);
  await page.click("#sf-choose-dir");
  await page.waitForFunction(() => !document.querySelector("#sf-run").disabled);
  assert.equal(await page.locator("#sf-dir-line").textContent(), `输出到：${out}`);
  await page.click("#sf-run");
  await page.waitForFunction(() => document.querySelector("#sf-status-text").textContent.startsWith("拆分完成"));
  assert.equal(
    await page.locator("#sf-status-text").textContent(),
    `拆分完成：按列「名称」生成 3 个文件，已保存到 ${out}。\n` +
      "- blank_header_x.xlsx（1 行）\n- blank_header_y.xlsx（1 行）\n- blank_header_z.xlsx（1 行）",
  );
  assert.deepEqual(readdirSync(out).sort(), ["blank_header_x.xlsx", "blank_header_y.xlsx", "blank_header_z.xlsx"]);
  assert.deepEqual(readBack(path.join(out, "blank_header_y.xlsx")), [["名称", null, "名称"], ["乙", "g2", "y"]]);
  assert.equal(await page.isVisible("#sf-reveal"), true);

  // Rows mode on the sheet with only a header row: no parts.
  await page.selectOption("#sf-sheet", "表头");
  await page.check("#sf-mode-rows");
  await page.click("#sf-preview");
  await page.waitForSelector("#sf-preview-area .preview-empty");
  assert.equal(await page.locator("#sf-preview-area").textContent(), "没有可拆分的数据行。");
});

test("split-rows: dropped workbook, detected delimiter switches the select, output chosen, run writes the rows", async () => {
  const page = await openView("split-rows");
  const src = fixtureCopy("rooms.xlsx");
  await session.drop({ type: "drop", paths: [path.join(work, "notes.txt"), src], position: { x: 10, y: 10 } });
  await page.waitForFunction(() => document.querySelectorAll("#sr-column option").length === 4);
  assert.deepEqual(await page.locator("#sr-column option").allTextContents(), ["院系", "房间", "备注", "人数"]);
  assert.equal(await page.isVisible("#sr-sheet"), false);
  assert.equal(await page.locator("#sr-file-line").textContent(), "rooms.xlsx · 1 张工作表");

  // Choosing 备注 previews at once; its texts hold more "，" than ",".
  await page.selectOption("#sr-column", "2");
  await page.waitForSelector("#sr-samples table");
  assert.equal(await page.locator("#sr-delimiter").inputValue(), "，");
  assert.equal(await page.locator("#sr-preview-message").textContent(), "共 2 行数据，其中 1 行被拆开，拆成 3 行（2 → 3 行）。");

  await page.selectOption("#sr-column", "1");
  await page.waitForSelector("#sr-samples table");
  await page.selectOption("#sr-delimiter", ",");
  await page.click("#sr-preview");
  await page.waitForSelector("#sr-samples table");
  assert.equal(await page.locator("#sr-preview-message").textContent(), "共 2 行数据，其中 1 行被拆开，拆成 4 行（2 → 4 行）。");
  assert.equal(await page.locator("#sr-samples .split-detail-title").textContent(), "拆行结果预览 · 前 4 行 / 共 4 行");
  assert.deepEqual(await page.locator("#sr-samples tbody tr").first().locator("td").allTextContents(), ["计算机", "412", "甲，乙，丙", "3"]);

  const out = path.join(work, "拆好.xlsx");
  const from = (await session.shellLog()).length;
  await session.answerDialog(out);
  await page.click("#sr-choose-output");
  const save = await session.waitForLog((e) => e.operation.includes("save"), { from });
  assert.equal(save.args.defaultPath, "rooms_拆行.xlsx");
  await page.waitForFunction(() => !document.querySelector("#sr-run").disabled);
  await page.click("#sr-run");
  await page.waitForFunction(() => document.querySelector("#sr-status-text").textContent.startsWith("拆行完成"));
  assert.equal(
    await page.locator("#sr-status-text").textContent(),
    `拆行完成：2 行数据按列「房间」拆成 4 行，已保存到 ${out}。`,
  );
  assert.deepEqual(readBack(out).map((r) => r[1]), ["房间", "412", "413", "414", "501"]);
  assert.equal(await page.isVisible("#sr-reveal"), true);
});

test("a hostile workbook's texts stay text in both views", async () => {
  const problemsBefore = session.problems.length;
  const src = fixtureCopy("hostile.xlsx");

  let page = await openView("split-file");
  const elementsHere = await session.watchAdded("img, script, iframe, object, embed");
  await session.answerDialog(src);
  await page.click("#sf-pick");
  await page.waitForFunction(() => document.querySelectorAll("#sf-column option").length === 3);
  assert.deepEqual(await page.locator("#sf-column option").allTextContents(), [
    "<img src=x onerror=alert(1)>",
    "第 2 列",
    "值",
  ]);
  assert.equal(await page.locator("#sf-sheet option").first().textContent(), "<b>表'1");
  await page.click("#sf-preview");
  await page.waitForSelector("#sf-preview-area .split-part");
  assert.deepEqual(await page.locator(".split-part-name").allTextContents(), ["scriptxscript.xlsx", "tabname.xlsx"]);
  assert.ok((await page.locator(".split-part-range").allTextContents()).some((t) => t.includes("<script>x</script>")));
  assert.ok((await page.locator("#sf-detail th").allTextContents()).includes("<img src=x onerror=alert(1)>"));
  assert.equal(await elementsHere(), 0);

  page = await openView("split-rows");
  const elementsRows = await session.watchAdded("img, script, iframe, object, embed");
  await session.answerDialog(src);
  await page.click("#sr-pick");
  await page.waitForFunction(() => document.querySelectorAll("#sr-column option").length === 3);
  await page.click("#sr-preview");
  await page.waitForSelector("#sr-samples table");
  assert.ok((await page.locator("#sr-samples td").allTextContents()).includes("<script>x</script>"));
  assert.equal(await elementsRows(), 0);
  assert.notEqual(await page.title(), "pwned");
  assert.deepEqual(session.problems.slice(problemsBefore), []);
});
