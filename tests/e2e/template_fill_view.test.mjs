// The template-fill view against routed replies: every reply shape it reads
// (camelCase and snake_case keys, plain lists), drops routed by position,
// hostile texts in every reply field it shows, and a busy reply that must not
// read as a finished fill.
import { after, before, beforeEach, test } from "node:test";
import assert from "node:assert/strict";
import { startSession } from "./harness.mjs";

const HOSTILE = `<img src=x onerror="document.title='pwned'">`;
let session;
let page;
let staged;

before(async () => {
  session = await startSession();
  page = session.page;
});

after(() => session?.close());

const ok = (body) => async () => [200, body];

function grid(rows) {
  return {
    rows,
    rowSpans: rows.map((r) => r.map(() => ({ skip: false, colspan: 1, rowspan: 1 }))),
    totalRows: 120,
    truncated: true,
  };
}

beforeEach(async () => {
  // Twice: the page before may store its draft (800 ms after its last
  // change) between the first clearing and the reload.
  await session.freshStart({ "tabulane.activeView": "template-fill" });
  await session.freshStart({ "tabulane.activeView": "template-fill" });
  await page.waitForSelector("#tfill-data-pick");
  staged = await session.stage({
    list_template_fill_schemes: ok([]),
    list_excel_sheets: ok(["基础", HOSTILE]),
    list_sheet_columns: ok(["金额", HOSTILE]),
    template_fill_sheet_preview: ok(grid([["标题", HOSTILE], ["", ""]])),
  });
});

test("three workbooks dropped outside the zones: the first is the data source, the others templates", async () => {
  await session.drop({ type: "drop", paths: ["/d/数据.xlsx", "/t/a.xlsx", "/t/b.XLSX", "/x/notes.txt"] });
  await page.waitForFunction(() => document.querySelectorAll("#tfill-tpl-list li").length === 2);
  assert.equal(await page.textContent("#tfill-data-chosen"), "数据.xlsx");
  assert.equal(await page.textContent("#tfill-tpl-meta"), "2 个模板");
  // One more dropped while templates are listed is a template.
  await session.drop({ type: "drop", paths: ["/t/c.xlsx", "/t/a.xlsx"] });
  await page.waitForFunction(() => document.querySelectorAll("#tfill-tpl-list li").length === 3);
});

test("replies are shown as text, with the grid's cut note, in either key form", async () => {
  await session.drop({ type: "drop", paths: ["/d/数据.xlsx", "/t/a.xlsx"] });
  await page.waitForSelector("#tfill-grid [data-tfill-cell-ref]");
  await page.waitForSelector("#tfill-columns .tfill-col");
  const view = await page.textContent("#view-template-fill");
  assert.ok(view.includes(HOSTILE));
  assert.match(await page.textContent("#tfill-grid"), /仅展示前 2 行，共 120 行/);
  assert.equal(await page.$$eval("#view-template-fill img", (n) => n.length), 0);
  assert.notEqual(await page.title(), "pwned");
  const options = await page.$$eval("#tfill-data-sheet option", (o) => o.map((x) => x.textContent));
  assert.deepEqual(options, ["基础", HOSTILE]);
});

