// The page's workbook tools read through the backend's reader: on a table of
// workbooks (1900 and 1904 systems, the zh-CN built-in date ids, custom date
// codes, rich text, error cells, a shared formula, a merged range) made by
// openpyxl, 分组整理's preview, copy and export and 数据清洗's saved copy
// hold exactly the texts preview_single_excel gives for the same cells;
// files that are not workbooks are refused with the backend's reason; the
// workbooks the page writes hold no folder entries.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { ROOT, startSession } from "./harness.mjs";

const FIXTURES = path.join(ROOT, "tests", "fixtures", "page_tools");
const out = mkdtempSync(path.join(os.tmpdir(), "page-reading-"));

let session;
let page;

before(async () => {
  session = await startSession();
  ({ page } = session);
  await session.browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: session.server.origin });
});

after(() => session?.close());

const text = (sel) => page.$eval(sel, (e) => e.textContent);

async function backend(name, args) {
  const r = await session.invoke(name, args);
  if (!r.ok) throw new Error(`${name}: ${r.error}`);
  return r.value;
}

async function previewRows(file, sheetName) {
  return (await backend("preview_single_excel", { path: file, sheetName, headerRow: 1, maxRows: 500 })).rows;
}

// The entries of a zip package, by Python's zipfile (not the page's library).
function zipEntries(file) {
  const script = "import json,sys,zipfile\nprint(json.dumps(zipfile.ZipFile(sys.argv[1]).namelist()))";
  return JSON.parse(execFileSync("/usr/bin/python3", ["-c", script, file], { encoding: "utf8" }));
}

async function loadGroupFile(file) {
  await session.answerDialog(file);
  await page.click("#gf-pick");
  // Loaded (生成预览 enabled) or refused; the status is still empty before the read begins.
  await page.waitForFunction(
    () => !document.getElementById("gf-run").disabled || document.getElementById("gf-status").textContent.startsWith("读取文件失败："),
  );
}

// Ticks every column after the first as a detail column and groups by the first.
async function groupAll() {
  await page.$$eval("#gf-details input", (boxes) => {
    for (const b of boxes) {
      if (!b.disabled && !b.checked) b.click();
    }
  });
  await page.click("#gf-run");
  await page.waitForFunction(() => !document.getElementById("gf-preview").hidden);
}

// The preview's data rows: the label cell (drawn once per group) and the details.
const groupPreview = () =>
  page.$$eval("#gf-preview tbody tr.preview-data-row", (trs) => trs.map((tr) => [...tr.querySelectorAll("td")].map((td) => td.textContent)));

const WORKBOOKS = ["date_table_1900.xlsx", "date_table_1904.xlsx"];

describe("dates and formats read as the backend shows them", () => {
  for (const name of WORKBOOKS) {
    const file = path.join(FIXTURES, name);

    test(`${name}: group-file's preview, copy and export`, async () => {
      await session.freshStart({ "tabulane.activeView": "group-file" });
      const expected = await previewRows(file, "日期");
      await loadGroupFile(file);
      await groupAll();
      const width = expected[0].length;
      const data = expected.slice(1);
      // Every label is its own group of one: the preview's rows are the sheet's rows.
      const shown = await groupPreview();
      assert.deepEqual(
        shown.map((r) => r.slice(1)),
        data.map((r) => r.slice(1, width).map((t) => t.trim())),
      );
      assert.deepEqual(shown.map((r) => r[0]), data.map((r) => `${r[0]} (1人)`));

      await page.click("#gf-copy");
      await page.waitForFunction(() => document.getElementById("gf-copy").textContent === "已复制");
      const copied = await page.evaluate(() => navigator.clipboard.readText());
      const lines = data.flatMap((r) => [`${r[0]}（1条）`, r.slice(1, width).map((t) => t.trim()).join("\t"), ""]);
      assert.equal(copied, lines.join("\n"));

      const target = path.join(out, `${name}_分组整理.xlsx`);
      await session.answerDialog(target);
      await page.click("#gf-export");
      await page.waitForFunction(() => document.getElementById("gf-status").textContent.startsWith("已保存至："));
      const back = await previewRows(target, "分组整理");
      assert.deepEqual(
        back.slice(1).map((r) => r.slice(1)),
        data.map((r) => r.slice(1, width).map((t) => t.trim())),
      );
      assert.deepEqual(zipEntries(target).filter((e) => e.endsWith("/")), []);
    });

    test(`${name}: clean's saved copy keeps every date it left alone`, async () => {
      await session.freshStart({ "tabulane.activeView": "clean" });
      const expected = await previewRows(file, "日期");
      await session.answerDialog(file);
      await page.click("#clean-pick");
      await page.waitForFunction(() => !document.getElementById("clean-scan").disabled);
      await page.click("#clean-scan");
      // Only the trim rule: the dates stay dates.
      await page.$$eval(".clean-rule", (rows) => {
        for (const r of rows) {
          const box = r.querySelector("input");
          if (box.checked !== (r.dataset.rule === "trim")) box.click();
        }
      });
      await page.click("#clean-apply");
      const target = path.join(out, `${name}_清洗.xlsx`);
      await session.answerDialog(target);
      await page.click("#clean-save");
      await page.waitForFunction(() => document.getElementById("clean-status").textContent.startsWith("已保存到："));
      const back = await previewRows(target, "清洗结果");
      assert.deepEqual(
        back.map((r) => r.slice(0, 3)),
        expected.map((r) => r.slice(0, 3)),
      );
      assert.deepEqual(back.slice(1).map((r) => r[3]), expected.slice(1).map((r) => r[3].trim()));
      assert.deepEqual(zipEntries(target).filter((e) => e.endsWith("/")), []);
    });
  }

  test("rich text, error cells, a shared formula and a merged range read as the backend shows them", async () => {
    const file = path.join(FIXTURES, "date_table_1904.xlsx");
    await session.freshStart({ "tabulane.activeView": "group-file" });
    const expected = await previewRows(file, "其他");
    await loadGroupFile(file);
    await page.selectOption("#gf-sheet", "其他");
    await page.waitForFunction(() => [...document.querySelectorAll("#gf-group-col option")].some((o) => o.textContent === "种类"));
    await groupAll();
    // Row 6 lies under the merged range B5:B6, which shows its value once, at B5.
    assert.deepEqual(expected[5].slice(0, 2), ["合并下", "合并的值"]);
    const shown = await groupPreview();
    assert.deepEqual(shown, [
      ["富文本 (1人)", expected[1][1], expected[1][2]],
      ["错误 (2人)", expected[2][1], expected[2][2]],
      [expected[3][1], expected[3][2]],
      ["合并 (1人)", expected[4][1], expected[4][2]],
    ]);
    assert.deepEqual(expected.slice(1, 5).map((r) => r.slice(1)), [["加粗普通", "4"], ["#N/A", "6"], ["#DIV/0!", "8"], ["合并的值", "10"]]);
  });

  test("pivot's saved workbook holds no folder entries", async () => {
    await session.freshStart({ "tabulane.activeView": "pivot", "tabulane.toolDemoSeen": "[]" });
    const target = path.join(out, "汇总分析.xlsx");
    await session.answerDialog(target);
    await page.click("#pivot-download");
    await page.waitForFunction(() => document.getElementById("pivot-note").textContent.startsWith("已保存："));
    const entries = zipEntries(target);
    assert.ok(entries.includes("xl/media/image1.png"));
    assert.deepEqual(entries.filter((e) => e.endsWith("/")), []);
  });
});

