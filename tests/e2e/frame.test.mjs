// The page frame in headless Chromium against tabulane-devserver: the start
// view, the three groups, switching and the remembered view, the tool-bar
// order (recent use, fixed by hand in the order dialog), and drop routing.
import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startSession } from "./harness.mjs";

const FILES_TOOLS = ["合并表格", "叠表汇总", "映射合并", "找出不同", "批量替换", "行高列宽", "分组整理", "匹配补列", "模板填数", "对照筛选", "数据清洗", "拆分表格", "按列拆行"];
const TEXT_TOOLS = ["同组拼一行", "名单排版", "中间加符号", "拆开文字", "按关键字留行", "去重行", "金额求和", "汇总分析"];

let session;
let page;

before(async () => {
  session = await startSession();
  ({ page } = session);
});

after(() => session?.close());

const freshStart = (storage) => session.freshStart(storage);
const reload = () => session.reload();

async function bar(group) {
  return page.locator(`#nav-tools-${group} > .nav-tool .nav-tool-label`).allTextContents();
}
async function menu(group) {
  return page.locator(`#nav-more-menu-${group} .nav-tool-label`).allTextContents();
}
async function visibleViews() {
  return page.evaluate(() => [...document.querySelectorAll("section.view")].filter((s) => !s.hidden).map((s) => s.id));
}
async function stored(key) {
  return page.evaluate((k) => localStorage.getItem(k), key);
}

describe("start and switching", () => {
  beforeEach(() => freshStart());

  test("empty storage opens merge with the three groups in order and six tools per bar", async () => {
    assert.equal(await page.title(), "Tabulane · 合并表格");
    assert.deepEqual(await visibleViews(), ["view-merge"]);
    assert.deepEqual(
      (await page.locator(".nav-cat").allTextContents()).map((t) => t.trim()),
      ["表格文件", "粘贴整理", "AI Beta"],
    );
    assert.equal(await page.getAttribute("#nav-cat-files", "aria-pressed"), "true");
    assert.equal(await page.getAttribute("#nav-merge", "aria-pressed"), "true");
    assert.deepEqual(await bar("files"), FILES_TOOLS.slice(0, 6));
    assert.deepEqual(await menu("files"), FILES_TOOLS.slice(6));
    assert.deepEqual(await bar("text"), TEXT_TOOLS.slice(0, 6));
    assert.deepEqual(await menu("text"), TEXT_TOOLS.slice(6));
    assert.equal(await page.isVisible("#nav-tools-text"), false);
  });

  test("every tool button opens a view of its own; the AI tab opens the one view without a button", async () => {
    const buttons = await page.locator(".nav-tool").evaluateAll((bs) => bs.map((b) => b.id.replace(/^nav-/, "")));
    const sections = await page.locator("section.view").evaluateAll((ss) => ss.map((s) => s.id.replace(/^view-/, "")));
    assert.deepEqual([...buttons].sort(), sections.filter((id) => id !== "ai").sort());
    assert.equal(new Set(sections).size, sections.length);
    for (const id of buttons) {
      // The button's group: the last word of the id of its bar or overflow menu.
      const group = await page
        .locator(`#nav-${id}`)
        .evaluate((b) => b.closest("[id^=nav-tools-], [id^=nav-more-menu-]").id.split("-").pop());
      await page.click(`#nav-cat-${group}`);
      if (!(await page.isVisible(`#nav-${id}`))) await page.click(`#nav-more-${group}`);
      await page.click(`#nav-${id}`);
      assert.deepEqual(await visibleViews(), [`view-${id}`]);
    }
    await page.click("#nav-cat-ai");
    assert.deepEqual(await visibleViews(), ["view-ai"]);
  });

  test("a group tab returns to its last view; a reload keeps the last view", async () => {
    await page.click("#nav-cat-text");
    assert.deepEqual(await visibleViews(), ["view-group"]);
    await page.click("#nav-dedupe");
    await page.click("#nav-cat-files");
    assert.deepEqual(await visibleViews(), ["view-merge"]);
    await page.click("#nav-cat-text");
    assert.deepEqual(await visibleViews(), ["view-dedupe"]);
    assert.equal(await page.title(), "Tabulane · 去重行");
    await page.click("#nav-cat-ai");
    assert.equal(await page.title(), "Tabulane · AI 助手");
    assert.equal(await page.evaluate(() => document.body.classList.contains("is-ai-view")), true);
    await reload();
    assert.deepEqual(await visibleViews(), ["view-ai"]);
    await page.click("#nav-cat-text");
    assert.deepEqual(await visibleViews(), ["view-group"], "the last view of a group is not kept across a reload");
    assert.equal(await page.evaluate(() => document.body.classList.contains("is-ai-view")), false);
    await page.click("#nav-cat-files");
    await page.click("#nav-overlay");
    await reload();
    assert.deepEqual(await visibleViews(), ["view-overlay"]);
    assert.equal(await page.title(), "Tabulane · 叠表汇总");
  });

  test("every tool view is built: none shows the not-available note", async () => {
    await page.click("#nav-mapping");
    const text = await page.locator("#view-mapping").innerText();
    assert.match(text, /映射合并/);
    assert.equal(await page.locator(".view--pending").count(), 0);
    assert.doesNotMatch(await page.locator("main").innerText(), /尚未开放/);
  });

  for (const value of ["foo", "", "__proto__"]) {
    test(`a stored view ${JSON.stringify(value)} opens merge`, async () => {
      await freshStart({ "tabulane.activeView": value });
      assert.deepEqual(await visibleViews(), ["view-merge"]);
    });
  }
});

