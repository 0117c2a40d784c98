#!/usr/bin/python3
"""Merge benchmark: merges the same N workbooks with `tabulane-call merge_excel`,
with pandas + openpyxl and with SheetJS under node, and prints wall time and
peak memory side by side, with the floor: one core inflating the inputs and
deflating the merged sheet's XML (tabulane-bench-floor scan and deflate), and
that divided by the cores.

    /usr/bin/python3 bench/merge/run_bench.py [--build build] [--files 20] [--rows 50000] [--runs 3]

Tabulane and the floor are run --runs times and the best is taken.

Input workbooks are made once and kept in <build>/bench-data/merge-<files>x<rows>.
SheetJS is installed from bench/merge/package.json on first use (npm ci).
"""
import argparse
import json
import os
import shutil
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
    ap.add_argument("--runs", type=int, default=3, help="runs of Tabulane and the floor; the best is taken")
    ap.add_argument("--goal", type=float, default=3.0, help="seconds the merge is held to")
    ap.add_argument("--skip", default="", help="comma list of peers to skip: pandas,sheetjs")
    a = ap.parse_args()
    call = os.path.join(a.build, "tabulane-call")
    floor = os.path.join(a.build, "bench", "floor", "tabulane-bench-floor")
    for tool in (call, floor):
        if not os.path.exists(tool):
            sys.exit(f"build {os.path.basename(tool)} first ({tool} not found)")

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
        best = None
        for _ in range(a.runs):
            secs, mib, out = timed([call, "merge_excel", "-"], env=env, stdin=args)
            reply = json.loads(out)
            if "saved_path" not in reply:
                sys.exit("tabulane-call did not save merged.xlsx:\n" + reply["message"])
            print(f"  tabulane  {secs:8.2f} s {mib:8.0f} MiB", flush=True)
            if best is None or secs < best[0]:
                best = (secs, mib)
        merged = os.path.join(home, "merged.xlsx")
        shutil.move(reply["saved_path"], merged)
        size = os.path.getsize(merged) / 2**20
        results.append(("tabulane-call merge_excel", best[0], best[1], size))

        # The floor: inflating every input on one core, and deflating the
        # merged sheet's XML at libdeflate's level 1 on one core.
        scan = deflate = None
        for _ in range(a.runs):
            s = json.loads(subprocess.run([floor, "scan", "--threads", "1"] + inputs, check=True,
                                          capture_output=True, text=True).stdout)
            d = json.loads(subprocess.run([floor, "deflate", "--entry", "xl/worksheets/sheet1.xml", merged],
                                          check=True, capture_output=True, text=True).stdout)
            scan = s["seconds"] if scan is None else min(scan, s["seconds"])
            deflate = d["libdeflate1_seconds"] if deflate is None else min(deflate, d["libdeflate1_seconds"])
        xml_in, xml_out = s["xml_bytes"] / 2**20, d["xml_bytes"] / 2**20
        print(f"  floor     inflate {xml_in:.0f} MiB in {scan:.2f} s + deflate {xml_out:.0f} MiB in {deflate:.2f} s"
              " (one core)", flush=True)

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

    cores = os.cpu_count() or 1
    one_core = scan + deflate
    base_t, base_m = results[0][1], results[0][2]
    print()
    print(f"| {'merge of %d x %d rows' % (a.files, a.rows):28s} | {'time s':>8s} | {'peak MiB':>9s} | {'output MiB':>10s} | {'time vs us':>10s} | {'memory vs us':>12s} |")
    print(f"|{'-' * 30}|{'-' * 10}|{'-' * 11}|{'-' * 12}|{'-' * 12}|{'-' * 14}|")
    for label, secs, mib, size in results:
        print(f"| {label:28s} | {secs:8.2f} | {mib:9.0f} | {size:10.1f} | {secs / base_t:9.1f}x | {mib / base_m:11.1f}x |")
    print()
    print(f"| {'floor':28s} | {'time s':>8s} | {'us vs floor':>11s} |")
    print(f"|{'-' * 30}|{'-' * 10}|{'-' * 13}|")
    print(f"| {'one core: inflate + deflate':28s} | {one_core:8.2f} | {base_t / one_core:10.2f}x |")
    print(f"| {'that / %d cores' % cores:28s} | {one_core / cores:8.2f} | {base_t / (one_core / cores):10.2f}x |")
    print()
    held = "holds" if base_t <= a.goal and base_m < 1024 else "misses"
    print(f"goal: at most {a.goal:.0f} s and under 1 GiB on {cores} cores: {base_t:.2f} s, {base_m:.0f} MiB ({held}); "
          f"load average {' '.join('%.1f' % x for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
