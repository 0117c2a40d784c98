#!/usr/bin/python3
"""Runs the write benchmark and prints one table.

  run_bench.py --build BUILD_DIR [--rows N]

Writing N rows x 10 columns (default 1,000,000) with our writer and with
openpyxl's write-only mode (editing is bench/edit's). Time is wall-clock;
memory is the peak resident set of the process.
"""
import argparse
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from bench_run import timed  # noqa: E402


def run(cmd):
    """(wall seconds, peak resident MiB) of cmd."""
    secs, mib, _ = timed(cmd)
    return max(secs, 0.01), mib


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--rows", type=int, default=1_000_000)
    args = ap.parse_args()
    exe = os.path.join(args.build, "bench", "write", "tabulane-bench-write")
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        ours = run([exe, "write", str(args.rows), os.path.join(tmp, "ours.xlsx")])
        peer = run(["/usr/bin/python3", os.path.join(HERE, "write_openpyxl.py"), str(args.rows),
                    os.path.join(tmp, "openpyxl.xlsx")])
        size = os.path.getsize(os.path.join(tmp, "ours.xlsx")) / 1e6
        rows.append((f"write {args.rows:,} x 10 ({size:.0f} MB)", ours, peer))

    print(f"{'task':<44} {'ours s':>8} {'ours MB':>8} {'openpyxl s':>11} {'openpyxl MB':>12} {'speed-up':>9}")
    for name, (s, mb), peer in rows:
        if peer:
            ps, pmb = peer
            print(f"{name:<44} {s:8.2f} {mb:8.0f} {ps:11.2f} {pmb:12.0f} {ps / s:8.1f}x")
        else:
            print(f"{name:<44} {s:8.2f} {mb:8.0f} {'—':>11} {'—':>12} {'':>9}")


if __name__ == "__main__":
    main()
