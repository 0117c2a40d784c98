// The mapping merge view in headless Chromium against the real backend:
// openpyxl workbooks (made at start by the script beside the fixtures),
// native dialogs answered through tabulane-devserver's test controls, the
// result read back by openpyxl. One page goes through every step.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtemp, readdir, rm, symlink } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { ROOT, startSession, until } from "./harness.mjs";

const HOSTILE_FILE = "<img src=x onerror=alert(1)>.xlsx";
const HOSTILE_SHEET = "<b>表<b>";
const HOSTILE_HEADER = "<img src=y onerror=\"document.title='pwned'\">";

let session;
let page;
let dir;
const at = (name) => path.join(dir, name);

before(async () => {
  dir = await mkdtemp(path.join(os.tmpdir(), "tabulane-mapping-view-"));
  execFileSync("/usr/bin/python3", [path.join(ROOT, "tests", "fixtures", "mapping_view", "make_fixtures.py"), dir]);
  session = await startSession();
  ({ page } = session);
});

after(async () => {
  await session?.close();
  if (dir) await rm(dir, { recursive: true, force: true });
});

const status = () => page.locator("#mapping-status-text").textContent();
// Waits until the status text matches; a failure says what the status was.
async function waitStatus(re, timeout) {
  try {
    await page.waitForFunction(
      (src) => new RegExp(src).test(document.getElementById("mapping-status-text")?.textContent ?? ""),
      re.source,
      timeout === undefined ? undefined : { timeout },
    );
  } catch (err) {
    throw new Error(`status never matched ${re}: ${JSON.stringify(await status())}`, { cause: err });
  }
}

/** The table row of a target column. */
const row = (target) =>
  page.locator("#mapping-table-area tr", { has: page.locator(".mapping-target-name", { hasText: new RegExp(`^${target}$`) }) });

async function openView() {
  await page.click("#nav-cat-files");
  await page.click("#nav-mapping");
  await page.waitForSelector("#view-mapping:not([hidden]) #mapping-template-pick");
}

/** Types into a column input and picks the first match with the keyboard. */
async function pickColumn(input, text) {
  await input.click();
  await input.fill(text);
  await page.waitForFunction(
    (t) => {
      const options = [...document.querySelectorAll("#mapping-combo:not([hidden]) .mapping-combo-option")];
      return options.length >= 2 && options.slice(1).every((o) => o.textContent.includes(t));
    },
    text,
  );
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Enter");
}

