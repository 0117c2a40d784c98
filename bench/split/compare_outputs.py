#!/usr/bin/python3
"""Shows that two builds of tabulane-call split alike: runs split_excel
(column mode on every header column, with and without the header row, and
rows mode), split_rows_excel (every header column, several delimiters) and
both previews with each binary on the same workbooks, and compares the
replies and every written file byte for byte; a workbook whose bytes differ
counts as the same when every entry is the same uncompressed (a writer whose
compression changed).

    /usr/bin/python3 bench/split/compare_outputs.py BEFORE_CALL AFTER_CALL [WORKBOOK.xlsx ...]

Without workbooks it takes the split test fixtures and the split bench
inputs found in build/bench-data/split. Prints one line per call that
differs and ends non-zero when any does.
"""
import glob
import json
import os
import subprocess
import sys
import tempfile
import zipfile

from openpyxl import load_workbook

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
from bench_run import entries_differ  # noqa: E402
# The bench inputs are large: only the calls the bench makes are compared on them.
BENCH_CALLS = {
    "by_store": [("split_excel", {"sheetName": "数据", "mode": "column", "rowsPerFile": 0, "splitColumn": "门店",
                                  "keepHeader": True}),
                 ("split_excel", {"sheetName": "数据", "mode": "rows", "rowsPerFile": 7000, "splitColumn": "",
                                  "keepHeader": False})],
    "rooms": [("split_rows_excel", {"sheetName": "名单", "splitColumn": "房间", "delimiter": ",", "trim": True,
                                    "dropEmpty": True})],
}


def fixture_calls(path):
    """Every split call worth making on a small workbook: its sheets and header texts."""
    calls = []
    wb = load_workbook(path, read_only=True)
    for ws in wb.worksheets:
        header = next(ws.iter_rows(min_row=1, max_row=1, max_col=64, values_only=True), ())
        names = [str(v) for v in header if v is not None and str(v).strip()]
        sheet = ws.title
        for n in (1, 2):
            calls.append(("split_excel", {"sheetName": sheet, "mode": "rows", "rowsPerFile": n, "splitColumn": "",
                                          "keepHeader": n == 2}))
        for name in names:
            for keep in (True, False):
                calls.append(("split_excel", {"sheetName": sheet, "mode": "column", "rowsPerFile": 0,
                                              "splitColumn": name, "keepHeader": keep}))
            calls.append(("split_preview", {"sheetName": sheet, "mode": "column", "rowsPerFile": 0,
                                            "splitColumn": name, "keepHeader": True, "outputDir": ""}))
            for delim, trim, drop in ((",", True, True), ("，", False, False), (" ", True, False), ("", False, False)):
                req = {"sheetName": sheet, "splitColumn": name, "delimiter": delim, "trim": trim, "dropEmpty": drop}
                calls.append(("split_rows_excel", req))
                calls.append(("split_rows_preview", dict(req, outputPath="")))
    wb.close()
    return calls


def run(call, command, req, out):
    """The reply with `out` written as OUT, and the written files' bytes by name."""
    req = dict(req)
    if command == "split_excel":
        req["outputDir"] = os.path.join(out, "parts")
    elif command == "split_rows_excel":
        req["outputPath"] = os.path.join(out, "rows.xlsx")
    p = subprocess.run([call, command, "-"], input=json.dumps({"req": req}), capture_output=True, text=True)
    files = {}
    for f in sorted(glob.glob(os.path.join(out, "**", "*"), recursive=True)):
        if os.path.isfile(f):
            with open(f, "rb") as fh:
                files[os.path.relpath(f, out)] = fh.read()
    return (p.returncode, p.stdout.replace(out, "OUT")), files


def same_entries(a, b):
    """Whether two workbooks' bytes hold the same entries, uncompressed."""
    try:
        return not entries_differ(a, b)
    except zipfile.BadZipFile:
        return False


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    before, after = sys.argv[1], sys.argv[2]
    books = sys.argv[3:]
    if not books:
        books = sorted(glob.glob(os.path.join(ROOT, "tests", "fixtures", "split", "*.xlsx")))
        books += sorted(glob.glob(os.path.join(ROOT, "build", "bench-data", "split", "*.xlsx")))
    differ = compared = recompressed = 0
    for book in books:
        key = os.path.basename(book).rsplit("_", 1)[0]
        calls = [(c, dict(r)) for c, r in BENCH_CALLS[key]] if key in BENCH_CALLS else fixture_calls(book)
        for command, req in calls:
            req["path"] = book
            got = []
            for call in (before, after):
                with tempfile.TemporaryDirectory() as out:
                    got.append(run(call, command, req, out))
            compared += 1
            (reply_a, files_a), (reply_b, files_b) = got
            changed = sorted(k for k in set(files_a) | set(files_b) if files_a.get(k) != files_b.get(k))
            if changed and all(k in files_a and k in files_b and same_entries(files_a[k], files_b[k]) for k in changed):
                recompressed += 1
                changed = []
            if reply_a != reply_b or changed:
                differ += 1
                print(f"DIFFERS {os.path.basename(book)} {command} {json.dumps(req, ensure_ascii=False)}: "
                      f"reply {'same' if reply_a == reply_b else 'differs'}, files {changed}")
        print(f"{os.path.basename(book)}: {len(calls)} calls compared", flush=True)
    print(f"{compared} calls, {differ} differ"
          + (f"; {recompressed} wrote the same entries compressed otherwise" if recompressed else ""))
    sys.exit(1 if differ else 0)


if __name__ == "__main__":
    main()
