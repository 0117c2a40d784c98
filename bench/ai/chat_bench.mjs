// The AI chat benchmark, in the real page (headless Chromium against the
// devserver and the loopback chat service):
// - how long each streamed fragment takes from the service's socket to the
//   chat bubble (the service notes when each fragment left its socket; the
//   page notes when the fragment's text first shows in the bubble; one
//   machine, one clock), goal 50 ms;
// - a turn's own work on a full 1,000 × 52 grid: a format command over every
//   cell and over one column, each round another colour (so every cell it
//   names is restyled and drawn again), from the Enter key's event to the frame after
//   the grid and chat are drawn, less the call of ai_chat_stream as the
//   page's resource timeline saw it (the service and the backend), goal
//   100 ms; beside it the page's main-thread time (Chromium's TaskDuration)
//   and the CPU of the devserver and of the browser's process tree over the
//   whole turn, the streaming included, and how long until the
//   range's last cell shows the style, with the main thread's time until
//   then (the grid writes rows out of view after the frame that draws it);
// - the same streamed answer in a session of 200 messages: the page's layout
//   time per drawn frame while the answer streams in and the turn's own work
//   (the history must not be laid out or built again for each frame or turn).
// Each build runs in a process of its own, once per round, in turn, so a
// change of load falls on every build alike; the table holds the medians.
// With --before, a build of an earlier version runs the same rounds and each
// figure is printed beside it.
//   node bench/ai/chat_bench.mjs [--build DIR] [--before DIR] [--runs N]
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { ROOT as root, benchArgs, cpuMark, cpuMedian, cpuText, devserverOf, isPageRun, loadText, median, openBenchPage, roundsInTurn } from "../page_bench.mjs";

const { build, runs, builds } = benchArgs();

// ---- one run of the page, in a process of its own ------------------------------------

