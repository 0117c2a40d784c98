#!/usr/bin/python3
"""Dimensions benchmark: one ~100 MB workbook of SHEETS sheets; sets one row
height and one column width on 1, half and all of its sheets with
`tabulane-call set_sheets_dimensions`, inspects it with
`inspect_sheets_dimensions`, does both on a sheet whose only cells are A1 and
a styled blank at XFD1048576 (tests/fixtures/dims/far_cell.xlsx), and does
the same edit of one sheet with openpyxl (load, set, save). Prints wall time
and peak memory side by side.

    /usr/bin/python3 bench/dims/run_bench.py [--build build] [--today PATH] [--sheets 10] [--rows 40000]
        [--runs 3] [--busy 4] [--skip openpyxl]

Each call runs beside today's build (--today, the tabulane-call of the commit
before the change; default <build>/today/tabulane-call) and its tight
one-core floor (tabulane-bench-floor job: inflate and scan the sheets the call
must read, deflate the sheet parts it rewrote), in alternating paired rounds,
quiet and with --busy cores kept busy; a table per call gives wall and CPU
seconds with the CPU ratio to the floor and to today's build.

The workbook is made once and kept in <build>/bench-data/dims-<sheets>x<rows>.xlsx.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
from bench_run import (entries_differ, floor_job, need_built, print_paired, process_job, sheet_part,  # noqa: E402
                       sittings, timed_cpu, today_build, today_option, written_xml)
HEIGHT, WIDTH = 18, 12
STORED_WIDTH = 12.5546875  # what a shown width of 12 is stored as


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    today_option(ap)
    ap.add_argument("--sheets", type=int, default=10)
    ap.add_argument("--rows", type=int, default=40_000)
    ap.add_argument("--runs", type=int, default=3, help="paired alternating rounds of each call; medians are shown")
    ap.add_argument("--busy", type=int, default=4, help="cores kept busy for the second sitting (0: none)")
    ap.add_argument("--skip", default="", help="comma list of peers to skip: openpyxl")
    a = ap.parse_args()
    call = os.path.join(a.build, "tabulane-call")
    floor = os.path.join(a.build, "bench", "floor", "tabulane-bench-floor")
    need_built(call, floor)
    today = today_build(a.build, a.today)

    book = os.path.join(a.build, "bench-data", f"dims-{a.sheets}x{a.rows}.xlsx")
    subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_workbook.py"), book, str(a.sheets), str(a.rows)],
                   check=True)
    size = os.path.getsize(book) / 2**20
    print(f"input: {a.sheets} sheets x {a.rows} rows x 10 columns, {size:.0f} MiB, in {book}", flush=True)
    names = [f"表{i + 1}" for i in range(a.sheets)]
    # One value at A1 and one styled cell at XFD1048576: the time and the
    # memory follow the two rows the sheet holds, not its million-row extent.
    far = os.path.join(ROOT, "tests", "fixtures", "dims", "far_cell.xlsx")

    results, tables = [], []
    with tempfile.TemporaryDirectory() as tmp:
        def case(label, command, args, check, reads, out=None, texts=False):
            """Pairs one call of today's and this build with its floor: `reads`
            (workbook, sheet names) is what the call must read, with the shared
            strings where it answers `texts`; the parts of `out` that differ
            from the input are what it must write."""
            peak = {}

            def build_job(name, binary):
                def seen(text, mib):
                    check(json.loads(text))
                    peak[name] = max(peak.get(name, 0), mib)
                return process_job([binary, command, "-"], stdin=json.dumps(args(name)), seen=seen)

            jobs = {"new": build_job("new", call)}
            if today:
                jobs["today"] = build_job("today", today)
            jobs["new"]()
            path, sheets = reads
            parts = [sheet_part(path, s) for s in sheets] + ["xl/sharedStrings.xml"] * texts
            written = []
            if out:
                changed = entries_differ(path, out("new"))
                written = written_xml([out("new")], os.path.join(tmp, "floor-xml"), entries=changed)
            jobs["floor"] = floor_job(floor, [path], written, read_entries=parts)
            rows = sittings(jobs, a.runs, a.busy)
            results.append((f"tabulane {label}", rows[0][2]["new"][0], rows[0][2]["new"][1], peak["new"]))
            tables.append((f"{label}: medians of {a.runs} alternating rounds", rows))
            print(f"  {label:28s} done", flush=True)

        def inspected(n):
            def check(reply):
                if not isinstance(reply, list) or len(reply) != n:
                    sys.exit("unexpected reply: " + json.dumps(reply)[:500])
            return check

        case(f"inspect ({a.sheets} sheets)", "inspect_sheets_dimensions", lambda name: {"path": book}, inspected(a.sheets),
             (book, names), texts=True)
        counts = sorted({1, max(1, a.sheets // 2), a.sheets})
        for n in counts:
            target = lambda name, n=n: os.path.join(tmp, f"{name}_{n}.xlsx")

            def set_n(reply, n=n):
                if reply.get("sheets") != n:
                    sys.exit("unexpected reply: " + json.dumps(reply)[:500])
            case(f"set {n} of {a.sheets} sheets", "set_sheets_dimensions",
                 lambda name, n=n, target=target: {"path": book, "sheetNames": names[:n], "height": HEIGHT,
                                                    "width": WIDTH, "outputPath": target(name)},
                 set_n, (book, names[:n]), target)

        case("inspect far cell", "inspect_sheets_dimensions", lambda name: {"path": far}, inspected(1), (far, ["远"]),
             texts=True)
        far_out = lambda name: os.path.join(tmp, f"far_{name}.xlsx")
        case("set far cell", "set_sheets_dimensions",
             lambda name: {"path": far, "sheetNames": ["远"], "height": HEIGHT, "width": WIDTH,
                           "outputPath": far_out(name)},
             lambda reply: None, (far, ["远"]), far_out)

        if "openpyxl" not in set(filter(None, a.skip.split(","))):
            target = os.path.join(tmp, "openpyxl.xlsx")
            secs, cpu, mib, _ = timed_cpu(["/usr/bin/python3", os.path.join(HERE, "set_openpyxl.py"), book, target,
                                           str(HEIGHT), str(STORED_WIDTH), names[0]])
            results.append((f"openpyxl set 1 of {a.sheets} sheets", secs, cpu, mib))
            print(f"  openpyxl 1 sheet   {secs:8.2f} s {cpu:8.2f} CPU s {mib:8.0f} MiB", flush=True)

    for title, rows in tables:
        print_paired(title, rows)
    # CPU time (user + system) is shown beside the wall time: on a shared
    # machine it is the steadier of the two. Ours are the quiet medians.
    base = results[1]  # ours, one sheet
    print()
    print(f"| {'dimensions, %.0f MiB workbook' % size:32s} | {'wall s':>7s} | {'CPU s':>7s} | {'peak MiB':>9s} | {'CPU vs set 1':>12s} | {'memory vs set 1':>15s} |")
    print(f"|{'-' * 34}|{'-' * 9}|{'-' * 9}|{'-' * 11}|{'-' * 14}|{'-' * 17}|")
    for label, secs, cpu, mib in results:
        print(f"| {label:32s} | {secs:7.2f} | {cpu:7.2f} | {mib:9.0f} | {cpu / base[2]:11.1f}x | {mib / base[3]:14.1f}x |")


if __name__ == "__main__":
    main()
