// The AI chat benchmark, in the real page (headless Chromium against the
// devserver and the loopback chat service):
// - how long each streamed fragment takes from the service's socket to the
//   chat bubble (the service notes when each fragment left its socket; the
//   page notes when the fragment's text first shows in the bubble; one
//   machine, one clock), goal 50 ms;
// - a turn's own work on a full 1,000 × 52 grid: a format command over every
//   cell, from Enter to the frame after the grid and chat are drawn, less the
//   call of ai_chat_stream as the page's resource timeline saw it (the
//   service and the backend), goal 100 ms.
// Prints one table with the machine's load beside it.
//   node bench/ai/chat_bench.mjs [--build DIR]
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "..", "..");
const at = process.argv.indexOf("--build");
const build = at >= 0 ? path.resolve(process.argv[at + 1]) : path.join(root, "build");
process.env.TABULANE_DEVSERVER ??= path.join(build, "src", "devserver", "tabulane-devserver");
const { startSession } = await import(path.join(root, "tests", "e2e", "harness.mjs"));
const { startChatService } = await import(path.join(root, "tests", "e2e", "ai_service.mjs"));

const dir = mkdtempSync(path.join(os.tmpdir(), "bench-ai-chat-"));
execFileSync("/usr/bin/python3", [path.join(root, "tests", "fixtures", "ai_grid", "make_fixtures.py"), dir]);
const BIG = path.join(dir, "big.xlsx");

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
};
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

const service = await startChatService();
const session = await startSession();
const { page } = session;
const rows = [];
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
    const before = await page.$$eval("#ai-chat .ai-msg.is-ai:not(.is-loading)", (n) => n.length);
    await page.fill("#ai-input", "bench");
    await page.press("#ai-input", "Enter");
    await page.waitForFunction(
      (n) => !document.getElementById("ai-send").disabled && document.querySelectorAll("#ai-chat .ai-msg.is-ai:not(.is-loading)").length > n,
      before,
    );
    const sent = await service.get("/__sent");
    const seen = await page.evaluate(() => window.__seen);
    for (const [fragment, ms] of sent) {
      const shown = seen.find(([, text]) => text.includes(fragment));
      if (shown) latencies.push(shown[0] - ms);
    }
  }
  rows.push(["fragment socket → bubble, median ms", median(latencies).toFixed(1), "50"]);
  rows.push(["fragment socket → bubble, worst ms", Math.max(...latencies).toFixed(1), ""]);
  rows.push(["fragments measured", String(latencies.length), ""]);

  // A turn on the full grid: a format command over A2:AZ1000.
  await session.freshStart({
    "tabulane.activeView": "ai",
    "tabulane.aiConfig": JSON.stringify({ baseUrl: service.base("scripted"), model: "bench" }),
  });
  await page.waitForSelector("#ai-input");
  await session.answerDialog(BIG);
  await page.click("#ai-btn-pick");
  await page.waitForSelector('#editor-table td[data-r="999"][data-c="51"]');
  // Two commands: every cell of the grid restyled (the worst case), and one
  // column of 999 cells (a usual request).
  const commands = [
    ["A2:AZ1000 (51,948 cells)", { action: "format", target: { range: "A2:AZ1000" }, format: { bg: "#FEF08A", bold: true } }],
    ["B2:B1000 (999 cells)", { action: "format", target: { range: "B2:B1000" }, format: { fontColor: "#FF0000" } }],
  ];
  for (const [label, command] of commands) {
    const own = [];
    const whole = [];
    for (let round = 0; round < 5; round++) {
      await service.script(["好的。\n```json\n" + JSON.stringify(command) + "\n```"]);
      const before = await page.$$eval("#ai-chat .ai-msg.is-ai:not(.is-loading)", (n) => n.length);
      await page.fill("#ai-input", `标色 ${round}`);
      const t0 = await page.evaluate(() => {
        performance.clearResourceTimings();
        return performance.now();
      });
      await page.press("#ai-input", "Enter");
      const total = await page.evaluate(
        ({ n, t }) =>
          new Promise((ok) => {
            const check = () => {
              const done =
                !document.getElementById("ai-send").disabled &&
                document.querySelectorAll("#ai-chat .ai-msg.is-ai:not(.is-loading)").length > n;
              if (done) requestAnimationFrame(() => ok(performance.now() - t));
              else requestAnimationFrame(check);
            };
            check();
          }),
        { n: before, t: t0 },
      );
      // The exchange as the page's own timeline saw the call go out and its answer end.
      const exchange = await page.evaluate(() => {
        const calls = performance.getEntriesByType("resource").filter((e) => e.name.includes("ai_chat_stream"));
        return calls[calls.length - 1].duration;
      });
      whole.push(total);
      own.push(total - exchange);
    }
    rows.push([`turn ${label}, Enter → drawn, median ms`, median(whole).toFixed(1), ""]);
    rows.push([`turn ${label}, own work (less the exchange), median ms`, median(own).toFixed(1), "100"]);
  }
} finally {
  await session.close();
  await service.stop();
  rmSync(dir, { recursive: true, force: true });
}

console.log(`load ${load()}`);
console.log("| figure | value | goal |");
console.log("| --- | --- | --- |");
for (const [name, value, goal] of rows) console.log(`| ${name} | ${value} | ${goal} |`);
