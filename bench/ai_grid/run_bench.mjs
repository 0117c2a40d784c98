// The AI grid benchmark, in the real page (headless Chromium against the
// devserver), timed through the page's performance timeline: opening a
// 1,500 × 60 sheet (choice to grid drawn), then on the full 1,000 × 52 grid
// holding 5,000 formulas one cell edit (commit to the next frame, formulas
// recomputed and cells redrawn), a selection drag across the grid (frame
// rate and long tasks over 50 ms seen by a PerformanceObserver), and saving
// (button to "已保存到"). Beside each wall figure, the page's main-thread
// time (Chromium's TaskDuration) and the CPU of the devserver and of the
// browser's process tree over the same span. Each build runs in a
// process of its own, once per round, in turn, so that a change of load
// falls on every build alike; the table holds the medians. With --before, a
// build of an earlier version runs the same rounds and each figure is
// printed beside it. Prints one table with the machine's load.
//   node bench/ai_grid/run_bench.mjs [--build DIR] [--before DIR] [--runs N]
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { ROOT as root, benchArgs, cpuMark, cpuMedian, cpuText, isPageRun, loadText, median, openBenchPage, roundsInTurn } from "../page_bench.mjs";

const { build, runs, builds } = benchArgs();

function colName(i) {
  let n = i + 1;
  let s = "";
  while (n > 0) {
    s = String.fromCharCode(65 + ((n - 1) % 26)) + s;
    n = Math.floor((n - 1) / 26);
  }
  return s;
}

// ---- one run of the page, in a process of its own ------------------------------------

