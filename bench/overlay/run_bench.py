#!/usr/bin/python3
"""Overlay benchmark: lays N returned copies over a base (each a sheet of
ROWS x 20 cells) with `tabulane-call overlay_apply` (and overlay_preview),
and with openpyxl doing the same (load, set, save), and prints wall time and
peak memory side by side.

    /usr/bin/python3 bench/overlay/run_bench.py [--build build] [--copies 10] [--rows 50000]

Inputs are made once and kept in <build>/bench-data/overlay-<copies>x<rows>.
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--copies", type=int, default=10)
    ap.add_argument("--rows", type=int, default=50_000)
    a = ap.parse_args()
    call = os.path.join(a.build, "tabulane-call")
    if not os.path.exists(call):
        sys.exit(f"build tabulane-call first ({call} not found)")

    data = os.path.join(a.build, "bench-data", f"overlay-{a.copies}x{a.rows}")
    print(f"input: base + {a.copies} copies x {a.rows} rows x 20 columns in {data}", flush=True)
    subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_workbooks.py"), data, str(a.copies), str(a.rows)],
                   check=True)
    base = os.path.join(data, "base.xlsx")
    copies = [os.path.join(data, f"copy_{k:02d}.xlsx") for k in range(a.copies)]
    args = json.dumps({"req": {"basePath": base, "overlayPaths": copies}})

    results = []
    with tempfile.TemporaryDirectory() as tmp:
        secs, mib, out = timed([call, "overlay_preview", "-"], stdin=args)
        preview = json.loads(out)
        results.append(("tabulane-call overlay_preview", secs, mib))
        print(f"  preview   {secs:8.1f} s {mib:8.0f} MiB  {preview['message']}", flush=True)

        reply_path = os.path.join(tmp, "apply.json")
        secs, mib, _ = timed([call, "overlay_apply", "-"], stdin=args, stdout_path=reply_path)
        with open(reply_path, encoding="utf-8") as f:
            reply = json.load(f)
        results.append(("tabulane-call overlay_apply", secs, mib))
        print(f"  apply     {secs:8.1f} s {mib:8.0f} MiB  {len(reply['fileData']) / 2**20:.1f} MiB of workbook", flush=True)
        del reply

        out_path = os.path.join(tmp, "openpyxl.xlsx")
        secs, mib, out = timed(["/usr/bin/python3", os.path.join(HERE, "overlay_openpyxl.py"), out_path, base] + copies)
        filled, conflicts = map(int, out.split())
        results.append(("openpyxl (load, set, save)", secs, mib))
        print(f"  openpyxl  {secs:8.1f} s {mib:8.0f} MiB  filled {filled}, conflicts {conflicts}", flush=True)
        if (filled, conflicts) != (preview["filledCount"], preview["conflictCount"]):
            sys.exit(f"counts differ: ours {preview['filledCount']}/{preview['conflictCount']}, openpyxl {filled}/{conflicts}")

    peer_t, peer_m = results[-1][1], results[-1][2]
    print()
    title = "overlay of base + %d x %d rows" % (a.copies, a.rows)
    print(f"| {title:36s} | {'time s':>8s} | {'peak MiB':>9s} | {'openpyxl time / ours':>20s} | {'openpyxl memory / ours':>22s} |")
    print(f"|{'-' * 38}|{'-' * 10}|{'-' * 11}|{'-' * 22}|{'-' * 24}|")
    for label, secs, mib in results:
        print(f"| {label:36s} | {secs:8.1f} | {mib:9.0f} | {peer_t / secs:19.1f}x | {peer_m / mib:21.1f}x |")


if __name__ == "__main__":
    main()
