// The page side of bench/transport/run_page_bench.py: a tabulane-devserver
// and the real page in headless Chromium (tests/e2e/harness.mjs). Reads one
// job a line on stdin, {"name", "args", "target", "json"?}: the page calls the
// command through its own invoke (with "json", as JSON arrays both ways, the
// way bytes went before byte frames), then write_merge_file with the reply's fileData to
// `target`. Answers one line per job: {"wall", "cpu", "bytes", "apply",
// "save"}: the wall seconds of both calls as node saw them, the CPU seconds
// that the devserver and every browser process spent meanwhile, the
// workbook's size, and the seconds of each call as the page saw them.
import readline from "node:readline";

import { launchBrowser, openPage, startDevserver } from "../../tests/e2e/harness.mjs";
import { cpuMark } from "../page_bench.mjs";

const server = await startDevserver();
const browser = await launchBrowser();
const { page } = await openPage(browser, server);
process.stdout.write("ready\n");

for await (const line of readline.createInterface({ input: process.stdin })) {
  if (line.trim() === "") continue;
  const job = JSON.parse(line);
  const cpuSince = cpuMark();
  const started = process.hrtime.bigint();
  const got = await page.evaluate(async ([name, args, target, json]) => {
    // With `json` the bytes go as JSON arrays both ways, as they did before
    // byte frames: the reference the frames are measured against.
    const viaJson = async (command, body) => {
      const ipc = window.__TABULANE_IPC__;
      const res = await fetch(ipc.base + command, {
        method: "POST",
        headers: { "Content-Type": "application/json", Accept: "application/json", "X-Tabulane-Key": ipc.key },
        body: JSON.stringify(body),
      });
      if (res.status !== 200) throw new Error(await res.text());
      return JSON.parse(await res.text());
    };
    const invoke = json ? viaJson : window.__TABULANE__.invoke;
    const t0 = performance.now();
    const reply = await invoke(name, args);
    const t1 = performance.now();
    const data = reply.fileData;
    await invoke("write_merge_file", { path: target, data });
    return { bytes: data.length, apply: (t1 - t0) / 1000, save: (performance.now() - t1) / 1000 };
  }, [job.name, job.args, job.target, job.json === true]);
  const wall = Number(process.hrtime.bigint() - started) / 1e9;
  process.stdout.write(JSON.stringify({ wall, cpu: ((c) => c.backend + c.browser)(cpuSince()), ...got }) + "\n");
}

await browser.close();
await server.stop();