async function pageRun() {
  // The harness names the devserver once it is loaded, which the chat service's module does.
  process.env.TABULANE_DEVSERVER = devserverOf(build);
  const { startChatService } = await import(path.join(root, "tests", "e2e", "ai_service.mjs"));
  const dir = mkdtempSync(path.join(os.tmpdir(), "bench-ai-chat-"));
  execFileSync("/usr/bin/python3", [path.join(root, "tests", "fixtures", "ai_grid", "make_fixtures.py"), dir]);
  const BIG = path.join(dir, "big.xlsx");
  const service = await startChatService();
  const { session, page, metrics: seconds } = await openBenchPage(build);
  // The page's figures, its seconds as milliseconds.
  const metrics = async () => Object.fromEntries(Object.entries(await seconds()).map(([name, v]) => [name, v * 1000]));
  const out = {};
  const answered = () => page.$$eval("#ai-chat .ai-msg.is-ai:not(.is-loading)", (n) => n.length);

  // One turn: from the Enter key's event to the frame after the answer is
  // drawn, the exchange as the page's timeline saw it, the main thread's
  // and layout's milliseconds over the turn and the frames drawn during it.
  // With `last` (a cell's selector, a computed style property and its
  // value), also the time until that cell shows the turn's style and the
  // main thread's milliseconds until then: the grid writes the rows out of
  // view after the frame that draws the view.
  async function turn(text, last) {
    await page.fill("#ai-input", text);
    await page.evaluate(() => {
      performance.clearResourceTimings();
      window.__turn = { enter: 0, frames: 0 };
      const input = document.getElementById("ai-input");
      const onKey = (e) => {
        if (e.key !== "Enter") return;
        window.__turn.enter = e.timeStamp;
        input.removeEventListener("keydown", onKey, true);
      };
      input.addEventListener("keydown", onKey, true);
    });
    const m0 = await metrics();
    const cpu = cpuMark();
    await page.press("#ai-input", "Enter");
    // The turn began with the key (the chat's record says it runs) and ends
    // when the record says so and the answer is drawn.
    const end = await page.evaluate(
      () =>
        new Promise((ok) => {
          const check = () => {
            window.__turn.frames++;
            const done =
              window.__turn.enter > 0 &&
              !window.__TABULANE_AI_CHAT__.log.busy &&
              !document.getElementById("ai-send").disabled &&
              document.querySelector("#ai-chat .ai-msg.is-loading") === null;
            if (done) requestAnimationFrame(() => ok(performance.now()));
            else requestAnimationFrame(check);
          };
          check();
        }),
    );
    const m1 = await metrics();
    const proc = cpu();
    const { enter, frames, exchange } = await page.evaluate(() => {
      const calls = performance.getEntriesByType("resource").filter((e) => e.name.includes("ai_chat_stream"));
      return { ...window.__turn, exchange: calls[calls.length - 1].duration };
    });
    const got = {
      whole: end - enter,
      own: end - enter - exchange,
      task: m1.TaskDuration - m0.TaskDuration,
      layoutPerFrame: (m1.LayoutDuration - m0.LayoutDuration) / Math.max(1, frames),
      proc,
    };
    if (last) {
      const written = await page.evaluate(
        ([selector, prop, value]) =>
          new Promise((ok) => {
            const check = () => {
              if (getComputedStyle(document.querySelector(selector))[prop] === value) ok(performance.now());
              else requestAnimationFrame(check);
            };
            check();
          }),
        last,
      );
      const m2 = await metrics();
      got.everywhere = Math.max(end, written) - enter - exchange;
      got.taskEverywhere = m2.TaskDuration - m0.TaskDuration;
    }
    return got;
  }

  try {
    // Streamed fragments: the slow scenario's twenty fragments, 50 ms apart.
    await session.freshStart({
      "tabulane.activeView": "ai",
      "tabulane.aiConfig": JSON.stringify({ baseUrl: service.base("stream-slow"), model: "bench" }),
    });
    await page.waitForSelector("#ai-input");
    const latencies = [];
    for (let round = 0; round < 3; round++) {
      await service.forget();
      await page.evaluate(() => {
        window.__seen = [];
        new MutationObserver(() => {
          const s = document.querySelector("#ai-chat .is-loading .ai-stream");
          if (s) window.__seen.push([Date.now(), s.textContent]);
        }).observe(document.getElementById("ai-chat"), { childList: true, subtree: true, characterData: true });
      });
      const n = await answered();
      await page.fill("#ai-input", "bench");
      await page.press("#ai-input", "Enter");
      await page.waitForFunction(
        (count) => !document.getElementById("ai-send").disabled && document.querySelectorAll("#ai-chat .ai-msg.is-ai:not(.is-loading)").length > count,
        n,
      );
      const sent = await service.get("/__sent");
      const seen = await page.evaluate(() => window.__seen);
      for (const [fragment, ms] of sent) {
        const shown = seen.find(([, text]) => text.includes(fragment));
        if (shown) latencies.push(shown[0] - ms);
      }
    }
    out.latency = { median: median(latencies), worst: Math.max(...latencies), count: latencies.length };

    // A turn on the full grid, in the session of the fragments above (the
    // page reopens the newest session).
    await session.freshStart({
      "tabulane.activeView": "ai",
      "tabulane.aiConfig": JSON.stringify({ baseUrl: service.base("scripted"), model: "bench" }),
    });
    await page.waitForSelector("#ai-input");
    await session.answerDialog(BIG);
    await page.click("#ai-btn-pick");
    await page.waitForSelector('#editor-table td[data-r="999"][data-c="51"]');
    // Two commands: every cell of the grid restyled (the worst case), and one
    // column of 999 cells (a usual request). Each round gives the cells a
    // colour other than the round before: the same style again would leave
    // every cell as it is drawn and measure no restyling at all.
    // The range's last cell tells when the turn's style is written everywhere.
    const commands = [
      ["all", "A2:AZ1000", (round) => ({ bg: round % 2 ? "#BFDBFE" : "#FEF08A", bold: true }),
        (round) => ['#editor-table td[data-r="999"][data-c="51"]', "backgroundColor", round % 2 ? "rgb(191, 219, 254)" : "rgb(254, 240, 138)"]],
      ["column", "B2:B1000", (round) => ({ fontColor: round % 2 ? "#2563EB" : "#FF0000" }),
        (round) => ['#editor-table td[data-r="999"][data-c="1"]', "color", round % 2 ? "rgb(37, 99, 235)" : "rgb(255, 0, 0)"]],
    ];
    for (const [name, range, format, last] of commands) {
      const got = [];
      for (let round = 0; round < 5; round++) {
        const command = { action: "format", target: { range }, format: format(round) };
        await service.script(["好的。\n```json\n" + JSON.stringify(command) + "\n```"]);
        got.push(await turn(`标色 ${round}`, last(round)));
      }
      const pick = (key) => median(got.map((t) => t[key]));
      out[name] = { whole: pick("whole"), own: pick("own"), task: pick("task"), everywhere: pick("everywhere"), taskEverywhere: pick("taskEverywhere"), proc: cpuMedian(got.map((t) => t.proc)) };
    }
    // The same answer in a session of 200 messages: 197 earlier ones (each
    // with some markup), the instruction and the answer, beside the full grid.
    await session.freshStart({
      "tabulane.activeView": "ai",
      "tabulane.aiConfig": JSON.stringify({ baseUrl: service.base("stream-slow"), model: "bench" }),
    });
    await page.waitForSelector("#ai-input");
    await page.click("#ai-btn-new-session");
    await page.waitForFunction(() => document.querySelectorAll("#ai-chat .ai-msg").length === 0);
    await session.answerDialog(BIG);
    await page.click("#ai-btn-pick");
    await page.waitForSelector('#editor-table td[data-r="999"][data-c="51"]');
    await page.evaluate(() => {
      const chat = window.__TABULANE_AI_CHAT__;
      for (let i = 0; i < 197; i++) {
        chat.log.messages.push({
          role: i % 2 ? "ai" : "user",
          text: i % 2 ? `好的，第 ${i} 步：\n- **加粗** 一列\n- 把 \`B${i}\` 标红\n\n| 列 | 值 |\n|---|---|\n| A | ${i} |` : `第 ${i} 个指令`,
        });
      }
    });
    const long = [];
    for (let round = 0; round < 3; round++) {
      await service.forget();
      long.push(await turn(`长会话 ${round}`));
      // Back to 197 earlier messages, drawn as they are now.
      await page.evaluate(() => window.__TABULANE_AI_CHAT__.log.messages.splice(197));
    }
    out.long = { own: median(long.map((t) => t.own)), layoutPerFrame: median(long.map((t) => t.layoutPerFrame)), proc: cpuMedian(long.map((t) => t.proc)) };
  } finally {
    await session.close();
    await service.stop();
    rmSync(dir, { recursive: true, force: true });
  }
  out.load = loadText();
  console.log(JSON.stringify(out));
}

