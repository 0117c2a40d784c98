// The AI view's grid editor in headless Chromium against the devserver:
// workbooks made by openpyxl opened through the real reader, edits by
// mouse, keys, toolbar, context menu and clipboard with undo and redo, and
// the saved workbook read back by openpyxl and converted by LibreOffice.
// Workbook texts and style colours must never become markup.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { ROOT, startSession } from "./harness.mjs";

const dir = mkdtempSync(path.join(os.tmpdir(), "ai-grid-"));
execFileSync("/usr/bin/python3", [path.join(ROOT, "tests", "fixtures", "ai_grid", "make_fixtures.py"), dir]);
const VALUES = path.join(dir, "values.xlsx");
const BIG = path.join(dir, "big.xlsx");

let session;
let page;

before(async () => {
  session = await startSession();
  ({ page } = session);
  await session.freshStart({ "tabulane.activeView": "ai" });
});
after(() => session?.close());

const text = (sel) => page.$eval(sel, (e) => e.textContent);
const cell = (ref) => {
  const m = /^([A-Z]+)(\d+)$/.exec(ref);
  const col = [...m[1]].reduce((n, ch) => n * 26 + ch.charCodeAt(0) - 64, 0) - 1;
  return `#editor-table td[data-r="${Number(m[2]) - 1}"][data-c="${col}"]`;
};
const shown = (ref) => text(cell(ref));
const gridShape = () =>
  page.evaluate(() => {
    const rows = document.querySelectorAll("#editor-table tbody tr");
    return [rows.length, rows[0]?.querySelectorAll("td").length ?? 0];
  });

// Clears the table first, so the wait below sees this opening, not an earlier one.
async function open(file) {
  if (await page.$eval("#ai-btn-clear", (b) => !b.disabled)) {
    await page.click("#ai-btn-clear");
    await page.waitForSelector("#editor-table[hidden]", { state: "attached" });
  }
  await session.answerDialog(file);
  await page.click("#ai-btn-pick");
  await page.waitForFunction((name) => document.getElementById("ai-file-meta").textContent.startsWith(name), path.basename(file));
  await page.waitForSelector("#editor-table:not([hidden])");
}

async function press(ref, options) {
  await page.click(cell(ref), options);
}

describe("opening a workbook", () => {
  test("shows the sheet's used range from A1, with its values' kinds, in a 40 × 8 grid", async () => {
    await open(VALUES);
    assert.equal(await text("#ai-file-meta"), "values.xlsx · 2 张工作表");
    assert.equal(await page.isVisible("#ai-sheet-select"), true);
    assert.deepEqual(await gridShape(), [40, 8]);
    assert.deepEqual(
      await Promise.all(["A1", "B1", "F1", "A2", "B2", "C2", "D2", "E2", "F2", "B3"].map(shown)),
      ["名称", "数量", "错误", "苹果", "12.5", "2024-01-02", "25", "true", "", "0.333333333333"],
    );
    // A workbook's text stays text.
    assert.equal(await shown("A3"), `<img src=x onerror="document.title='pwned'">`);
    assert.equal(await page.locator("#view-ai img").count(), 0);
    assert.equal(await page.locator("#editor-empty").isVisible(), false);
    assert.equal(await page.$eval("#ai-save", (b) => b.disabled), true);
    assert.equal(await page.$eval("#ai-btn-clear", (b) => b.disabled), false);
    await press("C2");
    assert.equal(await page.inputValue("#editor-formula-input"), "2024-01-02");
    assert.equal(await text("#editor-active-ref"), "C2");
  });

  test("switching the sheet shows it with the hint; clearing shows the empty note", async () => {
    await open(VALUES);
    await page.selectOption("#ai-sheet-select", "第二页");
    await page.waitForFunction(() => document.querySelector('#editor-table td[data-r="0"][data-c="0"]')?.textContent === "第二页");
    assert.equal(await text("#ai-status"), "改动会保存在内存，务必点「保存为 .xlsx」导出。");
    await page.click("#ai-btn-clear");
    assert.equal(await page.locator("#editor-empty").isVisible(), true);
    assert.equal(await text("#ai-file-meta"), "还没选 · .xlsx");
    assert.equal(await page.$eval("#btn-style-bold", (b) => b.disabled), true);
  });

  test("a sheet larger than the grid shows its first 1000 rows and 52 columns and says so", async () => {
    await open(BIG);
    assert.deepEqual(await gridShape(), [1000, 52]);
    assert.equal(await text("#ai-status"), "表格超出 1000 行 × 52 列，只载入了前 1000 行、前 52 列。");
    assert.equal(await shown("AZ1000"), String(999 * 100 + 51));
  });

  test("a path that is not .xlsx is refused and the table stays", async () => {
    await open(VALUES);
    await session.answerDialog(path.join(dir, "notes.txt"));
    await page.click("#ai-btn-pick");
    await page.waitForFunction(() => document.getElementById("ai-status").textContent === "请选择 .xlsx 文件。");
    assert.equal(await shown("A1"), "名称");
  });
});

