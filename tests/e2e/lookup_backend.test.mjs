// The twin views against the real backend in tabulane-devserver: 匹配补列
// from picking the openpyxl fixtures (tests/fixtures/lookup/make_fixtures.py)
// to the saved workbook read back by openpyxl, 对照筛选 likewise in mark mode,
// and a hostile workbook whose sheet name, headers and cells are markup shown
// as text in both views, running none of it.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startSession } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const LOOKUP = path.resolve(here, "..", "fixtures", "lookup");
const KEEP_LIST = path.resolve(here, "..", "fixtures", "keep_list");
const HOSTILE = path.join(LOOKUP, "hostile.xlsx");

let session;
let page;

before(async () => {
  session = await startSession();
  ({ page } = session);
});

after(() => session?.close());

function readBack(file) {
  const script =
    "import json,sys,openpyxl\n" +
    "wb=openpyxl.load_workbook(sys.argv[1])\n" +
    "print(json.dumps({ws.title:{c.coordinate:[c.value,c.fill.fgColor.rgb if c.fill.fill_type=='solid' else None] for r in ws.iter_rows() for c in r if c.value is not None} for ws in wb.worksheets},default=str,ensure_ascii=False))";
  return JSON.parse(execFileSync("/usr/bin/python3", ["-c", script, file], { encoding: "utf8" }));
}

async function open(view, first) {
  await session.freshStart({ "tabulane.activeView": view });
  await page.waitForSelector(`#${first}`);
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

async function pick(prefix, side, file) {
  await session.answerDialog(file);
  await afterLoad(prefix, side, () => page.click(`#${prefix}-pick-${side}`));
}

async function setHeaderRow(prefix, side, row) {
  await afterLoad(prefix, side, async () => {
    await page.fill(`#${prefix}-header-${side}`, String(row));
    await page.dispatchEvent(`#${prefix}-header-${side}`, "change");
  });
}

test("匹配补列: the order sheet filled from the price table and saved", async () => {
  await open("lookup", "lookup-pick-0");
  await pick("lookup", 0, path.join(LOOKUP, "main.xlsx"));
  await setHeaderRow("lookup", 0, 2);
  assert.equal(await page.locator("#lookup-file-0").innerText(), "main.xlsx · 订单 · 6 列");
  await pick("lookup", 1, path.join(LOOKUP, "dict.xlsx"));
  await page.waitForFunction(() => document.querySelectorAll("#lookup-keys .keytwin-key-row").length === 2);
  await page.click("#lookup-fill-all");
  await page.click("#lookup-preview");
  await page.waitForFunction(() => document.querySelector("#lookup-flash").textContent === "预览完成。");
  assert.equal(
    await page.locator("#lookup-preview-message").innerText(),
    "预览：8 行，匹配 6 行，2 行未匹配（标黄），2 处同键多行（已取第一行）。另有 1 行在连续 5 个空行之后，未处理。",
  );
  assert.equal(await page.locator("#lookup-preview-box tr.keytwin-row-missed").count(), 2);

  const target = path.join(session.home, "补列结果.xlsx");
  await session.answerDialog(target);
  await page.click("#lookup-apply");
  await page.waitForFunction(() => document.querySelector("#lookup-status").textContent.includes("已保存到"));
  assert.ok(existsSync(target));
  const book = readBack(target);
  assert.deepEqual(Object.keys(book), ["订单", "其他"]);
  assert.deepEqual([book["订单"].K2[0], book["订单"].L2[0], book["订单"].M2[0]], ["单价", "到货日期", "供应商"]);
  assert.deepEqual([book["订单"].K9[0], book["订单"].L9[0]], ["0070", "2024-02-07"]);
});

test("对照筛选: mark mode saves every row with the hits filled", async () => {
  await open("keep-list", "kl-pick-0");
  await pick("kl", 0, path.join(KEEP_LIST, "big.xlsx"));
  await pick("kl", 1, path.join(KEEP_LIST, "list.xlsx"));
  await page.waitForFunction(() => document.querySelectorAll("#kl-keys .keytwin-key-row").length === 1);
  await page.click("#kl-preview");
  await page.waitForFunction(() => document.querySelector("#kl-flash").textContent === "预览完成。");
  assert.equal(await page.locator("#kl-preview-box tr.keytwin-row-hit").count(), 3);
  const target = path.join(session.home, "标记.xlsx");
  await session.answerDialog(target);
  await page.click("#kl-apply");
  await page.waitForFunction(() => document.querySelector("#kl-status").textContent.includes("已保存到"));
  const book = readBack(target);
  assert.deepEqual(Object.keys(book), ["员工名单2024"]);
  assert.deepEqual(book["员工名单2024"].E2, ["是", "FFFFF3C7"]);
  assert.deepEqual(book["员工名单2024"].A3, ["E02", null]);
});

test("markup in sheet names, headers and cells shows as text in both views and runs none of it", async () => {
  const WATCHED = "img, script, iframe, object, embed, svg, u";
  const dialogs = [];
  page.on("dialog", (d) => {
    dialogs.push(d.message());
    d.dismiss().catch(() => undefined);
  });
  const problemsBefore = session.problems.length;

  await open("lookup", "lookup-pick-0");
  let elements = await session.watchAdded(WATCHED);
  await pick("lookup", 0, HOSTILE);
  await pick("lookup", 1, HOSTILE);
  assert.equal(await page.locator("#lookup-file-0").innerText(), "hostile.xlsx · <b>表<i> · 3 列");
  assert.equal(await page.locator("#lookup-sheet-0 option").first().textContent(), "<b>表<i>");
  // Keep one key pair, fill a column under a hostile new name.
  await page.locator("#lookup-keys .keytwin-remove").first().click();
  await page.locator("#lookup-keys .keytwin-remove").last().click();
  await page.click("#lookup-add-field");
  await page.locator("#lookup-fields select").selectOption("<script>alert(2)</script>");
  await page.locator("#lookup-fields .keytwin-field-name").fill("<img src=x onerror=alert(9)>");
  await page.click("#lookup-preview");
  await page.waitForFunction(() => document.querySelector("#lookup-flash").textContent === "预览完成。");
  const heads = await page.locator("#lookup-preview-box th").allTextContents();
  assert.deepEqual(heads, ["<img src=x onerror=alert(1)>", "编号", "<script>alert(2)</script>", "<img src=x onerror=alert(9)>"]);
  const cells = await page.locator("#lookup-preview-box td").allTextContents();
  assert.ok(cells.includes("&amp;<u>值</u>"), JSON.stringify(cells));
  assert.ok(cells.includes("<a href=javascript:alert(4)>链接</a>"), JSON.stringify(cells));

  assert.equal(await elements(), 0);

  await open("keep-list", "kl-pick-0");
  elements = await session.watchAdded(WATCHED);
  await pick("kl", 0, HOSTILE);
  await pick("kl", 1, HOSTILE);
  assert.equal(await page.locator("#kl-zone-name-0").innerText(), "hostile.xlsx");
  assert.equal(await page.locator("#kl-file-0").innerText(), "<b>表<i> · 3 列");
  await page.click("#kl-preview");
  await page.waitForFunction(() => document.querySelector("#kl-flash").textContent === "预览完成。");
  const rows = await page.locator("#kl-preview-box td").allTextContents();
  assert.ok(rows.includes("\"'><svg onload=alert(3)>"), JSON.stringify(rows));
  assert.equal(await page.locator("#kl-preview-box tr.keytwin-row-hit").count(), 2);

  assert.equal(await elements(), 0);
  assert.deepEqual(dialogs, []);
  assert.deepEqual(session.problems.slice(problemsBefore), []);
});
