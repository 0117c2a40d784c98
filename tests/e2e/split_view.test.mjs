// The split views' own logic in headless Chromium: backend replies staged at
// the page's HTTP layer (so every reply shape can be given), native dialogs
// answered through tabulane-devserver's test controls.
import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startSession } from "./harness.mjs";

let session;
let page;
let staged;
let handlers;

before(async () => {
  session = await startSession();
  ({ page } = session);
  staged = await session.stage();
});

after(() => session?.close());

const HEADERS = ["姓名", " ", "金额"];

function lastReq(name) {
  return staged.lastArgs(name)?.req;
}

async function open(view, pickId, columnId) {
  await session.freshStart({ "tabulane.activeView": view });
  await session.answerDialog("/d/表.xlsx");
  await page.click(pickId);
  await page.waitForFunction((id) => document.querySelectorAll(`${id} option`).length === 3, columnId);
}

describe("split-file view", () => {
  beforeEach(() => {
    staged.calls.length = 0;
    handlers = staged.handlers = {
      list_excel_sheets: () => [200, ["一月", "二月"]],
      split_preview: ({ req }) =>
        req.rowsPerFile === 4294967295
          ? [200, { message: "", headers: HEADERS, parts: [], total_rows: 0 }]
          : [
              200,
              {
                message: "按列「姓名」拆分为 2 组，合计 4 行数据。",
                headers: HEADERS,
                parts: [
                  { name: "a", rows: 1, label: "a", start_row: 7, end_row: 7, collision: true, samples: [["x", "", "1"]] },
                  {
                    name: "bb",
                    rows: 3,
                    label: "b/b",
                    start_row: 2,
                    end_row: 40,
                    collision: true,
                    samples: [["y", "", "2"], ["z", "", "-3.5"]],
                  },
                ],
                total_rows: 4,
              },
            ],
      split_excel: () => [200, { message: "拆分完成：按列「姓名」生成 2 个文件，已保存到 /o。", files: [{ name: "表_a.xlsx", path: "/o/表_a.xlsx", rows: 1 }, { name: "表_bb.xlsx", path: "/o/表_bb.xlsx", rows: 3 }], output_dir: "/o" }],
    };
  });

  test("columns, the request sent, parts largest first with tags, ranges, labels and the detail table", async () => {
    await open("split-file", "#sf-pick", "#sf-column");
    assert.deepEqual(await page.locator("#sf-column option").allTextContents(), ["姓名", "第 2 列", "金额"]);
    assert.equal(await page.locator("#sf-file-line").textContent(), "表.xlsx · 2 张工作表");
    assert.equal(await page.isVisible("#sf-sheet"), true);
    assert.equal(await page.locator("#sf-hint").textContent(), "选择输出文件夹后点「预览拆分」看分片效果");

    await page.selectOption("#sf-column", "1");
    await page.click("#sf-preview");
    await page.waitForSelector(".split-part");
    assert.deepEqual(lastReq("split_preview"), {
      path: "/d/表.xlsx",
      sheetName: "一月",
      mode: "column",
      rowsPerFile: 500,
      splitColumn: " ",
      splitColumnIndex: 1,
      keepHeader: true,
      outputDir: "",
    });
    assert.equal(await page.locator(".split-head strong").textContent(), "共 2 份 · 合计 4 行数据");
    assert.deepEqual(await page.locator(".split-part-name").allTextContents(), ["bb.xlsx", "a.xlsx"]);
    assert.deepEqual(await page.locator(".split-part-size").allTextContents(), ["3 行 · 75%", "1 行 · 25%"]);
    assert.deepEqual(await page.locator(".split-part-range").allTextContents(), ["第 2–40 行 b/b", "第 7 行"]);
    assert.equal(await page.locator(".split-part .split-tag:not(.split-tag--active)").count(), 2);
    assert.equal(await page.locator(".split-part.is-active .split-tag--active").textContent(), "正在预览");
    assert.equal(await page.locator(".split-detail-title").textContent(), "bb.xlsx 内容预览 · 前 2 行 / 共 3 行");
    assert.deepEqual(
      await page.locator("#sf-detail th").evaluateAll((ths) => ths.map((th) => th.className)),
      ["", "", "split-preview-num"],
    );

    await page.locator(".split-part").nth(1).click();
    assert.equal(await page.locator(".split-detail-title").textContent(), "a.xlsx 内容预览 · 共 1 行");

    // A mode change drops the preview; rows mode shows its field and sends 1 for a value that is not above 0.
    await page.check("#sf-mode-rows");
    assert.equal(await page.isVisible("#sf-preview-card"), false);
    assert.equal(await page.isVisible("#sf-rows"), true);
    assert.equal(await page.isVisible("#sf-column"), false);
    await page.fill("#sf-rows", "0");
    await page.click("#sf-preview");
    await page.waitForSelector(".split-part");
    assert.equal(lastReq("split_preview").rowsPerFile, 1);
    assert.equal(lastReq("split_preview").splitColumn, "");
  });

  test("run: the folder from the dialog, the written files listed, a failure shown in the error style", async () => {
    await open("split-file", "#sf-pick", "#sf-column");
    await page.click("#sf-preview");
    await page.waitForSelector(".split-part");
    assert.equal(await page.locator("#sf-run").isDisabled(), true);
    await session.answerDialog(["/o"]);
    await page.click("#sf-choose-dir");
    await page.waitForFunction(() => !document.querySelector("#sf-run").disabled);
    assert.equal(await page.locator("#sf-hint").textContent(), "预览没问题就点「开始拆分」");
    await page.click("#sf-run");
    await page.waitForFunction(() => document.querySelector("#sf-status-text").textContent.startsWith("拆分完成"));
    assert.equal(
      await page.locator("#sf-status-text").textContent(),
      "拆分完成：按列「姓名」生成 2 个文件，已保存到 /o。\n- 表_a.xlsx（1 行）\n- 表_bb.xlsx（3 行）",
    );
    assert.equal(lastReq("split_excel").outputDir, "/o");
    assert.ok(await page.locator("#sf-status-text").evaluate((e) => e.classList.contains("split-status--success")));
    const from = (await session.shellLog()).length;
    await page.click("#sf-reveal");
    const reveal = await session.waitForLog((e) => e.operation.includes("reveal"), { from });
    assert.deepEqual(reveal.args, { paths: ["/o"] });

    handlers.split_excel = () => [500, "写入 表_bb.xlsx 失败：Permission denied (os error 13)"];
    await page.click("#sf-run");
    await page.waitForFunction(() => document.querySelector("#sf-status-text").textContent.startsWith("拆分失败"));
    assert.equal(
      await page.locator("#sf-status-text").textContent(),
      "拆分失败：写入 表_bb.xlsx 失败：Permission denied (os error 13)",
    );
    assert.ok(await page.locator("#sf-status-text").evaluate((e) => e.classList.contains("split-status--error")));

    // 移除文件 resets the view but keeps the folder.
    await page.click("#sf-remove");
    assert.equal(await page.isVisible("#sf-status"), false);
    assert.equal(await page.isVisible("#sf-preview-card"), false);
    assert.equal(await page.locator("#sf-hint").textContent(), "请先选择 .xlsx");
    assert.equal(await page.locator("#sf-dir-line").textContent(), "输出到：/o");
  });

  test("a workbook without sheets, and a failed listing", async () => {
    await session.freshStart({ "tabulane.activeView": "split-file" });
    handlers.list_excel_sheets = () => [200, []];
    await session.answerDialog("/d/空.xlsx");
    await page.click("#sf-pick");
    await page.waitForFunction(() => !document.querySelector("#sf-status").hidden);
    assert.equal(await page.locator("#sf-status-text").textContent(), "文件里没有可读取的工作表。");
    handlers.list_excel_sheets = () => [500, "/d/坏.xlsx: 无法打开"];
    await session.answerDialog("/d/坏.xlsx");
    await page.click("#sf-pick");
    await page.waitForFunction(() => document.querySelector("#sf-status-text").textContent.startsWith("读取文件失败"));
    assert.equal(await page.locator("#sf-status-text").textContent(), "读取文件失败：/d/坏.xlsx: 无法打开");
  });
});