async function pageRun() {
  const dir = mkdtempSync(path.join(os.tmpdir(), "bench-ai-grid-"));
  execFileSync("/usr/bin/python3", [path.join(root, "tests", "fixtures", "ai_grid", "make_fixtures.py"), dir]);
  const BIG = path.join(dir, "big.xlsx");
  const { session, page, metric } = await openBenchPage(build);
  // The renderer's main-thread milliseconds so far.
  const busy = async () => (await metric("TaskDuration")) * 1000;
  const out = {};
  try {
    await session.freshStart({ "tabulane.activeView": "ai" });
    await page.evaluate(() => {
      window.__bench = { long: [] };
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.__bench.long.push(e.duration);
      }).observe({ type: "longtask", buffered: true });
    });

    // Opening: from the pick to the grid's last cell in the page.
    await session.answerDialog(BIG);
    let task = await busy();
    let cpu = cpuMark();
    const t0 = await page.evaluate(() => performance.now());
    await page.click("#ai-btn-pick");
    await page.waitForSelector('#editor-table td[data-r="999"][data-c="51"]');
    const opened = await page.evaluate((t) => new Promise((ok) => requestAnimationFrame(() => ok(performance.now() - t))), t0);
    out.open = { ms: opened, cpu: (await busy()) - task, proc: cpu() };

    // 5,000 formulas: a 100 × 50 block pasted at A1, each summing the cells of its row to the right.
    const block = Array.from({ length: 100 }, (_, r) =>
      Array.from({ length: 50 }, (_, c) => `=SUM(${colName(c + 1)}${r + 101}:AZ${r + 101})+A${r + 200}*2`).join("\t"),
    ).join("\n");
    await page.evaluate((text) => {
      const data = new DataTransfer();
      data.setData("text/plain", text);
      document.getElementById("editor-grid-wrap").dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true }));
    }, block);
    await page.waitForFunction(() => document.getElementById("editor-status").textContent === "已粘贴 100 行 × 50 列");

    // One edit: a value under the formulas, committed with Enter, to the next frame.
    const edits = [];
    for (let i = 0; i < 5; i++) {
      await page.click('#editor-table td[data-r="150"][data-c="3"]');
      task = await busy();
      cpu = cpuMark();
      const ms = await page.evaluate(async (v) => {
        document.getElementById("editor-grid-wrap").dispatchEvent(new KeyboardEvent("keydown", { key: "7", bubbles: true }));
        const input = document.querySelector(".editor-cell-input");
        input.value = String(v);
        const t = performance.now();
        input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
        return new Promise((ok) => requestAnimationFrame(() => ok(performance.now() - t)));
      }, 10 + i);
      edits.push({ ms, cpu: (await busy()) - task, proc: cpu() });
    }
    edits.sort((a, b) => a.ms - b.ms);
    out.edit = edits[2];

    // A drag: press on A1, then one cell further every frame, diagonally and back.
    task = await busy();
    cpu = cpuMark();
    out.drag = await page.evaluate(
      () =>
        new Promise((ok) => {
          const cell = (r, c) => document.querySelector(`#editor-table td[data-r="${r}"][data-c="${c}"]`);
          window.__bench.long = [];
          cell(0, 0).dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0 }));
          const steps = [];
          for (let i = 1; i < 60; i++) steps.push([i * 3, Math.min(51, i)]);
          for (let i = 58; i >= 0; i--) steps.push([i * 3, Math.min(51, i)]);
          const times = [];
          let i = 0;
          const frame = (now) => {
            times.push(now);
            if (i < steps.length) {
              const [r, c] = steps[i++];
              cell(r, c).dispatchEvent(new MouseEvent("mouseover", { bubbles: true }));
              requestAnimationFrame(frame);
            } else {
              document.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));
              const span = times[times.length - 1] - times[0];
              ok({ frames: times.length - 1, ms: span, fps: ((times.length - 1) * 1000) / span, longest: Math.max(0, ...window.__bench.long), longTasks: window.__bench.long.length });
            }
          };
          requestAnimationFrame(frame);
        }),
    );
    out.drag.cpu = ((await busy()) - task) / out.drag.frames;
    const dragged = cpu();
    out.drag.proc = { backend: dragged.backend / out.drag.frames, browser: dragged.browser / out.drag.frames };

    // Saving: from the button to the status that the file is written.
    await session.answerDialog(path.join(dir, "saved.xlsx"));
    task = await busy();
    cpu = cpuMark();
    const s0 = await page.evaluate(() => performance.now());
    await page.click("#ai-save");
    await page.waitForFunction(() => document.getElementById("ai-status").textContent.startsWith("已保存到："));
    out.save = { ms: await page.evaluate((t) => performance.now() - t, s0), cpu: (await busy()) - task, proc: cpu() };
  } finally {
    await session.close();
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
const figure = (name, pick) => median(got[name].map(pick));
// Each row: its label, the wall figure, the main thread's, the processes' CPU, the goal.
const rows = [
  ["open 1,500 × 60 (first 1,000 × 52 drawn), ms", (r) => r.open.ms, (r) => r.open.cpu, (r) => r.open.proc, "< 1000"],
  ["cell edit recomputed and drawn (median of 5), ms", (r) => r.edit.ms, (r) => r.edit.cpu, (r) => r.edit.proc, "< 50"],
  ["drag frames per second (ms per frame)", (r) => r.drag.fps, (r) => r.drag.cpu, (r) => r.drag.proc, "60"],
  ["drag long tasks over 50 ms (count)", (r) => r.drag.longTasks, null, null, "0"],
  ["drag longest long task, ms", (r) => r.drag.longest, null, null, "≤ 50"],
  ["save 1,000 × 52 with 5,000 formulas, ms", (r) => r.save.ms, (r) => r.save.cpu, (r) => r.save.proc, "< 1000"],
];
const fmt = (v) => (Number.isInteger(v) ? String(v) : v.toFixed(1));
const cell = (pick, name) => (pick ? fmt(figure(name, pick)) : "");
const procCell = (pick, name) => (pick ? cpuText(cpuMedian(got[name].map(pick)), "ms") : "");
console.log(`builds: ${builds.map(([n, d]) => `${n} ${d}`).join(", ")}; ${runs} rounds in turn, medians; load per run: ${loads.join(" | ")}`);
console.log("");
const head = builds.map(([n]) => `${n} wall | ${n} main thread | ${n} CPU devserver / browser, ms`).join(" | ");
console.log(`| AI grid (Chromium, headless) | ${head} | goal |`);
console.log(`|---|${builds.map(() => "---:|---:|---:").join("|")}|---|`);
for (const [label, wall, cpu, proc, goal] of rows) {
  console.log(`| ${label} | ${builds.map(([n]) => `${cell(wall, n)} | ${cell(cpu, n)} | ${procCell(proc, n)}`).join(" | ")} | ${goal} |`);
}
