// The page-side tools in headless Chromium against the devserver: first-use
// samples, the copy buttons' clipboard texts, and the workbook tools on
// workbooks made by openpyxl (read through the real raw file commands, the
// outputs written by them and read back by openpyxl). The hostile fixture's
// markup must stay text.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { ROOT, startSession } from "./harness.mjs";

const FIXTURES = path.join(ROOT, "tests", "fixtures", "page_tools");
const HOSTILE = `<img src=x onerror="document.title='pwned'">`;
const out = mkdtempSync(path.join(os.tmpdir(), "page-tools-"));

let session;
let page;

before(async () => {
  session = await startSession();
  ({ page } = session);
  await session.browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: session.server.origin });
});

after(() => session?.close());

const show = (id) => page.evaluate((v) => document.getElementById(`nav-${v}`).click(), id);
const value = (sel) => page.$eval(sel, (e) => e.value);
const text = (sel) => page.$eval(sel, (e) => e.textContent);
const clipboard = () => page.evaluate(() => navigator.clipboard.readText());

function openpyxl(script, file) {
  return JSON.parse(execFileSync("/usr/bin/python3", ["-c", script, file], { encoding: "utf8" }));
}

describe("first-use samples", () => {
  test("a first visit with an empty input fills the sample; a later visit does not", async () => {
    // The view stored as the last one is the first visit at start.
    await session.freshStart({ "tabulane.activeView": "split" });
    assert.equal(await value("#split-input"), "张三,李四,王五");
    assert.equal(await value("#split-output"), "张三\n李四\n王五");
    await page.click("#split-clear");
    await show("merge");
    await show("split");
    assert.equal(await value("#split-input"), "");

    for (const id of ["group", "insert", "keep", "dedupe", "pivot"]) {
      await show(id);
      assert.notEqual((await value(`#${id}-input`)).trim(), "", `${id} got its sample`);
      assert.notEqual(await page.$eval(`#${id}-copy`, (b) => b.disabled), true, `${id} has a result`);
    }
    for (const id of ["names", "sum"]) {
      await show(id);
      assert.equal(await value(`#${id}-input`), "", `${id} is not filled`);
    }
    const seen = await page.evaluate(() => JSON.parse(localStorage.getItem("tabulane.toolDemoSeen")));
    for (const id of ["split", "merge", "group", "insert", "keep", "dedupe", "pivot", "names", "sum"]) assert.ok(seen.includes(id), id);
  });

  test("an input that already holds text is left alone; keep fills its blank keyword", async () => {
    await session.freshStart({ "tabulane.activeView": "merge" });
    await page.evaluate(() => {
      document.querySelector('#keep-settings input[data-setting="keyword"]').value = "";
      document.getElementById("keep-input").value = "已有内容";
    });
    await show("keep");
    assert.equal(await value("#keep-input"), "已有内容");
    await page.fill("#keep-input", "");
    await page.click("#keep-sample");
    assert.equal(await page.$eval('#keep-settings input[data-setting="keyword"]', (e) => e.value), "订单号");
  });
});

describe("copy buttons", () => {
  before(() => session.freshStart({ "tabulane.activeView": "merge", "tabulane.toolDemoSeen": "[]" }));

  const cases = [
    ["group", "1\t张三、李四\n2\t王五、赵六"],
    ["insert", "10072989-6\n10162937-8\n00131784-1"],
    ["split", "张三\n李四\n王五"],
    ["dedupe", "张三\t语文\t90\n李四\t数学\t85\n张三\t语文\t95"],
    ["pivot", "分类\t第 3 列合计\n2-13\t112\n2-14\t176\n2-15\t138.5\n2-16\t31"],
  ];
  for (const [id, expected] of cases) {
    test(`${id} copies its result`, async () => {
      await show(id);
      await page.click(`#${id}-sample`);
      await page.click(`#${id}-copy`);
      await page.waitForFunction((sel) => document.querySelector(sel).textContent === "已复制", `#${id}-copy`);
      assert.equal(await clipboard(), expected);
    });
  }

  test("keep copies the order lines", async () => {
    await show("keep");
    await page.click("#keep-sample");
    await page.click("#keep-copy");
    assert.match(await clipboard(), /^订单号: 2159270581208284155\n订单号: \d{19}\n订单号: \d{19}\n订单号: \d{19}$/);
  });

  test("sum copies the formulas and the totals", async () => {
    await show("sum");
    await page.click("#sum-sample");
    assert.equal(await text("#sum-badge"), "3 行，3 行含金额，合计 1365 元");
    await page.click("#sum-copy");
    await page.waitForFunction(() => document.getElementById("sum-copy").textContent === "已复制");
    assert.equal(await clipboard(), "83+199+150\n280+45\n36+500+72");
    await page.click("#sum-copy-2");
    assert.equal(await clipboard(), "432\n325\n608");
  });

  test("names writes the table as HTML with the aligned text beside it, hostile names escaped", async () => {
    await show("names");
    await page.fill("#names-input", `张三\t欧阳娜娜\t${HOSTILE}`);
    await page.click("#names-copy");
    await page.waitForFunction(() => document.getElementById("names-copy").textContent === "已复制");
    const got = await page.evaluate(async () => {
      const [item] = await navigator.clipboard.read();
      const read = async (type) => (item.types.includes(type) ? (await item.getType(type)).text() : null);
      return { html: await read("text/html"), plain: await read("text/plain") };
    });
    assert.match(got.html, /<table /);
    assert.ok(!got.html.includes("<img"), "the hostile name is escaped");
    assert.ok(got.plain.startsWith("张\u3000三\u3000"));
    assert.equal(await page.evaluate(() => document.title.includes("pwned")), false);
  });
});

