#!/usr/bin/python3
"""Split benchmark: a column-mode split of a ROWS x 20 sheet into GROUPS files
and a split-rows run on a CUT_ROWS-row sheet, each timed against its
one-core floor in the same run: runs of the floor, of today's build
(--before, a tabulane-call of the code before the change) and of this
build alternate, --runs rounds, and the medians are compared. Prints wall
time, CPU seconds and peak memory beside the machine's load.

    /usr/bin/python3 bench/split/run_bench.py [--build build] [--before BIN] [--rows 300000] [--groups 50]
                                              [--cut-rows 100000] [--runs 3] [--busy 4] [--pandas]

The floor of a job (tabulane-bench-floor job, one core, timed as a whole
process like ours): inflating and scanning the XML it must read, plus
deflating at libdeflate level 1 in 1 MiB pieces the XML of every file it
writes. Each sitting runs quiet and again with --busy cores kept busy. Today's build is a tabulane-call built from the
commit before the change (git worktree add DIR COMMIT, then build its
tabulane-call target) copied to <build>/bench-data/split/tabulane-call-before
or named with --before; compare_outputs.py beside this script shows that
the two write the same bytes. --pandas adds pandas + openpyxl doing the same
jobs (slow). Inputs are made once and kept in <build>/bench-data/split.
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
from bench_run import floor_job, need_built, print_paired, sittings, timed, timed_cpu, written_xml  # noqa: E402

# The goals: the ratio of this build's CPU seconds to the floor's.
GOALS = {"split": 3.0, "rows": 3.0}


def held_mib(call, req):
    """The memory of the cells the job holds: the peak of split_preview, which
    reads the sheet and holds it parsed, and writes nothing."""
    preview = dict(req, outputDir="")
    _, _, mib, _ = timed_cpu([call, "split_preview", "-"], stdin=json.dumps({"req": preview}))
    return mib


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--before", default=None,
                    help="tabulane-call of the code before the change (default <build>/bench-data/split/"
                         "tabulane-call-before when there)")
    ap.add_argument("--rows", type=int, default=300_000)
    ap.add_argument("--groups", type=int, default=50)
    ap.add_argument("--cut-rows", type=int, default=100_000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--busy", type=int, default=4, help="cores kept busy for the second sitting (0: none)")
    ap.add_argument("--pandas", action="store_true")
    a = ap.parse_args()
    call = os.path.join(a.build, "tabulane-call")
    floor = os.path.join(a.build, "bench", "floor", "tabulane-bench-floor")
    need_built(call, floor)
    data = os.path.join(a.build, "bench-data", "split")
    before = a.before or os.path.join(data, "tabulane-call-before")
    builds = {"today": before, "new": call} if os.path.exists(before) else {"new": call}
    if "today" not in builds:
        print(f"no build of today's code at {before}: only this build is timed", flush=True)
    print(f"inputs in {data} (made once)", flush=True)
    subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_workbooks.py"), data, str(a.rows), str(a.groups),
                    str(a.cut_rows)], check=True)
    by_store = os.path.join(data, f"by_store_{a.rows}.xlsx")
    rooms = os.path.join(data, f"rooms_{a.cut_rows}.xlsx")

    table = []
    with tempfile.TemporaryDirectory() as out:
        jobs = [
            ("split", f"split {a.rows} x 20 by 门店", by_store, "split_excel",
             {"path": by_store, "sheetName": "数据", "mode": "column", "rowsPerFile": 0, "splitColumn": "门店",
              "keepHeader": True, "outputDir": os.path.join(out, "parts")}),
            ("rows", f"split rows {a.cut_rows} by 房间", rooms, "split_rows_excel",
             {"path": rooms, "sheetName": "名单", "splitColumn": "房间", "delimiter": ",", "trim": True,
              "dropEmpty": True, "outputPath": os.path.join(out, "rows.xlsx")}),
        ]
        for key, label, source, command, req in jobs:
            peaks = {}
            stdin = json.dumps({"req": req})

            def run_build(name, binary):
                def job():
                    wall, cpu, mib, reply = timed_cpu([binary, command, "-"], stdin=stdin)
                    peaks[name] = max(peaks.get(name, 0), mib)
                    peaks[name + ".reply"] = json.loads(reply)
                    return wall, cpu
                return job

            # The outputs the floor deflates: the first run writes them.
            run_build("new", call)()
            reply = peaks["new.reply"]
            outputs = [f["path"] for f in reply["files"]] if key == "split" else [reply["path"]]

            written = written_xml(outputs, os.path.join(out, f"floor-xml-{key}"))
            runs = {"floor": floor_job(floor, [source], written)}
            runs.update({name: run_build(name, binary) for name, binary in builds.items()})
            rows = sittings(runs, a.runs, a.busy)
            detail = f"{len(outputs)} files" if key == "split" else f"{reply['rows']} rows"
            held = held_mib(call, req) if key == "split" else None
            table.append((key, f"{label} ({detail})", rows, peaks, held))
            if a.pandas:
                pandas = ["/usr/bin/python3", os.path.join(HERE, "split_pandas.py")]
                args = (["column", by_store, "门店", os.path.join(out, "pandas")] if key == "split"
                        else ["rows", rooms, "房间", ",", os.path.join(out, "pandas_rows.xlsx")])
                secs, mib, _ = timed(pandas + args)
                print(f"    pandas + openpyxl {secs:.1f} s, {mib:.0f} MiB", flush=True)

    for key, label, rows, peaks, held in table:
        print_paired(f"{label}: medians of {a.runs} alternating rounds", rows, goal=GOALS[key])
        print("peak memory: " + ", ".join(f"{n} {peaks[n]:.0f} MiB" for n in builds))
        if held:
            print(f"cells held (split_preview peak): {held:.0f} MiB; "
                  + ", ".join(f"peak of {n} / cells held {peaks[n] / held:.2f}x" for n in builds) + " (goal at most 2x)")


if __name__ == "__main__":
    main()
