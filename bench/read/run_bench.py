#!/usr/bin/python3
"""Read benchmark: reads every cell of generated workbooks of 10k, 100k and 1M
rows x 10 columns with our xlsx reader (tabulane-bench-read), with openpyxl in
read-only mode and with SheetJS 0.18.5 under node, and prints rows per second
and peak memory side by side, with the size of the sheet's XML.

    /usr/bin/python3 bench/read/run_bench.py [--build build] [--rows 10000,100000,1000000] [--skip openpyxl,sheetjs]

Input workbooks are made once and kept in <build>/bench-data/read-<rows>.xlsx.
SheetJS is installed from bench/read/package.json on first use (npm ci).
"""
import argparse
import os
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
from bench_run import timed  # noqa: E402



def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--rows", default="10000,100000,1000000")
    ap.add_argument("--skip", default="", help="comma list of peers to skip: openpyxl,sheetjs")
    a = ap.parse_args()
    reader = os.path.join(a.build, "bench", "read", "tabulane-bench-read")
    if not os.path.exists(reader):
        sys.exit(f"build tabulane-bench-read first ({reader} not found)")
    skip = set(filter(None, a.skip.split(",")))
    if "sheetjs" not in skip and not os.path.isdir(os.path.join(HERE, "node_modules", "xlsx")):
        subprocess.run(["npm", "ci", "--no-audit", "--no-fund"], cwd=HERE, check=True, stdout=subprocess.DEVNULL)

    data = os.path.join(a.build, "bench-data")
    os.makedirs(data, exist_ok=True)
    table = []
    for rows in [int(x) for x in a.rows.split(",")]:
        path = os.path.join(data, f"read-{rows}.xlsx")
        print(f"input: {rows} rows x 10 columns in {path}", flush=True)
        subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_workbooks.py"), path, str(rows)], check=True)
        with zipfile.ZipFile(path) as z:
            xml_mib = z.getinfo("xl/worksheets/sheet1.xml").file_size / 2**20
        peers = [("tabulane", "xlsx reader (C++)", [reader, path]),
                 ("openpyxl", "openpyxl read-only", ["/usr/bin/python3", os.path.join(HERE, "read_openpyxl.py"), path]),
                 ("sheetjs", "SheetJS 0.18.5 (node)", ["node", "--max-old-space-size=16384",
                                                       os.path.join(HERE, "read_sheetjs.js"), path])]
        for key, label, cmd in peers:
            if key in skip:
                continue
            secs, mib, out = timed(cmd)
            secs = max(secs, 0.01)  # a ratio needs a time above zero
            print(f"  {key:9s} {secs:8.2f} s {mib:8.0f} MiB   ({out.strip()})", flush=True)
            table.append((rows, xml_mib, label, secs, mib))

    print()
    print(f"| {'rows':>9s} | {'sheet XML MiB':>13s} | {'reader':24s} | {'time s':>8s} | {'rows/s':>10s} | {'peak MiB':>9s} | {'vs ours':>8s} |")
    print(f"|{'-' * 11}|{'-' * 15}|{'-' * 26}|{'-' * 10}|{'-' * 12}|{'-' * 11}|{'-' * 10}|")
    ours = {}
    for rows, xml_mib, label, secs, mib in table:
        if label.startswith("xlsx reader"):
            ours[rows] = secs
        base = ours.get(rows, secs)
        print(f"| {rows:9d} | {xml_mib:13.1f} | {label:24s} | {secs:8.2f} | {rows / secs:10.0f} | {mib:9.0f} | {secs / base:7.1f}x |")


if __name__ == "__main__":
    main()
