#!/usr/bin/python3
"""Runs the edit benchmark and prints one table.

  run_bench.py --build BUILD_DIR [--sheets 12] [--rows 300000] [--every 10]
               [--peer-sheets 2] [--peer-rows 20000] [--repeat 3]

The workbook: a small first sheet beside SHEETS sheets of ROWS rows x 10
columns. Three edits: one cell of the small sheet, one cell of a large sheet,
and column B of every EVERY-th row of a large sheet (an overlay-sized edit).
The floor is copying the file and syncing it to disk (tabulane-bench-floor
copy, as the editor's save syncs its output). openpyxl (load, set, save) takes minutes
on the large workbook, so it does the same edits on a smaller one
(PEER-SHEETS x PEER-ROWS), beside ours on that one. Each case runs REPEAT
times; the best time is shown with its peak resident memory.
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


def best(cmd, repeat):
    """(best wall seconds, peak MiB of that run) over `repeat` runs."""
    runs = []
    for _ in range(repeat):
        secs, mib, _ = timed(cmd)
        runs.append((max(secs, 0.01), mib))
    return min(runs)


def floor_copy(tool, src, dst, repeat):
    """Best seconds of the floor tool's synced copy of src."""
    return min(json.loads(timed([tool, "copy", src, dst])[2])["seconds"] for _ in range(repeat))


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
    ap.add_argument("--repeat", type=int, default=3)
    a = ap.parse_args()
    exe = os.path.join(a.build, "bench", "edit", "tabulane-bench-edit")
    tool = os.path.join(a.build, "bench", "floor", "tabulane-bench-floor")
    data = os.path.join(a.build, "bench-data")
    big = make(exe, os.path.join(data, f"edit-{a.sheets}x{a.rows}.xlsx"), a.sheets, a.rows)
    small = make(exe, os.path.join(data, f"edit-{a.peer_sheets}x{a.peer_rows}.xlsx"), a.peer_sheets, a.peer_rows)
    print(f"load average {os.getloadavg()[0]:.1f}; best of {a.repeat}", flush=True)

    def edits(rows):
        return [("1 cell, small sheet", ["edit", "Sheet1"], ["Sheet1", "0", "0"]),
                (f"1 cell, {rows:,}-row sheet", ["edit", "data1"], ["data1", "0", "0"]),
                (f"{(rows - 2) // a.every + 1:,} cells, {rows:,}-row sheet", ["many", "data1", str(a.every), str(rows)],
                 ["data1", str(a.every), str(rows)])]

    with tempfile.TemporaryDirectory(dir=data) as tmp:
        out = os.path.join(tmp, "out.xlsx")
        floor = floor_copy(tool, big, out, a.repeat)
        mb = os.path.getsize(big) / 1e6
        print(f"\n{a.sheets} sheets x {a.rows:,} rows ({mb:.0f} MB); floor: copying and syncing the file {floor:.2f} s")
        print(f"{'edit':<34} {'ours s':>7} {'MiB':>6} {'x floor':>8}")
        for name, args, _ in edits(a.rows):
            s, mib = best([exe, args[0], big] + args[1:] + [out], a.repeat)
            print(f"{name:<34} {s:7.2f} {mib:6.0f} {s / floor:7.1f}x", flush=True)

        pfloor = floor_copy(tool, small, out, a.repeat)
        pmb = os.path.getsize(small) / 1e6
        print(f"\n{a.peer_sheets} sheets x {a.peer_rows:,} rows ({pmb:.0f} MB), beside openpyxl (load, set, save); "
              f"floor: copying and syncing the file {pfloor:.2f} s")
        print(f"{'edit':<34} {'ours s':>7} {'MiB':>6} {'x floor':>8} {'openpyxl s':>11} {'MiB':>6} {'speed-up':>9}")
        for name, args, peer_args in edits(a.peer_rows):
            s, mib = best([exe, args[0], small] + args[1:] + [out], a.repeat)
            ps, pmib = best(["/usr/bin/python3", os.path.join(HERE, "edit_openpyxl.py"), small] + peer_args + [out], 1)
            print(f"{name:<34} {s:7.2f} {mib:6.0f} {s / pfloor:7.1f}x {ps:11.2f} {pmib:6.0f} {ps / s:8.1f}x",
                  flush=True)


if __name__ == "__main__":
    main()
