#!/usr/bin/python3
"""Batch replace benchmark: N workbooks changed by three rules with
`tabulane-call apply_batch_replace_batch`, today's build and this one side by
side with the one-core floor, in alternating paired runs (medians), the
machine's load and the CPU seconds beside the wall time. The outputs of the
two builds are compared byte for byte.

    /usr/bin/python3 bench/replace/run_bench.py [--build build] [--today PATH] [--files 20] [--rows 50000]
                                               [--runs 3] [--busy 4] [--openpyxl]

"Today" is the tabulane-call of the commit the work started from, built once
into <build>/today/ (cp build/tabulane-call build/today/ before changing
anything) or given with --today; without one only this build is measured.
The floor is what the hardware must do for the job on one core
(tabulane-bench-floor job, timed as a whole process like ours): inflate and
scan the changed sheet and the shared strings of every file, and deflate
each changed sheet with libdeflate level 1 in 1 MiB pieces. Each sitting runs
quiet and again with --busy cores kept busy. --openpyxl adds the script a user would write (minutes).

Input workbooks are made once and kept in <build>/bench-data/replace-<files>x<rows>.
"""
import argparse
import filecmp
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
from bench_run import (entries_differ, floor_job, need_built, print_paired, sittings, timed, timed_cpu,  # noqa: E402
                       today_option, written_xml)
RULES = [{"find": "销售部", "replace": "销售中心"}, {"find": "张伟", "replace": "张卫"},
         {"find": "备注", "replace": "说明"}]
SHEET = "xl/worksheets/sheet1.xml"  # the sheet 数据 the rules change


def folder_mib(folder):
    return sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder)) / 2**20


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    today_option(ap)
    ap.add_argument("--files", type=int, default=20)
    ap.add_argument("--rows", type=int, default=50_000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--busy", type=int, default=4, help="cores kept busy for the second sitting (0: none)")
    ap.add_argument("--openpyxl", action="store_true")
    a = ap.parse_args()
    call = os.path.join(a.build, "tabulane-call")
    floor = os.path.join(a.build, "bench", "floor", "tabulane-bench-floor")
    today = a.today or os.path.join(a.build, "today", "tabulane-call")
    need_built(call, floor)
    have_today = os.path.exists(today)

    data = os.path.join(a.build, "bench-data", f"replace-{a.files}x{a.rows}")
    print(f"input: {a.files} workbooks x {a.rows} rows x 10 columns (+ an untouched sheet) in {data}", flush=True)
    subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_workbooks.py"), data, str(a.files), str(a.rows)],
                   check=True, stdout=subprocess.DEVNULL)
    inputs = [os.path.join(data, f"book_{i:02d}.xlsx") for i in range(a.files)]

    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, HOME=work)
        cells = {}
        peak = {}

        def run_build(binary, name):
            out_dir = os.path.join(work, name)

            def job():
                # a fresh folder each run: the batch never replaces a file
                if os.path.exists(out_dir):
                    for f in os.listdir(out_dir):
                        os.remove(os.path.join(out_dir, f))
                os.makedirs(out_dir, exist_ok=True)
                jobs = [{"path": p, "sheetNames": ["数据"],
                         "outputPath": os.path.join(out_dir, os.path.splitext(os.path.basename(p))[0] + "_已替换.xlsx")}
                        for p in inputs]
                args = json.dumps({"jobs": jobs, "rules": RULES, "mode": "partial", "scope": {"headerRow": 1}})
                secs, cpu, mib, out = timed_cpu([binary, "apply_batch_replace_batch", "-"], env=env, stdin=args)
                cells[name] = json.loads(out)["cellsChanged"]
                peak[name] = max(peak.get(name, 0), mib)
                return secs, cpu
            return job

        jobs = {"new": run_build(call, "new")}
        if have_today:
            jobs["today"] = run_build(today, "today")
        jobs["new"]()  # the changed sheets the floor deflates
        outs = [os.path.join(work, "new", n) for n in sorted(os.listdir(os.path.join(work, "new")))]
        written = written_xml(outs, os.path.join(work, "floor-xml"), entries=[SHEET])
        jobs["floor"] = floor_job(floor, inputs, written, read_entries=[SHEET, "xl/sharedStrings.xml"])
        rows = sittings(jobs, a.runs, a.busy)

        same = None
        if have_today:
            names = sorted(os.listdir(os.path.join(work, "new")))
            same = names == sorted(os.listdir(os.path.join(work, "today"))) and all(
                filecmp.cmp(os.path.join(work, "new", n), os.path.join(work, "today", n), shallow=False)
                for n in names)
            if cells["new"] != cells["today"]:
                same = False
            # The same files with every entry the same uncompressed: the same
            # workbooks, their compressed bytes cut otherwise.
            differ = None if same else (["changed cells"] * (cells["new"] != cells["today"]) + (
                ["file names"] if names != sorted(os.listdir(os.path.join(work, "today"))) else
                [f"{n}: {e}" for n in names
                 for e in entries_differ(os.path.join(work, "new", n), os.path.join(work, "today", n))]))
        out_mib = folder_mib(os.path.join(work, "new"))

        peer = None
        if a.openpyxl:
            peer_dir = os.path.join(work, "openpyxl")
            os.makedirs(peer_dir)
            secs, _, out = timed(["/usr/bin/python3", os.path.join(HERE, "replace_openpyxl.py"), json.dumps(RULES),
                                  peer_dir] + inputs)
            peer = (secs, int(out.strip()))

    print_paired(f"replace, {a.files} x {a.rows:,} rows, 3 rules: medians of {a.runs} alternating rounds, "
                 f"{os.cpu_count()} cores", rows, goal=3.0)
    if peer:
        print(f"openpyxl (load/replace/save): {peer[0]:.2f} s wall, {peer[0] / rows[0][2]['new'][0]:.1f}x ours")
    print(f"{cells['new']} cells changed, {out_mib:.1f} MiB written; peak memory: "
          + ", ".join(f"{k} {v:.0f} MiB" for k, v in peak.items()))
    if same is not None:
        print("outputs of today and new: " + ("byte-identical" if same else
                                              "entries identical, compressed otherwise" if not differ else
                                              "DIFFERENT: " + ", ".join(differ[:5])))
        if differ:
            sys.exit(1)


if __name__ == "__main__":
    main()