describe("tool-bar order", () => {
  beforeEach(() => freshStart());

  test("a tool clicked in the overflow menu moves to the front; the sixth goes to the menu", async () => {
    await page.click("#nav-more-files");
    assert.equal(await page.isVisible("#nav-more-menu-files"), true);
    assert.equal(await page.getAttribute("#nav-more-files", "aria-expanded"), "true");
    await page.click("#nav-more-menu-files #nav-split-rows");
    assert.equal(await page.isVisible("#nav-more-menu-files"), false);
    assert.deepEqual(await visibleViews(), ["view-split-rows"]);
    assert.deepEqual(await bar("files"), ["按列拆行", ...FILES_TOOLS.slice(0, 5)]);
    assert.deepEqual(await menu("files"), [FILES_TOOLS[5], ...FILES_TOOLS.slice(6, 12)]);
    assert.deepEqual(JSON.parse(await stored("tabulane.recentViews")), ["split-rows"]);
    // The order is rebuilt from the stored recent use at the next start.
    await page.click("#nav-more-files");
    await page.click("#nav-more-menu-files #nav-dims");
    await reload();
    assert.deepEqual((await bar("files")).slice(0, 3), ["行高列宽", "按列拆行", "合并表格"]);
    // A group tab or the start view records nothing.
    await page.click("#nav-cat-text");
    assert.deepEqual(JSON.parse(await stored("tabulane.recentViews")), ["dims", "split-rows"]);
  });

  test("the overflow menu closes on an outside click and on Escape", async () => {
    await page.click("#nav-cat-text");
    await page.click("#nav-more-text");
    assert.equal(await page.isVisible("#nav-more-menu-text"), true);
    await page.mouse.click(5, 600);
    assert.equal(await page.isVisible("#nav-more-menu-text"), false);
    await page.click("#nav-more-text");
    await page.keyboard.press("Escape");
    assert.equal(await page.isVisible("#nav-more-menu-text"), false);
  });

  // Drags a row of the order dialog with the mouse, moving in small steps.
  async function dragRow(group, fromIndex, toIndex, below) {
    const rows = page.locator(`#nav-order-list-${group} .nav-order-row`);
    const from = await rows.nth(fromIndex).boundingBox();
    const to = await rows.nth(toIndex).boundingBox();
    const x = from.x + from.width / 2;
    await page.mouse.move(x, from.y + from.height / 2);
    await page.mouse.down();
    const targetY = below ? to.y + to.height * 0.8 : to.y + to.height * 0.2;
    await page.mouse.move(x, targetY, { steps: 12 });
    return {
      release: () => page.mouse.up(),
    };
  }

  test("manual order: dragging in the dialog fixes the order at once; tool clicks then leave it", async () => {
    await page.click("#nav-sort-files");
    assert.equal(await page.isVisible("#nav-order-dialog"), true);
    assert.equal(await page.isVisible("#nav-order-hint-dynamic"), true);
    // Dynamic mode lists the current order, every row dimmed.
    assert.deepEqual(await page.locator("#nav-order-list-files .nav-order-row.is-dimmed .nav-order-label").allTextContents(), FILES_TOOLS);
    assert.equal(await page.locator("#nav-order-list-files .nav-order-row:not(.is-dimmed)").count(), 0);
    await page.click("#nav-order-mode-manual");
    assert.equal(await stored("tabulane.navSortMode"), "manual");
    assert.equal(await page.isVisible("#nav-order-hint-manual"), true);

    // A press that moves 3 px is not a drag.
    const first = await page.locator("#nav-order-list-files .nav-order-row").first().boundingBox();
    await page.mouse.move(first.x + 10, first.y + 10);
    await page.mouse.down();
    await page.mouse.move(first.x + 10, first.y + 13);
    await page.mouse.up();
    assert.equal(await stored("tabulane.navOrder"), null);

    // The first tool dragged below the third: the bar changes while the pointer moves.
    const drag = await dragRow("files", 0, 2, true);
    const expected = ["叠表汇总", "映射合并", "合并表格", "找出不同", "批量替换", "行高列宽"];
    assert.deepEqual(await bar("files"), expected);
    await drag.release();
    const order = JSON.parse(await stored("tabulane.navOrder"));
    assert.deepEqual(order.files.slice(0, 4), ["overlay", "mapping", "merge", "diff"]);
    assert.deepEqual(order.text, []);
    assert.deepEqual(
      (await page.locator("#nav-order-list-files .nav-order-label").allTextContents()).slice(0, 4),
      expected.slice(0, 4),
    );

    // Escape closes the dialog; a click on a tool records use but keeps the order.
    await page.keyboard.press("Escape");
    assert.equal(await page.isVisible("#nav-order-dialog"), false);
    await page.click("#nav-more-files");
    await page.click("#nav-more-menu-files #nav-clean");
    assert.deepEqual(await bar("files"), expected);
    assert.deepEqual(JSON.parse(await stored("tabulane.recentViews")), ["clean"]);

    // Back to dynamic: reordered at once by the recorded use.
    await page.click("#nav-sort-files");
    await page.click("#nav-order-mode-dynamic");
    assert.equal(await stored("tabulane.navSortMode"), null);
    assert.equal((await bar("files"))[0], "数据清洗");
    await page.click("#nav-order-done");
    assert.equal(await page.isVisible("#nav-order-dialog"), false);
  });

  test("reset in manual mode keeps the bars until the next load and clears the stored order", async () => {
    await freshStart({
      "tabulane.navSortMode": "manual",
      "tabulane.navOrder": JSON.stringify({ files: ["clean", "nope", "clean", "sum"], text: "bad" }),
    });
    const fixed = ["数据清洗", ...FILES_TOOLS.slice(0, 5)];
    assert.deepEqual(await bar("files"), fixed);
    assert.deepEqual(await bar("text"), TEXT_TOOLS.slice(0, 6));
    await page.click("#nav-sort-files");
    await page.click("#nav-order-reset");
    assert.deepEqual(JSON.parse(await stored("tabulane.navOrder")), { files: [], text: [] });
    assert.equal(await stored("tabulane.navSortMode"), "manual");
    assert.deepEqual(await bar("files"), fixed);
    await page.locator("#nav-order-dialog .modal-backdrop").click({ position: { x: 5, y: 5 } });
    assert.equal(await page.isVisible("#nav-order-dialog"), false);
    await reload();
    assert.deepEqual(await bar("files"), FILES_TOOLS.slice(0, 6));
  });
});

