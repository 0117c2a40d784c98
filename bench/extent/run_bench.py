#!/usr/bin/python3
"""Extent benchmark: the same table of ROWS x 10 columns, once as it is and
once with one styled blank cell at XFD1048576 (which makes the sheet's used
extent 16,384 x 1,048,576), through the commands that read sheets:
preview_single_excel, list_sheet_columns, preview_merge_excel and
merge_excel. Prints wall time and peak memory of each call side by side;
openpyxl's read-only row walk over the same files is the peer.

    /usr/bin/python3 bench/extent/run_bench.py [--build build] [--rows 100000] [--peer-timeout 60]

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
from bench_run import timed  # noqa: E402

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
    ap.add_argument("--rows", type=int, default=100_000)
    ap.add_argument("--peer-timeout", type=float, default=60.0)
    a = ap.parse_args()
    call = os.path.join(a.build, "tabulane-call")
    if not os.path.exists(call):
        sys.exit(f"build tabulane-call first ({call} not found)")
    data = os.path.join(a.build, "bench-data", f"extent-{a.rows}")
    os.makedirs(data, exist_ok=True)
    files = {}
    for name, stray in (("plain", "0"), ("stray", "1")):
        path = os.path.join(data, f"{name}.xlsx")
        if not os.path.exists(path):
            subprocess.run(["/usr/bin/python3", "-c", MAKE, path, str(a.rows), stray], check=True)
        files[name] = path
    print(f"input: {a.rows} rows x 10 columns, with and without a styled cell at XFD1048576, in {data}\n")

    def commands(path):
        sel = {"paths": [path], "selectedFiles": [[path, ["数据"]]], "includeSource": False, "headerRow": 1}
        return [
            ("preview_single_excel", {"path": path, "sheetName": "数据", "headerRow": 1, "maxRows": 200}),
            ("list_sheet_columns", {"path": path, "sheetName": "数据", "headerRow": 1}),
            ("preview_merge_excel", sel),
            ("merge_excel", sel),
        ]

    rows = []
    with tempfile.TemporaryDirectory() as home:
        os.makedirs(os.path.join(home, "Downloads"))
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        for (name, args), (_, stray_args) in zip(commands(files["plain"]), commands(files["stray"])):
            plain = timed([call, name, "-"], env=env, stdin=json.dumps(args))
            stray = timed([call, name, "-"], env=env, stdin=json.dumps(stray_args))
            rows.append((f"tabulane-call {name}", plain, stray))
            print(f"  {name:22s} done", flush=True)
    peer = [timed(["/usr/bin/python3", "-c", PEER, files[k]], timeout=a.peer_timeout) for k in ("plain", "stray")]
    rows.append(("openpyxl read-only row walk", peer[0], peer[1]))

    def cell(r):
        return f"{'> %g s' % a.peer_timeout:>8s} | {'':>9s}" if r is None else f"{r[0]:8.2f} | {r[1]:9.0f}"

    print()
    print(f"| {'command':36s} | {'plain s':>8s} | {'plain MiB':>9s} | {'stray s':>8s} | {'stray MiB':>9s} |")
    print(f"|{'-' * 38}|{'-' * 10}|{'-' * 11}|{'-' * 10}|{'-' * 11}|")
    for label, p, s in rows:
        print(f"| {label:36s} | {cell(p)} | {cell(s)} |")


if __name__ == "__main__":
    main()