describe("workbook tools", () => {
  test("group-file groups the class list and exports it", async () => {
    await session.freshStart({ "tabulane.activeView": "group-file" });
    await session.answerDialog(path.join(FIXTURES, "class_list.xlsx"));
    await page.click("#gf-pick");
    await page.waitForFunction(() => !document.getElementById("gf-run").disabled);
    // The second column is ticked by default, the group column's box disabled.
    assert.deepEqual(await page.$$eval("#gf-details input", (b) => b.map((x) => `${x.checked}/${x.disabled}`)), ["false/true", "true/false", "false/false"]);
    await page.click("#gf-details label:nth-child(3) input");
    await page.click("#gf-run");
    assert.equal(await text("#gf-badge"), "4 组，共 8 条");
    assert.equal(await page.$$eval("#gf-preview td.gf-label", (tds) => tds.map((t) => `${t.textContent}/${t.rowSpan}`).join(",")), "一班 (3人)/3,二班 (2人)/2,三班 (1人)/1,未填写 (2人)/2");
    await page.click("#gf-copy");
    await page.waitForFunction(() => document.getElementById("gf-copy").textContent === "已复制");
    const copied = await clipboard();
    assert.ok(copied.startsWith("一班（3条）\n张三\t男\n王五\t男\n"), copied);
    const target = path.join(out, "班级_分组整理.xlsx");
    await session.answerDialog(target);
    await page.click("#gf-export");
    await page.waitForFunction(() => document.getElementById("gf-status").textContent.startsWith("已保存至："));
    const back = openpyxl(
      `import json,sys,openpyxl\nws=openpyxl.load_workbook(sys.argv[1]).active\nprint(json.dumps([ws.title, ws.freeze_panes, ws.auto_filter.ref, sorted(str(r) for r in ws.merged_cells.ranges)], ensure_ascii=False))`,
      target,
    );
    assert.deepEqual(back, ["分组整理", "A2", "A1:C9", ["A2:A4", "A5:A6", "A8:A9"]]);
    await session.waitForLog((e) => e.operation.includes("reveal"));
  });

  test("clean takes a dropped workbook, counts each rule, and keeps a date's day in Asia/Shanghai", async () => {
    await session.freshStart({ "tabulane.activeView": "clean" });
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Emulation.setTimezoneOverride", { timezoneId: "Asia/Shanghai" });
    assert.equal(await page.evaluate(() => new Date(2024, 0, 1).getTimezoneOffset()), -480);
    await session.drop({ type: "drop", paths: ["/tmp/a.docx", path.join(FIXTURES, "clean_rules.xlsx")], position: { x: 10, y: 10 } });
    await page.waitForFunction(() => !document.getElementById("clean-scan").disabled);
    assert.equal(await text("#clean-file-line"), "clean_rules.xlsx · 数据 · 5 行");
    await page.click("#clean-scan");
    const counts = await page.$$eval(".clean-rule", (rows) => Object.fromEntries(rows.map((r) => [r.dataset.rule, r.querySelector(".clean-rule-count").textContent])));
    assert.deepEqual(counts, {
      trim: "1", collapse: "1", "fw-space": "1", invisible: "1", half: "1", number: "1", date: "2",
      mobile: "1", "id-card": "1", "empty-rows": "1", dedupe: "1",
    });
    // Keep the date cell a date: only the space rules and the row rules.
    for (const rule of ["half", "number", "date", "mobile", "id-card"]) await page.click(`.clean-rule[data-rule="${rule}"] input`);
    const ticked = await page.$$eval(".clean-rule", (rows) => rows.filter((r) => r.querySelector("input").checked).map((r) => r.dataset.rule));
    assert.deepEqual(ticked, ["trim", "collapse", "fw-space", "invisible", "empty-rows", "dedupe"]);
    await page.click("#clean-apply");
    // The fixes add up the row rules' removals too; the untidy id is flagged
    // although its rule is not ticked.
    assert.equal(
      await text("#clean-preview-message"),
      "清洗后 3 行，共修复 6 处。 删除全空行 1 行。 删除重复行 1 行。 1 处身份证校验失败无法自动改，已在预览中红色标出，请手动核对。",
    );
    assert.equal(await page.$$eval("#clean-preview .clean-cell--changed", (c) => c.length), 4);
    const target = path.join(out, "cleaned.xlsx");
    await session.answerDialog(target);
    await page.click("#clean-save");
    await page.waitForFunction(() => document.getElementById("clean-status").textContent.startsWith("已保存到："));
    const back = openpyxl(
      `import json,sys,openpyxl\nws=openpyxl.load_workbook(sys.argv[1]).active\nc=ws["J2"]\nprint(json.dumps([ws.title, ws.freeze_panes, c.is_date, c.value.date().isoformat(), ws["A2"].value]))`,
      target,
    );
    assert.deepEqual(back, ["清洗结果", "A2", true, "2024-03-01", "甲"]);
  });

  test("pivot saves the summary with its chart picture", async () => {
    await session.freshStart({ "tabulane.activeView": "pivot", "tabulane.toolDemoSeen": "[]" });
    assert.equal(await text("#pivot-badge"), "共 7 条 · 4 组 · 合计 457.5");
    assert.equal(await page.$$eval("#pivot-table tbody tr", (r) => r.map((x) => x.textContent).join("|")), "2-1311224.5%|2-1417638.5%|2-15138.530.3%|2-16316.8%");
    const target = path.join(out, "汇总分析.xlsx");
    await session.answerDialog(target);
    await page.click("#pivot-download");
    await page.waitForFunction(() => document.getElementById("pivot-note").textContent.startsWith("已保存："));
    const back = openpyxl(
      `import json,sys,zipfile,openpyxl\nws=openpyxl.load_workbook(sys.argv[1]).active\nz=zipfile.ZipFile(sys.argv[1])\npng=z.read("xl/media/image1.png")\nprint(json.dumps([ws.title, ws.freeze_panes, png[:4].hex(), int.from_bytes(png[20:24],"big")]))`,
      target,
    );
    assert.deepEqual(back, ["汇总分析", "B2", "89504e47", 40 + 40 * 4 + 16]);
  });

  test("the hostile workbook stays text in group-file and clean", async () => {
    await session.freshStart({ "tabulane.activeView": "group-file" });
    const images = await session.watchAdded("img");
    const hostile = path.join(FIXTURES, "hostile.xlsx");
    // Dragged over the window: the source area is marked; the drop clears it and loads the first workbook.
    await session.drop({ type: "enter", paths: ["/tmp/a.docx", hostile], position: { x: 10, y: 10 } });
    assert.equal(await page.$eval("#group-file-source", (e) => e.classList.contains("group-file-source--drag-over")), true);
    await session.drop({ type: "drop", paths: ["/tmp/a.docx", hostile], position: { x: 10, y: 10 } });
    assert.equal(await page.$eval("#group-file-source", (e) => e.classList.contains("group-file-source--drag-over")), false);
    await page.waitForFunction(() => !document.getElementById("gf-run").disabled);
    assert.equal(await text("#gf-sheet option"), "<img src=x onerror=alert(1)>");
    await page.click("#gf-run");
    assert.ok((await text("#gf-preview")).includes(HOSTILE));
    await show("clean");
    await session.drop({ type: "drop", paths: [hostile], position: { x: 10, y: 10 } });
    await page.waitForFunction(() => !document.getElementById("clean-scan").disabled);
    await page.click("#clean-scan");
    await page.click("#clean-apply");
    assert.ok((await text("#clean-preview")).includes(HOSTILE));
    assert.equal(await images(), 0);
    assert.equal(await page.evaluate(() => document.title.includes("pwned")), false);
    assert.deepEqual(session.problems, []);
    assert.ok(!existsSync(path.join(out, "nothing")));
  });
});