test("a batch preview fills the table; a row expands into its own preview", async () => {
  staged.handlers.template_fill_batch_preview = ok({
    message: "批量预览：2 个模板，1 个就绪，共 3 条有值、1 条缺失",
    items: [
      { templatePath: "/t/a.xlsx", templateSheet: "基础", filledCount: 2, missingCount: 0, message: "", success: true },
      { templatePath: "/t/b.xlsx", templateSheet: "基础", filledCount: 1, missingCount: 1, message: HOSTILE, success: false },
    ],
    totalFilled: 3,
    totalMissing: 1,
  });
  staged.handlers.template_fill_preview = ok({
    success: true, message: "预览：1 条映射，1 条有值",
    items: [{ templateCell: "b1", sourceColumn: "金额", value: HOSTILE, ok: true, message: "就绪" }],
    filledCount: 1, missingCount: 0, rows: [["标题", HOSTILE]], rowSpans: [[{ skip: false, colspan: 1, rowspan: 1 }, { skip: false, colspan: 1, rowspan: 1 }]],
    totalRows: 1, truncated: false,
  });
  await session.drop({ type: "drop", paths: ["/d/数据.xlsx", "/t/a.xlsx", "/t/b.xlsx"] });
  await page.waitForSelector("#tfill-columns .tfill-col");
  for (const tab of [1, 2]) {
    await page.click(`#tfill-tpl-tabs .tfill-tab:nth-child(${tab})`);
    await page.waitForSelector("#tfill-grid [data-tfill-cell-ref]");
    await page.click('#tfill-grid [data-tfill-cell-ref="B1"]');
    await page.click('#tfill-columns .tfill-col[data-column="金额"]');
  }
  await page.waitForFunction(() => !document.querySelector("#tfill-preview-btn").disabled);
  await page.click("#tfill-preview-btn");
  await page.waitForSelector(".tfill-batch-row");
  assert.equal(await page.textContent("#tfill-status-text"), "批量预览：2 个模板，共 3 条有值（预览）");
  const cells = await page.$$eval(".tfill-batch-row", (rows) => rows.map((r) => [...r.children].map((c) => c.textContent)));
  assert.deepEqual(cells, [["a.xlsx", "基础", "2", "0", "就绪"], ["b.xlsx", "基础", "1", "1", HOSTILE]]);
  assert.deepEqual(staged.lastArgs("template_fill_batch_preview").req.jobs.map((j) => j.outputPath), ["", ""]);
  await page.click(".tfill-batch-row:nth-child(3)");
  await page.waitForSelector("#tfill-batch-detail .tfill-result-preview-cell--filled");
  assert.equal(await page.textContent("#tfill-batch-detail .tfill-result-preview-cell--filled"), HOSTILE);
  assert.equal(await page.$$eval("#view-template-fill img", (n) => n.length), 0);
});

// A data source and one template dropped, B1 mapped to 金额: ready to fill.
async function oneTemplateMapped() {
  await session.drop({ type: "drop", paths: ["/d/数据.xlsx", "/t/a.xlsx"] });
  await page.waitForSelector("#tfill-grid [data-tfill-cell-ref]");
  await page.waitForSelector("#tfill-columns .tfill-col");
  await page.click('#tfill-grid [data-tfill-cell-ref="B1"]');
  await page.click('#tfill-columns .tfill-col[data-column="金额"]');
  await page.waitForFunction(() => document.querySelectorAll("#tfill-summary li").length === 1);
  await page.waitForFunction(() => !document.querySelector("#tfill-generate-btn").disabled);
}

test("a busy answer to the single fill is shown as it came, and nothing is saved", async () => {
  staged.handlers.template_fill_apply = ok({ message: "正在生成，请勿重复点击。", filledCount: 0, missingCount: 0 });
  await oneTemplateMapped();
  await page.click("#tfill-generate-btn");
  await page.waitForFunction(() => !/正在生成…/.test(document.querySelector("#tfill-status-text").textContent));
  assert.equal(await page.textContent("#tfill-status-text"), "正在生成，请勿重复点击。");
  await session.settle();
  assert.equal(staged.count("write_merge_file"), 0);
  assert.equal(await page.isVisible("#tfill-reveal"), false);
});

test("a single fill saved, then one whose save is cancelled: the folder of the first is no longer offered", async () => {
  staged.handlers.template_fill_apply = ok({ message: "已填入 1 个单元格（共 1 条映射）。", fileData: [80, 75], filledCount: 1, missingCount: 0 });
  staged.handlers.template_fill_check_save_path = ok(null);
  staged.handlers.write_merge_file = ok(null);
  await oneTemplateMapped();
  await session.answerDialog("/out/a-填数.xlsx");
  await page.click("#tfill-generate-btn");
  await page.waitForFunction(() => /已保存到：/.test(document.querySelector("#tfill-status-text").textContent));
  assert.equal(await page.isVisible("#tfill-reveal"), true);

  await page.waitForFunction(() => !document.querySelector("#tfill-generate-btn").disabled);
  await session.answerDialog(null);
  await page.click("#tfill-generate-btn");
  await page.waitForFunction(() => !document.querySelector("#tfill-generate-btn").disabled);
  await session.settle();
  assert.equal(staged.count("write_merge_file"), 1);
  assert.equal(await page.isVisible("#tfill-reveal"), false);
});
