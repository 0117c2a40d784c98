#!/usr/bin/python3
"""Split benchmark: a column-mode split of a ROWS x 20 sheet into GROUPS files
and a split-rows run on a CUT_ROWS-row sheet, each with `tabulane-call` and
with pandas + openpyxl on the same file; prints wall time and peak memory
side by side.

    /usr/bin/python3 bench/split/run_bench.py [--build build] [--rows 200000] [--groups 200] [--cut-rows 100000]

Inputs are made once and kept in <build>/bench-data/split.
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
    ap.add_argument("--rows", type=int, default=200_000)
    ap.add_argument("--groups", type=int, default=200)
    ap.add_argument("--cut-rows", type=int, default=100_000)
    a = ap.parse_args()
    call = os.path.join(a.build, "tabulane-call")
    if not os.path.exists(call):
        sys.exit(f"build tabulane-call first ({call} not found)")
    data = os.path.join(a.build, "bench-data", "split")
    print(f"inputs in {data} (made once)", flush=True)
    subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_workbooks.py"), data, str(a.rows), str(a.groups),
                    str(a.cut_rows)], check=True)
    by_store = os.path.join(data, f"by_store_{a.rows}.xlsx")
    rooms = os.path.join(data, f"rooms_{a.cut_rows}.xlsx")
    pandas = ["/usr/bin/python3", os.path.join(HERE, "split_pandas.py")]

    rows = []
    with tempfile.TemporaryDirectory() as out:
        req = {"path": by_store, "sheetName": "数据", "mode": "column", "rowsPerFile": 0, "splitColumn": "门店",
               "keepHeader": True, "outputDir": os.path.join(out, "ours")}
        ours = timed([call, "split_excel", "-"], stdin=json.dumps({"req": req}))
        files = len(json.loads(ours[2])["files"])
        peer = timed(pandas + ["column", by_store, "门店", os.path.join(out, "pandas")])
        label = f"split {a.rows} x 20 into {files} files"
        rows.append((label, ours, peer))
        print(f"  {label}: ours {ours[0]:.1f} s, pandas {peer[0]:.1f} s", flush=True)

        req = {"path": rooms, "sheetName": "名单", "splitColumn": "房间", "delimiter": ",", "trim": True,
               "dropEmpty": True, "outputPath": os.path.join(out, "ours_rows.xlsx")}
        ours = timed([call, "split_rows_excel", "-"], stdin=json.dumps({"req": req}))
        result_rows = json.loads(ours[2])["rows"]
        peer = timed(pandas + ["rows", rooms, "房间", ",", os.path.join(out, "pandas_rows.xlsx")])
        label = f"split rows {a.cut_rows} -> {result_rows}"
        rows.append((label, ours, peer))
        print(f"  {label}: ours {ours[0]:.1f} s, pandas {peer[0]:.1f} s", flush=True)

    print()
    print(f"| {'run':36s} | {'ours s':>7s} | {'ours MiB':>8s} | {'pandas s':>8s} | {'pandas MiB':>10s} | {'speed-up':>8s} | {'memory':>7s} |")
    print(f"|{'-' * 38}|{'-' * 9}|{'-' * 10}|{'-' * 10}|{'-' * 12}|{'-' * 10}|{'-' * 9}|")
    for label, (ot, om, _), (pt, pm, _) in rows:
        print(f"| {label:36s} | {ot:7.1f} | {om:8.0f} | {pt:8.1f} | {pm:10.0f} | {pt / ot:7.1f}x | {om / pm:6.2f}x |")


if __name__ == "__main__":
    main()
