"""The one way the benchmark scripts time a command and read its peak memory.

Each run_bench.py imports it from bench/ (its parent folder):

    sys.path.insert(0, os.path.dirname(HERE))
    from bench_run import timed
"""
import io
import subprocess
import sys
import tempfile
import zipfile


def _run(cmd, fields, env, stdin, timeout, stdout_path):
    """Runs cmd under GNU time with the given time(1) fields; returns (their
    values, stdout text or None), or None on timeout."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as tf:
        out = open(stdout_path, "w") if stdout_path else subprocess.PIPE
        try:
            proc = subprocess.run(["/usr/bin/time", "-f", " ".join(fields), "-o", tf.name] + cmd, env=env, input=stdin,
                                  stdout=out, stderr=subprocess.PIPE, text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        finally:
            if stdout_path:
                out.close()
        if proc.returncode != 0:
            shown = "" if stdout_path else proc.stdout[-2000:]
            sys.exit(f"failed: {' '.join(cmd[:2])}...\n{shown}\n{proc.stderr[-2000:]}")
        return tf.read().split()[-len(fields):], (None if stdout_path else proc.stdout)


def timed(cmd, env=None, stdin=None, timeout=None, stdout_path=None):
    """Runs cmd under GNU time; returns (wall seconds, peak resident MiB, stdout),
    or None when it runs longer than `timeout` seconds. With `stdout_path` the
    output goes to that file instead (for replies too large to hold twice) and
    stdout is None. A failing command ends the benchmark with its output."""
    got = _run(cmd, ["%e", "%M"], env, stdin, timeout, stdout_path)
    if got is None:
        return None
    (secs, kib), stdout = got
    return float(secs), int(kib) / 1024.0, stdout


def timed_cpu(cmd, env=None, stdin=None, timeout=None, stdout_path=None):
    """As timed, with the CPU seconds (user + system) beside the wall time:
    returns (wall seconds, CPU seconds, peak resident MiB, stdout). On a shared
    machine CPU time is the steadier of the two."""
    got = _run(cmd, ["%e", "%U", "%S", "%M"], env, stdin, timeout, stdout_path)
    if got is None:
        return None
    (secs, user, system, kib), stdout = got
    return float(secs), float(user) + float(system), int(kib) / 1024.0, stdout


def need_built(*tools):
    """Ends the benchmark, naming what to build, when one of `tools` (paths
    in the build) is missing."""
    import os
    for tool in tools:
        if not os.path.exists(tool):
            sys.exit(f"build {os.path.basename(tool)} first ({tool} not found)")


def today_option(ap, exe="tabulane-call"):
    """Adds --today to the argument parser `ap`: the `exe` of the starting
    commit, for today_build."""
    ap.add_argument("--today", help=f"{exe} of the starting commit (default <build>/today/{exe})")


def today_build(build, given, exe="tabulane-call", paired="the floor"):
    """Today's `exe`: `given` (--today) or <build>/today/<exe>. None, said
    once, where it is missing: then only this build is paired with
    `paired`."""
    import os
    today = given or os.path.join(build, "today", exe)
    if not os.path.exists(today):
        print(f"today's {exe} not found at {today}: only this build is paired with {paired}", flush=True)
        return None
    return today


def lookup_req(main, dct):
    """The lookup request over the workbooks bench/lookup/make_workbooks.py
    writes: main.xlsx's 明细 looked up in dict.xlsx's 字典 by 编号."""
    return {"mainPath": main, "mainSheet": "明细", "mainHeaderRow": 1, "dictPath": dct, "dictSheet": "字典",
            "dictHeaderRow": 1, "keys": [{"mainCol": "编号", "dictCol": "编号"}],
            "fields": [{"targetName": n, "dictCol": n} for n in ("名称", "单价", "类别")]}


def keep_req(main, lst):
    """The keep-list request over the same workbooks: the rows of 明细 whose
    编号 list.xlsx's 名单 holds."""
    return {"sourcePath": main, "sourceSheet": "明细", "sourceHeaderRow": 1, "listPath": lst, "listSheet": "名单",
            "listHeaderRow": 1, "keys": [{"sourceCol": "编号", "listCol": "编号"}], "mode": "keep"}


def load_text():
    """The machine's load averages as the benches print them beside a figure."""
    import os
    return "load average " + " ".join("%.1f" % x for x in os.getloadavg())