describe("drop routing", () => {
  beforeEach(() => freshStart());

  const drop = (event) => session.drop(event);
  const chips = () => page.locator("#file-list .file-chip").allTextContents();
  const highlighted = () => page.locator("#file-list").evaluate((z) => z.classList.contains("file-drop-zone--drag-over"));

  test("drops go to the visible view: merge takes workbooks and counts the rest; a pending tool takes nothing", async () => {
    await drop({ type: "enter", paths: ["/x/a.xlsx"], position: { x: 10, y: 10 } });
    assert.equal(await highlighted(), true);
    await drop({ type: "over", paths: ["/x/a.xlsx"], position: { x: 12, y: 12 } });
    assert.equal(await highlighted(), true);
    await drop({ type: "leave" });
    assert.equal(await highlighted(), false);

    await drop({ type: "drop", paths: ["/x/a.xlsx", "/x/B.XLSX"], position: { x: 10, y: 10 } });
    assert.deepEqual(await chips(), ["a.xlsx", "B.XLSX"]);
    await drop({ type: "enter", paths: ["/x/c.xlsx"] });
    assert.equal(await highlighted(), true);
    await drop({ type: "drop", paths: ["/x/c.xlsx", "/x/notes.csv", "/x/a.xlsx"] });
    assert.deepEqual(await chips(), ["a.xlsx", "B.XLSX", "c.xlsx"]);
    assert.equal(await highlighted(), false, "a drop clears the highlight first");
    assert.match(await page.textContent("#merge-summary"), /^已导入 3 个文件 · 忽略 1 个非 \.xlsx · 跳过 1 个重复/);

    // Neither a text tool nor a tool still to come takes files.
    const dropD = async () => {
      await drop({ type: "enter", paths: ["/x/d.xlsx"] });
      assert.equal(await page.locator(".file-drop-zone--drag-over").count(), 0);
      await drop({ type: "drop", paths: ["/x/d.xlsx"] });
    };
    await page.click("#nav-cat-text");
    await dropD();
    await page.click("#nav-cat-files");
    await page.click("#nav-mapping");
    await dropD();
    await page.click("#nav-merge");
    assert.deepEqual(await chips(), ["a.xlsx", "B.XLSX", "c.xlsx"]);
  });

  test("a handler of listenShellEvent reads the injected drag-drop event as its payload", async () => {
    await page.evaluate(async () => {
      window.__gotDrops = [];
      window.__stopDrops = await window.__TABULANE__.listenShellEvent("drag-drop", (e) =>
        window.__gotDrops.push({ name: e.event, type: e.payload.type, paths: e.payload.paths, position: e.payload.position }),
      );
    });
    const paths = ["/home/u/表格 一.xlsx"];
    await drop({ type: "enter", paths, position: { x: 3, y: 4 } });
    await drop({ type: "drop", paths, position: { x: 5, y: 6 } });
    assert.deepEqual(await page.evaluate(() => window.__gotDrops), [
      { name: "drag-drop", type: "enter", paths, position: { x: 3, y: 4 } },
      { name: "drag-drop", type: "drop", paths, position: { x: 5, y: 6 } },
    ]);
    // After removing the registration the handler hears nothing more.
    await page.evaluate(() => window.__stopDrops());
    await drop({ type: "leave" });
    assert.equal(await page.evaluate(() => window.__gotDrops.length), 2);
  });
});
