// The one browser driver of the page benchmarks: a build's devserver page in
// headless Chromium (through the e2e harness), the CPU seconds of the
// devserver and of the browser's process tree and the page's own performance
// figures, a step timed from its action to
// what it waits for, and each build's page run in a process of its own,
// builds taken in turn. bench_run.py is the same for the scripts in Python.
//
//   import { benchArgs, openBenchPage, pageRunOf, ... } from "../page_bench.mjs";
import { spawnSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, "..");

export const devserverOf = (dir) => path.join(dir, "src", "devserver", "tabulane-devserver");
export const callOf = (dir) => path.join(dir, "tabulane-call");

// The value after `name` on the command line, if given.
export function option(name) {
  const at = process.argv.indexOf(name);
  return at >= 0 ? process.argv[at + 1] : undefined;
}

// The options every page benchmark takes: --build DIR (the build measured,
// build/ by default), --before DIR (an earlier build measured beside it),
// --runs N (rounds, three by default). `builds` lists them as [name, dir],
// the earlier one first.
export function benchArgs() {
  const build = path.resolve(option("--build") ?? path.join(ROOT, "build"));
  const before = option("--before") ? path.resolve(option("--before")) : undefined;
  const runs = Number(option("--runs") ?? 3);
  const builds = before ? [["today", before], ["new", build]] : [["new", build]];
  return { build, before, runs, builds };
}

// The machine's load averages, as printed beside a figure.
export const loadText = () => os.loadavg().map((x) => x.toFixed(1)).join(" ");

export function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
}

// CPU seconds (user + system, from /proc) used so far by the processes this
// one started: the devserver (`backend`) and Chromium's whole process tree
// (`browser`: browser, renderers, GPU and utility processes). A renderer that
// has ended is no longer counted, so the browser's figure is a floor.
export function processCpu(root = process.pid) {
  const procs = new Map();
  for (const p of readdirSync("/proc")) {
    if (!/^\d+$/.test(p)) continue;
    try {
      const stat = readFileSync(`/proc/${p}/stat`, "utf8");
      const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      procs.set(Number(p), { comm: stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")), ppid: Number(f[1]), cpu: (Number(f[11]) + Number(f[12])) / 100 });
    } catch {
      // ended while listed
    }
  }
  const children = new Map();
  for (const [pid, p] of procs) children.set(p.ppid, [...(children.get(p.ppid) ?? []), pid]);
  const tree = (pid) => procs.get(pid).cpu + (children.get(pid) ?? []).reduce((sum, c) => sum + tree(c), 0);
  const got = { backend: 0, browser: 0 };
  for (const pid of children.get(root) ?? []) {
    const { comm } = procs.get(pid);
    if (comm.startsWith("tabulane-devse")) got.backend += tree(pid);
    else if (/chrom/i.test(comm)) got.browser += tree(pid);
  }
  return got;
}

// A mark of the CPU used so far: calling what it returns gives the CPU
// seconds { backend, browser } used since the mark.
export function cpuMark() {
  const from = processCpu();
  return () => {
    const now = processCpu();
    return { backend: now.backend - from.backend, browser: now.browser - from.browser };
  };
}

// A step's CPU as printed: devserver / browser, in seconds or, with "ms",
// in milliseconds (/proc counts in steps of 10 ms).
export const cpuText = (cpu, unit = "s") =>
  unit === "ms" ? `${(cpu.backend * 1000).toFixed(0)} / ${(cpu.browser * 1000).toFixed(0)}` : `${cpu.backend.toFixed(2)} / ${cpu.browser.toFixed(2)}`;

// The median of each part of CPU figures { backend, browser }.
export const cpuMedian = (cpus) => ({ backend: median(cpus.map((c) => c.backend)), browser: median(cpus.map((c) => c.browser)) });

// A step's CPU seconds (devserver and browser together) over a floor's CPU
// seconds: how much more processor time the page's way takes than the
// backend's own work on the same input.
export const cpuRatio = (cpu, floor) => ((cpu.backend + cpu.browser) / floor).toFixed(1);

// The page of `build`'s devserver in headless Chromium: the harness session
// and its page, the page's performance metrics (Chromium's names, e.g.
// TaskDuration in seconds, JSHeapUsedSize in bytes).
export async function openBenchPage(build) {
  process.env.TABULANE_DEVSERVER = devserverOf(build);
  const { startSession } = await import(path.join(ROOT, "tests", "e2e", "harness.mjs"));
  const session = await startSession();
  const { page } = session;
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const metrics = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  const metric = async (name) => (await metrics())[name];
  return { session, page, cdp, metrics, metric };
}

// From the start of `action` until the page's `done` (given `arg`) holds: the
// wall milliseconds and the CPU seconds { backend, browser } over that span.
export async function timeStep(page, action, done, { arg = null, timeout = 600000, polling = 20 } = {}) {
  const cpu = cpuMark();
  const start = performance.now();
  await action();
  await page.waitForFunction(done, arg, { timeout, polling });
  return { ms: performance.now() - start, cpu: cpu() };
}

// True in the process that runs one build's page (pageRunOf starts it).
export const isPageRun = () => process.argv.includes("--page-run");

// Runs `script` for one build's page in a process of its own (so that no
// build inherits another's heap or browser) and returns the JSON its last
// line prints.
export function pageRunOf(script, build, extraArgs = []) {
  const r = spawnSync(process.execPath, [script, "--page-run", "--build", build, ...extraArgs], {
    encoding: "utf8",
    maxBuffer: 1 << 26,
    stdio: ["ignore", "pipe", "inherit"],
  });
  if (r.status !== 0) throw new Error(`the page run of ${build} failed`);
  return JSON.parse(r.stdout.trim().split("\n").pop());
}

// Every build's page run once per round, in turn, so that a change of load
// falls on all alike: each build's figures by name, with the load of each run.
export function roundsInTurn(script, builds, runs, extraArgs = []) {
  const got = Object.fromEntries(builds.map(([name]) => [name, []]));
  const loads = [];
  // Every other round in the reverse order, so that no build always runs
  // first, or always after the same neighbour.
  for (let i = 0; i < runs; i++) {
    for (const [name, dir] of i % 2 === 0 ? builds : [...builds].reverse()) {
      const r = pageRunOf(script, dir, extraArgs);
      got[name].push(r);
      loads.push(r.load);
    }
  }
  return { got, loads };
}

// One run of a program under GNU time, its output thrown away (its input
// read from `stdinFile` when given): wall and CPU seconds, peak resident MiB.
export function timedCommand(cmd, args, { stdinFile } = {}) {
  const r = spawnSync("/bin/sh", ["-c", `/usr/bin/time -f "%e %U %S %M" "$0" "$@" ${stdinFile ? '< "$STDIN_FILE"' : ""} > /dev/null`, cmd, ...args], {
    encoding: "latin1",
    maxBuffer: 1 << 30,
    env: { ...process.env, STDIN_FILE: stdinFile ?? "" },
  });
  if (r.status !== 0) throw new Error(`${path.basename(cmd)} failed: ${r.stderr.slice(-500)}`);
  const [wall, user, sys, kib] = r.stderr.trim().split("\n").pop().split(" ").map(Number);
  return { wall, cpu: user + sys, mb: kib / 1024 };
}
