#!/usr/bin/python3
"""Runs the write benchmark and prints its tables.

  run_bench.py --build BUILD_DIR [--today DIR] [--rows N] [--runs K] [--busy N] [--skip openpyxl,libxlsxwriter]

First table: writing N rows x 10 columns (default 1,000,000) with today's
writer (--today, the tabulane-bench-write of the commit before the change
measured; default <build>/bench-today) and this build's, beside the floor:
every part's XML deflated with libdeflate level 1 in 1 MiB pieces through
reused buffers on one core (tabulane-bench-floor job, timed as a whole
process like ours). Medians of --runs alternating rounds, wall and CPU
seconds, on a quiet machine and again with --busy processes spinning. Goal:
this build's CPU at most 3x the floor's in both. Today's and this build's workbooks are compared entry by entry
(uncompressed), which must be identical.

Second table: openpyxl's write-only mode and libxlsxwriter's constant-memory
mode (when built), once each, and the size zlib's default level gives the
sheet. Memory is the peak resident set of the process.
"""
import argparse
import json
import os
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from bench_run import entries_differ, floor_job, load_text, print_paired, sittings, timed, timed_cpu, written_xml  # noqa: E402


def largest_sheet(path):
    with zipfile.ZipFile(path) as z:
        sheets = [i for i in z.infolist() if i.filename.startswith("xl/worksheets/") and i.filename.endswith(".xml")]
        return max(sheets, key=lambda i: i.file_size)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--today", default=None, help="folder holding today's tabulane-bench-write")
    ap.add_argument("--rows", type=int, default=1_000_000)
    ap.add_argument("--runs", type=int, default=3, help="alternating rounds; medians are shown")
    ap.add_argument("--busy", type=int, default=4, help="spinning processes for the second sitting (0: none)")
    ap.add_argument("--skip", default="", help="comma list of peers to skip: openpyxl,libxlsxwriter")
    args = ap.parse_args()
    exe = os.path.join(args.build, "bench", "write", "tabulane-bench-write")
    today = os.path.join(args.today or os.path.join(args.build, "bench-today"), "tabulane-bench-write")
    lxw = os.path.join(args.build, "bench", "write", "tabulane-bench-write-libxlsxwriter")
    floor = os.path.join(args.build, "bench", "floor", "tabulane-bench-floor")
    if not os.path.exists(today):
        print(f"today's tabulane-bench-write not found at {today}: only this build is measured", flush=True)
        today = None
    rows = args.rows

    with tempfile.TemporaryDirectory() as tmp:
        outputs, peak = {}, {}

        def write_with(name, program):
            def job():
                out = os.path.join(tmp, f"{name}.xlsx")
                secs, cpu, mib, _ = timed_cpu([program, "write", str(rows), out])
                outputs[name] = out
                peak[name] = max(peak.get(name, 0), mib)
                return max(secs, 0.01), cpu
            return job

        jobs = {}
        if today:
            jobs["today"] = write_with("today", today)
        jobs["new"] = write_with("new", exe)
        jobs["new"]()
        sheet = largest_sheet(outputs["new"])

        # Writing reads nothing: the floor is the deflate of every part written.
        jobs["floor"] = floor_job(floor, [], written_xml([outputs["new"]], os.path.join(tmp, "floor-xml")))
        table = sittings(jobs, args.runs, args.busy)
        f = json.loads(timed([floor, "deflate", "--zlib", "--entry", sheet.filename, outputs["new"]])[2])
        print_paired(f"write {rows:,} rows x 10 columns: medians of {args.runs} alternating rounds; the floor "
                     f"deflates the {f['xml_bytes'] / 1e6:.0f} MB of sheet XML and the other parts, one core",
                     table, goal=3.0)
        print(f"peak memory: " + ", ".join(f"{k} {v:.0f} MiB" for k, v in peak.items()))
        new_sheet = sheet.compress_size / 1e6
        if today:
            differ = entries_differ(outputs["today"], outputs["new"])
            print(f"outputs: {'entries identical' if not differ else 'entries differ: ' + ', '.join(differ)}; "
                  f"sheet deflated {largest_sheet(outputs['today']).compress_size / 1e6:.1f} MB today, "
                  f"{new_sheet:.1f} MB new")
        print()

        skip = set(filter(None, args.skip.split(",")))
        peers = []
        if "openpyxl" not in skip:
            peers.append(("openpyxl write-only", ["/usr/bin/python3", os.path.join(HERE, "write_openpyxl.py"), str(rows)]))
        if os.path.exists(lxw) and "libxlsxwriter" not in skip:
            peers.append(("libxlsxwriter constant-memory", [lxw, str(rows)]))
        print(f"{'peer (one run)':<34} {'s':>8} {'peak MiB':>9} {'file MB':>8} {'sheet MB':>9} {'x new':>7}")
        for name, cmd in peers:
            out = os.path.join(tmp, "peer.xlsx")
            secs, mib, _ = timed(cmd + [out])
            print(f"{name:<34} {secs:8.2f} {mib:9.0f} {os.path.getsize(out) / 1e6:8.1f} "
                  f"{largest_sheet(out).compress_size / 1e6:9.1f} {secs / table[0][2]['new'][0]:6.1f}x", flush=True)
        print(f"{'zlib default level of the sheet':<34} {f['zlib_default_seconds']:8.2f} {'':>9} {'':>8} "
              f"{f['zlib_default_bytes'] / 1e6:9.1f}")
        print(f"sheet size / zlib default: {sheet.compress_size / f['zlib_default_bytes']:.3f} (goal <= 1.15); "
              + load_text())


if __name__ == "__main__":
    main()
