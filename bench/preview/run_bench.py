#!/usr/bin/python3
"""First-rows benchmark: every command that answers only the first rows (or
the header row) of a sheet, timed through tabulane-call on sheets of 10k,
100k and 1M rows and on a 6 x 300k workbook (its small first sheet and its
first large sheet), so that the time per command shows beside the row count.

    /usr/bin/python3 bench/preview/run_bench.py [--build build] [--today PATH] [--runs 3] [--busy 4]
        [--sizes 10000,100000,1000000] [--call OTHER/tabulane-call] [--skip openpyxl]

Beside them: openpyxl (read-only) reading the same first 200 rows, and two
floors from tabulane-bench-floor: inflating and scanning the sheet part up to
its first 200 rows (what answering the first rows must at least do), and the
whole sheet part (what must be read for a reply that holds figures of the
whole sheet, such as its extent, its merged ranges and its refusals). Each
command runs beside today's build (--today, the tabulane-call of the commit
before the change; default <build>/today/tabulane-call) and the floors, as
whole processes (tabulane-bench-floor job) in --runs alternating paired
rounds, quiet and with --busy cores kept busy; the medians are printed with
CPU time and peak memory, and a table per command gives the CPU ratio to the
first-rows floor ("floor"; for the sheet listing, the workbook part alone) and
to today's build, with the whole-part floor beside them ("part"). openpyxl
runs --peer-runs times, its best kept. Inputs are made once and kept in <build>/bench-data/.
"""
import argparse
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
from bench_run import (floor_job, print_paired, process_job, sheet_part, sittings, timed_cpu,  # noqa: E402
                       today_build, today_option)

SHOWN = 200


