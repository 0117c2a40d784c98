// The AI view's session panel and diagnostics in headless Chromium against
// the devserver, with the data folder in a temporary home: the first start
// makes one session with its file, changes save themselves, switching
// restores table, chat and title, a session whose file went away leaves the
// list, nothing happens to sessions while a turn runs, a delete needs a
// second click within 2500 ms, and the exported diagnostics hold the key
// only masked, as does every file of the data folder.
//
// The chat panel's turn is stood in for through the chat's shared record
// (window.__TABULANE_AI_CHAT__): its messages and its running flag.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { readdir, readFile, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { ROOT, startSession, until } from "./harness.mjs";
import { startSessionBus } from "./ai_service.mjs";

const KEY = "sk-e2e-sess-0123456789"; // 22 characters
const MASKED = "sk-e2e…6789";
const BUSY = "AI 正在回复，请等这轮结束再操作会话。";
const GONE = "该会话已不存在或已损坏，已从列表移除。";

const fixtures = mkdtempSync(path.join(os.tmpdir(), "ai-sessions-"));
execFileSync("/usr/bin/python3", [path.join(ROOT, "tests", "fixtures", "ai_sessions", "make_fixtures.py"), fixtures]);
const BUDGET = path.join(fixtures, "Budget.2024.xlsx");
const DATES = path.join(fixtures, "Dates.xlsx");

let bus;
let session;
let page;
let dataDir;
let sessionsDir;

before(async () => {
  bus = await startSessionBus({ keyring: true });
  session = await startSession({ env: { DBUS_SESSION_BUS_ADDRESS: bus.env.DBUS_SESSION_BUS_ADDRESS } });
  ({ page } = session);
  await session.browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: session.server.origin });
  dataDir = path.join(session.home, ".local", "share", "Tabulane");
  sessionsDir = path.join(dataDir, "ai-sessions");
  await session.freshStart({ "tabulane.activeView": "ai" });
});
after(async () => {
  await session?.close();
  await bus?.stop();
  await rm(fixtures, { recursive: true, force: true });
});

const text = (sel) => page.$eval(sel, (e) => e.textContent);
const items = () =>
  page.$$eval(".ai-session-item", (list) =>
    list.map((e) => ({
      id: e.dataset.sessionId,
      name: e.querySelector(".ai-session-name").textContent,
      active: e.classList.contains("is-active"),
      del: e.querySelector(".ai-session-delete").textContent,
    })),
  );
const activeId = async () => (await items()).find((i) => i.active)?.id;
const item = (id) => `.ai-session-item[data-session-id="${id}"]`;
const statusIs = (want) => page.waitForFunction((w) => document.getElementById("ai-status").textContent === w, want);
const chat = () => page.evaluate(() => window.__TABULANE_AI_CHAT__.log.messages);
const setChat = (messages) =>
  page.evaluate((m) => {
    window.__TABULANE_AI_CHAT__.log.messages = m;
    window.__TABULANE_AI_CHAT__.changed();
  }, messages);
const setBusy = (on) => page.evaluate((b) => (window.__TABULANE_AI_CHAT__.log.busy = b), on);

async function readSession(id) {
  try {
    return JSON.parse(await readFile(path.join(sessionsDir, `${id}.json`), "utf8"));
  } catch {
    return undefined;
  }
}

/** Waits until the session file of `id` satisfies `match`; gives its content. */
function sessionFile(id, match, what) {
  return until(async () => {
    const s = await readSession(id);
    return s !== undefined && match(s) ? s : undefined;
  }, what);
}

async function openBudget() {
  await session.answerDialog(BUDGET);
  await page.click("#ai-btn-pick");
  await page.waitForFunction(() => document.getElementById("ai-file-meta").textContent.startsWith("Budget.2024.xlsx"));
}

async function filesHolding(folder, needle) {
  const found = [];
  async function walk(dir) {
    for (const e of await readdir(dir, { withFileTypes: true }).catch(() => [])) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) await walk(p);
      else if (e.isFile() && (await readFile(p)).includes(needle)) found.push(p);
    }
  }
  await walk(folder);
  return found;
}

