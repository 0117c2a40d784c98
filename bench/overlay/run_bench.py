#!/usr/bin/python3
"""Overlay benchmark: lays N returned copies over a base (each a sheet of
ROWS x 20 cells) with `tabulane-call overlay_apply`, today's build and this
one side by side with the one-core floor, in alternating paired runs
(medians), the machine's load and the CPU seconds beside the wall time. The
workbooks the two builds answer are compared byte for byte.

    /usr/bin/python3 bench/overlay/run_bench.py [--build build] [--today PATH] [--copies 10] [--rows 50000]
                                               [--runs 3] [--busy 4] [--openpyxl]

"Today" is the tabulane-call of the commit the work started from, built once
into <build>/today/ or given with --today; without one only this build is
measured. The floor (tabulane-bench-floor job, one core, timed as a whole
process like ours): inflate and scan every sheet and the shared strings of
the base and the copies, and deflate the overlaid workbook's XML with
libdeflate level 1 in 1 MiB pieces. Each sitting runs quiet and again with
--busy cores kept busy by spinning processes. --openpyxl
adds openpyxl doing the same (load, set, save) and checks its counts.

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
from bench_run import (entries_differ, floor_job, need_built, print_paired, sittings, timed, timed_cpu,  # noqa: E402
                       today_option, written_xml)

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    today_option(ap)
    ap.add_argument("--copies", type=int, default=10)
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

    data = os.path.join(a.build, "bench-data", f"overlay-{a.copies}x{a.rows}")
    print(f"input: base + {a.copies} copies x {a.rows} rows x 20 columns in {data}", flush=True)
    subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_workbooks.py"), data, str(a.copies), str(a.rows)],
                   check=True, stdout=subprocess.DEVNULL)
    base = os.path.join(data, "base.xlsx")
    copies = [os.path.join(data, f"copy_{k:02d}.xlsx") for k in range(a.copies)]
    args = json.dumps({"req": {"basePath": base, "overlayPaths": copies}})

    with tempfile.TemporaryDirectory() as tmp:
        answered = {}
        peak = {}

        def run_build(binary, name):
            reply_path = os.path.join(tmp, name + ".json")

            def job():
                secs, cpu, mib, _ = timed_cpu([binary, "overlay_apply", "-"], stdin=args, stdout_path=reply_path)
                peak[name] = max(peak.get(name, 0), mib)
                with open(reply_path, encoding="utf-8") as f:
                    reply = json.load(f)
                answered[name] = (bytes(reply["fileData"]), reply["filledCount"], reply["conflictCount"])
                return secs, cpu
            return job

        jobs = {"new": run_build(call, "new")}
        if have_today:
            jobs["today"] = run_build(today, "today")
        jobs["new"]()  # the overlaid workbook whose XML the floor deflates
        overlaid = os.path.join(tmp, "overlaid.xlsx")
        with open(overlaid, "wb") as f:
            f.write(answered["new"][0])
        jobs["floor"] = floor_job(floor, [base] + copies, written_xml([overlaid], os.path.join(tmp, "floor-xml")))
        rows = sittings(jobs, a.runs, a.busy)
        same = answered["new"] == answered["today"] if have_today else None
        # Counts the same and every entry the same uncompressed: the same
        # workbook, its compressed bytes cut otherwise.
        differ = (None if not have_today or same else
                  ["counts"] * (answered["new"][1:] != answered["today"][1:]) +
                  entries_differ(answered["new"][0], answered["today"][0]))
        filled, conflicts = answered["new"][1], answered["new"][2]

        peer = None
        if a.openpyxl:
            out_path = os.path.join(tmp, "openpyxl.xlsx")
            secs, _, out = timed(["/usr/bin/python3", os.path.join(HERE, "overlay_openpyxl.py"), out_path, base]
                                 + copies)
            p_filled, p_conflicts = map(int, out.split())
            if (p_filled, p_conflicts) != (filled, conflicts):
                sys.exit(f"counts differ: ours {filled}/{conflicts}, openpyxl {p_filled}/{p_conflicts}")
            peer = secs

    print_paired(f"overlay, base + {a.copies} x {a.rows:,} rows: medians of {a.runs} alternating rounds, "
                 f"{os.cpu_count()} cores", rows, goal=3.0)
    if peer:
        print(f"openpyxl (load, set, save): {peer:.2f} s wall, {peer / rows[0][2]['new'][0]:.1f}x ours")
    print(f"filled {filled}, conflicts {conflicts}; peak memory: " + ", ".join(f"{k} {v:.0f} MiB" for k, v in peak.items()))
    if same is not None:
        print("workbooks of today and new: " + ("byte-identical" if same else
                                                  "entries identical, compressed otherwise" if not differ else
                                                  "DIFFERENT: " + ", ".join(differ)))
        if differ:
            sys.exit(1)


if __name__ == "__main__":
    main()
