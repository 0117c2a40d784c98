// The page-tools benchmark: a 50,000-row × 20-column workbook read into the
// group-file and clean views of the real page (headless Chromium against the
// devserver), timed from the file's choice to the first preview, and the
// clean scan of that sheet; beside it the same read by SheetJS under node.
// Prints one table of time and peak memory.
//   node bench/page_tools/run_bench.mjs [--build DIR]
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
const { startSession } = await import(path.join(root, "tests", "e2e", "harness.mjs"));

const dir = mkdtempSync(path.join(os.tmpdir(), "bench-page-tools-"));
const file = path.join(dir, "rows50k.xlsx");
execFileSync("/usr/bin/python3", [path.join(here, "make_workbook.py"), file]);
const inflated = Number(
  execFileSync("/usr/bin/python3", ["-c", "import sys,zipfile;print(sum(i.file_size for i in zipfile.ZipFile(sys.argv[1]).infolist()))", file], {
    encoding: "utf8",
  }).trim(),
);

const session = await startSession();
const { page } = session;
const cdp = await page.context().newCDPSession(page);
await cdp.send("Performance.enable");

async function heap() {
  const { metrics } = await cdp.send("Performance.getMetrics");
  return metrics.find((m) => m.name === "JSHeapTotalSize").value;
}

// Runs `action` and waits for `done`, sampling the page's JS heap meanwhile.
async function measure(action, done) {
  await cdp.send("HeapProfiler.collectGarbage").catch(() => undefined);
  let peak = await heap();
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      peak = Math.max(peak, await heap().catch(() => 0));
      await new Promise((r) => setTimeout(r, 50));
    }
  })();
  const start = performance.now();
  await action();
  await page.waitForFunction(done, null, { timeout: 120000, polling: 20 });
  const ms = performance.now() - start;
  sampling = false;
  await sampler;
  peak = Math.max(peak, await heap());
  return { ms, peak };
}

const results = [];

await session.freshStart({ "tabulane.activeView": "group-file" });
results.push([
  "分组整理: read + first preview",
  await measure(
    async () => {
      await session.answerDialog(file);
      await page.click("#gf-pick");
      await page.waitForFunction(() => !document.getElementById("gf-run").disabled, null, { timeout: 120000 });
      await page.click("#gf-run");
    },
    () => !document.getElementById("gf-preview").hidden,
  ),
]);

await session.freshStart({ "tabulane.activeView": "clean" });
results.push([
  "数据清洗: read + sheet shown",
  await measure(
    () => session.drop({ type: "drop", paths: [file], position: { x: 10, y: 10 } }),
    () => !document.getElementById("clean-scan").disabled,
  ),
]);
results.push([
  "数据清洗: scan",
  await measure(() => page.click("#clean-scan"), () => !document.getElementById("clean-scan-card").hidden),
]);
results.push([
  "数据清洗: preview (all rules)",
  await measure(() => page.click("#clean-apply"), () => !document.getElementById("clean-preview-card").hidden),
]);
await session.close();

// The peer: SheetJS under node reading the same bytes into rows.
const peer = spawnSync(
  process.execPath,
  [
    "-e",
    `const X=require(${JSON.stringify(path.join(root, "page", "node_modules", "xlsx"))});const fs=require("fs");` +
      `const t=performance.now();const wb=X.read(fs.readFileSync(process.argv[1]),{type:"buffer",cellDates:false,cellNF:true});` +
      `const rows=X.utils.sheet_to_json(wb.Sheets[wb.SheetNames[0]],{header:1,raw:false,defval:""});` +
      `console.log(JSON.stringify({ms:performance.now()-t,rows:rows.length,rss:process.resourceUsage().maxRSS*1024}))`,
    file,
  ],
  { encoding: "utf8" },
);
const peerResult = JSON.parse(peer.stdout);

const mb = (b) => (b / 1048576).toFixed(1);
console.log(`input: ${path.basename(file)} ${mb(statSync(file).size)} MB on disk, ${mb(inflated)} MB inflated, 50,000 × 20`);
console.log("| step | time (s) | peak memory (MB) | × inflated |");
console.log("|---|---:|---:|---:|");
for (const [name, r] of results) {
  console.log(`| ${name} | ${(r.ms / 1000).toFixed(2)} | ${mb(r.peak)} (page JS heap) | ${(r.peak / inflated).toFixed(1)} |`);
}
console.log(`| SheetJS under node: read + rows | ${(peerResult.ms / 1000).toFixed(2)} | ${mb(peerResult.rss)} (process RSS) | ${(peerResult.rss / inflated).toFixed(1)} |`);
if (!existsSync(file)) process.exitCode = 1;
