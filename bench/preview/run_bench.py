#!/usr/bin/python3
"""First-rows benchmark: every command that answers only the first rows (or
the header row) of a sheet, timed through tabulane-call on sheets of 10k,
100k and 1M rows and on a 6 x 300k workbook (its small first sheet and its
first large sheet), so that the time per command shows beside the row count.

    /usr/bin/python3 bench/preview/run_bench.py [--build build] [--runs 3] [--sizes 10000,100000,1000000]
        [--call OTHER/tabulane-call] [--skip openpyxl]

Beside them: openpyxl (read-only) reading the same first 200 rows, and two
floors from tabulane-bench-floor: inflating and scanning the sheet part up to
its first 200 rows (what answering the first rows must at least do), and the
whole sheet part (what must be read for a reply that holds figures of the
whole sheet, such as its extent, its merged ranges and its refusals). Each
case runs --runs times (openpyxl --peer-runs times); the best wall time is
printed with its CPU time and peak memory. Inputs are made once and kept in <build>/bench-data/.
"""
import argparse
import json
import os
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
from bench_run import timed_cpu  # noqa: E402

SHOWN = 200


def best(cmd, runs, stdin=None):
    """(wall s, CPU s, peak MiB) of the run with the least wall time."""
    got = [timed_cpu(cmd, stdin=stdin)[:3] for _ in range(runs)]
    return min(got, key=lambda g: g[0])


def sheet_part(path, sheet):
    """The zip entry of the sheet named `sheet` (plain workbooks: rIdN ->
    worksheets/sheetN.xml through the workbook's relationships)."""
    import re
    with zipfile.ZipFile(path) as z:
        wb = z.read("xl/workbook.xml").decode()
        rels = z.read("xl/_rels/workbook.xml.rels").decode()
    rid = None
    for m in re.finditer(r"<(?:\w+:)?sheet\b[^>]*>", wb):
        tag = m.group(0)
        if re.search(r'name="%s"' % re.escape(sheet), tag):
            rid = re.search(r'r:id="([^"]+)"', tag).group(1)
    for m in re.finditer(r"<Relationship\b[^>]*>", rels):
        tag = m.group(0)
        if re.search(r'Id="%s"' % re.escape(rid), tag):
            target = re.search(r'Target="([^"]+)"', tag).group(1)
            return target.lstrip("/") if target.startswith("/") else "xl/" + target
    sys.exit(f"no part for sheet {sheet} in {path}")


def floor(exe, path, entry, rows, runs):
    cmd = [exe, "scan", "--entry", entry] + (["--rows", str(rows)] if rows else []) + [path]
    return min(json.loads(subprocess.run(cmd, check=True, capture_output=True, text=True).stdout)["seconds"]
               for _ in range(runs))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--sizes", default="10000,100000,1000000")
    ap.add_argument("--big-sheets", type=int, default=6)
    ap.add_argument("--big-rows", type=int, default=300_000)
    ap.add_argument("--skip", default="", help="comma list to skip: openpyxl")
    ap.add_argument("--peer-runs", type=int, default=1, help="runs of openpyxl (minutes on the large workbook)")
    ap.add_argument("--call", help="the tabulane-call to time (default: the build's), e.g. an older build's")
    a = ap.parse_args()
    call = a.call or os.path.join(a.build, "tabulane-call")
    floor_exe = os.path.join(a.build, "bench", "floor", "tabulane-bench-floor")
    write_exe = os.path.join(a.build, "bench", "write", "tabulane-bench-write")
    for exe in (call, floor_exe, write_exe):
        if not os.path.exists(exe):
            sys.exit(f"build it first: {exe} not found")
    data = os.path.join(a.build, "bench-data")
    os.makedirs(data, exist_ok=True)

    cases = []  # (label, rows, path, sheet)
    for n in [int(s) for s in a.sizes.split(",") if s]:
        path = os.path.join(data, f"read-{n}.xlsx")
        subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "bench", "read", "make_workbooks.py"), path, str(n)],
                       check=True)
        cases.append((f"{n:,} rows", n, path, "数据"))
    big = os.path.join(data, f"preview-big-{a.big_sheets}x{a.big_rows}.xlsx")
    if not os.path.exists(big):
        subprocess.run([write_exe, "big", str(a.big_sheets), str(a.big_rows), big + ".part"], check=True,
                       capture_output=True)
        os.replace(big + ".part", big)
    cases.append((f"{a.big_sheets}x{a.big_rows // 1000}k, first sheet (1 row)", 1, big, "Sheet1"))
    cases.append((f"{a.big_sheets}x{a.big_rows // 1000}k, sheet data1", a.big_rows, big, "data1"))

    # The column listing reads through the workbook cache, which refuses
    # files over 80 MiB with a text of its own.
    cache_limit = 83_886_080
    commands = [
        ("list_excel_sheets", lambda p, s: {"path": p}),
        ("preview_single_excel", lambda p, s: {"path": p, "sheetName": s, "headerRow": 1, "maxRows": SHOWN}),
        ("list_sheet_columns", lambda p, s: {"path": p, "sheetName": s, "headerRow": 1}),
        ("template_fill_sheet_preview", lambda p, s: {"path": p, "sheetName": s, "maxRows": SHOWN}),
    ]
    print(f"{'input':<34} {'MB':>5} {'command':<28} {'wall s':>7} {'CPU s':>7} {'MiB':>6}"
          f" {'/ first-rows floor':>19} {'/ part floor':>13}", flush=True)
    # What every command's time includes: starting tabulane-call.
    secs, cpu, mib = best([call, "is_debug_build", "-"], a.runs, stdin="{}")
    print(f"{'(none)':<34} {'':>5} {'process start (is_debug_build)':<28} {secs:7.3f} {cpu:7.3f} {mib:6.0f}", flush=True)
    for label, rows, path, sheet in cases:
        mb = os.path.getsize(path) / 1e6
        entry = sheet_part(path, sheet)
        f_rows = max(floor(floor_exe, path, entry, SHOWN, a.runs), 1e-4)
        f_part = max(floor(floor_exe, path, entry, 0, a.runs), 1e-4)
        for name, args in commands:
            if name == "list_sheet_columns" and os.path.getsize(path) > cache_limit:
                print(f"{label:<34} {mb:5.0f} {name:<28} {'refused: file over the cache limit (80 MiB)':>43}", flush=True)
                continue
            secs, cpu, mib = best([call, name, "-"], a.runs, stdin=json.dumps(args(path, sheet)))
            print(f"{label:<34} {mb:5.0f} {name:<28} {secs:7.3f} {cpu:7.3f} {mib:6.0f}"
                  f" {secs / f_rows:18.0f}x {secs / f_part:12.1f}x", flush=True)
        if "openpyxl" not in a.skip:
            secs, cpu, mib = best(["/usr/bin/python3", os.path.join(HERE, "first_rows_openpyxl.py"), path, sheet,
                                   str(SHOWN)], a.peer_runs)
            print(f"{label:<34} {mb:5.0f} {'openpyxl read-only, 200 rows':<28} {secs:7.3f} {cpu:7.3f} {mib:6.0f}",
                  flush=True)
        print(f"{label:<34} {mb:5.0f} {'floor: first 200 rows':<28} {f_rows:7.3f}", flush=True)
        print(f"{label:<34} {mb:5.0f} {'floor: whole sheet part':<28} {f_part:7.3f}", flush=True)
    print(f"(best of {a.runs}; load average {os.getloadavg()[0]:.1f})")


if __name__ == "__main__":
    main()
