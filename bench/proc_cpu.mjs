// CPU seconds of the processes a page benchmark drives, read from /proc: the
// devserver the harness started and Chromium's whole process tree (browser,
// renderers, GPU and utility processes), for the figures beside the page's
// own main-thread time. Both are children of the process that runs the page.
import { readFileSync, readdirSync } from "node:fs";

const TICKS = 100; // USER_HZ, the unit of /proc/PID/stat's times

function table() {
  const procs = new Map();
  for (const p of readdirSync("/proc")) {
    if (!/^\d+$/.test(p)) continue;
    try {
      const stat = readFileSync(`/proc/${p}/stat`, "utf8");
      const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      procs.set(Number(p), { comm, ppid: Number(f[1]), cpu: (Number(f[11]) + Number(f[12])) / TICKS });
    } catch {
      // ended while listed
    }
  }
  return procs;
}

/** { backend, browser }: CPU seconds so far of this process's devserver and of Chromium's process tree. */
export function processCpu(root = process.pid) {
  const procs = table();
  const children = new Map();
  for (const [pid, p] of procs) children.set(p.ppid, [...(children.get(p.ppid) ?? []), pid]);
  const tree = (pid) => procs.get(pid).cpu + (children.get(pid) ?? []).reduce((s, c) => s + tree(c), 0);
  const got = { backend: 0, browser: 0 };
  for (const pid of children.get(root) ?? []) {
    const { comm } = procs.get(pid);
    if (comm.startsWith("tabulane-devse")) got.backend += tree(pid);
    else if (/chrom/i.test(comm)) got.browser += tree(pid);
  }
  return got;
}

/** What processCpu gives since `from` (an earlier processCpu()), in milliseconds. */
export function cpuSinceMs(from) {
  const now = processCpu();
  return { backend: (now.backend - from.backend) * 1000, browser: (now.browser - from.browser) * 1000 };
}