describe("editing", () => {
  before(() => open(VALUES));

  test("typing, formulas, errors and undo one step at a time", async () => {
    await press("A5");
    await page.keyboard.type("123");
    await page.keyboard.press("Enter");
    assert.equal(await shown("A5"), "123");
    assert.equal(await text("#editor-active-ref"), "A6");
    await page.keyboard.type("=A5*2+B2");
    await page.keyboard.press("Tab");
    assert.equal(await shown("A6"), "258.5");
    await press("B6");
    await page.fill("#editor-formula-input", "=B6+1");
    await page.press("#editor-formula-input", "Enter");
    assert.equal(await shown("B6"), "#CIRC!");
    assert.equal(await page.$eval(cell("B6"), (td) => td.classList.contains("is-error")), true);
    assert.equal(await text("#editor-active-ref"), "B7");
    assert.equal(await page.$eval("#ai-save", (b) => b.disabled), false);

    await page.keyboard.press("Control+z");
    assert.equal(await shown("B6"), "");
    assert.equal(await text("#editor-status"), "已撤销");
    await page.keyboard.press("Control+z");
    assert.equal(await shown("A6"), "");
    assert.equal(await shown("A5"), "123");
    await page.keyboard.press("Control+y");
    assert.equal(await shown("A6"), "258.5");
    assert.equal(await text("#editor-status"), "已恢复");
  });

  test("bold twice takes it off; undo brings it back on every cell; colours go through the style object", async () => {
    await press("A1");
    await press("B2", { modifiers: ["Shift"] });
    assert.equal(await text("#editor-active-ref"), "A1:B2（4 格）");
    await page.click("#btn-style-bold");
    const weights = () => Promise.all(["A1", "B1", "A2", "B2"].map((r) => page.$eval(cell(r), (td) => td.style.fontWeight)));
    assert.deepEqual(await weights(), ["700", "700", "700", "700"]);
    assert.equal(await page.$eval("#btn-style-bold", (b) => b.classList.contains("is-on")), true);
    await page.click("#btn-style-bold");
    assert.deepEqual(await weights(), ["", "", "", ""]);
    // The toolbar button has the focus: one Ctrl+Z is still one step.
    await page.focus("#btn-style-bold");
    await page.keyboard.press("Control+z");
    assert.deepEqual(await weights(), ["700", "700", "700", "700"]);

    await page.$eval("#input-bg", (i) => {
      i.value = "#22c55e";
      i.dispatchEvent(new Event("change"));
    });
    assert.equal(await page.$eval(cell("B2"), (td) => td.style.backgroundColor), "rgb(34, 197, 94)");
    await page.click("#btn-style-red");
    assert.equal(await page.$eval(cell("A1"), (td) => td.style.color), "rgb(255, 0, 0)");
  });

  test("a cell styled twice in a row is drawn with both, while selected and after", async () => {
    const drawn = (ref) => page.$eval(cell(ref), (td) => [getComputedStyle(td).backgroundColor, getComputedStyle(td).fontWeight]);
    const color = (ref) => page.$eval(cell(ref), (td) => getComputedStyle(td).color);
    await press("D8");
    await page.click("#btn-style-red");
    await page.locator("#input-bg").fill("#22c55e");
    assert.equal(await color("D8"), "rgb(255, 0, 0)");
    assert.equal((await drawn("D8"))[0], "rgb(34, 197, 94)");
    await press("E9");
    await page.locator("#input-bg").fill("#2563eb");
    await page.click("#btn-style-bold");
    assert.deepEqual(await drawn("E9"), ["rgb(37, 99, 235)", "700"]);
    // A selected cell that is not the active one shows its fill too.
    await press("D8");
    await press("E9", { modifiers: ["Shift"] });
    assert.deepEqual([(await drawn("D8"))[0], (await drawn("E9"))[0]], ["rgb(34, 197, 94)", "rgb(37, 99, 235)"]);
    await press("G12");
    assert.deepEqual([(await drawn("D8"))[0], ...(await drawn("E9"))], ["rgb(34, 197, 94)", "rgb(37, 99, 235)", "700"]);
    assert.equal(await color("D8"), "rgb(255, 0, 0)");
    // The selection the next case starts from.
    await press("A1");
    await press("B2", { modifiers: ["Shift"] });
  });

  test("the context menu inserts and deletes rows and columns with their styles", async () => {
    await page.click(`#editor-table th[data-row="1"]`, { button: "right" });
    assert.equal(await page.isVisible("#editor-context-menu"), true);
    assert.deepEqual(
      await page.$$eval("#editor-context-menu button", (bs) => bs.filter((b) => !b.hidden).map((b) => b.textContent)),
      ["上方插入行", "下方插入行", "删除行"],
    );
    await page.click('#editor-context-menu [data-cmd="insert-row-above"]');
    assert.equal(await page.isVisible("#editor-context-menu"), false);
    assert.equal(await shown("A2"), "");
    assert.equal(await shown("A3"), "苹果");
    assert.equal(await page.$eval(cell("A3"), (td) => td.style.fontWeight), "700");
    assert.deepEqual(await gridShape(), [41, 8]);

    await page.click(`#editor-table th[data-col="0"]`, { button: "right" });
    assert.deepEqual(
      await page.$$eval("#editor-context-menu button", (bs) => bs.filter((b) => !b.hidden).map((b) => b.textContent)),
      ["左侧插入列", "右侧插入列", "删除列"],
    );
    await page.click('#editor-context-menu [data-cmd="delete-col"]');
    assert.equal(await shown("A1"), "数量");
    // B1's style moved left with it.
    assert.equal(await page.$eval(cell("A1"), (td) => td.style.color), "rgb(255, 0, 0)");
    assert.deepEqual(await gridShape(), [41, 7]);
    await page.keyboard.press("Control+z");
    await page.keyboard.press("Control+z");
    assert.equal(await shown("A1"), "名称");
    assert.equal(await shown("A2"), "苹果");
    assert.deepEqual(await gridShape(), [40, 8]);
  });

  test("pasting tab-separated text writes a block and says how much", async () => {
    await press("F10");
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData("text/plain", "1\t2\t3\n4\t5\t6\n7\t8\t=SUM(F10:H11)");
      document.getElementById("editor-grid-wrap").dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true }));
    });
    assert.equal(await text("#editor-status"), "已粘贴 3 行 × 3 列");
    assert.deepEqual(await Promise.all(["F10", "H11", "H12"].map(shown)), ["1", "6", "21"]);
    assert.deepEqual(await gridShape(), [40, 8]);
    await page.keyboard.press("Control+z");
    assert.equal(await shown("F10"), "");
  });
});