describe("sessions", () => {
  let first;
  let second;

  test("the first start makes one session 会话 whose file exists", async () => {
    // Every start so far made or opened a session: start once more without any.
    await rm(sessionsDir, { recursive: true, force: true });
    await session.reload();
    await statusIs("新会话：打开 Excel 或直接发指令。");
    const list = await items();
    assert.equal(list.length, 1);
    assert.deepEqual({ ...list[0], id: undefined }, { id: undefined, name: "会话", active: true, del: "×" });
    first = list[0].id;
    assert.match(first, /^s-\d+-[0-9a-z]+$/);
    const saved = await sessionFile(first, () => true, "the new session's file");
    assert.equal(saved.magic, "quillvane-ai-session");
    assert.deepEqual([saved.tableRows, saved.messages, saved.label], [[], [], ""]);
    assert.deepEqual(await readdir(sessionsDir), [`${first}.json`]);
  });

  test("opening a workbook, editing a cell and chatting save the session after a pause", async () => {
    await openBudget();
    let saved = await sessionFile(first, (s) => s.tableRows.length > 0, "the opened table in the session");
    assert.equal(saved.currentPath, BUDGET);
    assert.deepEqual(saved.tableRows.slice(0, 3).map((r) => r.slice(0, 2)), [["项目", "金额"], ["餐饮", 120], ["<b>交通</b>", 35.5]]);
    assert.equal((await items())[0].name, "Budget.2024.xlsx");

    await page.click('#editor-table td[data-r="1"][data-c="1"]');
    await page.fill("#editor-formula-input", "99");
    await page.press("#editor-formula-input", "Enter");
    await sessionFile(first, (s) => s.tableRows[1][1] === "99" || s.tableRows[1][1] === 99, "the edited cell in the session");

    const long = "  把金额大于 100 的\n标红，再加一个标题行写上二〇二四年预算  ";
    await setChat([
      { role: "user", text: long },
      { role: "ai", text: "好的" },
    ]);
    saved = await sessionFile(first, (s) => s.messages.length === 2, "the chat in the session");
    assert.deepEqual(saved.messages, [
      { role: "user", text: long },
      { role: "ai", text: "好的" },
    ]);
    assert.equal(saved.label, "把金额大于 100 的 标红，再加一个标题行写上");
    assert.equal((await items())[0].name, saved.label);
    // The label is set once: a later first message does not change it.
    await setChat([{ role: "user", text: "别的" }, ...saved.messages]);
    saved = await sessionFile(first, (s) => s.messages.length === 3, "the longer chat");
    assert.equal(saved.label, "把金额大于 100 的 标红，再加一个标题行写上");
  });

  test("a new session starts empty on top and has its file at once; switching back restores table and chat", async () => {
    await page.click("#ai-btn-new-session");
    await statusIs("新会话：打开 Excel 或直接发指令。");
    const list = await items();
    assert.equal(list.length, 2);
    assert.equal(list[1].id, first);
    assert.deepEqual([list[0].name, list[0].active], ["会话", true]);
    second = list[0].id;
    await sessionFile(second, () => true, "the second session's file");
    assert.equal(await text("#ai-file-meta"), "还没选 · .xlsx");
    assert.equal(await page.isDisabled("#ai-save"), true);
    assert.deepEqual(await chat(), []);

    await page.click(item(first));
    await statusIs("已切换到「把金额大于 100 的 标红，再加一个标题行写上」。");
    assert.equal(await activeId(), first);
    assert.equal(await text("#ai-file-meta"), "Budget.2024.xlsx · 恢复的表");
    assert.equal(await page.isEnabled("#ai-save"), true);
    assert.equal(await page.isEnabled("#ai-btn-clear"), true);
    assert.equal(await page.isVisible("#ai-sheet-label"), false);
    assert.equal(await text('#editor-table td[data-r="2"][data-c="0"]'), "<b>交通</b>");
    assert.equal(await page.locator("#view-ai b").count(), 0);
    assert.equal(await text('#editor-table td[data-r="1"][data-c="1"]'), "99");
    assert.equal((await chat()).length, 3);
  });

  test("at start the newest session opens, with its title and without a workbook", async () => {
    const id = "s-9999999999999-titled";
    const content = JSON.stringify({
      magic: "quillvane-ai-session", id, currentPath: "", sheetName: "", tableRows: [["a", "b"], ["1", "2"]],
      styleGrid: [[{ bold: true }, null]], messages: [{ role: "ai", text: "恢复了" }], label: "", title: "  季度汇总  ",
      updatedAt: 9999999999999,
    });
    assert.deepEqual(await session.invoke("save_ai_session", { id, content }), { ok: true, value: null });
    await session.reload();
    await statusIs("已切换到「季度汇总」。");
    assert.equal(await activeId(), id);
    assert.deepEqual((await items()).map((i) => i.id).slice(0, 1), [id]);
    assert.equal(await text("#ai-file-meta"), "已恢复会话");
    assert.equal(await text("#editor-table .editor-title"), "季度汇总");
    assert.deepEqual(await chat(), [{ role: "ai", text: "恢复了" }]);
    assert.equal(await page.$eval('#editor-table td[data-r="0"][data-c="0"]', (e) => getComputedStyle(e).fontWeight), "700");
  });

  test("a workbook opened while the start still restores the newest session is the table that stays", async () => {
    const restoring = await activeId();
    // The restore's reading of its session file is held until the workbook has been asked for.
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await page.route(/\/ipc\/load_ai_session$/, async (route) => {
      await held;
      await route.continue();
    });
    try {
      const from = (await session.shellLog()).length;
      await session.reload();
      await session.answerDialog(BUDGET);
      await page.click("#ai-btn-pick");
      await session.waitForLog((e) => e.operation?.includes("open"), { from });
      const loaded = page.waitForResponse(/\/ipc\/load_ai_session$/);
      release();
      await loaded;
    } finally {
      await page.unroute(/\/ipc\/load_ai_session$/);
    }
    await page.waitForFunction(() => window.__TABULANE_AI_CHAT__.log.messages.some((m) => m.text === "恢复了"));
    await page.waitForFunction(() => document.getElementById("ai-file-meta").textContent.startsWith("Budget.2024.xlsx"));
    assert.equal(await activeId(), restoring);
    assert.equal(await text('#editor-table td[data-r="0"][data-c="0"]'), "项目");
    const saved = await sessionFile(restoring, (s) => s.currentPath === BUDGET, "the opened workbook in the restored session");
    assert.deepEqual(saved.tableRows[0].slice(0, 2), ["项目", "金额"]);
  });

  test("a session whose file was deleted outside leaves the list; the current one stays", async () => {
    const current = await activeId();
    await rm(path.join(sessionsDir, `${second}.json`));
    await page.click(item(second));
    await statusIs(GONE);
    assert.equal(await page.locator(item(second)).count(), 0);
    assert.equal(await activeId(), current);
    assert.deepEqual(await chat(), [{ role: "ai", text: "恢复了" }]);
  });

  test("while a turn runs every session operation is refused and nothing changes", async () => {
    const before = await items();
    await setBusy(true);
    try {
      for (const act of [
        () => page.click("#ai-btn-new-session"),
        () => page.click(item(first)),
        () => page.click(`${item(first)} .ai-session-delete`),
      ]) {
        await page.evaluate(() => (document.getElementById("ai-status").textContent = ""));
        await act();
        await statusIs(BUSY);
        assert.deepEqual(await items(), before);
      }
    } finally {
      await setBusy(false);
    }
  });

  test("delete: a first click arms it for 2500 ms, a second deletes; the last session makes a new one", async () => {
    const del = `${item(first)} .ai-session-delete`;
    await page.click(del);
    await statusIs("再点一次「确认」删除该会话。");
    assert.equal(await text(del), "确认");
    assert.equal(await page.$eval(del, (b) => b.title), "再点一次确认删除");
    // Left alone, it disarms.
    await page.waitForFunction((sel) => document.querySelector(sel)?.textContent === "×", del);
    assert.notEqual(await readSession(first), undefined);

    await page.click(del);
    await page.click(del);
    await statusIs("已删除会话。");
    assert.equal(await page.locator(item(first)).count(), 0);
    assert.equal(await readSession(first), undefined);

    // A failed delete says so and keeps the entry and the file.
    const [only] = await items();
    assert.equal(only.active, true);
    const staged = await session.stage({ delete_ai_session: () => [500, "删除会话失败：设备忙"] });
    try {
      await page.click(`${item(only.id)} .ai-session-delete`);
      await page.click(`${item(only.id)} .ai-session-delete`);
      await statusIs("删除会话失败：删除会话失败：设备忙");
      assert.deepEqual((await items()).map((i) => [i.id, i.del]), [[only.id, "×"]]);
      assert.notEqual(await readSession(only.id), undefined);
    } finally {
      delete staged.handlers.delete_ai_session;
    }

    // Deleting the current and only session starts a new one.
    await page.click(`${item(only.id)} .ai-session-delete`);
    await page.click(`${item(only.id)} .ai-session-delete`);
    await statusIs("已删除会话。");
    const [fresh, ...rest] = await items();
    assert.deepEqual(rest, []);
    assert.notEqual(fresh.id, only.id);
    assert.deepEqual([fresh.name, fresh.active], ["会话", true]);
    await sessionFile(fresh.id, () => true, "the fresh session's file");
    assert.equal(await readSession(only.id), undefined);
    assert.deepEqual(await chat(), []);
  });
});

