#!/usr/bin/python3
"""Extent benchmark: the same table of ROWS x 10 columns, once as it is and
once with one styled blank cell at XFD1048576 (which makes the sheet's used
extent 16,384 x 1,048,576), through the commands that read sheets:
preview_single_excel, list_sheet_columns, preview_merge_excel and
merge_excel. Prints wall time and peak memory of each call side by side;
openpyxl's read-only row walk over the same files is the peer.

    /usr/bin/python3 bench/extent/run_bench.py [--build build] [--today PATH] [--rows 100000] [--runs 3]
        [--busy 4] [--peer-timeout 60]

Each call runs beside today's build (--today, the tabulane-call of the commit
before the change; default <build>/today/tabulane-call) and its tight
one-core floor (tabulane-bench-floor job: inflate and scan what the call must
read, the first rows for the preview and the header row for the column
listing, and deflate the merged workbook's XML), in alternating paired
rounds, quiet and with --busy cores kept busy; a table per call and file
gives wall and CPU seconds with the CPU ratio to the floor and to today's build.

Inputs are made once with openpyxl and kept in <build>/bench-data/extent-<rows>.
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
from bench_run import (floor_job, need_built, print_paired, process_job, sheet_part, sittings, timed,  # noqa: E402
                       today_build, today_option, written_xml)

MAKE = r"""
import sys
from openpyxl import Workbook
from openpyxl.styles import PatternFill
path, rows, stray = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"
wb = Workbook()
ws = wb.active
ws.title = "数据"
ws.append(["列%d" % c for c in range(1, 11)])
for r in range(rows):
    ws.append(["名%d" % r, r, r * 0.5, "地区%d" % (r % 40), r % 7, "备注", r, r * 2, "x", r % 3])
if stray:
    ws.cell(1048576, 16384).fill = PatternFill("solid", fgColor="FFFFFF00")
wb.save(path)
"""

PEER = r"""
import sys
from openpyxl import load_workbook
ws = load_workbook(sys.argv[1], read_only=True).worksheets[0]
n = 0
for row in ws.iter_rows(values_only=True):
    n += 1
print(n)
"""



def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    today_option(ap)
    ap.add_argument("--rows", type=int, default=100_000)
    ap.add_argument("--runs", type=int, default=3, help="paired alternating rounds of each call; medians are shown")
    ap.add_argument("--busy", type=int, default=4, help="cores kept busy for the second sitting (0: none)")
    ap.add_argument("--peer-timeout", type=float, default=60.0)
    a = ap.parse_args()
    call = os.path.join(a.build, "tabulane-call")
    floor = os.path.join(a.build, "bench", "floor", "tabulane-bench-floor")
    need_built(call, floor)
    today = today_build(a.build, a.today)
    data = os.path.join(a.build, "bench-data", f"extent-{a.rows}")
    os.makedirs(data, exist_ok=True)
    files = {}
    for name, stray in (("plain", "0"), ("stray", "1")):
        path = os.path.join(data, f"{name}.xlsx")
        if not os.path.exists(path):
            subprocess.run(["/usr/bin/python3", "-c", MAKE, path, str(a.rows), stray], check=True)
        files[name] = path
    print(f"input: {a.rows} rows x 10 columns, with and without a styled cell at XFD1048576, in {data}\n")

    # (command, its arguments, the rows of the sheet it must read: 0 for all)
    def commands(path):
        sel = {"paths": [path], "selectedFiles": [[path, ["数据"]]], "includeSource": False, "headerRow": 1}
        return [
            ("preview_single_excel", {"path": path, "sheetName": "数据", "headerRow": 1, "maxRows": 200}, 200),
            ("list_sheet_columns", {"path": path, "sheetName": "数据", "headerRow": 1}, 1),
            ("preview_merge_excel", sel, 0),
            ("merge_excel", sel, 0),
        ]

    rows, tables = [], []
    with tempfile.TemporaryDirectory() as home:
        os.makedirs(os.path.join(home, "Downloads"))
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))

        def paired(name, args, first_rows, kind):
            peak, saved = {}, {}

            def build_job(build, binary):
                def seen(text, mib):
                    reply = json.loads(text)
                    if name == "merge_excel":
                        if "saved_path" not in reply:
                            sys.exit(f"{build}: merge_excel saved nothing: {reply.get('message')}")
                        saved[build] = os.path.join(home, f"{build}.xlsx")
                        os.replace(reply["saved_path"], saved[build])
                    peak[build] = max(peak.get(build, 0), mib)
                return process_job([binary, name, "-"], env=env, stdin=json.dumps(args), seen=seen)

            jobs = {"new": build_job("new", call)}
            if today:
                jobs["today"] = build_job("today", today)
            jobs["new"]()  # the merged workbook whose XML the floor deflates
            written = written_xml([saved["new"]], os.path.join(home, "floor-xml")) if "new" in saved else []
            jobs["floor"] = floor_job(floor, [files[kind]], written, rows=first_rows,
                                      read_entries=[] if not first_rows else
                                      [sheet_part(files[kind], "数据"), "xl/sharedStrings.xml"])
            got = sittings(jobs, a.runs, a.busy)
            tables.append((f"{name}, {kind}: medians of {a.runs} alternating rounds", got))
            w, _ = got[0][2]["new"]
            return w, peak["new"]

        for (name, args, first), (_, stray_args, _) in zip(commands(files["plain"]), commands(files["stray"])):
            plain = paired(name, args, first, "plain")
            stray = paired(name, stray_args, first, "stray")
            rows.append((f"tabulane-call {name}", plain, stray))
            print(f"  {name:22s} done", flush=True)
    peer = [timed(["/usr/bin/python3", "-c", PEER, files[k]], timeout=a.peer_timeout) for k in ("plain", "stray")]
    rows.append(("openpyxl read-only row walk", peer[0], peer[1]))

    for title, got in tables:
        print_paired(title, got)

    def cell(r):
        return f"{'> %g s' % a.peer_timeout:>8s} | {'':>9s}" if r is None else f"{r[0]:8.2f} | {r[1]:9.0f}"

    print()
    print("ours: quiet medians")
    print(f"| {'command':36s} | {'plain s':>8s} | {'plain MiB':>9s} | {'stray s':>8s} | {'stray MiB':>9s} |")
    print(f"|{'-' * 38}|{'-' * 10}|{'-' * 11}|{'-' * 10}|{'-' * 11}|")
    for label, p, s in rows:
        print(f"| {label:36s} | {cell(p)} | {cell(s)} |")


if __name__ == "__main__":
    main()