describe("keys, clipboard and the undo limit", () => {
  before(() => open(VALUES));

  test("arrows move and extend, Ctrl+A selects all, Delete clears in one step, Escape drops the input", async () => {
    await press("B2");
    await page.keyboard.press("Shift+ArrowRight");
    await page.keyboard.press("Shift+ArrowDown");
    assert.equal(await text("#editor-active-ref"), "B2:C3（4 格）");
    const copied = await page.evaluate(() => {
      const data = new DataTransfer();
      document.getElementById("editor-grid-wrap").dispatchEvent(new ClipboardEvent("copy", { clipboardData: data, bubbles: true }));
      return data.getData("text/plain");
    });
    assert.equal(copied, "12.5\t2024-01-02\n0.3333333333333333\t");
    await page.keyboard.press("Delete");
    assert.deepEqual(await Promise.all(["B2", "C2", "B3", "D2"].map(shown)), ["", "", "", "25"]);
    await page.keyboard.press("Control+z");
    assert.equal(await shown("B2"), "12.5");
    await page.keyboard.press("ArrowLeft");
    assert.equal(await text("#editor-active-ref"), "A2");
    await page.keyboard.press("Control+a");
    assert.equal(await text("#editor-active-ref"), "A1:H40（320 格）");
    await press("A2");
    await page.keyboard.press("F2");
    await page.keyboard.type("丢掉");
    await page.keyboard.press("Escape");
    assert.equal(await shown("A2"), "苹果");
    assert.equal(await page.locator(".editor-cell-input").count(), 0);
    await page.keyboard.press("Control+b");
    assert.equal(await page.$eval(cell("A2"), (td) => td.style.fontWeight), "700");
  });

  test("the 81st change drops the oldest undo step; a change after an undo empties the redo stack", async () => {
    await open(VALUES);
    await press("H1");
    for (let i = 1; i <= 81; i++) {
      await page.fill("#editor-formula-input", String(i));
      await page.press("#editor-formula-input", "Enter");
    }
    for (let i = 0; i < 80; i++) await page.click("#btn-undo");
    assert.equal(await page.$eval("#btn-undo", (b) => b.disabled), true);
    assert.equal(await shown("H1"), "1");
    await page.focus("#editor-grid-wrap");
    await page.keyboard.press("Control+z");
    assert.equal(await text("#editor-status"), "没有可撤销的操作");
    await page.click("#btn-redo");
    assert.equal(await shown("H2"), "2");
    await press("A40");
    await page.keyboard.type("x");
    await page.keyboard.press("Enter");
    assert.equal(await page.$eval("#btn-redo", (b) => b.disabled), true);
  });

  test("the layout diagnostics panel shows the measurements when asked for", async () => {
    await session.freshStart({ "tabulane.activeView": "ai", debugHeights: "1" });
    await open(VALUES);
    const lines = (await text("#debug-heights-panel pre")).split("\n");
    assert.equal(lines[0], "[post-render] 网格40行×8列");
    assert.deepEqual(lines.slice(1, 6).map((l) => l.split(" ")[0]), ["工作区", "面板", "滚动层", "视口", "表格"]);
    assert.equal(lines[8], "假设1: panel高但wrap矮→空白为面板底色（看panel-wrap差）");
    await page.click("#debug-heights-panel >> text=× 关闭");
    assert.equal(await page.isVisible("#debug-heights-panel"), false);
    await session.freshStart({ "tabulane.activeView": "ai" });
  });
});