describe("diagnostics", () => {
  test("the dialog shows the state with the key masked; the export writes it and copies its path", async () => {
    await openBudget();
    await page.click("#ai-btn-config");
    await page.waitForSelector("#ai-config-dialog:not([hidden])");
    await page.fill("#ai-config-base-url", "http://127.0.0.1:9/v1");
    await page.fill("#ai-config-api-key", KEY);
    await page.fill("#ai-config-model", "m-test");
    await page.click("#ai-config-save");
    await page.waitForSelector("#ai-config-dialog", { state: "hidden" });
    await setChat([{ role: "user", text: "你好" }]);

    assert.deepEqual(await page.$$eval("#ai-chat-head button", (list) => list.map((b) => b.id)), ["ai-btn-debug", "ai-btn-report", "ai-btn-config"]);
    await page.click("#ai-btn-debug");
    await page.waitForSelector("#ai-debug-dialog:not([hidden])");
    const shown = await page.inputValue("#ai-debug-json");
    assert.equal(shown.includes(KEY), false);
    const doc = JSON.parse(shown);
    assert.equal(doc.generator, "quillvane-ai-debug");
    assert.deepEqual(doc.config, { baseUrl: "http://127.0.0.1:9/v1", model: "m-test", temperature: 0.3, maxTokens: 4096, ready: true, apiKey: MASKED });
    assert.deepEqual(doc.table, { currentPath: BUDGET, sheetName: "预算", rows: 3, cols: 2, title: "", dirty: false });
    assert.deepEqual(doc.chat, { count: 1, last: { role: "user", text: "你好" } });
    assert.equal(doc.lastAi, null);
    assert.equal(doc.env.shell, false);
    // The whole text is selected for copying by hand.
    assert.equal(
      await page.$eval("#ai-debug-json", (b) => document.activeElement === b && b.selectionStart === 0 && b.selectionEnd === b.value.length),
      true,
    );

    await page.click("#ai-debug-copy");
    const exported = path.join(dataDir, "ai-debug.json");
    await statusIs(`已导出诊断日志：${exported}（路径已复制，粘贴给我分析）。`);
    assert.equal(await readFile(exported, "utf8"), shown);
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), exported);

    // A failed export keeps the dialog open with its text selected.
    const staged = await session.stage({ save_ai_debug: () => [500, "写入诊断日志失败：只读文件系统"] });
    try {
      await page.click("#ai-debug-copy");
      await statusIs("导出失败：写入诊断日志失败：只读文件系统");
      assert.equal(await page.isVisible("#ai-debug-dialog"), true);
      assert.equal(await page.$eval("#ai-debug-json", (b) => document.activeElement === b && b.selectionEnd === b.value.length), true);
    } finally {
      delete staged.handlers.save_ai_debug;
    }

    await page.keyboard.press("Escape");
    await page.waitForSelector("#ai-debug-dialog", { state: "hidden" });

    // "复制诊断" copies a fresh document and says so for a moment.
    await page.click("#ai-btn-report");
    await page.waitForFunction(() => document.getElementById("ai-btn-report").textContent === "已复制 ✓");
    assert.equal(await page.isDisabled("#ai-btn-report"), true);
    const copied = JSON.parse(await page.evaluate(() => navigator.clipboard.readText()));
    assert.equal(copied.config.apiKey, MASKED);
    await page.waitForFunction(() => document.getElementById("ai-btn-report").textContent === "复制诊断");
    assert.equal(await page.isEnabled("#ai-btn-report"), true);

    // A trace line that carries the key, the session saved after the chat:
    // still no file of the data folder (or anywhere in the home) holds it.
    assert.deepEqual(await session.invoke("append_ai_log", { line: `key=${KEY}` }), { ok: true, value: null });
    await sessionFile(await activeId(), (s) => s.messages.length === 1, "the chat in the session");
    assert.deepEqual(await filesHolding(session.home, KEY), []);
    const masked = (await filesHolding(dataDir, MASKED)).map((p) => path.relative(dataDir, p)).sort();
    assert.deepEqual(masked, ["ai-debug.json", "ai-debug.log", path.join("logs", "ai-debug.log")]);
    assert.deepEqual(session.problems.filter((p) => !p.startsWith("Failed to load resource")), []);
  });
});

