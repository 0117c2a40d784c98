#!/usr/bin/python3
"""Batch replace benchmark: the same N workbooks changed by three rules with
`tabulane-call apply_batch_replace_batch` and with openpyxl (load, replace,
save), wall time and peak memory side by side.

    /usr/bin/python3 bench/replace/run_bench.py [--build build] [--files 20] [--rows 50000]

Input workbooks are made once and kept in <build>/bench-data/replace-<files>x<rows>.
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
RULES = [{"find": "销售部", "replace": "销售中心"}, {"find": "张伟", "replace": "张卫"},
         {"find": "备注", "replace": "说明"}]


def folder_mib(folder):
    return sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder)) / 2**20


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--files", type=int, default=20)
    ap.add_argument("--rows", type=int, default=50_000)
    a = ap.parse_args()
    call = os.path.join(a.build, "tabulane-call")
    if not os.path.exists(call):
        sys.exit(f"build tabulane-call first ({call} not found)")

    data = os.path.join(a.build, "bench-data", f"replace-{a.files}x{a.rows}")
    print(f"input: {a.files} workbooks x {a.rows} rows x 10 columns (+ an untouched sheet) in {data}", flush=True)
    subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_workbooks.py"), data, str(a.files), str(a.rows)],
                   check=True, stdout=subprocess.DEVNULL)
    inputs = [os.path.join(data, f"book_{i:02d}.xlsx") for i in range(a.files)]

    results = []
    with tempfile.TemporaryDirectory() as work:
        ours = os.path.join(work, "ours")
        os.makedirs(ours)
        jobs = [{"path": p, "sheetNames": ["数据"],
                 "outputPath": os.path.join(ours, os.path.splitext(os.path.basename(p))[0] + "_已替换.xlsx")}
                for p in inputs]
        args = json.dumps({"jobs": jobs, "rules": RULES, "mode": "partial", "scope": {"headerRow": 1}})
        env = dict(os.environ, HOME=work)
        secs, mib, out = timed([call, "apply_batch_replace_batch", "-"], env=env, stdin=args)
        reply = json.loads(out)
        results.append(("tabulane-call (batch)", secs, mib, folder_mib(ours), reply["cellsChanged"]))
        print(f"  tabulane  {secs:8.1f} s {mib:8.0f} MiB  {reply['cellsChanged']} cells", flush=True)

        peer = os.path.join(work, "openpyxl")
        os.makedirs(peer)
        secs, mib, out = timed(["/usr/bin/python3", os.path.join(HERE, "replace_openpyxl.py"), json.dumps(RULES), peer]
                               + inputs)
        results.append(("openpyxl (load/replace/save)", secs, mib, folder_mib(peer), int(out.strip())))
        print(f"  openpyxl  {secs:8.1f} s {mib:8.0f} MiB  {out.strip()} cells", flush=True)

    base_t, base_m = results[0][1], results[0][2]
    print()
    title = f"replace, {a.files} x {a.rows} rows, 3 rules"
    w = max(len(title), 30)
    print(f"| {title:{w}s} | {'time s':>8s} | {'peak MiB':>9s} | {'output MiB':>10s} | {'cells':>9s} | {'time vs us':>10s} | {'memory vs us':>12s} |")
    print(f"|{'-' * (w + 2)}|{'-' * 10}|{'-' * 11}|{'-' * 12}|{'-' * 11}|{'-' * 12}|{'-' * 14}|")
    for label, secs, mib, size, cells in results:
        print(f"| {label:{w}s} | {secs:8.1f} | {mib:9.0f} | {size:10.1f} | {cells:9d} | {secs / base_t:9.1f}x | {mib / base_m:11.1f}x |")


if __name__ == "__main__":
    main()
