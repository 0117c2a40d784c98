#!/usr/bin/python3
"""Read benchmark: reads every cell of generated workbooks of 10k, 100k and 1M
rows x 10 columns with our xlsx reader (tabulane-bench-read), with openpyxl in
read-only mode, with SheetJS 0.18.5 under node and with LibreOffice headless
(converting to CSV), beside the floor: the shared floor tool's streamed
inflate-and-scan of the same XML (tabulane-bench-floor scan). Prints, in one
run, time, rows per second and peak memory of each, the ratio of each to ours
and the ratio of ours to the floor.

    /usr/bin/python3 bench/read/run_bench.py [--build build] [--rows 10000,100000,1000000]
        [--skip openpyxl,sheetjs,libreoffice] [--repeat 3]

Ours and the floor run --repeat times each, alternating, and the best is kept
(the machine is shared; the load average is printed with each table). Then
ours, today's build (--today, the tabulane-bench-read of the commit before
the change; default <build>/bench-today) and the floor (tabulane-bench-floor
job) run in paired alternating rounds, quiet and with --busy cores busy, and
a table gives wall and CPU seconds with the CPU ratio to the floor and to
today's build. Peers
run once: they take tens of seconds. All times are the wall time of the whole
process, start and open included, measured the same way for every column.

Input workbooks are made once and kept in <build>/bench-data/read-<rows>.xlsx.
SheetJS is installed from bench/read/package.json on first use (npm ci).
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
from bench_run import floor_job, print_paired, sittings, timed, timed_cpu  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--rows", default="10000,100000,1000000")
    ap.add_argument("--skip", default="", help="comma list of peers to skip: openpyxl,sheetjs,libreoffice")
    ap.add_argument("--repeat", type=int, default=3, help="runs of ours and of the floor; the best is kept")
    ap.add_argument("--today", default=None, help="folder holding today's tabulane-bench-read (default <build>/bench-today)")
    ap.add_argument("--busy", type=int, default=4, help="cores kept busy for the second paired sitting (0: none)")
    a = ap.parse_args()
    reader = os.path.join(a.build, "bench", "read", "tabulane-bench-read")
    if not os.path.exists(reader):
        sys.exit(f"build tabulane-bench-read first ({reader} not found)")
    floor = os.path.join(a.build, "bench", "floor", "tabulane-bench-floor")
    if not os.path.exists(floor):
        print(f"(no floor: build tabulane-bench-floor for its column; {floor} not found)")
        floor = None
    today = os.path.join(a.today or os.path.join(a.build, "bench-today"), "tabulane-bench-read")
    if not os.path.exists(today):
        print(f"today's tabulane-bench-read not found at {today}: only this build is paired with the floor")
        today = None
    skip = set(filter(None, a.skip.split(",")))
    if "libreoffice" not in skip and not shutil.which("soffice"):
        skip.add("libreoffice")
    if "sheetjs" not in skip and not os.path.isdir(os.path.join(HERE, "node_modules", "xlsx")):
        subprocess.run(["npm", "ci", "--no-audit", "--no-fund"], cwd=HERE, check=True, stdout=subprocess.DEVNULL)

    data = os.path.join(a.build, "bench-data")
    os.makedirs(data, exist_ok=True)
    lo_out = tempfile.mkdtemp(prefix="read-bench-lo-")
    lo_profile = "file://" + os.path.join(lo_out, "profile")
    table, paired = [], []

    def whole(cmd):
        def job():
            secs, cpu, _, _ = timed_cpu(cmd)
            return secs, cpu
        return job

    for rows in [int(x) for x in a.rows.split(",")]:
        path = os.path.join(data, f"read-{rows}.xlsx")
        print(f"input: {rows} rows x 10 columns in {path}", flush=True)
        subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_workbooks.py"), path, str(rows)], check=True)
        with zipfile.ZipFile(path) as z:
            xml_mib = z.getinfo("xl/worksheets/sheet1.xml").file_size / 2**20
        # Ours and the floor alternate, so that a change of load hits both.
        got = {"tabulane": [], "floor": []}
        for _ in range(a.repeat):
            got["tabulane"].append(timed([reader, path]))
            if floor:
                got["floor"].append(timed([floor, "scan", path]))
        jobs = {"floor": floor_job(floor, [path], [])} if floor else {}
        if today:
            jobs["today"] = whole([today, path])
        jobs["new"] = whole([reader, path])
        paired.append((rows, sittings(jobs, a.repeat, a.busy)))
        entry = {}
        for key, label in (("tabulane", "Tabulane xlsx reader"), ("floor", "floor: inflate + scan")):
            if not got[key]:
                continue
            secs = max(min(r[0] for r in got[key]), 0.01)
            mib = min(r[1] for r in got[key])
            out = got[key][-1][2].strip()
            if key == "floor":
                out = "work %.2f s of the process" % json.loads(out)["seconds"]
            print(f"  {key:11s} {secs:8.2f} s {mib:8.0f} MiB   ({out})", flush=True)
            entry[key] = (label, secs, mib)
        peers = [("openpyxl", "openpyxl read-only",
                  ["/usr/bin/python3", os.path.join(HERE, "read_openpyxl.py"), path]),
                 ("sheetjs", "SheetJS 0.18.5 (node)",
                  ["node", "--max-old-space-size=16384", os.path.join(HERE, "read_sheetjs.js"), path]),
                 ("libreoffice", "LibreOffice to CSV",
                  ["soffice", f"-env:UserInstallation={lo_profile}", "--headless", "--convert-to", "csv",
                   "--outdir", lo_out, path])]
        for key, label, cmd in peers:
            if key in skip:
                continue
            secs, mib, out = timed(cmd)
            secs = max(secs, 0.01)
            print(f"  {key:11s} {secs:8.2f} s {mib:8.0f} MiB   ({out.strip()[:60]})", flush=True)
            entry[key] = (label, secs, mib)
        table.append((rows, xml_mib, entry))
    shutil.rmtree(lo_out, ignore_errors=True)

    load = os.getloadavg()
    print()
    print(f"best of {a.repeat} for ours and the floor; load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}")
    print(f"| {'rows':>9s} | {'sheet XML MiB':>13s} | {'reader':24s} | {'time s':>8s} | {'rows/s':>10s} "
          f"| {'peak MiB':>9s} | {'vs ours':>8s} | {'ours/floor':>10s} |")
    print(f"|{'-' * 11}|{'-' * 15}|{'-' * 26}|{'-' * 10}|{'-' * 12}|{'-' * 11}|{'-' * 10}|{'-' * 12}|")
    for rows, xml_mib, entry in table:
        ours = entry["tabulane"][1]
        ratio = f"{ours / entry['floor'][1]:9.2f}x" if "floor" in entry else f"{'-':>10s}"
        for key in ("tabulane", "floor", "openpyxl", "sheetjs", "libreoffice"):
            if key not in entry:
                continue
            label, secs, mib = entry[key]
            shown = ratio if key == "tabulane" else f"{'':10s}"
            print(f"| {rows:9d} | {xml_mib:13.1f} | {label:24s} | {secs:8.2f} | {rows / secs:10.0f} "
                  f"| {mib:9.0f} | {secs / ours:7.1f}x | {shown} |")

    for rows, got in paired:
        print_paired(f"read {rows:,} rows x 10 columns: medians of {a.repeat} alternating rounds, whole processes",
                     got)


if __name__ == "__main__":
    main()