describe("saving", () => {
  test("writes values, kinds, styles, widths and the frozen first row; LibreOffice converts it", async () => {
    await open(VALUES);
    await press("A5");
    await page.keyboard.type("123");
    await page.keyboard.press("Enter");
    await press("B2");
    await page.click("#btn-style-bold");
    await page.$eval("#input-color", (i) => {
      i.value = "#2563eb";
      i.dispatchEvent(new Event("change"));
    });
    const target = path.join(dir, "saved.xlsx");
    await session.answerDialog(target);
    await page.click("#ai-save");
    await page.waitForFunction(() => document.getElementById("ai-status").textContent.startsWith("已保存到："));
    assert.equal(await page.$eval("#ai-save", (b) => b.disabled), true);
    const proposed = (await session.shellLog()).filter((e) => e.operation?.includes("save")).pop();
    assert.match(JSON.stringify(proposed), /values-AI_\d{14}\.xlsx/);

    const back = JSON.parse(
      execFileSync("/usr/bin/python3", ["-c", String.raw`
import json, sys, zipfile, xml.dom.minidom, openpyxl
z = zipfile.ZipFile(sys.argv[1])
for n in z.namelist():
    if n.endswith(".xml") or n.endswith(".rels"): xml.dom.minidom.parseString(z.read(n))
ws = openpyxl.load_workbook(sys.argv[1]).active
print(json.dumps({"title": ws.title, "freeze": ws.freeze_panes, "size": [ws.max_row, ws.max_column],
  "cells": {c: [type(ws[c].value).__name__, str(ws[c].value), ws[c].number_format] for c in ["A1", "A2", "B2", "C2", "D2", "E2", "F2", "A5"]},
  "B2": [ws["B2"].font.b, ws["B2"].font.color.rgb], "widths": {k: int(v.width) for k, v in ws.column_dimensions.items()}}, ensure_ascii=False))`,
      target], { encoding: "utf8" }),
    );
    assert.equal(back.title, "数据");
    assert.equal(back.freeze, "A2");
    assert.deepEqual(back.size, [40, 8]);
    assert.deepEqual(back.cells, {
      A1: ["str", "名称", "General"],
      A2: ["str", "苹果", "General"],
      B2: ["float", "12.5", "General"],
      C2: ["datetime", "2024-01-02 00:00:00", "yyyy-mm-dd"],
      D2: ["int", "25", "General"],
      E2: ["bool", "True", "General"],
      F2: ["NoneType", "None", "General"],
      A5: ["str", "123", "General"],
    });
    assert.deepEqual(back.B2, [true, "FF2563EB"]);
    assert.equal(back.widths.C, 12);
    assert.equal(back.widths.H, 10);

    execFileSync("soffice", ["--headless", `-env:UserInstallation=file://${dir}/lo`, "--convert-to", "csv", "--outdir", dir, target], {
      stdio: "ignore",
      timeout: 240000,
    });
    assert.ok(readdirSync(dir).includes("saved.csv"));
  });

  test("never writes over the opened file", async () => {
    await open(VALUES);
    await press("A5");
    await page.keyboard.type("x");
    await page.keyboard.press("Enter");
    await session.answerDialog(VALUES);
    await page.click("#ai-save");
    await page.waitForFunction(() => document.getElementById("ai-status").textContent === "不能覆盖原文件，请选择其他保存路径。");
    assert.equal(await page.$eval("#ai-save", (b) => b.disabled), false);
  });
});

