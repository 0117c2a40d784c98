// The compare benchmark: two workbooks of 50,000 × 30 with 1% of the cells
// changed, compared row by row in the 找出不同 view of the real page
// (headless Chromium against the devserver): the two files loaded, then
// read, counted and drawn, with the longest stall of the page's main thread
// while it counts (the page must answer input throughout). Beside it the
// backend commands on the same sheets: the pair export and the key compare
// with the report export, timed with their peak memory, and openpyxl
// writing the same pair workbook. With --before, a build of an earlier
// version runs the page's part too and its figures are printed beside the
// new ones, each page step's wall with the CPU seconds of the devserver and
// of the browser, and the load. Prints one table.
//   node bench/compare/run_bench.mjs [--build DIR] [--before DIR] [--inputs DIR] [--rows N]
// (--inputs: a folder holding the inputs of an earlier run, which are made
// anew only where missing; --rows: the rows of each workbook, 50,000 by default)
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { benchArgs, callOf, cpuText, isPageRun, loadText, openBenchPage, option, pageRunOf, timeStep, timedCommand } from "../page_bench.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const { build, builds } = benchArgs();
const CALL = callOf(build);

const ROWS = Number(option("--rows") ?? 50000);
const COLS = 30;
const kept = option("--inputs");
const dir = kept ? path.resolve(kept) : mkdtempSync(path.join(os.tmpdir(), "bench-compare-"));
const A = path.join(dir, `base${ROWS}.xlsx`);
const B = path.join(dir, `compare${ROWS}.xlsx`);
if (!existsSync(A) || !existsSync(B))
  execFileSync("/usr/bin/python3", [path.join(here, "make_workbooks.py"), A, B, String(ROWS), String(COLS)]);
const work = mkdtempSync(path.join(os.tmpdir(), "bench-compare-out-"));

// ---- the page, in a process of its own for each build ---------------------------

async function pageRun() {
  const { session, page } = await openBenchPage(build);
  await session.freshStart({ "tabulane.activeView": "diff" });
  await page.waitForSelector("#btn-diff-left");

  const loaded = await timeStep(
    page,
    async () => {
      await session.answerDialog(A);
      await page.click("#btn-diff-left");
      await page.waitForFunction((name) => document.getElementById("diff-left-label").textContent === name, path.basename(A), { timeout: 600000 });
      await session.answerDialog(B);
      await page.click("#btn-diff-right");
    },
    (name) => document.getElementById("diff-right-label").textContent === name,
    { arg: path.basename(B) },
  );

  // A timer ticking every 10 ms records the longest gap between its ticks: how
  // long the page's main thread could not answer input.
  await page.evaluate(() => {
    window.__stall = { max: 0, last: performance.now(), on: true };
    const tick = () => {
      const now = performance.now();
      window.__stall.max = Math.max(window.__stall.max, now - window.__stall.last);
      window.__stall.last = now;
      if (window.__stall.on) setTimeout(tick, 10);
    };
    setTimeout(tick, 10);
  });
  const run = await timeStep(
    page,
    () => page.click("#btn-diff-run"),
    () => /^比对完成/.test(document.getElementById("diff-summary").textContent) &&
      document.querySelectorAll('.diff-pair-scroll[data-side="compare"] tbody tr:not(.cell-grid-spacer)').length > 0,
  );
  const stallMs = await page.evaluate(() => {
    window.__stall.on = false;
    return window.__stall.max;
  });
  const summary = await page.locator("#diff-summary").textContent();
  await session.close();
  rmSync(work, { recursive: true, force: true });
  console.log(JSON.stringify({ loaded, run, stallMs, summary, load: loadText() }));
}

if (isPageRun()) {
  await pageRun();
  process.exit(0);
}

const pages = builds.map(([, d]) => pageRunOf(fileURLToPath(import.meta.url), d, ["--inputs", dir, "--rows", String(ROWS)]));
const summary = pages[pages.length - 1].summary;

// ---- the backend commands ---------------------------------------------------------------

