// The AI chat panel in headless Chromium against the devserver and the
// loopback chat service: a streamed answer whose fenced command is applied
// to the grid (only the named cells change, the bubble shows no JSON, "撤销"
// restores), the one non-streamed correction request of an invalid command,
// demo mode without settings, a failing exchange, a hostile answer whose
// markup stays text and whose link leaves the page where it is, and a turn
// that restyles a full grid (the cells in view at once, the others right
// after, whatever is scrolled to or edited meanwhile).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { ROOT, startSession } from "./harness.mjs";
import { startChatService } from "./ai_service.mjs";

const dir = mkdtempSync(path.join(os.tmpdir(), "ai-chat-"));
execFileSync("/usr/bin/python3", [path.join(ROOT, "tests", "fixtures", "ai_chat", "make_fixtures.py"), dir]);
execFileSync("/usr/bin/python3", [path.join(ROOT, "tests", "fixtures", "ai_grid", "make_fixtures.py"), dir]);
const CHAT = path.join(dir, "chat.xlsx");
// 1,500 rows × 60 columns of numbers: the grid shows 1,000 × 52 of them.
const BIG = path.join(dir, "big.xlsx");
const HEADERS = ["分类", "金额", "备注"];

let service;
let session;
let page;

before(async () => {
  service = await startChatService();
  session = await startSession();
  ({ page } = session);
});
after(async () => {
  await session?.close();
  await service?.stop();
  rmSync(dir, { recursive: true, force: true });
});

const fence = (obj) => "```json\n" + JSON.stringify(obj) + "\n```";
const RED_OVER_100 = {
  action: "format",
  target: { type: "rows", conditions: [{ column: "金额", operator: "gt", value: 100 }] },
  format: { fontColor: "#FF0000" },
};

/** The page on the AI view with `config` as its settings (none: demo mode) and the fixture opened. */
async function start(config) {
  const entries = { "tabulane.activeView": "ai" };
  if (config) entries["tabulane.aiConfig"] = JSON.stringify(config);
  await session.freshStart(entries);
  await page.waitForSelector("#ai-input");
  // Each case talks in a session of its own: the page reopens the newest
  // session, and with it the chat of the case before.
  await page.waitForSelector("#ai-session-list .ai-session-item");
  const sessions = await page.locator("#ai-session-list .ai-session-item").count();
  await page.click("#ai-btn-new-session");
  await page.waitForFunction(
    (n) =>
      document.querySelectorAll("#ai-session-list .ai-session-item").length > n &&
      window.__TABULANE_AI_CHAT__.log.messages.length === 0,
    sessions,
  );
  await session.answerDialog(CHAT);
  await page.click("#ai-btn-pick");
  await page.waitForFunction(() => document.getElementById("ai-file-meta").textContent.startsWith("chat.xlsx"));
  await service.forget();
}

const scripted = () => ({ baseUrl: service.base("scripted"), model: "m-test" });

/** Every grid cell as "ref text|style|classes", keyed by its A1 reference. */
const gridCells = () =>
  page.$$eval("#editor-table td[data-r]", (tds) =>
    Object.fromEntries(
      tds.map((td) => {
        const r = Number(td.dataset.r);
        const c = Number(td.dataset.c);
        const ref = String.fromCharCode(65 + c) + (r + 1);
        const color = getComputedStyle(td).color;
        return [ref, { text: td.textContent, color, changed: td.classList.contains("is-changed") }];
      }),
    ),
  );

function differing(a, b, key) {
  return Object.keys(a).filter((ref) => a[ref][key] !== b[ref][key]).sort();
}

async function send(text) {
  const before = await page.$$eval("#ai-chat .ai-msg.is-ai:not(.is-loading)", (n) => n.length);
  await page.fill("#ai-input", text);
  await page.press("#ai-input", "Enter");
  return before;
}

/** Waits until the turn has ended with one more AI message; gives that message's bubble text. */
async function turnEnded(before) {
  await page.waitForFunction(
    (n) =>
      !document.getElementById("ai-send").disabled &&
      document.querySelectorAll("#ai-chat .ai-msg.is-ai:not(.is-loading)").length > n,
    before,
  );
  return page.$eval("#ai-chat .ai-msg.is-ai:last-child .ai-bubble", (b) => b.textContent);
}

