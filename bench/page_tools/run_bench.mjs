// The page-tools benchmark: workbooks of 50,000 × 20 (the text-heavy sheet
// and a sheet of numbers) and 200,000 × 20 (text-heavy) read into the
// group-file and clean views of the real page (headless Chromium against the
// devserver), timed from the file's choice to the first preview drawn, with
// the page's peak JS heap against the cells' text. Beside them: the
// backend's own preview of the same file (preview_single_excel), the sheet
// command alone (read_sheet_grid) against the bare reader
// (tabulane-bench-read), and SheetJS under node reading the same file, which
// is how the page read workbooks before. Prints one table.
//   node bench/page_tools/run_bench.mjs [--build DIR] [--inputs DIR]
// (--inputs: a folder holding the inputs of an earlier run, which are made
// anew only where missing)
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "..", "..");
const at = process.argv.indexOf("--build");
const build = at >= 0 ? path.resolve(process.argv[at + 1]) : path.join(root, "build");
process.env.TABULANE_DEVSERVER ??= path.join(build, "src", "devserver", "tabulane-devserver");
const CALL = path.join(build, "tabulane-call");
const BENCH_READ = process.env.TABULANE_BENCH_READ ?? path.join(build, "bench", "read", "tabulane-bench-read");
const { startSession } = await import(path.join(root, "tests", "e2e", "harness.mjs"));

const kept = process.argv.indexOf("--inputs");
const dir = kept >= 0 ? path.resolve(process.argv[kept + 1]) : mkdtempSync(path.join(os.tmpdir(), "bench-page-tools-"));
const inputs = [
  ["50,000 × 20 text-heavy", "rows50k.xlsx", 50000, "text"],
  ["50,000 × 20 numbers", "numbers50k.xlsx", 50000, "numbers"],
  ["200,000 × 20 text-heavy", "rows200k.xlsx", 200000, "text"],
].map(([label, name, rows, kind]) => {
  const file = path.join(dir, name);
  if (!existsSync(file)) execFileSync("/usr/bin/python3", [path.join(here, "make_workbook.py"), file, String(rows), kind]);
  return { label, file };
});

// The best of three runs of a program, in milliseconds.
function timed(cmd, args) {
  let best = Infinity;
  for (let i = 0; i < 3; i++) {
    const t = performance.now();
    const r = spawnSync(cmd, args, { maxBuffer: 1 << 30 });
    const ms = performance.now() - t;
    if (r.status !== 0) throw new Error(`${path.basename(cmd)} failed: ${r.stdout?.toString().slice(0, 200)} ${r.stderr}`);
    best = Math.min(best, ms);
  }
  return best;
}

// The cells' text: the shown text of every cell, as UTF-16 (what the page
// shows), counted at every cell that shows it.
function cellsText(file) {
  const body = execFileSync(CALL, ["read_sheet_grid", JSON.stringify({ path: file })], { maxBuffer: 1 << 30 });
  const textBytes = body.readUInt32LE(4);
  const headBytes = body.readUInt32LE(8);
  const head = JSON.parse(body.subarray(body.length - headBytes).toString("utf8"));
  const n = head.cells;
  const shown = 16 + n * 12;
  let lengths = 16 + n * 27 + textBytes;
  lengths += (4 - (lengths % 4)) % 4;
  let units = 0;
  for (let i = 0; i < n; i++) units += body.readUInt32LE(lengths + 4 * body.readUInt32LE(shown + 4 * i));
  return units * 2;
}

const session = await startSession();
const { page } = session;
const cdp = await page.context().newCDPSession(page);
await cdp.send("Performance.enable");

async function heap() {
  const { metrics } = await cdp.send("Performance.getMetrics");
  return metrics.find((m) => m.name === "JSHeapUsedSize").value;
}

// Runs `action` and waits for `done`, sampling the page's JS heap meanwhile;
// the peak is counted above the heap in use before.
async function measure(action, done) {
  await cdp.send("HeapProfiler.collectGarbage").catch(() => undefined);
  const base = await heap();
  let peak = base;
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      peak = Math.max(peak, await heap().catch(() => 0));
      await new Promise((r) => setTimeout(r, 25));
    }
  })();
  const start = performance.now();
  await action();
  await page.waitForFunction(done, null, { timeout: 600000, polling: 20 });
  const ms = performance.now() - start;
  sampling = false;
  await sampler;
  peak = Math.max(peak, await heap());
  return { ms, peak: peak - base };
}

const rows = [];
for (const { label, file } of inputs) {
  await session.freshStart({ "tabulane.activeView": "group-file" });
  const group = await measure(
    async () => {
      await session.answerDialog(file);
      await page.click("#gf-pick");
      await page.waitForFunction(() => !document.getElementById("gf-run").disabled, null, { timeout: 600000 });
      await page.click("#gf-run");
    },
    () => !document.getElementById("gf-preview").hidden,
  );
  await session.freshStart({ "tabulane.activeView": "clean" });
  // Clean shows the sheet once read (its file line and the scan button);
  // the scan is the tool's own work over every cell, timed apart.
  const clean = await measure(
    () => session.drop({ type: "drop", paths: [file], position: { x: 10, y: 10 } }),
    () => !document.getElementById("clean-scan").disabled,
  );
  const scan = await measure(() => page.click("#clean-scan"), () => !document.getElementById("clean-scan-card").hidden);
  const preview = timed(CALL, ["preview_single_excel", JSON.stringify({ path: file, sheetName: "数据", headerRow: 1, maxRows: 200 })]);
  const grid = timed(CALL, ["read_sheet_grid", JSON.stringify({ path: file })]);
  const bare = timed(BENCH_READ, [file]);
  const sheetjs = timed(process.execPath, [
    "-e",
    `const X=require(${JSON.stringify(path.join(root, "page", "node_modules", "xlsx"))});const fs=require("fs");` +
      `const wb=X.read(fs.readFileSync(process.argv[1]),{type:"buffer",dense:true,cellDates:false,cellNF:true});` +
      `X.utils.sheet_to_json(wb.Sheets[wb.SheetNames[0]],{header:1,raw:false,defval:""});`,
    file,
  ]);
  rows.push({ label, file, group, clean, scan, preview, grid, bare, sheetjs, text: cellsText(file) });
}
await session.close();

const s = (ms) => (ms / 1000).toFixed(2);
const mb = (b) => (b / 1048576).toFixed(1);
const x = (a, b) => (a / b).toFixed(1);
console.log("| input (MB on disk) | 分组整理 read + first preview (s) | 数据清洗 read + sheet shown (s) | 数据清洗 scan (s) | backend preview (s) | 分组整理 ÷ preview | 数据清洗 ÷ preview | page heap peak (MB) | cells' text (MB) | heap ÷ text | read_sheet_grid (s) | tabulane-bench-read (s) | grid ÷ bare | SheetJS under node (s) |");
console.log("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|");
for (const r of rows) {
  const peak = Math.max(r.group.peak, r.clean.peak);
  console.log(
    `| ${r.label} (${mb(statSync(r.file).size)}) | ${s(r.group.ms)} | ${s(r.clean.ms)} | ${s(r.scan.ms)} | ${s(r.preview)} | ${x(r.group.ms, r.preview)} | ${x(r.clean.ms, r.preview)} | ${mb(peak)} | ${mb(r.text)} | ${x(peak, r.text)} | ${s(r.grid)} | ${s(r.bare)} | ${x(r.grid, r.bare)} | ${s(r.sheetjs)} |`,
  );
}