describe("dates in a session", () => {
  const row = () => Promise.all([0, 1, 2].map((c) => text(`#editor-table td[data-r="1"][data-c="${c}"]`)));
  // A day, a day with its time, and a time of day, as the grid shows them.
  const OPENED = ["2024-03-05", "2024-03-05", "15:30:18"];

  test("keep their instants in the file, come back as dates after a switch and a restart, and save as dates", async () => {
    await page.click("#ai-btn-new-session");
    await statusIs("新会话：打开 Excel 或直接发指令。");
    const id = await activeId();
    await session.answerDialog(DATES);
    await page.click("#ai-btn-pick");
    await page.waitForFunction(() => document.getElementById("ai-file-meta").textContent.startsWith("Dates.xlsx"));
    assert.deepEqual(await row(), OPENED);
    const saved = await sessionFile(id, (s) => s.tableRows.length === 2, "the dates in the session");
    assert.deepEqual(saved.tableRows[1], ["2024-03-05T00:00:00.000Z", "2024-03-05T08:30:00.000Z", "1899-12-31T15:30:18.000Z"]);

    await page.click("#ai-btn-new-session");
    await statusIs("新会话：打开 Excel 或直接发指令。");
    await page.click(item(id));
    await page.waitForFunction(() => document.getElementById("ai-file-meta").textContent === "Dates.xlsx · 恢复的表");
    assert.deepEqual(await row(), OPENED);

    await session.reload();
    await page.waitForFunction(() => document.getElementById("ai-status").textContent !== "");
    if ((await activeId()) !== id) await page.click(item(id));
    await page.waitForFunction(() => document.getElementById("ai-file-meta").textContent === "Dates.xlsx · 恢复的表");
    assert.deepEqual(await row(), OPENED);
    await page.click('#editor-table td[data-r="1"][data-c="2"]');
    assert.equal(await page.inputValue("#editor-formula-input"), "15:30:18");

    const target = path.join(fixtures, "dates-saved.xlsx");
    await session.answerDialog(target);
    await page.click("#ai-save");
    await page.waitForFunction(() => document.getElementById("ai-status").textContent.startsWith("已保存到："));
    const back = JSON.parse(
      execFileSync("/usr/bin/python3", ["-c", String.raw`
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print(json.dumps([[type(c.value).__name__, str(c.value)] for c in ws[2]]))`, target], { encoding: "utf8" }),
    );
    assert.deepEqual(back, [["datetime", "2024-03-05 00:00:00"], ["datetime", "2024-03-05 08:30:00"], ["time", "15:30:18"]]);
  });
});
