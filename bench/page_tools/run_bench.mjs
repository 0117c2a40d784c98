// The page-tools benchmark: workbooks of 50,000 × 20 (the text-heavy sheet
// and a sheet of numbers) and 200,000 × 20 (text-heavy) read into the
// group-file and clean views of the real page (headless Chromium against the
// devserver), timed from the file's choice to the first preview drawn, with
// the CPU seconds of the devserver and of the browser's process tree, the
// page's main-thread seconds and its peak JS heap against the cells' text,
// and the steps' CPU over the backend preview's CPU. Beside them: the backend's own preview of the
// same file (preview_single_excel) and the sheet command alone
// (read_sheet_grid) against the bare reader (tabulane-bench-read), wall and
// CPU seconds, medians of runs taken in turn. With --before, a build of an
// earlier version runs the same jobs and each figure is printed beside it.
//   node bench/page_tools/run_bench.mjs [--build DIR] [--before DIR] [--inputs DIR] [--runs N]
// (--inputs: a folder holding the inputs of an earlier run, which are made
// anew only where missing)
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { benchArgs, callOf, cpuMark, cpuRatio, cpuText, isPageRun, loadText, median, openBenchPage, option, pageRunOf, timedCommand } from "../page_bench.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const { build, runs, builds } = benchArgs();
const BENCH_READ = process.env.TABULANE_BENCH_READ ?? path.join(build, "bench", "read", "tabulane-bench-read");

const kept = option("--inputs");
const dir = kept ? path.resolve(kept) : mkdtempSync(path.join(os.tmpdir(), "bench-page-tools-"));
const inputs = [
  ["50,000 × 20 text-heavy", "rows50k.xlsx", 50000, "text"],
  ["50,000 × 20 numbers", "numbers50k.xlsx", 50000, "numbers"],
  ["200,000 × 20 text-heavy", "rows200k.xlsx", 200000, "text"],
].map(([label, name, rows, kind]) => {
  const file = path.join(dir, name);
  if (!existsSync(file)) execFileSync("/usr/bin/python3", [path.join(here, "make_workbook.py"), file, String(rows), kind]);
  return { label, file };
});

const load = () => "load " + loadText();

// ---- the page, in a process of its own for each build -------------------------------

async function pageRun() {
  const { session, page, cdp, metric } = await openBenchPage(build);

  // Runs `action` and waits for `done`, sampling the page's JS heap meanwhile
  // (the peak counted above the heap in use before), with the CPU seconds of
  // the devserver and the browser and the page's main-thread seconds it took.
  async function measure(action, done) {
    await cdp.send("HeapProfiler.collectGarbage").catch(() => undefined);
    const base = await metric("JSHeapUsedSize");
    const task = await metric("TaskDuration");
    const cpu = cpuMark();
    let peak = base;
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        peak = Math.max(peak, await metric("JSHeapUsedSize").catch(() => 0));
        await new Promise((r) => setTimeout(r, 25));
      }
    })();
    const start = performance.now();
    await action();
    await page.waitForFunction(done, null, { timeout: 600000, polling: 20 });
    const ms = performance.now() - start;
    sampling = false;
    await sampler;
    peak = Math.max(peak, await metric("JSHeapUsedSize"));
    return { ms, peak: peak - base, cpu: cpu(), pageCpu: (await metric("TaskDuration")) - task };
  }

  const out = [];
  for (const { file } of inputs) {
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
    out.push({ group, clean, scan, load: load() });
  }
  await session.close();
  console.log(JSON.stringify(out));
}

if (isPageRun()) {
  await pageRun();
  process.exit(0);
}

const pageFigures = (dirOfBuild) => pageRunOf(fileURLToPath(import.meta.url), dirOfBuild, ["--inputs", dir]);

// ---- the commands -------------------------------------------------------------------

// Wall and CPU seconds of one run of a program (its output thrown away).
const timedCpu = (cmd, args) => timedCommand(cmd, args);

// Each job once per round, in turn, so a change of load falls on all alike; medians.
function alternate(jobs) {
  const got = Object.fromEntries(Object.keys(jobs).map((k) => [k, []]));
  for (let i = 0; i < runs; i++) for (const [k, job] of Object.entries(jobs)) got[k].push(job());
  return Object.fromEntries(Object.entries(got).map(([k, v]) => [k, { wall: median(v.map((x) => x.wall)), cpu: median(v.map((x) => x.cpu)) }]));
}

// The cells' text: the shown text of every cell, as UTF-16 (what the page
// shows), counted at every cell that shows it (src/sheet_grid/sheet_grid.h).
function cellsText(file) {
  const body = execFileSync(callOf(build), ["read_sheet_grid", JSON.stringify({ path: file })], { maxBuffer: 1 << 30 });
  const textBytes = body.readUInt32LE(4);
  const headBytes = body.readUInt32LE(8);
  const head = JSON.parse(body.subarray(body.length - headBytes).toString("utf8"));
  const n = head.cells;
  const shown = 16 + head.valued * 8;
  let lengths = shown + n * 8 + head.rows * 8 + n * 3 + textBytes;
  lengths += (4 - (lengths % 4)) % 4;
  lengths += head.seconds * 8;
  let units = 0;
  for (let i = 0; i < n; i++) units += body.readUInt32LE(lengths + 4 * body.readUInt32LE(shown + 4 * i));
  return { units: units * 2, bytes: body.length };
}