// Rows of shown texts from read_sheet_grid's body (src/sheet_grid/sheet_grid.h).
function sheetRows(file) {
  const body = execFileSync(CALL, ["read_sheet_grid", JSON.stringify({ path: file })], { maxBuffer: 1 << 30 });
  const textBytes = body.readUInt32LE(4);
  const headBytes = body.readUInt32LE(8);
  const head = JSON.parse(body.subarray(body.length - headBytes).toString("utf8"));
  const n = head.cells;
  const shownAt = 16 + head.valued * 8;
  const runsAt = shownAt + n * 8;
  const colAt = runsAt + head.rows * 8;
  const textAt = colAt + n * 3;
  let lenAt = textAt + textBytes;
  lenAt += (4 - (lenAt % 4)) % 4;
  lenAt += head.seconds * 8;
  const text = body.subarray(textAt, textAt + textBytes).toString("utf8");
  const starts = [0];
  for (let t = 0; t < head.texts; t++) starts.push(starts[t] + body.readUInt32LE(lenAt + t * 4));
  const rows = [];
  for (let k = 0, i = 0; k < head.rows; k++) {
    const r = body.readUInt32LE(runsAt + k * 8) - 1;
    const row = (rows[r] = []);
    for (let left = body.readUInt32LE(runsAt + k * 8 + 4); left > 0; left--, i++) {
      const t = body.readUInt32LE(shownAt + i * 4);
      row[body.readUInt16LE(colAt + i * 2) - 1] = text.slice(starts[t], starts[t + 1]);
    }
  }
  return Array.from(rows, (row) => Array.from(row ?? [], (v) => v ?? ""));
}

// Wall seconds and peak resident MiB of a program, its arguments read from a file when given.
function timed(cmd, args, stdinFile) {
  const { wall, mb } = timedCommand(cmd, args, { stdinFile });
  return { s: wall, mb };
}

const rowsA = sheetRows(A);
const rowsB = sheetRows(B);
const pairArgs = path.join(work, "pair.json");
writeFileSync(pairArgs, JSON.stringify({ rowsA, rowsB, nameLeft: `${path.basename(A)} · 数据`, nameRight: `${path.basename(B)} · 数据`, outputPath: path.join(work, "pair.xlsx") }));
const pair = timed(CALL, ["export_diff_pair_to_excel_command", "-"], pairArgs);
const peer = timed("/usr/bin/python3", [path.join(here, "pair_openpyxl.py"), pairArgs, path.join(work, "pair_openpyxl.xlsx")]);

const columns = Array.from({ length: COLS }, (_, i) => i);
const compareArgs = path.join(work, "compare.json");
writeFileSync(compareArgs, JSON.stringify({ baseData: rowsA, compareData: rowsB, keyColumns: [0], compareColumns: columns, matchMode: "exact", columnNames: rowsA[0] }));
const keyed = timed(CALL, ["compare_by_key_columns_command", "-"], compareArgs);
const reply = JSON.parse(execFileSync("/bin/sh", ["-c", `'${CALL}' compare_by_key_columns_command - < '${compareArgs}'`], { maxBuffer: 1 << 30 }).toString());
const [results, same, modified, added, deleted] = reply;
const reportArgs = path.join(work, "report.json");
writeFileSync(reportArgs, JSON.stringify({
  baseFile: A,
  results: [{ file_name: path.basename(B), total: results.length, same, modified, added, deleted, rows: results }],
  columnNames: rowsA[0],
  outputPath: path.join(work, "report.xlsx"),
}));
const report = timed(CALL, ["export_diff_to_excel_command", "-"], reportArgs);
rmSync(work, { recursive: true, force: true });

const mb = (b) => (b / 1048576).toFixed(1);
const sec = (ms) => (ms / 1000).toFixed(2);
console.log(`inputs: ${ROWS.toLocaleString("en")} × ${COLS} each (${mb(statSync(A).size)} MB and ${mb(statSync(B).size)} MB on disk), 1% of cells changed`);
console.log(`page: ${summary}`);
const both = (f) => pages.map(f).join(" → ");
console.log(`builds: ${builds.map(([n, d]) => `${n} ${d}`).join(", ")}; page figures printed ${builds.length > 1 ? "today → new" : "new"}; load ${both((p) => p.load)}`);
console.log("| job | time (s) | peak memory (MB) | against |");
console.log("|---|---:|---:|---|");
console.log(`| page: both files loaded | ${both((p) => sec(p.loaded.ms))} | | CPU devserver / browser ${both((p) => cpuText(p.loaded.cpu))} s |`);
console.log(`| page: row-by-row read, counted and drawn | ${both((p) => sec(p.run.ms))} | | goal 5 s; CPU devserver / browser ${both((p) => cpuText(p.run.cpu))} s |`);
console.log(`| page: longest main-thread stall while counting | ${both((p) => sec(p.stallMs))} | | |`);
console.log(`| export_diff_pair_to_excel_command | ${pair.s.toFixed(2)} | ${pair.mb.toFixed(0)} | openpyxl ${peer.s.toFixed(2)} s, ${peer.mb.toFixed(0)} MB (${(peer.s / pair.s).toFixed(1)}× slower) |`);
console.log(`| compare_by_key_columns_command (${modified} modified) | ${keyed.s.toFixed(2)} | ${keyed.mb.toFixed(0)} | |`);
console.log(`| export_diff_to_excel_command (${modified + added + deleted} lines) | ${report.s.toFixed(2)} | ${report.mb.toFixed(0)} | |`);
