// The replace view's own logic in headless Chromium: its backend replies are
// staged at the page's HTTP layer (so every reply shape can be given),
// native dialogs answered through tabulane-devserver's test controls.
import { after, before, beforeEach, test } from "node:test";
import assert from "node:assert/strict";
import { startSession } from "./harness.mjs";

let session;
let page;
let staged;
let handlers;

const SHEETS = { "/d/a.xlsx": ["数据", "其他"], "/d/b.xlsx": ["Sheet"] };
const SCHEMES = [
  { id: "s1", name: "月报", updatedAt: "1700000000" },
  { id: "s2", name: "", updatedAt: "1600000000" },
];
const S1 = {
  id: "s1",
  name: "月报",
  updatedAt: "1700000000",
  mode: "exact",
  rules: [{ find: "旧", replace: "新" }],
  scope: { headerRow: 3, columnScope: "selected", columns: ["B"] },
};

before(async () => {
  session = await startSession();
  ({ page } = session);
  staged = await session.stage();
});

after(() => session?.close());

beforeEach(() => {
  staged.calls.length = 0;
  handlers = staged.handlers = {
    list_excel_sheets: ({ path }) => (SHEETS[path] ? [200, SHEETS[path]] : [500, `${path}: 无法打开`]),
    preview_single_excel: () => [200, { rows: [["名称"], ["A"], ["xA"]], prefix_spans: [], meta_row_count: 0 }],
    list_replace_schemes: () => [200, SCHEMES],
    load_replace_scheme: ({ id }) => (id === "s1" ? [200, S1] : [500, "方案不存在。"]),
  };
});

async function start(storage = {}) {
  await session.freshStart({ "tabulane.activeView": "replace", ...storage });
  await page.waitForSelector("#replace-pick", { state: "visible" });
  await page.waitForFunction(() => document.querySelector("#replace-scheme-select").options.length > 1);
}

async function pick(paths, status) {
  await session.answerDialog(paths);
  await page.click("#replace-pick");
  await page.waitForFunction((text) => document.querySelector("#replace-status").textContent === text, status);
}

async function waitIdle() {
  await page.waitForFunction(() => document.querySelector("#replace-hint").textContent !== "正在处理…");
}

test("one file: a cancelled dialog calls nothing, the source is refused, a save shows its figures", async () => {
  await start();
  await pick(["/d/a.xlsx"], "已加载 2 张工作表。");
  await page.fill(".replace-rule-find", "A");
  await page.click("#replace-add-rule");  // an empty rule is not sent
  await page.fill("#replace-header-row", "2");
  assert.equal(await page.locator("#replace-run").innerText(), "替换 1 张表并另存");

  await session.answerDialog(null);
  await page.click("#replace-run");
  await waitIdle();
  assert.equal(await page.isVisible("#replace-status"), false);
  assert.equal(await page.isEnabled("#replace-run"), true);

  await session.answerDialog("/d/a.xlsx");
  await page.click("#replace-run");
  await page.waitForFunction(() => document.querySelector("#replace-status").textContent.startsWith("不能覆盖"));
  assert.equal(await page.locator("#replace-status").innerText(), "不能覆盖原文件，请选择其他保存路径。");
  assert.equal(staged.count("apply_batch_replace"), 0);

  handlers.apply_batch_replace = () => [200, { sheets: 1, cells_changed: 7, message: "已处理 1 张工作表，共修改 7 个单元格。" }];
  await session.answerDialog("/d/out/a_已替换.xlsx");
  await page.click("#replace-run");
  await page.waitForSelector("#replace-result", { state: "visible" });
  assert.deepEqual(staged.lastArgs("apply_batch_replace"), {
    path: "/d/a.xlsx",
    sheetNames: ["数据"],
    rules: [{ find: "A", replace: "" }],
    mode: "partial",
    scope: { headerRow: 2, columnScope: "all", columns: [] },
    outputPath: "/d/out/a_已替换.xlsx",
  });
  const save = (await session.shellLog()).filter((e) => e.operation === "plugin:dialog|save").pop();
  assert.equal(save.args.defaultPath, "a_已替换.xlsx");
  assert.equal(await page.locator("#replace-result-cells").innerText(), "7 个");
  assert.equal(await page.locator("#replace-result-detail").innerText(), "输出文件：/d/out/a_已替换.xlsx");
  const from = (await session.shellLog()).length;
  await page.click("#replace-reveal");
  const reveal = await session.waitForLog((e) => e.operation === "plugin:opener|reveal_item_in_dir", { from });
  assert.deepEqual(reveal.args.paths, ["/d/out/a_已替换.xlsx"]);
});

test("several files: planned names when the reply has none; a failure is shown and logged", async () => {
  await start();
  await pick(["/d/a.xlsx", "/d/b.xlsx"], "已加载 2 个文件、共 3 张工作表。");
  await page.fill(".replace-rule-find", "A");
  handlers.apply_batch_replace_batch = () => [200, { files: 2, sheets: 2, cellsChanged: 3 }];
  await session.answerDialog("/d/out/");
  await page.click("#replace-run");
  await page.waitForSelector("#replace-result", { state: "visible" });
  assert.deepEqual(
    staged.lastArgs("apply_batch_replace_batch").jobs.map((j) => j.outputPath),
    ["/d/out/a_已替换.xlsx", "/d/out/b_已替换.xlsx"],
  );
  // One line: the folder, then what was written.
  assert.equal(
    await page.locator("#replace-result-detail").innerText(),
    "输出文件夹：/d/out/ · 各文件已另存为「原名_已替换.xlsx」",
  );
  const from = (await session.shellLog()).length;
  await page.click("#replace-reveal");
  const reveal = await session.waitForLog((e) => e.operation === "plugin:opener|reveal_item_in_dir", { from });
  assert.deepEqual(reveal.args.paths, ["/d/out/a_已替换.xlsx"]);

  handlers.apply_batch_replace_batch = () => [500, "写入失败：磁盘已满"];
  await session.answerDialog("/d/out");
  await page.click("#replace-run");
  await page.waitForFunction(() => document.querySelector("#replace-status").textContent.startsWith("另存失败"));
  assert.equal(await page.locator("#replace-status").innerText(), "另存失败：写入失败：磁盘已满");
  assert.equal(await page.isEnabled("#replace-run"), true);
});