// A table as the chat loads it: a title, and an edit's style carrying
// colours that are no "#RRGGBB". Bundled on a page of its own, since the
// chat panel that loads such tables is not in the page yet.
describe("a table loaded with a title and an edit's colours", () => {
  let mod;
  before(async () => {
    const { startModulePage } = await import("./harness.mjs");
    mod = await startModulePage(
      `export { bindAiView } from "./src/views/ai/ai";
       export { loadGrid, onGridChange } from "./src/views/ai/aiEditor";
       export { buildAiWorkbook } from "./src/views/ai/aiWorkbook";
       export { applyStyleEdits, applyValueEdits } from "./src/lib/aiGrid/edits";`,
      `<section id="view-ai"></section>`,
    );
  });
  after(() => mod?.close());

  test("draws no text of the colour, saves a clean file with the title merged, bold, 14 pt and centred", async () => {
    const bytes = await mod.page.evaluate(async () => {
      const { bindAiView, loadGrid, buildAiWorkbook, applyStyleEdits, applyValueEdits } = window.lib;
      bindAiView();
      const edits = [
        { r: 1, c: 0, value: "研发", style: { color: "R&D", bg: "R&D", border: { color: "R&D" }, bold: true } },
        { r: 1, c: 1, style: { bg: "purple\"><img src=x>" } },
      ];
      const rows = applyValueEdits([["部门", "人数"], ["", "12"]], edits);
      const styles = applyStyleEdits([], edits);
      const title = "这是一个足足六十个字符长的标题".repeat(4);
      loadGrid(rows, { title, styleGrid: styles, highlightRefs: new Set(["A2"]) });
      const out = await buildAiWorkbook({ rows, styles, title: { text: title }, sheet: "表" });
      return Array.from(out);
    });
    const markup = await mod.page.$eval("#view-ai", (v) => v.innerHTML);
    assert.doesNotMatch(markup, /R&amp;D|R&D|purple|<img/);
    assert.equal(await mod.page.$eval(".editor-title", (t) => t.textContent.length), 60);
    assert.equal(await mod.page.$eval('#editor-table td[data-r="1"][data-c="0"]', (td) => td.style.fontWeight), "700");
    assert.equal(await mod.page.$eval('#editor-table td[data-r="1"][data-c="0"]', (td) => td.classList.contains("is-changed")), true);
    assert.deepEqual(mod.problems, []);

    const file = path.join(dir, "titled.xlsx");
    const { writeFileSync } = await import("node:fs");
    writeFileSync(file, Buffer.from(bytes));
    const back = JSON.parse(
      execFileSync("/usr/bin/python3", ["-c", String.raw`
import json, sys, zipfile, xml.dom.minidom, openpyxl
z = zipfile.ZipFile(sys.argv[1])
for n in z.namelist():
    if n.endswith(".xml") or n.endswith(".rels"): xml.dom.minidom.parseString(z.read(n))
ws = openpyxl.load_workbook(sys.argv[1]).active
a1 = ws["A1"]
print(json.dumps({"merged": [str(m) for m in ws.merged_cells.ranges], "freeze": ws.freeze_panes,
  "a1": [a1.font.b, a1.font.sz, a1.alignment.horizontal, a1.alignment.vertical],
  "a3": [ws["A3"].value, ws["A3"].font.b, ws["A3"].fill.fill_type], "b3": ws["B3"].fill.fill_type, "a2": ws["A2"].value,
  "widths": {k: int(v.width) for k, v in ws.column_dimensions.items()},
  "styles": z.read("xl/styles.xml").decode()}, ensure_ascii=False))`, file], { encoding: "utf8" }),
    );
    assert.deepEqual(back.merged, ["A1:B1"]);
    assert.equal(back.freeze, "A2");
    assert.deepEqual(back.a1, [true, 14, "center", "center"]);
    assert.equal(back.a2, "部门");
    assert.deepEqual(back.a3, ["研发", true, null]);
    assert.equal(back.b3, null);
    assert.deepEqual(back.widths, { A: 42, B: 10 });
    assert.doesNotMatch(back.styles, /R&|purple|img/);
    execFileSync("soffice", ["--headless", `-env:UserInstallation=file://${dir}/lo2`, "--convert-to", "csv", "--outdir", dir, file], {
      stdio: "ignore",
      timeout: 240000,
    });
    assert.ok(readdirSync(dir).includes("titled.csv"));
  });
});