describe("mapping view", () => {
  test("three workbooks dropped on the empty view give a template and two sources; markup shows as text", async () => {
    await session.freshStart();
    await openView();
    await session.drop({ type: "drop", paths: [at("模板.xlsx"), at("广东.xlsx"), at(HOSTILE_FILE), at("notes.txt")] });
    await waitStatus(/已添加 2 个原始表，当前勾选 2 个工作表/);
    assert.match(await page.locator("#mapping-template-line").textContent(), /^模板\.xlsx · 6 列/);
    const names = await page.locator(".mapping-source-name").allTextContents();
    assert.deepEqual(names, ["广东.xlsx", HOSTILE_FILE]);
    assert.deepEqual(await page.locator(".mapping-sheet-box span").first().textContent(), "广东");
    assert.ok((await page.locator("#mapping-source-list").textContent()).includes(HOSTILE_SHEET));

    // The hostile header reaches the column list as an option's text.
    await row("电话").locator("input.mapping-col-input").click();
    await page.waitForSelector("#mapping-combo:not([hidden])");
    const options = await page.locator("#mapping-combo .mapping-combo-option").allTextContents();
    assert.ok(options.some((o) => o.startsWith(HOSTILE_HEADER)), options.join("|"));
    await page.keyboard.press("Escape");
    await page.waitForSelector("#mapping-combo", { state: "hidden" });
    assert.equal(await page.locator("#view-mapping img, #view-mapping b, #mapping-combo img").count(), 0);

    // Escape closes the innermost layer only: the column list, then the combine dialog.
    await row("电话").getByRole("button", { name: "合并" }).click();
    await page.locator("#mapping-combine-parts input.mapping-col-input").click();
    await page.waitForSelector("#mapping-combo:not([hidden])");
    await page.keyboard.press("Escape");
    await page.waitForSelector("#mapping-combo", { state: "hidden" });
    assert.equal(await page.locator("#mapping-combine").isVisible(), true);
    await page.keyboard.press("Escape");
    await page.waitForSelector("#mapping-combine", { state: "hidden" });

    // The hostile sheet lacks 电话 and 工号: the preview still shows its rows, with one problem listed.
    await page.click("#mapping-preview-btn");
    await waitStatus(/^抽样预览：共 6 列，已读取 2 个工作表/);
    assert.match(await status(), /有 1 个工作表存在处理问题，结果可能不完整。/);
    const problems = await page.locator("#mapping-problem-list").textContent();
    assert.match(problems, /^<b>表<b>：.*缺少原始列「电话、工号」/);
    assert.ok((await page.locator("#mapping-preview-grid").textContent()).includes("<script>x</script>"));
    assert.equal(await page.locator("#view-mapping img, #view-mapping b, #view-mapping script").count(), 0);
    assert.notEqual(await page.title(), "pwned");
    assert.deepEqual(session.problems, []);
  });

  test("template, three sources, allocation, transform, combine, preview, generation, scheme and reload", async () => {
    await session.freshStart();
    await openView();
    await session.answerDialog(at("模板.xlsx"));
    await page.click("#mapping-template-pick");
    await waitStatus(/^模板已就绪：6 列。/);
    await session.answerDialog([at("广东.xlsx"), at("浙江.xlsx"), at("江苏.xlsx")]);
    await page.click("#mapping-add-sources");
    await waitStatus(/已添加 3 个原始表，当前勾选 3 个工作表/);
    assert.equal(
      await page.evaluate(() => localStorage.getItem("tabulane.mapping.lastSourceDir")),
      dir,
      "the remembered folder keeps the native separator",
    );

    // Automatic matching fills the columns of the same name; 来源工作表 takes the sheet name.
    const value = (target) => row(target).locator("input.mapping-col-input").inputValue();
    assert.equal(await value("姓名"), "姓名");
    assert.equal(await value("电话"), "电话");
    assert.equal(await value("工号"), "工号");
    assert.equal(await value("省份"), "");
    assert.equal(await row("来源工作表").locator("input").getAttribute("placeholder"), "（自动：工作表名）");
    assert.equal(await row("姓名").locator(".mapping-target-name").getAttribute("data-status"), "partial");

    // 浙江 names its people 名字: its own column through the allocation dialog.
    await row("姓名").getByRole("button", { name: /^按表/ }).click();
    await page.waitForSelector("#mapping-alloc:not([hidden]) .mapping-alloc-row");
    assert.equal(await page.locator("#mapping-alloc-sub").textContent(), "当前都与默认相同；只需改不一样的省/表");
    const zhejiang = page.locator(".mapping-alloc-row", { hasText: "浙江" }).locator("input.mapping-col-input");
    await pickColumn(zhejiang, "名字");
    await page.waitForFunction(() => document.getElementById("mapping-alloc-count")?.textContent === "3 张 · 1 不同");
    await page.click("#mapping-alloc-ok");
    await waitStatus(/^「姓名」已按表分配（1 张表单独指定）。$/);
    assert.equal(await row("姓名").locator(".mapping-target-name").getAttribute("data-status"), "full");
    assert.equal(await row("姓名").getByRole("button", { name: "按表 1" }).count(), 1);

    // 省份 from 省 with "省" taken out.
    await pickColumn(row("省份").locator("input.mapping-col-input"), "省");
    await row("省份").getByRole("button", { name: "设规则" }).click();
    const line = page.locator("#mapping-transform .mapping-transform-row").first();
    await line.locator("select").selectOption("replace_text");
    await line.getByPlaceholder("查找").fill("省");
    await page.click("#mapping-transform-ok");
    await row("省份").getByRole("button", { name: "规则·1" }).waitFor();

    // 地址 = 省 + 市 with "-" between.
    await row("地址").getByRole("button", { name: "合并" }).click();
    await page.waitForSelector("#mapping-combine:not([hidden])");
    await pickColumn(page.locator("#mapping-combine-parts input.mapping-col-input").nth(0), "省");
    await page.click("#mapping-combine-add");
    await pickColumn(page.locator("#mapping-combine-parts input.mapping-col-input").nth(1), "市");
    await page.fill("#mapping-combine-sep", "-");
    assert.equal(await page.locator("#mapping-combine-preview").textContent(), "拼接顺序：省 + 市 · 间隔「-」");
    await page.click("#mapping-combine-ok");
    await row("地址").getByRole("button", { name: "省 + 市 · 间隔「-」" }).waitFor();

    // Preview: three rows at most from each sheet, in the template's layout.
    await page.click("#mapping-preview-btn");
    await waitStatus(/^抽样预览：共 6 列，已读取 3 个工作表/);
    assert.match(await status(), /来源列：来源工作表（已追加）/);
    assert.match(await status(), /其中 1 列启用了按表分配。/);
    const grid = await page.locator("#mapping-preview-grid tr").evaluateAll((trs) =>
      trs.map((tr) => [...tr.children].map((c) => c.textContent)),
    );
    // The source-name column leads the result, as the engine places it.
    assert.deepEqual(grid, [
      ["来源工作表", "姓名", "电话", "省份", "地址", "工号"],
      ["广东", "张三", "13800000001", "广东", "广东省-深圳", "001"],
      ["广东", "李四", "13800000002", "广东", "广东省-广州", "002"],
      ["浙江", "王五", "13900000003", "浙江", "浙江省-杭州", "003"],
      ["江苏", "赵六", "13700000004", "江苏", "江苏省-南京", "004"],
    ]);

    // Generation writes the result into Downloads; openpyxl reads it back.
    // It checks the scheme as a save would, so it wants a name.
    await page.click("#mapping-run");
    await waitStatus(/^请填写方案名称。$/);
    await page.fill("#mapping-scheme-name", "月报");
    await page.click("#mapping-run");
    await waitStatus(/已保存到：/, 20000);
    await page.waitForSelector("#mapping-reveal-row:not([hidden])");
    const downloads = path.join(session.home, "Downloads");
    const made = (await readdir(downloads)).filter((f) => /^mapped_.*\.xlsx$/.test(f));
    assert.equal(made.length, 1);
    const rows = JSON.parse(
      execFileSync("/usr/bin/python3", [
        "-c",
        "import json,sys,openpyxl\nws=openpyxl.load_workbook(sys.argv[1]).active\nprint(json.dumps([[c for c in r] for r in ws.iter_rows(values_only=True)]))",
        path.join(downloads, made[0]),
      ]).toString(),
    );
    assert.deepEqual(rows[0], ["来源工作表", "姓名", "电话", "省份", "地址", "工号"]);
    assert.deepEqual(rows.slice(1).map((r) => [r[1], r[4], r[5]]), [
      ["张三", "广东省-深圳", "001"],
      ["李四", "广东省-广州", "002"],
      ["王五", "浙江省-杭州", "003"],
      ["赵六", "江苏省-南京", "004"],
    ]);

    // Saving names the scheme; from then on changes are saved automatically.
    await page.click("#mapping-scheme-save");
    await waitStatus(/^已保存「月报」（5 列对照 · 1 列按表分配）$/);
    const id = await page.locator("#mapping-scheme-select").inputValue();
    assert.notEqual(id, "");
    assert.equal(await page.locator("#mapping-scheme-save").isHidden(), true);

    // 工号 set to "（不填这列）" by hand stays empty through the reload's automatic matching.
    await row("工号").locator("input.mapping-col-input").click();
    await page.locator("#mapping-combo .mapping-combo-option", { hasText: "（不填这列）" }).click();
    await page.waitForFunction(() => document.getElementById("mapping-flash")?.textContent === "方案「月报」已自动保存");
    const stored = async () => (await session.invoke("load_mapping_scheme", { id })).value;
    await until(async () => {
      const s = await stored();
      return s.mappings.find((m) => m.targetColumn === "工号").sourceColumn === "" ? true : undefined;
    }, "the automatic save of the emptied column");
    await page.waitForFunction(() =>
      JSON.parse(localStorage.getItem("tabulane.mapping.draftScheme") ?? "{}").clearedColumns?.includes("工号"),
    );

    await session.reload();
    await openView();
    await page.waitForFunction(() => document.querySelectorAll(".mapping-source-name").length === 3);
    await row("姓名").getByRole("button", { name: "按表 1" }).waitFor();
    assert.equal(await page.locator("#mapping-scheme-select").inputValue(), id);
    assert.equal(await page.locator("#mapping-scheme-name").inputValue(), "月报");
    assert.match(await page.locator("#mapping-template-line").textContent(), /^方案「月报」· 6 列（原模板 模板\.xlsx）$/);
    assert.equal(await value("姓名"), "姓名");
    assert.equal(await value("省份"), "省");
    assert.equal(await value("工号"), "");
    assert.equal(await row("省份").getByRole("button", { name: "规则·1" }).count(), 1);
    assert.equal(await row("地址").getByRole("button", { name: "省 + 市 · 间隔「-」" }).count(), 1);
    const saved = await session.invoke("load_mapping_scheme", { id });
    assert.equal(saved.ok, true);
    assert.equal(saved.value.name, "月报");
    assert.deepEqual(saved.value.mappings.find((m) => m.targetColumn === "姓名").overrides.map((o) => o.sourceColumn), ["名字"]);
    assert.deepEqual(saved.value.clearedColumns, ["工号"]);

    // Without the draft the scheme comes from its file, and 工号 still stays empty.
    await page.evaluate(() => localStorage.removeItem("tabulane.mapping.draftScheme"));
    await session.reload();
    await openView();
    await waitStatus(/^方案已加载，已自动恢复 3 个原始文件。$/);
    assert.equal(await value("姓名"), "姓名");
    assert.equal(await value("工号"), "");
    assert.deepEqual(session.problems, []);
  });
  test("a stored draft that does not read is dropped with a notice", async () => {
    const draft = { target: { columns: ["姓名"] }, mappings: [null] };
    await session.freshStart({ "tabulane.mapping.draftScheme": JSON.stringify(draft) });
    await openView();
    await waitStatus(/^本地草稿无法读取，已丢弃。$/);
    assert.equal(await page.evaluate(() => localStorage.getItem("tabulane.mapping.draftScheme")), null);
    await session.answerDialog(at("模板.xlsx"));
    await page.click("#mapping-template-pick");
    await waitStatus(/^模板已就绪：6 列。/);
    assert.deepEqual(session.problems, []);
  });

  test("a source file is added once however its path is spelled", async () => {
    await session.freshStart();
    await openView();
    await session.answerDialog(at("模板.xlsx"));
    await page.click("#mapping-template-pick");
    await waitStatus(/^模板已就绪：6 列。/);
    await session.answerDialog([at("广东.xlsx")]);
    await page.click("#mapping-add-sources");
    await waitStatus(/已添加 1 个原始表，当前勾选 1 个工作表/);
    const link = at("链接.xlsx");
    await rm(link, { force: true });
    await symlink(at("广东.xlsx"), link);
    await session.answerDialog([`${dir}//广东.xlsx`, `${dir}/./广东.xlsx`, link, at("浙江.xlsx"), `${dir}//浙江.xlsx`]);
    await page.click("#mapping-add-sources");
    await waitStatus(/已添加 1 个原始表，当前勾选 2 个工作表/);
    assert.deepEqual(await page.locator(".mapping-source-name").allTextContents(), ["广东.xlsx", "浙江.xlsx"]);

    // The list's own controls: removing a file, unticking a sheet.
    await page.locator(".mapping-source-file", { hasText: "浙江.xlsx" }).getByRole("button", { name: "移除" }).click();
    await page.waitForFunction(() => document.querySelectorAll(".mapping-source-name").length === 1);
    await page.locator(".mapping-sheet-box input").first().uncheck();
    await page.waitForFunction(() => document.querySelector(".mapping-source-line span")?.textContent === "勾选要收录的工作表（0/1）");
    assert.deepEqual(session.problems, []);
  });
});
