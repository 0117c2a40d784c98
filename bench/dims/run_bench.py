#!/usr/bin/python3
"""Dimensions benchmark: one ~100 MB workbook of SHEETS sheets; sets one row
height and one column width on 1, half and all of its sheets with
`tabulane-call set_sheets_dimensions`, inspects it with
`inspect_sheets_dimensions`, does both on a sheet whose only cells are A1 and
a styled blank at XFD1048576 (tests/fixtures/dims/far_cell.xlsx), and does
the same edit of one sheet with openpyxl (load, set, save). Prints wall time
and peak memory side by side.

    /usr/bin/python3 bench/dims/run_bench.py [--build build] [--sheets 10] [--rows 40000] [--skip openpyxl]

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
from bench_run import timed_cpu  # noqa: E402
HEIGHT, WIDTH = 18, 12
STORED_WIDTH = 12.5546875  # what a shown width of 12 is stored as


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--sheets", type=int, default=10)
    ap.add_argument("--rows", type=int, default=40_000)
    ap.add_argument("--skip", default="", help="comma list of peers to skip: openpyxl")
    a = ap.parse_args()
    call = os.path.join(a.build, "tabulane-call")
    if not os.path.exists(call):
        sys.exit(f"build tabulane-call first ({call} not found)")

    book = os.path.join(a.build, "bench-data", f"dims-{a.sheets}x{a.rows}.xlsx")
    subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_workbook.py"), book, str(a.sheets), str(a.rows)],
                   check=True)
    size = os.path.getsize(book) / 2**20
    print(f"input: {a.sheets} sheets x {a.rows} rows x 10 columns, {size:.0f} MiB, in {book}", flush=True)
    names = [f"表{i + 1}" for i in range(a.sheets)]

    results = []
    with tempfile.TemporaryDirectory() as tmp:
        secs, cpu, mib, out = timed_cpu([call, "inspect_sheets_dimensions", "-"], stdin=json.dumps({"path": book}))
        results.append((f"tabulane inspect ({a.sheets} sheets)", secs, cpu, mib))
        print(f"  inspect            {secs:8.2f} s {cpu:8.2f} CPU s {mib:8.0f} MiB", flush=True)
        counts = sorted({1, max(1, a.sheets // 2), a.sheets})
        for n in counts:
            target = os.path.join(tmp, f"ours_{n}.xlsx")
            args = {"path": book, "sheetNames": names[:n], "height": HEIGHT, "width": WIDTH, "outputPath": target}
            secs, cpu, mib, out = timed_cpu([call, "set_sheets_dimensions", "-"], stdin=json.dumps(args))
            reply = json.loads(out)
            if reply.get("sheets") != n:
                sys.exit("unexpected reply: " + out)
            results.append((f"tabulane set {n} of {a.sheets} sheets", secs, cpu, mib))
            print(f"  set {n:3d} sheets     {secs:8.2f} s {cpu:8.2f} CPU s {mib:8.0f} MiB", flush=True)
            os.remove(target)

        # One value at A1 and one styled cell at XFD1048576: the time and the
        # memory follow the two rows the sheet holds, not its million-row extent.
        far = os.path.join(ROOT, "tests", "fixtures", "dims", "far_cell.xlsx")
        secs, cpu, mib, _ = timed_cpu([call, "inspect_sheets_dimensions", "-"], stdin=json.dumps({"path": far}))
        results.append(("tabulane inspect far cell", secs, cpu, mib))
        print(f"  inspect far cell   {secs:8.2f} s {cpu:8.2f} CPU s {mib:8.0f} MiB", flush=True)
        target = os.path.join(tmp, "far.xlsx")
        args = {"path": far, "sheetNames": ["远"], "height": HEIGHT, "width": WIDTH, "outputPath": target}
        secs, cpu, mib, _ = timed_cpu([call, "set_sheets_dimensions", "-"], stdin=json.dumps(args))
        results.append(("tabulane set far cell", secs, cpu, mib))
        print(f"  set far cell       {secs:8.2f} s {cpu:8.2f} CPU s {mib:8.0f} MiB", flush=True)

        if "openpyxl" not in set(filter(None, a.skip.split(","))):
            target = os.path.join(tmp, "openpyxl.xlsx")
            secs, cpu, mib, _ = timed_cpu(["/usr/bin/python3", os.path.join(HERE, "set_openpyxl.py"), book, target,
                                  str(HEIGHT), str(STORED_WIDTH), names[0]])
            results.append((f"openpyxl set 1 of {a.sheets} sheets", secs, cpu, mib))
            print(f"  openpyxl 1 sheet   {secs:8.2f} s {cpu:8.2f} CPU s {mib:8.0f} MiB", flush=True)

    # CPU time (user + system) is shown beside the wall time: on a shared
    # machine it is the steadier of the two.
    base = results[1]  # ours, one sheet
    print()
    print(f"| {'dimensions, %.0f MiB workbook' % size:32s} | {'wall s':>7s} | {'CPU s':>7s} | {'peak MiB':>9s} | {'CPU vs set 1':>12s} | {'memory vs set 1':>15s} |")
    print(f"|{'-' * 34}|{'-' * 9}|{'-' * 9}|{'-' * 11}|{'-' * 14}|{'-' * 17}|")
    for label, secs, cpu, mib in results:
        print(f"| {label:32s} | {secs:7.2f} | {cpu:7.2f} | {mib:9.0f} | {cpu / base[2]:11.1f}x | {mib / base[3]:14.1f}x |")


if __name__ == "__main__":
    main()