// Undo steps and the view's table hold the grid's rows themselves, not
// copies: a change must never write into a row it handed out, and every
// step undone or redone must show (and evaluate) exactly what it showed.
describe("undo and redo over grids that share their rows", () => {
  let mod;
  before(async () => {
    const { startModulePage } = await import("./harness.mjs");
    mod = await startModulePage(
      `export { bindAiView } from "./src/views/ai/ai";
       export { loadGrid, onGridChange, pasteAt, redo, toggleStyle, undo } from "./src/views/ai/aiEditor";`,
      `<section id="view-ai"></section>`,
    );
  });
  after(() => mod?.close());

  test("each step back and forth shows its own values, formulas and styles; no grid handed out changes later", async () => {
    const got = await mod.page.evaluate(() => {
      const { bindAiView, loadGrid, onGridChange, pasteAt, redo, toggleStyle, undo } = window.lib;
      bindAiView();
      document.body.classList.add("is-ai-view");
      const heard = [];
      onGridChange((rows, styles) => heard.push({ rows, styles, then: JSON.stringify([rows, styles]) }));
      const wrap = document.getElementById("editor-grid-wrap");
      const td = (r, c) => document.querySelector(`#editor-table td[data-r="${r}"][data-c="${c}"]`);
      const at = (r, c) => td(r, c).dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0 }));
      const key = (target, k) => target.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true }));
      const state = () => [
        ...[0, 1, 2].flatMap((r) => [0, 1, 2].map((c) => td(r, c).textContent)),
        td(0, 1).style.fontWeight,
        td(2, 2).style.color,
      ].join("|");
      loadGrid([["1", "2", "=A1*B1"], ["=A1+B1", "", "=SUM(A1:B2)"]]);
      const states = [state()];
      const steps = [
        () => pasteAt("5"),
        () => (at(0, 1), pasteAt("10\n20")),
        () => toggleStyle({ bold: true }),
        () => {
          at(2, 0);
          key(wrap, "3");
          const input = document.querySelector(".editor-cell-input");
          input.value = "=C2-1";
          key(input, "Enter");
        },
        () => (at(1, 1), key(wrap, "Delete")),
        () => (at(2, 2), toggleStyle({ color: "#FF0000" })),
      ];
      for (const step of steps) {
        step();
        states.push(state());
      }
      const back = [];
      for (let i = 0; i < steps.length; i++) {
        undo();
        back.push(state());
      }
      const forth = [];
      for (let i = 0; i < steps.length; i++) {
        redo();
        forth.push(state());
      }
      const unchanged = heard.every((h) => JSON.stringify([h.rows, h.styles]) === h.then);
      return { states, back, forth, unchanged, heard: heard.length };
    });
    assert.deepEqual(got.states, [
      "1|2|2|3||6|||||",
      "5|2|10|7||14|||||",
      "5|10|50|15|20|50|||||",
      "5|10|50|15|20|50||||700|",
      "5|10|50|15|20|50|49|||700|",
      "5|10|50|15||30|29|||700|",
      "5|10|50|15||30|29|||700|rgb(255, 0, 0)",
    ]);
    assert.deepEqual(got.back, got.states.slice(0, -1).reverse());
    assert.deepEqual(got.forth, got.states.slice(1));
    assert.equal(got.heard, 18);
    assert.equal(got.unchanged, true);
  });
});
