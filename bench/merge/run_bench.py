#!/usr/bin/python3
"""Merge benchmark: merges the same N workbooks with `tabulane-call merge_excel`
and prints, from alternating paired runs in the same session, today's build
(--today, the tabulane-call of the commit before the change measured) beside
this build and the tight one-core floor: one process inflating and scanning
the inputs and deflating the merged workbook's XML at libdeflate's level 1 in
1 MiB pieces through reused buffers (tabulane-bench-floor job). Wall and CPU seconds (medians) and the machine's load are
printed for a quiet machine and again with --busy cores kept busy by
spinning processes; then the pandas + openpyxl and SheetJS peers once each.

    /usr/bin/python3 bench/merge/run_bench.py [--build build] [--today DIR] [--files 20] [--rows 50000]
                                              [--runs 3] [--busy 4] [--skip pandas,sheetjs]

Goals: at most 3 s with --busy cores busy, and CPU at most 3x the floor.
Today's and this build's merged workbooks are compared entry by entry
(uncompressed), which must be identical.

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
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
from bench_run import (entries_differ, floor_job, load_text, need_built, print_paired, sittings, timed,  # noqa: E402
                       timed_cpu, written_xml)


def sheet_size(path):
    with zipfile.ZipFile(path) as z:
        return z.getinfo("xl/worksheets/sheet1.xml").compress_size / 2**20


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--today", default=None, help="folder holding today's tabulane-call (default <build>/bench-today)")
    ap.add_argument("--files", type=int, default=20)
    ap.add_argument("--rows", type=int, default=50_000)
    ap.add_argument("--runs", type=int, default=3, help="alternating rounds; medians are shown")
    ap.add_argument("--busy", type=int, default=4, help="cores kept busy for the second table")
    ap.add_argument("--goal", type=float, default=3.0, help="seconds the merge is held to with --busy cores busy")
    ap.add_argument("--skip", default="", help="comma list of peers to skip: pandas,sheetjs")
    a = ap.parse_args()
    call = os.path.join(a.build, "tabulane-call")
    today = os.path.join(a.today or os.path.join(a.build, "bench-today"), "tabulane-call")
    floor = os.path.join(a.build, "bench", "floor", "tabulane-bench-floor")
    need_built(call, floor)
    if not os.path.exists(today):
        print(f"today's tabulane-call not found at {today}: only this build is measured", flush=True)
        today = None

    data = os.path.join(a.build, "bench-data", f"merge-{a.files}x{a.rows}")
    print(f"input: {a.files} workbooks x {a.rows} rows x 10 columns in {data}", flush=True)
    subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_workbooks.py"), data, str(a.files), str(a.rows)],
                   check=True, stdout=subprocess.DEVNULL)
    inputs = [os.path.join(data, f"part_{i:02d}.xlsx") for i in range(a.files)]

    with tempfile.TemporaryDirectory() as home:
        os.makedirs(os.path.join(home, "Downloads"))
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        args = json.dumps({"paths": inputs, "selectedFiles": None, "includeSource": False, "headerRow": 1})
        outputs, peak = {}, {}

        def merge_with(name, exe):
            def job():
                secs, cpu, mib, out = timed_cpu([exe, "merge_excel", "-"], env=env, stdin=args)
                peak[name] = max(peak.get(name, 0), mib)
                reply = json.loads(out)
                if "saved_path" not in reply:
                    sys.exit(f"{name}: tabulane-call did not save merged.xlsx:\n" + reply["message"])
                outputs[name] = os.path.join(home, f"{name}.xlsx")
                shutil.move(reply["saved_path"], outputs[name])
                return secs, cpu
            return job

        jobs = {}
        if today:
            jobs["today"] = merge_with("today", today)
        jobs["new"] = merge_with("new", call)
        jobs["new"]()  # the merged workbook whose XML the floor deflates
        written = written_xml([outputs["new"]], os.path.join(home, "floor-xml"))
        jobs["floor"] = floor_job(floor, inputs, written)
        rows = sittings(jobs, a.runs, a.busy)
        print_paired(f"merge of {a.files} x {a.rows} rows: medians of {a.runs} alternating rounds; the floor inflates "
                     f"and scans the inputs and deflates the merged workbook's XML, one core", rows, goal=3.0)
        busy_wall = rows[-1][2]["new"][0]
        print(f"goal: at most {a.goal:.0f} s with {a.busy} cores busy: {busy_wall:.2f} s "
              f"({'holds' if busy_wall <= a.goal else 'misses'})")
        print(f"peak memory: " + ", ".join(f"{k} {v:.0f} MiB" for k, v in peak.items()))
        if today:
            differ = entries_differ(outputs["today"], outputs["new"])
            print(f"outputs: {'entries identical' if not differ else 'entries differ: ' + ', '.join(differ)}; "
                  f"sheet deflated {sheet_size(outputs['today']):.1f} MiB today, {sheet_size(outputs['new']):.1f} MiB new")

        skip = set(filter(None, a.skip.split(",")))
        peers = [("sheetjs", "SheetJS 0.18.5 (node)", ["node", os.path.join(HERE, "merge_sheetjs.js")]),
                 ("pandas", "pandas + openpyxl", ["/usr/bin/python3", os.path.join(HERE, "merge_pandas.py")])]
        peers = [p for p in peers if p[0] not in skip]
        if peers:
            if any(p[0] == "sheetjs" for p in peers) and not os.path.isdir(os.path.join(HERE, "node_modules", "xlsx")):
                subprocess.run(["npm", "ci", "--no-audit", "--no-fund"], cwd=HERE, check=True, stdout=subprocess.DEVNULL)
            print()
            print(f"| {'peer (one run)':28s} | {'time s':>8s} | {'peak MiB':>9s} | {'output MiB':>10s} | {'vs new':>7s} |")
            print(f"|{'-' * 30}|{'-' * 10}|{'-' * 11}|{'-' * 12}|{'-' * 9}|")
            for key, label, cmd in peers:
                out_path = os.path.join(home, f"{key}.xlsx")
                secs, mib, _ = timed(cmd + [out_path] + inputs)
                size = os.path.getsize(out_path) / 2**20
                print(f"| {label:28s} | {secs:8.1f} | {mib:9.0f} | {size:10.1f} | {secs / rows[0][2]['new'][0]:6.1f}x |",
                      flush=True)
            print(load_text())


if __name__ == "__main__":
    main()
