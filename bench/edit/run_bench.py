#!/usr/bin/python3
"""Runs the edit benchmark and prints its tables.

  run_bench.py --build BUILD_DIR [--today PATH] [--sheets 12] [--rows 300000] [--every 10]
               [--peer-sheets 2] [--peer-rows 20000] [--repeat 3] [--busy 4]

The workbook: a small first sheet beside SHEETS sheets of ROWS rows x 10
columns. Three edits: one cell of the small sheet, one cell of a large sheet,
and column B of every EVERY-th row of a large sheet (an overlay-sized edit).
Each edit runs as a whole process beside today's build (--today, the
tabulane-bench-edit of the commit before the change; default
<build>/today/tabulane-bench-edit), the tight one-core floor
(tabulane-bench-floor job: inflate and scan the parts the edit changed,
deflate them as written) and copying the file and syncing it to disk
(tabulane-bench-floor copy, as the editor's save syncs its output), in REPEAT
alternating paired rounds, quiet and with BUSY cores kept busy; the medians
are shown with the CPU ratio to the floor and to today's build. openpyxl
(load, set, save) takes minutes on the large workbook, so it does the same
edits on a smaller one (PEER-SHEETS x PEER-ROWS), once, beside ours on that one.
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
from bench_run import (entries_differ, floor_job, need_built, print_paired, process_job, sittings, timed,  # noqa: E402
                       today_build, today_option, written_xml)


def make(exe, path, sheets, rows):
    if not os.path.exists(path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run([exe, "big", str(sheets), str(rows), path + ".part"], check=True)
        os.rename(path + ".part", path)
    return path


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--sheets", type=int, default=12)
    ap.add_argument("--rows", type=int, default=300_000)
    ap.add_argument("--every", type=int, default=10)
    ap.add_argument("--peer-sheets", type=int, default=2)
    ap.add_argument("--peer-rows", type=int, default=20_000)
    ap.add_argument("--repeat", type=int, default=3, help="paired alternating rounds; medians are shown")
    ap.add_argument("--busy", type=int, default=4, help="cores kept busy for the second sitting (0: none)")
    today_option(ap, "tabulane-bench-edit")
    a = ap.parse_args()
    exe = os.path.join(a.build, "bench", "edit", "tabulane-bench-edit")
    tool = os.path.join(a.build, "bench", "floor", "tabulane-bench-floor")
    need_built(exe, tool)
    today = today_build(a.build, a.today, "tabulane-bench-edit")
    data = os.path.join(a.build, "bench-data")
    big = make(exe, os.path.join(data, f"edit-{a.sheets}x{a.rows}.xlsx"), a.sheets, a.rows)
    small = make(exe, os.path.join(data, f"edit-{a.peer_sheets}x{a.peer_rows}.xlsx"), a.peer_sheets, a.peer_rows)

    def edits(rows):
        return [("1 cell, small sheet", ["edit", "Sheet1"], ["Sheet1", "0", "0"]),
                (f"1 cell, {rows:,}-row sheet", ["edit", "data1"], ["data1", "0", "0"]),
                (f"{(rows - 2) // a.every + 1:,} cells, {rows:,}-row sheet", ["many", "data1", str(a.every), str(rows)],
                 ["data1", str(a.every), str(rows)])]

    tables = []
    with tempfile.TemporaryDirectory(dir=data) as tmp:
        def paired(book, name, args):
            """Quiet medians (wall s, CPU s, CPU x floor, peak MiB) of this
            build's edit, run in turn with today's and the floors."""
            outs, peak = {}, {}

            def build_job(who, binary):
                outs[who] = os.path.join(tmp, f"{who}.xlsx")
                return process_job([binary, args[0], book] + args[1:] + [outs[who]],
                                   seen=lambda _, mib: peak.__setitem__(who, max(peak.get(who, 0), mib)))
            jobs = {"new": build_job("new", exe)}
            if today:
                jobs["today"] = build_job("today", today)
            jobs["new"]()  # the edited workbook whose changed parts the floor reads and deflates
            changed = entries_differ(book, outs["new"])
            jobs["floor"] = floor_job(tool, [book], written_xml([outs["new"]], os.path.join(tmp, "floor-xml"),
                                                                entries=changed), read_entries=changed)
            jobs["copy"] = process_job([tool, "copy", book, os.path.join(tmp, "copy.xlsx")])
            got = sittings(jobs, a.repeat, a.busy)
            tables.append((f"{name}, {os.path.getsize(book) / 1e6:.0f} MB workbook: medians of {a.repeat} "
                           f"alternating rounds; the floor rewrites {', '.join(changed)}; copy syncs the whole file",
                           got))
            (w, c), floor_c = got[0][2]["new"], got[0][2]["floor"][1]
            return w, c, c / max(floor_c, 1e-3), peak["new"]

        mb = os.path.getsize(big) / 1e6
        print(f"\n{a.sheets} sheets x {a.rows:,} rows ({mb:.0f} MB); quiet medians of {a.repeat}", flush=True)
        print(f"{'edit':<34} {'ours s':>7} {'CPU s':>7} {'MiB':>6} {'CPU x floor':>12}")
        for name, args, _ in edits(a.rows):
            s, c, x, mib = paired(big, name, args)
            print(f"{name:<34} {s:7.2f} {c:7.2f} {mib:6.0f} {x:11.1f}x", flush=True)

        pmb = os.path.getsize(small) / 1e6
        out = os.path.join(tmp, "peer.xlsx")
        print(f"\n{a.peer_sheets} sheets x {a.peer_rows:,} rows ({pmb:.0f} MB), beside openpyxl (load, set, save)",
              flush=True)
        peer_lines = []
        for name, args, peer_args in edits(a.peer_rows):
            s, c, x, mib = paired(small, name, args)
            ps, pmib, _ = timed(["/usr/bin/python3", os.path.join(HERE, "edit_openpyxl.py"), small] + peer_args + [out])
            peer_lines.append(f"{name:<34} {s:7.2f} {c:7.2f} {mib:6.0f} {x:11.1f}x {ps:11.2f} {pmib:6.0f} "
                              f"{ps / max(s, 0.01):8.1f}x")
        print(f"{'edit':<34} {'ours s':>7} {'CPU s':>7} {'MiB':>6} {'CPU x floor':>12} {'openpyxl s':>11} {'MiB':>6} "
              f"{'speed-up':>9}")
        print("\n".join(peer_lines))
    for title, got in tables:
        print_paired(title, got)


if __name__ == "__main__":
    main()