const page = Object.fromEntries(builds.map(([name, d]) => [name, pageFigures(d)]));
const rows = inputs.map(({ label, file }, k) => {
  const jobs = { preview: () => timedCpu(callOf(build), ["preview_single_excel", JSON.stringify({ path: file, sheetName: "数据", headerRow: 1, maxRows: 200 })]) };
  jobs.bare = () => timedCpu(BENCH_READ, [file]);
  for (const [name, d] of builds) jobs[name] = () => timedCpu(callOf(d), ["read_sheet_grid", JSON.stringify({ path: file })]);
  const bodies = Object.fromEntries(builds.map(([name, d]) => [name, execFileSync(callOf(d), ["read_sheet_grid", JSON.stringify({ path: file })], { maxBuffer: 1 << 30 }).length]));
  return { label, file, k, commands: alternate(jobs), bodies, text: cellsText(file).units, load: load() };
});

const s = (ms) => (ms / 1000).toFixed(2);
const mb = (b) => (b / 1048576).toFixed(1);
const x = (a, b) => (a / b).toFixed(1);
const both = (f) => builds.map(([name]) => f(name)).join(" → ");
console.log(`builds: ${builds.map(([n, d]) => `${n} ${d}`).join(", ")}; figures printed ${builds.length > 1 ? "today → new" : "new"}`);
console.log("");
console.log("| input (MB on disk) | 分组整理 read + first preview (s) | 数据清洗 read + sheet shown (s) | 数据清洗 scan (s) | backend preview (s) | 分组整理 ÷ preview | 数据清洗 ÷ preview | page heap peak (MB) | cells' text (MB) | heap ÷ text | load |");
console.log("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|");
for (const r of rows) {
  const p = (name) => page[name][r.k];
  const peak = (name) => Math.max(p(name).group.peak, p(name).clean.peak);
  const preview = r.commands.preview.wall * 1000;
  console.log(
    `| ${r.label} (${mb(statSync(r.file).size)}) | ${both((n) => s(p(n).group.ms))} | ${both((n) => s(p(n).clean.ms))} | ${both((n) => s(p(n).scan.ms))} | ${s(preview)} | ${both((n) => x(p(n).group.ms, preview))} | ${both((n) => x(p(n).clean.ms, preview))} | ${both((n) => mb(peak(n)))} | ${mb(r.text)} | ${both((n) => x(peak(n), r.text))} | ${both((n) => p(n).load)} |`,
  );
}
console.log("");
console.log("CPU seconds, devserver / browser, of the same steps; the steps' CPU (both together) over the backend preview's CPU");
console.log("");
console.log("| input | 分组整理 CPU (s) | page main thread, 分组整理 (s) | 数据清洗 CPU (s) | 数据清洗 scan CPU (s) | backend preview CPU (s) | 分组整理 CPU ÷ preview CPU | 数据清洗 CPU ÷ preview CPU | load |");
console.log("|---|---:|---:|---:|---:|---:|---:|---:|---|");
for (const r of rows) {
  const p = (name) => page[name][r.k];
  const preview = r.commands.preview.cpu;
  console.log(
    `| ${r.label} | ${both((n) => cpuText(p(n).group.cpu))} | ${both((n) => p(n).group.pageCpu.toFixed(2))} | ${both((n) => cpuText(p(n).clean.cpu))} | ${both((n) => cpuText(p(n).scan.cpu))} | ${preview.toFixed(2)} | ${both((n) => cpuRatio(p(n).group.cpu, preview))} | ${both((n) => cpuRatio(p(n).clean.cpu, preview))} | ${both((n) => p(n).load)} |`,
  );
}
console.log("");
console.log("| input | read_sheet_grid wall (s) | read_sheet_grid CPU (s) | tabulane-bench-read wall / CPU (s) | grid ÷ bare, wall | grid ÷ bare, CPU | body (MB) | load |");
console.log("|---|---:|---:|---:|---:|---:|---:|---|");
for (const r of rows) {
  const c = r.commands;
  console.log(
    `| ${r.label} | ${both((n) => c[n].wall.toFixed(2))} | ${both((n) => c[n].cpu.toFixed(2))} | ${c.bare.wall.toFixed(2)} / ${c.bare.cpu.toFixed(2)} | ${both((n) => x(c[n].wall, c.bare.wall))} | ${both((n) => x(c[n].cpu, c.bare.cpu))} | ${both((n) => mb(r.bodies[n]))} | ${r.load} |`,
  );
}