describe("split-rows view", () => {
  beforeEach(() => {
    staged.calls.length = 0;
    handlers = staged.handlers = {
      list_excel_sheets: () => [200, ["名单"]],
      split_rows_preview: ({ req }) =>
        req.splitColumn.trim() === ""
          ? [200, { message: "已读取表头", headers: HEADERS, total_rows: 2, result_rows: 2, split_rows: 0, samples: [] }]
          : [
              200,
              {
                message: `用「${req.delimiter}」预览`,
                headers: HEADERS,
                total_rows: 2,
                result_rows: 3,
                split_rows: 1,
                samples: [["a", "", "1"]],
                auto_detected_delimiter: req.delimiter === "," ? "，" : "\t",
              },
            ],
      split_rows_excel: () => [500, "没有可输出的数据行。"],
    };
  });

  test("detected delimiter: switches the select but keeps the preview made; a tab never switches", async () => {
    await open("split-rows", "#sr-pick", "#sr-column");
    assert.equal(await page.isVisible("#sr-sheet"), false);
    assert.equal(await page.locator("#sr-file-line").textContent(), "表.xlsx · 1 张工作表");
    await page.click("#sr-preview");
    await page.waitForSelector("#sr-samples table");
    assert.equal(lastReq("split_rows_preview").delimiter, ",");
    assert.equal(lastReq("split_rows_preview").splitColumnIndex, 0);
    assert.equal(await page.locator("#sr-preview-message").textContent(), "用「,」预览");
    assert.equal(await page.locator("#sr-delimiter").inputValue(), "，");
    assert.equal(await page.locator("#sr-samples .split-detail-title").textContent(), "拆行结果预览 · 前 1 行 / 共 3 行");

    await page.click("#sr-refresh");
    await page.waitForFunction(() => document.querySelector("#sr-preview-message").textContent === "用「，」预览");
    assert.equal(await page.locator("#sr-delimiter").inputValue(), "，");  // the detected tab did not switch it

    // 自定义… with an empty field still previews, with the empty delimiter.
    await page.selectOption("#sr-delimiter", "custom");
    assert.equal(await page.isVisible("#sr-custom"), true);
    assert.equal(await page.isVisible("#sr-preview-card"), false);
    assert.equal(await page.locator("#sr-preview").isDisabled(), false);
    await page.click("#sr-preview");
    await page.waitForFunction(() => document.querySelector("#sr-preview-message").textContent === "用「」预览");
    assert.equal(lastReq("split_rows_preview").delimiter, "");
  });

  test("output file from the save dialog, a failed run shown, then a run without a message", async () => {
    await open("split-rows", "#sr-pick", "#sr-column");
    await page.click("#sr-preview");
    await page.waitForSelector("#sr-samples table");
    const from = (await session.shellLog()).length;
    await session.answerDialog("/o/结果.xlsx");
    await page.click("#sr-choose-output");
    const save = await session.waitForLog((e) => e.operation.includes("save"), { from });
    assert.equal(save.args.defaultPath, "表_拆行.xlsx");
    await page.waitForFunction(() => !document.querySelector("#sr-run").disabled);
    await page.click("#sr-run");
    await page.waitForFunction(() => document.querySelector("#sr-status-text").textContent.startsWith("拆行失败"));
    assert.equal(await page.locator("#sr-status-text").textContent(), "拆行失败：没有可输出的数据行。");
    assert.equal(lastReq("split_rows_excel").outputPath, "/o/结果.xlsx");

    handlers.split_rows_excel = () => [200, { message: "", path: "/o/结果.xlsx", rows: 3 }];
    await page.click("#sr-run");
    await page.waitForFunction(() => document.querySelector("#sr-status-text").textContent === "拆行完成。");
    assert.equal(await page.isVisible("#sr-reveal"), true);
  });
});