describe("files that are not workbooks", () => {
  const files = ["not_xlsx_html.xlsx", "not_xlsx_xls.xlsx", "not_xlsx_empty.xlsx"].map((f) => path.join(FIXTURES, f));

  for (const file of files) {
    test(`${path.basename(file)} is refused by group-file and clean with the backend's reason`, async () => {
      const r = await session.invoke("preview_single_excel", { path: file, sheetName: "Sheet1", headerRow: 1, maxRows: 10 });
      assert.equal(r.ok, false);
      const reason = r.error;
      assert.ok(reason.startsWith(`${file}: `), reason);

      await session.freshStart({ "tabulane.activeView": "group-file" });
      await loadGroupFile(file);
      await page.waitForFunction(() => document.getElementById("gf-status").textContent.startsWith("读取文件失败："));
      assert.equal(await text("#gf-status"), `读取文件失败：${reason}`);
      assert.equal(await page.$eval("#gf-run", (b) => b.disabled), true);

      await page.evaluate(() => document.getElementById("nav-clean").click());
      await session.drop({ type: "drop", paths: [file], position: { x: 10, y: 10 } });
      await page.waitForFunction(() => document.getElementById("clean-status").textContent.startsWith("读取文件失败："));
      assert.equal(await text("#clean-status"), `读取文件失败：${reason}`);
      assert.equal(await page.$eval("#clean-scan", (b) => b.disabled), true);
    });
  }
});

// A cell bomb (make_cell_bomb.py: 250 KB on disk, 8,404,992 cells inflated)
// reaches past what a page tool takes: the backend refuses it, the tool shows
// the refusal, and the page keeps answering input, both while the backend
// reads and after.
describe("a cell bomb", () => {
  const bomb = path.join(FIXTURES, "cell_bomb.xlsx");
  const refusal = "读取文件失败：工作表过大（8404992 个单元格），页面最多读取 8388608 个单元格。";

  const show = (view) => page.evaluate((v) => document.getElementById(`nav-${v}`).click(), view);

  // Switches to the text tool 去重行 and types into its box through the
  // browser's own input; gives what the box then holds.
  async function typeElsewhere(words) {
    await show("dedupe");
    await page.waitForSelector("#dedupe-input", { state: "visible" });
    await page.fill("#dedupe-input", "");
    await page.click("#dedupe-input");
    await page.keyboard.type(words);
    return page.$eval("#dedupe-input", (e) => e.value);
  }

  const tools = [
    {
      view: "group-file",
      status: "#gf-status",
      locked: "#gf-run",
      load: async () => {
        await session.answerDialog(bomb);
        await page.click("#gf-pick");
      },
    },
    {
      view: "clean",
      status: "#clean-status",
      locked: "#clean-scan",
      load: () => session.drop({ type: "drop", paths: [bomb], position: { x: 10, y: 10 } }),
    },
  ];
  for (const tool of tools) {
    test(`${tool.view} refuses it with the backend's text and the page stays responsive`, async () => {
      await session.freshStart({ "tabulane.activeView": tool.view });
      await tool.load();
      assert.equal(await typeElsewhere("读取中"), "读取中");
      await show(tool.view);
      await page.waitForFunction((sel) => document.querySelector(sel).textContent.startsWith("读取文件失败："), tool.status);
      assert.equal(await text(tool.status), refusal);
      assert.equal(await page.$eval(tool.locked, (b) => b.disabled), true);
      assert.equal(await typeElsewhere("之后"), "之后");
    });
  }
});