if (isPageRun()) {
  await pageRun();
  process.exit(0);
}

// ---- rounds in turn, medians ---------------------------------------------------------

const { got, loads } = roundsInTurn(fileURLToPath(import.meta.url), builds, runs);
const rows = [
  ["fragment socket → bubble, median ms", (r) => r.latency.median, "50"],
  ["fragment socket → bubble, worst ms", (r) => r.latency.worst, ""],
  ["fragments measured", (r) => r.latency.count, ""],
  ["turn A2:AZ1000 (51,948 cells), Enter → drawn, ms", (r) => r.all.whole, ""],
  ["turn A2:AZ1000, own work (less the exchange), ms", (r) => r.all.own, "100"],
  ["turn A2:AZ1000, main thread over the whole turn, ms", (r) => r.all.task, ""],
  ["turn A2:AZ1000, CPU devserver / browser over the whole turn, ms", (r) => r.all.proc, "", "cpu"],
  ["turn A2:AZ1000, own work until every cell is written, ms", (r) => r.all.everywhere, ""],
  ["turn A2:AZ1000, main thread until every cell is written, ms", (r) => r.all.taskEverywhere, ""],
  ["turn B2:B1000 (999 cells), Enter → drawn, ms", (r) => r.column.whole, ""],
  ["turn B2:B1000, own work (less the exchange), ms", (r) => r.column.own, "100"],
  ["turn B2:B1000, main thread over the whole turn, ms", (r) => r.column.task, ""],
  ["turn B2:B1000, CPU devserver / browser over the whole turn, ms", (r) => r.column.proc, "", "cpu"],
  ["turn B2:B1000, own work until every cell is written, ms", (r) => r.column.everywhere, ""],
  ["200-message session: layout per frame while streaming, ms", (r) => r.long.layoutPerFrame, ""],
  ["200-message session: a turn's own work (less the exchange), ms", (r) => r.long.own, ""],
  ["200-message session: CPU devserver / browser over a turn, ms", (r) => r.long.proc, "", "cpu"],
];
const figure = (name, pick, kind) => (kind === "cpu" ? cpuText(cpuMedian(got[name].map(pick)), "ms") : fmt(median(got[name].map(pick))));
const fmt = (v) => (Number.isInteger(v) ? String(v) : v.toFixed(1));
console.log(`builds: ${builds.map(([n, d]) => `${n} ${d}`).join(", ")}; ${runs} rounds in turn, medians; load per run: ${loads.join(" | ")}`);
console.log("");
console.log(`| AI chat (Chromium, headless) | ${builds.map(([n]) => n).join(" | ")} | goal |`);
console.log(`|---|${builds.map(() => "---:").join("|")}|---|`);
for (const [label, pick, goal, kind] of rows) console.log(`| ${label} | ${builds.map(([n]) => figure(n, pick, kind)).join(" | ")} | ${goal} |`);
