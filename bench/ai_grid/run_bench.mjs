// The AI grid benchmark, in the real page (headless Chromium against the
// devserver), timed through the page's performance timeline: opening a
// 1,500 × 60 sheet (choice to grid drawn), then on the full 1,000 × 52 grid
// holding 5,000 formulas one cell edit (commit to the next frame, formulas
// recomputed and cells redrawn), a selection drag across the grid (frame
// rate and long tasks over 50 ms seen by a PerformanceObserver), and saving
// (button to "已保存到"). Prints one table.
//   node bench/ai_grid/run_bench.mjs [--build DIR]
import { execFileSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "..", "..");
const at = process.argv.indexOf("--build");
const build = at >= 0 ? path.resolve(process.argv[at + 1]) : path.join(root, "build");
process.env.TABULANE_DEVSERVER ??= path.join(build, "src", "devserver", "tabulane-devserver");
const { startSession } = await import(path.join(root, "tests", "e2e", "harness.mjs"));

const dir = mkdtempSync(path.join(os.tmpdir(), "bench-ai-grid-"));
execFileSync("/usr/bin/python3", [path.join(root, "tests", "fixtures", "ai_grid", "make_fixtures.py"), dir]);
const BIG = path.join(dir, "big.xlsx");

const session = await startSession();
const { page } = session;
const rows = [];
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
  const t0 = await page.evaluate(() => performance.now());
  await page.click("#ai-btn-pick");
  await page.waitForSelector('#editor-table td[data-r="999"][data-c="51"]');
  const opened = await page.evaluate((t) => new Promise((ok) => requestAnimationFrame(() => ok(performance.now() - t))), t0);
  rows.push(["open 1,500 × 60 (first 1,000 × 52 drawn)", opened]);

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
    edits.push(
      await page.evaluate(async (v) => {
        const wrap = document.getElementById("editor-grid-wrap");
        wrap.dispatchEvent(new KeyboardEvent("keydown", { key: "7", bubbles: true }));
        const input = document.querySelector(".editor-cell-input");
        input.value = String(v);
        const t = performance.now();
        input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
        return new Promise((ok) => requestAnimationFrame(() => ok(performance.now() - t)));
      }, 10 + i),
    );
  }
  rows.push(["cell edit recomputed and drawn (median of 5)", edits.sort((a, b) => a - b)[2]]);

  // A drag: press on A1, then one cell further every frame, diagonally and back.
  const drag = await page.evaluate(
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
            ok({ fps: ((times.length - 1) * 1000) / span, longest: Math.max(0, ...window.__bench.long), longTasks: window.__bench.long.length });
          }
        };
        requestAnimationFrame(frame);
      }),
  );
  rows.push(["drag frames per second", drag.fps, ""]);
  rows.push(["drag long tasks over 50 ms (count / longest ms)", drag.longTasks, drag.longest]);

  // Saving: from the button to the status that the file is written.
  await session.answerDialog(path.join(dir, "saved.xlsx"));
  const s0 = await page.evaluate(() => performance.now());
  await page.click("#ai-save");
  await page.waitForFunction(() => document.getElementById("ai-status").textContent.startsWith("已保存到："));
  rows.push(["save 1,000 × 52 with 5,000 formulas", await page.evaluate((t) => performance.now() - t, s0)]);
} finally {
  await session.close();
}

function colName(i) {
  let n = i + 1;
  let s = "";
  while (n > 0) {
    s = String.fromCharCode(65 + ((n - 1) % 26)) + s;
    n = Math.floor((n - 1) / 26);
  }
  return s;
}

const fmt = (v) => (typeof v === "number" ? (Number.isInteger(v) ? String(v) : v.toFixed(1)) : String(v));
console.log("| AI grid (Chromium, headless) | figure | |");
console.log("|---|---:|---:|");
for (const [label, a, b] of rows) console.log(`| ${label} | ${fmt(a)}${label.includes("ms") || label.includes("second") ? "" : " ms"} | ${b === undefined ? "" : fmt(b)} |`);