describe("a turn with the service", () => {
  test("streams the answer, applies its fenced command to the named cells only, and undoes it", async () => {
    await start(scripted());
    const reply = `好的，把金额大于 100 的标红。\n${fence(RED_OVER_100)}\n完成。`;
    await service.script([{ text: reply, hold: true }]);
    const original = await gridCells();
    const before = await send("把金额大于 100 的标红");

    // The first piece is on the page while the service still holds the rest.
    await page.waitForFunction(() => document.querySelector("#ai-chat .is-loading .ai-stream")?.textContent === "好的，把金额");
    assert.equal(await page.textContent("#ai-chat .is-loading .ai-loading"), "… 正在处理");
    assert.equal(await page.isDisabled("#ai-send"), true);
    // Enter during a turn sends nothing and keeps the input.
    await page.fill("#ai-input", "再来一次");
    await page.press("#ai-input", "Enter");
    assert.equal(await page.inputValue("#ai-input"), "再来一次");
    await service.release();

    const bubble = await turnEnded(before);
    assert.equal(bubble, "好的，把金额大于 100 的标红。\n完成。");
    assert.doesNotMatch(await page.$eval("#ai-chat .ai-msg:last-child .ai-bubble", (m) => m.innerHTML), /action|fontColor|```/);
    const applied = await gridCells();
    assert.deepEqual(differing(original, applied, "color"), ["B3", "B4"]);
    assert.equal(applied.B3.color, "rgb(255, 0, 0)");
    assert.deepEqual(differing(original, applied, "text"), []);
    assert.deepEqual(Object.keys(applied).filter((ref) => applied[ref].changed).sort(), ["B3", "B4"]);
    assert.equal(await page.textContent("#ai-status"), "已自动应用：2 个单元格，预览已生效，不满意可点「撤销」。");
    assert.match(await page.textContent("#ai-chat .ai-msg:last-child .ai-badge"), /^✓ 已自动应用：改写 2 格（B3、B4） \d+ms$/);
    assert.equal(await page.isEnabled("#ai-save"), true);

    // One streamed request with exactly the system prompt and the user's message.
    const requests = await service.requests();
    assert.equal(requests.length, 1);
    const body = JSON.parse(requests[0].body);
    assert.equal(body.stream, true);
    assert.deepEqual(body.messages.map((m) => m.role), ["system", "user"]);
    assert.ok(body.messages[1].content.startsWith("把金额大于 100 的标红\n\n---\n"));

    await page.click("#ai-reject");
    assert.equal(await page.textContent("#ai-status"), "已撤销 AI 改写。");
    assert.equal(await page.isHidden("#ai-reject"), true);
    const undone = await gridCells();
    assert.deepEqual(differing(original, undone, "color"), []);
    assert.deepEqual(Object.keys(undone).filter((ref) => undone[ref].changed), []);
  });

  test("an invalid command earns one non-streamed correction request, and only one", async () => {
    await start(scripted());
    const invalid = fence({ ...RED_OVER_100, target: { conditions: [{ column: "金 额", operator: "gt", value: 100 }] } });
    const corrected = fence({ action: "setValue", target: { range: "C2", value: "改好了" } });
    await service.script([invalid, corrected]);
    await turnEnded(await send("金额大于 100 的标红"));
    let requests = await service.requests();
    assert.equal(requests.length, 2);
    const [first, retry] = requests.map((r) => JSON.parse(r.body));
    assert.equal(first.stream, true);
    assert.equal(retry.stream, false);
    assert.deepEqual(retry.messages.map((m) => m.role), ["system", "user", "assistant", "user"]);
    assert.deepEqual(retry.messages.slice(0, 2), first.messages);
    assert.equal(retry.messages[2].content, invalid);
    const last = retry.messages[3].content;
    assert.ok(last.startsWith("Validator 错误："), last);
    assert.ok(last.includes(`Available columns: [${HEADERS.map((h) => `"${h}"`).join(", ")}]`), last);
    assert.equal((await gridCells()).C2.text, "改好了");
    assert.equal(await page.isVisible("#ai-reject"), true);

    // A correction that fails again is not corrected a second time; the table stays.
    await service.forget();
    const cells = await gridCells();
    await service.script([invalid, invalid, corrected]);
    const text = await turnEnded(await send("再试一次"));
    assert.equal((await service.requests()).length, 2);
    assert.equal(text, "已收到。");
    assert.deepEqual(await gridCells(), cells);
    assert.equal(await page.isHidden("#ai-reject"), true);
  });

  test("a failing exchange shows what failed and leaves the table", async () => {
    await start({ baseUrl: service.base("error-json"), model: "m-test" });
    const cells = await gridCells();
    const text = await turnEnded(await send("标红"));
    assert.match(text, /^出错了：.+/);
    assert.ok(text.includes("无效的令牌"), text);
    assert.deepEqual(await gridCells(), cells);
  });
});

describe("demo mode", () => {
  test("without settings 转大写 turns ab into AB with the local reply; deleting and editing cut the list", async () => {
    await start(null);
    // The chat panel's action row holds the save button and the view's status line.
    assert.deepEqual(await page.$$eval("#ai-chat-slot .ai-chat-actions > *", (n) => n.map((e) => e.id)), ["ai-apply", "ai-reject", "ai-save", "ai-status"]);
    const original = await gridCells();
    assert.equal(await turnEnded(await send("转大写")), "已经帮你把文字改成大写，共改写 1 格。");
    const cells = await gridCells();
    assert.deepEqual(differing(original, cells, "text"), ["C2"]);
    assert.equal(cells.C2.text, "AB");
    assert.deepEqual(await service.requests(), []);

    assert.ok((await turnEnded(await send("你好"))).startsWith("现在处于演示模式"));
    assert.equal(await page.$$eval("#ai-chat .ai-msg", (n) => n.length), 4);
    await page.click('#ai-chat .ai-msg[data-index="1"] [data-action="delete"]');
    assert.deepEqual(await page.$$eval("#ai-chat .ai-msg .ai-bubble", (n) => n.map((b) => b.textContent)), ["转大写"]);

    // Editing the message and sending it again runs a turn for the new text.
    await page.click('#ai-chat .ai-msg[data-index="0"] [data-action="edit"]');
    await page.fill("#ai-chat .ai-edit-input", "  转小写 ");
    const before = await page.$$eval("#ai-chat .ai-msg.is-ai:not(.is-loading)", (n) => n.length);
    await page.click('#ai-chat [data-action="edit-send"]');
    assert.equal(await turnEnded(before), "已经帮你把文字改成小写，共改写 2 格。");
    assert.deepEqual(await page.$$eval("#ai-chat .ai-msg .ai-bubble", (n) => n.map((b) => b.textContent)), [
      "转小写",
      "已经帮你把文字改成小写，共改写 2 格。",
    ]);
    assert.equal((await gridCells()).C3.text, "cd");
  });
});

describe("a hostile answer", () => {
  test("its markup stays text, its style changes nothing, and its link leaves the page where it is", async () => {
    await start(scripted());
    const IMG = `<img src=x onerror="document.title='pwned'">`;
    const reply =
      `看这里 ${IMG} <style>body{display:none}</style>\n` +
      `[点我](javascript:document.title='pwned') [官网](https://example.org/docs)\n` +
      JSON.stringify({ edits: [{ r: 1, c: 2, value: IMG, style: { color: `red"><img src=x onerror=alert(1)>` } }] });
    await service.script([reply]);
    const added = await session.watchAdded("#view-ai img, #view-ai script, #view-ai style, #view-ai iframe");
    const original = await gridCells();
    const href = page.url();
    const text = await turnEnded(await send("看看"));
    assert.ok(text.startsWith(`看这里 ${IMG} <style>body{display:none}</style>`), text);
    assert.equal(await added(), 0);
    assert.notEqual(await page.title(), "pwned");
    const cells = await gridCells();
    assert.deepEqual(differing(original, cells, "text"), ["C2"]);
    assert.equal(cells.C2.text, IMG);
    assert.deepEqual(differing(original, cells, "color"), []);
    // Only the https address is a link.
    const links = await page.$$eval("#ai-chat .ai-msg:last-child a", (as) => as.map((a) => [a.textContent, a.getAttribute("href")]));
    assert.deepEqual(links, [["官网", "https://example.org/docs"]]);

    const from = (await session.shellLog()).length;
    await page.click("#ai-chat .ai-msg:last-child a");
    const opened = await session.waitForLog((e) => e.operation === "plugin:opener|open_url", { from });
    assert.equal(opened.args.url, "https://example.org/docs");
    await session.settle();
    assert.equal(page.url(), href);
    assert.equal(await page.isVisible("#ai-chat"), true);
    assert.deepEqual(session.problems.filter((p) => !p.startsWith("Failed to load resource")), []);
  });
});

describe("a turn on a full grid", () => {
  const YELLOW = "rgb(254, 240, 138)";
  /** Every grid cell as "row|col|style|classes|text". */
  const everyCell = () =>
    page.$$eval("#editor-table td[data-r]", (tds) =>
      tds.map((td) => [td.dataset.r, td.dataset.c, td.getAttribute("style") ?? "", td.className, td.textContent].join("|")),
    );
  /** The data cells the grid's view shows, each as [ref, background, weight, changed look]. */
  const cellsInView = () =>
    page.evaluate(() => {
      const view = document.getElementById("editor-grid-wrap").getBoundingClientRect();
      return [...document.querySelectorAll("#editor-table td[data-r]")]
        .filter((td) => {
          const b = td.getBoundingClientRect();
          return td.dataset.r !== "0" && b.bottom > view.top && b.top < view.bottom && b.right > view.left && b.left < view.right;
        })
        .map((td) => [`${td.dataset.r},${td.dataset.c}`, td.style.backgroundColor, td.style.fontWeight, td.classList.contains("is-changed")]);
    });
  const unstyled = (cells, bg) => cells.filter(([, shown, weight, changed]) => shown !== bg || weight !== "700" || !changed);

  test("restyles the cells in view with the turn and every other one right after; 撤销 restores them all", async () => {
    await start(scripted());
    await session.answerDialog(BIG);
    await page.click("#ai-btn-pick");
    await page.waitForSelector('#editor-table td[data-r="999"][data-c="51"]');
    const original = await everyCell();
    const lastCell = '#editor-table td[data-r="999"][data-c="51"]';
    const format = (bg) => fence({ action: "format", target: { range: "A2:AZ1000" }, format: { bg, bold: true } });
    await service.script([format("#FEF08A")]);
    await turnEnded(await send("全部标黄加粗"));
    const shown = await cellsInView();
    assert.ok(shown.length > 20, String(shown.length));
    assert.deepEqual(unstyled(shown, YELLOW), []);

    // Scrolled far at once: the rows brought into view show the style in the next frame.
    const scrolled = await page.evaluate(
      () =>
        new Promise((ok) => {
          const wrap = document.getElementById("editor-grid-wrap");
          wrap.scrollTop = wrap.scrollHeight / 2;
          wrap.scrollLeft = wrap.scrollWidth / 2;
          requestAnimationFrame(() => ok(wrap.scrollTop));
        }),
    );
    assert.ok(scrolled > 0);
    assert.deepEqual(unstyled(await cellsInView(), YELLOW), []);
    await page.waitForFunction((sel) => getComputedStyle(document.querySelector(sel)).backgroundColor === "rgb(254, 240, 138)", lastCell);
    const styled = await everyCell();
    const data = styled.filter((cell) => !cell.startsWith("0|"));
    assert.equal(data.length, 999 * 52);
    assert.deepEqual(data.filter((cell) => !/\|background-color: rgb\(254, 240, 138\); font-weight: 700;\|.*is-changed/.test(cell)), []);
    assert.deepEqual(styled.map((cell) => cell.split("|").pop()), original.map((cell) => cell.split("|").pop()));

    // A cell input opened in the frame the next turn ends in stays in its
    // cell while the rest is written.
    await service.script([format("#BFDBFE")]);
    const before = await send("全部标蓝");
    const hit = await page.waitForFunction(
      (n) => {
        const ended =
          !document.getElementById("ai-send").disabled &&
          document.querySelectorAll("#ai-chat .ai-msg.is-ai:not(.is-loading)").length > n;
        if (!ended) return false;
        const view = document.getElementById("editor-grid-wrap").getBoundingClientRect();
        const td = [...document.querySelectorAll("#editor-table td[data-r]")].find((cell) => {
          const b = cell.getBoundingClientRect();
          return cell.dataset.r !== "0" && b.top > view.top + 60 && b.bottom < view.bottom && b.left > view.left + 60 && b.right < view.right;
        });
        td.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
        return [td.dataset.r, td.dataset.c];
      },
      before,
      { polling: "raf" },
    );
    const [r, c] = await hit.jsonValue();
    const opened = `#editor-table td[data-r="${r}"][data-c="${c}"]`;
    await page.waitForFunction((sel) => getComputedStyle(document.querySelector(sel)).backgroundColor === "rgb(191, 219, 254)", lastCell);
    assert.equal(await page.$eval(opened, (td) => td.querySelector("input.editor-cell-input") !== null), true);
    await page.keyboard.press("Escape");
    assert.deepEqual(unstyled(await cellsInView(), "rgb(191, 219, 254)"), []);

    await page.click("#ai-reject");
    assert.equal(await page.textContent("#ai-status"), "已撤销 AI 改写。");
    // The table as the first turn left it, without the changed look.
    const unmarked = (cell) => {
      const f = cell.split("|");
      f[3] = f[3].split(" ").filter((k) => k !== "is-changed").join(" ");
      return f.join("|");
    };
    assert.deepEqual(await everyCell(), styled.map(unmarked));
  });
});