def alternate(jobs, runs):
    """Runs each job of `jobs` (name -> function returning (wall, cpu) seconds)
    once per round, in turn, for `runs` rounds, so that a change of load falls
    on every job alike; every other round takes them in the reverse order, so
    that no job always runs first after the pause between rounds, or always
    after the same neighbour. Returns name -> (median wall, median CPU)."""
    import statistics
    got = {name: [] for name in jobs}
    for r in range(runs):
        order = list(jobs.items())
        for name, job in (order if r % 2 == 0 else reversed(order)):
            got[name].append(job())
    return {name: (statistics.median(w for w, _ in v), statistics.median(c for _, c in v)) for name, v in got.items()}


class busy_cores:
    """Keeps `n` cores busy with spinning processes while the block runs, for
    the goals that must hold when other work shares the machine."""

    def __init__(self, n):
        self.n, self.procs = n, []

    def __enter__(self):
        spin = "while True: pass"
        self.procs = [subprocess.Popen([sys.executable, "-c", spin]) for _ in range(self.n)]
        return self

    def __exit__(self, *exc):
        for p in self.procs:
            p.kill()
        for p in self.procs:
            p.wait()
        return False


def print_floor_table(title, got, peak, recorded=None, peers=()):
    """Prints a bench's table against its one-core floor, from the medians of
    `alternate` (keys "floor", "new" and, where this run has today's build,
    "today"): the floor, today's build (or, without it, the figures
    `recorded` before the change, when given), the new build, and `peers`
    as (label, wall seconds). `peak` holds the peak MiB of "today" and "new"."""
    floor_s = got["floor"][0]
    print(f"| {title:34s} | {'wall s':>7s} | {'CPU s':>7s} | {'x floor':>8s} | {'peak MiB':>8s} |")
    print(f"|{'-' * 36}|{'-' * 9}|{'-' * 9}|{'-' * 10}|{'-' * 10}|")
    print(f"| {'one-core floor':34s} | {floor_s:7.2f} | {got['floor'][1]:7.2f} | {1:7.1f}x | {'':>8s} |")
    if "today" in got:
        w, c = got["today"]
        print(f"| {'today (starting commit)':34s} | {w:7.2f} | {c:7.2f} | {w / floor_s:7.1f}x | {peak['today']:8.0f} |")
    elif recorded:
        w, c = recorded
        print(f"| {'today (recorded, not this run)':34s} | {w:7.2f} | {c:7.2f} | {w / floor_s:7.1f}x | {'':>8s} |")
    w, c = got["new"]
    print(f"| {'new':34s} | {w:7.2f} | {c:7.2f} | {w / floor_s:7.1f}x | {peak['new']:8.0f} |")
    for label, secs in peers:
        print(f"| {label:34s} | {secs:7.2f} | {'':>7s} | {secs / floor_s:7.1f}x | {'':>8s} |")


def entries_differ(a, b):
    """Names of the entries whose uncompressed bytes differ between two
    archives, each a path or its bytes: what a writer whose compression
    changed must keep the same."""
    open_zip = lambda x: zipfile.ZipFile(io.BytesIO(x) if isinstance(x, (bytes, bytearray)) else x)
    with open_zip(a) as za, open_zip(b) as zb:
        names = sorted(set(za.namelist()) | set(zb.namelist()))
        return [n for n in names if n not in za.namelist() or n not in zb.namelist() or za.read(n) != zb.read(n)]


def written_xml(outputs, folder, entries=None):
    """Takes every XML entry of the job's output workbooks (or only those
    named in `entries`, where the job copies the rest unchanged) out into
    `folder`, untimed: the bytes the floor must deflate, as files it reads in
    pieces. Returns their paths."""
    import os
    os.makedirs(folder, exist_ok=True)
    paths = []
    for i, out in enumerate(outputs):
        with zipfile.ZipFile(out) as z:
            names = [n for n in z.namelist() if (n in entries if entries else n.endswith((".xml", ".rels")))]
            for j, name in enumerate(names):
                path = os.path.join(folder, f"{i:04d}-{j:03d}.xml")
                with z.open(name) as src, open(path, "wb") as dst:
                    while True:
                        piece = src.read(1 << 20)
                        if not piece:
                            break
                        dst.write(piece)
                paths.append(path)
    return paths


def floor_job(floor, reads, written, env=None, read_entries=(), rows=0):
    """The tight one-core floor of a job as a job for `alternate`: one process
    that inflates and scans what the job must read (`reads`, workbooks: every
    sheet and the shared strings, or only `read_entries`; with `rows`, only
    the first rows of each, for a job that answers only those) and deflates what it
    wrote (`written`, from written_xml) at libdeflate's level 1 in 1 MiB
    pieces through reused buffers, timed whole like ours."""
    cmd = [floor, "job"]
    for r in reads:
        cmd += ["--read", r]
    for e in read_entries:
        cmd += ["--read-entry", e]
    if rows:
        cmd += ["--rows", str(rows)]
    for w in written:
        cmd += ["--write", w]

    def job():
        secs, cpu, _, _ = timed_cpu(cmd, env=env)
        return secs, cpu
    return job