def best(cmd, runs, stdin=None):
    """(wall s, CPU s, peak MiB) of the run with the least wall time."""
    got = [timed_cpu(cmd, stdin=stdin)[:3] for _ in range(runs)]
    return min(got, key=lambda g: g[0])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    today_option(ap)
    ap.add_argument("--runs", type=int, default=3, help="paired alternating rounds; medians are shown")
    ap.add_argument("--busy", type=int, default=4, help="cores kept busy for the second sitting (0: none)")
    ap.add_argument("--sizes", default="10000,100000,1000000")
    ap.add_argument("--big-sheets", type=int, default=6)
    ap.add_argument("--big-rows", type=int, default=300_000)
    ap.add_argument("--skip", default="", help="comma list to skip: openpyxl")
    ap.add_argument("--peer-runs", type=int, default=1, help="runs of openpyxl (minutes on the large workbook)")
    ap.add_argument("--call", help="the tabulane-call to time (default: the build's), e.g. an older build's")
    a = ap.parse_args()
    call = a.call or os.path.join(a.build, "tabulane-call")
    floor_exe = os.path.join(a.build, "bench", "floor", "tabulane-bench-floor")
    write_exe = os.path.join(a.build, "bench", "edit", "tabulane-bench-edit")  # makes the 6 x 300k workbook
    for exe in (call, floor_exe, write_exe):
        if not os.path.exists(exe):
            sys.exit(f"build it first: {exe} not found")
    today = today_build(a.build, a.today, paired="the floors")
    data = os.path.join(a.build, "bench-data")
    os.makedirs(data, exist_ok=True)

    cases = []  # (label, rows, path, sheet)
    for n in [int(s) for s in a.sizes.split(",") if s]:
        path = os.path.join(data, f"read-{n}.xlsx")
        subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "bench", "read", "make_workbooks.py"), path, str(n)],
                       check=True)
        cases.append((f"{n:,} rows", n, path, "数据"))
    big = os.path.join(data, f"preview-big-{a.big_sheets}x{a.big_rows}.xlsx")
    if not os.path.exists(big):
        subprocess.run([write_exe, "big", str(a.big_sheets), str(a.big_rows), big + ".part"], check=True,
                       capture_output=True)
        os.replace(big + ".part", big)
    cases.append((f"{a.big_sheets}x{a.big_rows // 1000}k, small first sheet", 1, big, "Sheet1"))
    cases.append((f"{a.big_sheets}x{a.big_rows // 1000}k, sheet data1", a.big_rows, big, "data1"))

    # The column listing reads through the workbook cache, which refuses
    # files over 80 MiB with a text of its own.
    cache_limit = 83_886_080
    # (command, its arguments, what it must read of the sheet: the first
    # rows it answers; None for the workbook part alone)
    commands = [
        ("list_excel_sheets", lambda p, s: {"path": p}, None),
        ("preview_single_excel", lambda p, s: {"path": p, "sheetName": s, "headerRow": 1, "maxRows": SHOWN}, SHOWN),
        ("list_sheet_columns", lambda p, s: {"path": p, "sheetName": s, "headerRow": 1}, 1),
        ("template_fill_sheet_preview", lambda p, s: {"path": p, "sheetName": s, "maxRows": SHOWN}, SHOWN),
    ]
    tables = []

    def paired(title, cmd, stdin, floors):
        """Medians (wall, CPU, peak MiB) of this build's `cmd`, run in turn
        with today's and `floors` (name -> job)."""
        peak = {}

        def build_job(name, binary):
            return process_job([binary] + cmd, stdin=stdin,
                               seen=lambda out, mib: peak.__setitem__(name, max(peak.get(name, 0), mib)))
        jobs = {"new": build_job("new", call)}
        if today:
            jobs["today"] = build_job("today", today)
        jobs.update(floors)
        got = sittings(jobs, a.runs, a.busy)
        tables.append((f"{title}: medians of {a.runs} alternating rounds", got))
        w, c = got[0][2]["new"]
        return w, c, peak["new"], got[0][2]

    print(f"{'input':<34} {'MB':>5} {'command':<28} {'wall s':>7} {'CPU s':>7} {'MiB':>6}"
          f" {'/ first-rows floor':>19} {'/ part floor':>13}", flush=True)
    # What every command's time includes: starting tabulane-call.
    secs, cpu, mib, _ = paired("process start (is_debug_build)", ["is_debug_build", "-"], "{}", {})
    print(f"{'(none)':<34} {'':>5} {'process start (is_debug_build)':<28} {secs:7.3f} {cpu:7.3f} {mib:6.0f}", flush=True)
    for label, rows, path, sheet in cases:
        mb = os.path.getsize(path) / 1e6
        entry = sheet_part(path, sheet)
        texts = [entry, "xl/sharedStrings.xml"]
        part = floor_job(floor_exe, [path], [], read_entries=texts)
        for name, args, first in commands:
            if name == "list_sheet_columns" and os.path.getsize(path) > cache_limit:
                print(f"{label:<34} {mb:5.0f} {name:<28} {'refused: file over the cache limit (80 MiB)':>43}", flush=True)
                continue
            own = (floor_job(floor_exe, [path], [], read_entries=["xl/workbook.xml"]) if first is None else
                   floor_job(floor_exe, [path], [], read_entries=texts, rows=first))
            secs, cpu, mib, got = paired(f"{label}, {name}", [name, "-"], json.dumps(args(path, sheet)),
                                         {"floor": own, "part": part})
            print(f"{label:<34} {mb:5.0f} {name:<28} {secs:7.3f} {cpu:7.3f} {mib:6.0f}"
                  f" {cpu / max(got['floor'][1], 1e-3):18.1f}x {cpu / max(got['part'][1], 1e-3):12.1f}x", flush=True)
        if "openpyxl" not in a.skip:
            secs, cpu, mib = best(["/usr/bin/python3", os.path.join(HERE, "first_rows_openpyxl.py"), path, sheet,
                                   str(SHOWN)], a.peer_runs)
            print(f"{label:<34} {mb:5.0f} {'openpyxl read-only, 200 rows':<28} {secs:7.3f} {cpu:7.3f} {mib:6.0f}",
                  flush=True)
    print(f"(ratios are of CPU seconds, quiet medians of {a.runs}; load average {os.getloadavg()[0]:.1f})")
    for title, got in tables:
        print_paired(title, got)


if __name__ == "__main__":
    main()
