#!/usr/bin/python3
"""Merge benchmark: merges the same N workbooks with `tabulane-call merge_excel`,
with pandas + openpyxl and with SheetJS under node, and prints wall time and
peak memory side by side.

    /usr/bin/python3 bench/merge/run_bench.py [--build build] [--files 20] [--rows 50000]

Input workbooks are made once and kept in <build>/bench-data/merge-<files>x<rows>.
SheetJS is installed from bench/merge/package.json on first use (npm ci).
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
    ap.add_argument("--files", type=int, default=20)
    ap.add_argument("--rows", type=int, default=50_000)
    ap.add_argument("--skip", default="", help="comma list of peers to skip: pandas,sheetjs")
    a = ap.parse_args()
    call = os.path.join(a.build, "tabulane-call")
    if not os.path.exists(call):
        sys.exit(f"build tabulane-call first ({call} not found)")

    data = os.path.join(a.build, "bench-data", f"merge-{a.files}x{a.rows}")
    print(f"input: {a.files} workbooks x {a.rows} rows x 10 columns in {data}", flush=True)
    subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_workbooks.py"), data, str(a.files), str(a.rows)],
                   check=True, stdout=subprocess.DEVNULL)
    inputs = [os.path.join(data, f"part_{i:02d}.xlsx") for i in range(a.files)]
    if not os.path.isdir(os.path.join(HERE, "node_modules", "xlsx")):
        subprocess.run(["npm", "ci", "--no-audit", "--no-fund"], cwd=HERE, check=True, stdout=subprocess.DEVNULL)

    results = []
    with tempfile.TemporaryDirectory() as home:
        os.makedirs(os.path.join(home, "Downloads"))
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        args = json.dumps({"paths": inputs, "selectedFiles": None, "includeSource": False, "headerRow": 1})
        secs, mib, out = timed([call, "merge_excel", "-"], env=env, stdin=args)
        reply = json.loads(out)
        if "saved_path" not in reply:
            sys.exit("tabulane-call did not save merged.xlsx:\n" + reply["message"])
        size = os.path.getsize(reply["saved_path"]) / 2**20
        results.append(("tabulane-call merge_excel", secs, mib, size))
        print(f"  tabulane  {secs:8.1f} s {mib:8.0f} MiB", flush=True)

        skip = set(filter(None, a.skip.split(",")))
        peers = [("sheetjs", "SheetJS 0.18.5 (node)", ["node", os.path.join(HERE, "merge_sheetjs.js")]),
                 ("pandas", "pandas + openpyxl", ["/usr/bin/python3", os.path.join(HERE, "merge_pandas.py")])]
        for key, label, cmd in peers:
            if key in skip:
                continue
            out_path = os.path.join(home, f"{key}.xlsx")
            secs, mib, _ = timed(cmd + [out_path] + inputs)
            results.append((label, secs, mib, os.path.getsize(out_path) / 2**20))
            print(f"  {key:9s} {secs:8.1f} s {mib:8.0f} MiB", flush=True)

    base_t, base_m = results[0][1], results[0][2]
    print()
    print(f"| {'merge of %d x %d rows' % (a.files, a.rows):28s} | {'time s':>8s} | {'peak MiB':>9s} | {'output MiB':>10s} | {'time vs us':>10s} | {'memory vs us':>12s} |")
    print(f"|{'-' * 30}|{'-' * 10}|{'-' * 11}|{'-' * 12}|{'-' * 12}|{'-' * 14}|")
    for label, secs, mib, size in results:
        print(f"| {label:28s} | {secs:8.1f} | {mib:9.0f} | {size:10.1f} | {secs / base_t:9.1f}x | {mib / base_m:11.1f}x |")


if __name__ == "__main__":
    main()