def process_job(cmd, env=None, stdin=None, stdout_path=None, seen=None):
    """A whole process as a job for `alternate`: runs cmd under timed_cpu and
    returns (wall, CPU) seconds; each run's stdout (None with `stdout_path`)
    and peak MiB go to `seen`, which checks the reply."""
    def job():
        secs, cpu, mib, out = timed_cpu(cmd, env=env, stdin=stdin, stdout_path=stdout_path)
        if seen:
            seen(out, mib)
        return secs, cpu
    return job


def sheet_part(path, sheet):
    """The zip entry of the sheet named `sheet` of a workbook, through the
    workbook's relationships."""
    import re
    with zipfile.ZipFile(path) as z:
        wb = z.read("xl/workbook.xml").decode()
        rels = z.read("xl/_rels/workbook.xml.rels").decode()
    rid = None
    for m in re.finditer(r"<(?:\w+:)?sheet\b[^>]*>", wb):
        tag = m.group(0)
        if re.search(r'name="%s"' % re.escape(sheet), tag):
            rid = re.search(r'r:id="([^"]+)"', tag).group(1)
    for m in re.finditer(r"<Relationship\b[^>]*>", rels):
        tag = m.group(0)
        if rid and re.search(r'Id="%s"' % re.escape(rid), tag):
            target = re.search(r'Target="([^"]+)"', tag).group(1)
            return target.lstrip("/") if target.startswith("/") else "xl/" + target
    sys.exit(f"no part for sheet {sheet} in {path}")


def cpu_of(pid):
    """CPU seconds (user + system) a running process has used so far, from
    /proc: for a server whose calls are timed from outside."""
    import os
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def sittings(jobs, runs, busy):
    """Runs `jobs` (name -> function returning (wall, CPU) seconds) in
    alternating rounds on a quiet machine and again with `busy` cores kept
    busy. Returns [(label, load text, name -> (median wall, median CPU))]."""
    rows = []
    for label, n in (("quiet", 0), (f"{busy} cores busy", busy)):
        if label != "quiet" and not busy:
            continue
        with busy_cores(n):
            load = load_text()
            got = alternate(jobs, runs)
        rows.append((label, load, got))
        print(f"  {label}: " + ", ".join(f"{k} {w:.2f} s / {c:.2f} s CPU" for k, (w, c) in got.items()), flush=True)
    return rows


def print_paired(title, rows, goal=None):
    """Prints one table of `sittings` rows: for each machine state and each
    job, wall and CPU seconds, the CPU ratio to the floor of the same sitting
    ("floor") and to today's build ("today", where measured), and the load.
    With `goal` (a CPU ratio to the floor), says whether the new build holds
    it in each sitting."""
    print()
    print(title)
    print(f"| {'machine':14s} | {'build':8s} | {'wall s':>7s} | {'CPU s':>7s} | {'CPU/floor':>9s} | "
          f"{'CPU/today':>9s} | load")
    print(f"|{'-' * 16}|{'-' * 10}|{'-' * 9}|{'-' * 9}|{'-' * 11}|{'-' * 11}|------")
    verdicts = []
    for label, load, got in rows:
        floor_cpu = got["floor"][1] if "floor" in got else float("nan")
        today_cpu = got["today"][1] if "today" in got else float("nan")
        order = ["floor", "today", "new"] + sorted(n for n in got if n not in ("floor", "today", "new"))
        for name in order:
            if name not in got:
                continue
            w, c = got[name]
            vs_today = f"{c / today_cpu:8.2f}x" if "today" in got and name in ("today", "new") else f"{'':>9s}"
            vs_floor = f"{c / floor_cpu:8.2f}x" if "floor" in got else f"{'':>9s}"
            print(f"| {label:14s} | {name:8s} | {w:7.2f} | {c:7.2f} | {vs_floor} | {vs_today} | {load}")
        if goal is not None and "new" in got and "floor" in got:
            ratio = got["new"][1] / floor_cpu
            verdicts.append(f"{label} {ratio:.2f}x ({'holds' if ratio <= goal else 'misses'})")
    if verdicts:
        print(f"goal: CPU at most {goal:g}x the floor: " + "; ".join(verdicts))