test("preview: the header warning, and a failing preview hidden with its text", async () => {
  await start();
  await pick(["/d/a.xlsx"], "已加载 2 张工作表。");
  await page.fill(".replace-rule-find", "A");
  await page.fill("#replace-header-row", "3");
  await page.click("#replace-preview-btn");
  await page.waitForFunction(() => document.querySelector("#replace-preview-stats").textContent.includes("跳过"));
  assert.equal(await page.locator("#replace-preview-stats").innerText(), "无变更 · 局部替换 · 跳过 3 行");
  assert.equal(
    await page.locator("#replace-preview-warning").innerText(),
    "表头行数（3）已覆盖预览区全部 3 行，预览中看不到数据行；导出仍会处理完整工作表。",
  );
  handlers.preview_single_excel = () => [500, "表头行超出工作表范围"];
  await page.fill("#replace-header-row", "4");
  await page.click("#replace-preview-btn");
  await page.waitForFunction(() => document.querySelector("#replace-status").textContent.startsWith("预览失败"));
  assert.equal(await page.locator("#replace-status").innerText(), "预览失败：表头行超出工作表范围");
  assert.equal(await page.isVisible("#replace-preview"), false);
});

test("schemes: choose, save, delete; nothing is loaded over a draft with a rule", async () => {
  await start();
  const options = await page.locator("#replace-scheme-select option").allInnerTexts();
  assert.deepEqual(options, ["新建规则…", "月报", "s2"]);
  await page.selectOption("#replace-scheme-select", "s1");
  await page.waitForFunction(() => document.querySelector("#replace-status").textContent === "已加载方案「月报」。");
  assert.equal(await page.inputValue(".replace-rule-find"), "旧");
  assert.equal(await page.getAttribute("#replace-mode-exact", "aria-pressed"), "true");
  assert.equal(await page.inputValue("#replace-header-row"), "3");
  assert.equal(await page.evaluate(() => localStorage.getItem("tabulane.replaceLastSchemeId")), "s1");

  handlers.save_replace_scheme = ({ scheme }) => [200, { ...scheme, updatedAt: "1800000000" }];
  await page.fill("#replace-scheme-name", "月报二");
  await page.click("#replace-scheme-save");
  await page.waitForFunction(() => document.querySelector("#replace-status").textContent === "已保存方案「月报二」。");
  assert.deepEqual(staged.lastArgs("save_replace_scheme").scheme, {
    id: "s1",
    name: "月报二",
    updatedAt: "1700000000",
    mode: "exact",
    rules: [{ find: "旧", replace: "新" }],
    scope: { headerRow: 3, columnScope: "all", columns: [] },
  });

  handlers.delete_replace_scheme = () => [200, null];
  await page.click("#replace-scheme-delete");
  await page.waitForFunction(() => document.querySelector("#replace-status").textContent === "已删除方案。");
  assert.equal(await page.inputValue("#replace-scheme-name"), "");
  assert.equal(await page.inputValue(".replace-rule-find"), "旧");  // the rules stay
  assert.equal(await page.isEnabled("#replace-scheme-delete"), false);
  assert.equal(await page.evaluate(() => localStorage.getItem("tabulane.replaceLastSchemeId")), null);

  await page.fill("#replace-scheme-name", "   ");
  assert.equal(await page.isEnabled("#replace-scheme-save"), false);
});

test("start-up: the last scheme loads over an empty draft, a draft's scheme is restored, a missing one dropped", async () => {
  await start({ "tabulane.replaceLastSchemeId": "s1" });
  await page.waitForFunction(() => document.querySelector("#replace-status").textContent === "已自动加载方案「月报」。");
  assert.equal(await page.inputValue(".replace-rule-find"), "旧");

  const draft = { rules: [{ find: "草稿", replace: "x" }], mode: "partial", scope: { headerRow: 1 }, fileSelections: {}, schemeId: "s1", schemeName: "" };
  await start({ "tabulane.replaceDraft": JSON.stringify(draft) });
  await page.waitForFunction(() => document.querySelector("#replace-status").textContent === "已恢复方案「月报」的编辑状态。");
  assert.equal(await page.inputValue(".replace-rule-find"), "草稿");
  assert.equal(await page.inputValue("#replace-scheme-name"), "月报");
  assert.equal(staged.count("load_replace_scheme"), 1);  // only the first start loaded

  await start({
    "tabulane.replaceDraft": JSON.stringify({ ...draft, schemeId: "gone" }),
    "tabulane.replaceLastSchemeId": "gone",
  });
  assert.equal(await page.inputValue("#replace-scheme-select"), "");
  assert.equal(await page.evaluate(() => localStorage.getItem("tabulane.replaceLastSchemeId")), null);
  assert.equal(await page.isEnabled("#replace-scheme-delete"), false);
});
