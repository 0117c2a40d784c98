#!/usr/bin/python3
"""Runs the write benchmark and prints one table.

  run_bench.py --build BUILD_DIR [--rows N] [--repeat K]

First table: writing N rows x 10 columns (default 1,000,000) with our writer
(best of --repeat runs), with openpyxl's write-only mode and with
libxlsxwriter's constant-memory mode (when built), beside the floor: the same
sheet XML deflated once with libdeflate level 1 (tabulane-bench-floor), and
the size zlib's default level gives it (editing is bench/edit's). Time is
wall-clock; memory is the peak resident set of the process.
"""
import argparse
import json
import os
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from bench_run import timed  # noqa: E402


def run(cmd):
    """(wall seconds, peak resident MiB) of cmd."""
    secs, mib, _ = timed(cmd)
    return max(secs, 0.01), mib


def best(cmd, repeat):
    """The fastest of `repeat` runs: (wall seconds, peak resident MiB)."""
    return min((run(cmd) for _ in range(repeat)), key=lambda r: r[0])


def largest_sheet(path):
    with zipfile.ZipFile(path) as z:
        sheets = [i for i in z.infolist() if i.filename.startswith("xl/worksheets/") and i.filename.endswith(".xml")]
        return max(sheets, key=lambda i: i.file_size)


def write_table(build, rows, repeat, tmp):
    exe = os.path.join(build, "bench", "write", "tabulane-bench-write")
    lxw = os.path.join(build, "bench", "write", "tabulane-bench-write-libxlsxwriter")
    floor = os.path.join(build, "bench", "floor", "tabulane-bench-floor")
    out = os.path.join(tmp, "ours.xlsx")
    load = os.getloadavg()[0]
    ours = best([exe, "write", str(rows), out], repeat)
    results = [("Tabulane", ours, out)]
    peer_out = os.path.join(tmp, "openpyxl.xlsx")
    results.append(("openpyxl write-only", run(["/usr/bin/python3", os.path.join(HERE, "write_openpyxl.py"),
                                                str(rows), peer_out]), peer_out))
    if os.path.exists(lxw):
        lxw_out = os.path.join(tmp, "libxlsxwriter.xlsx")
        results.append(("libxlsxwriter constant-memory", run([lxw, str(rows), lxw_out]), lxw_out))
    sheet = largest_sheet(out)
    # The floor's own timer covers the compression alone; best of the runs too.
    floors = [json.loads(timed([floor, "deflate", "--zlib", "--entry", sheet.filename, out])[2])
              for _ in range(repeat)]
    f = min(floors, key=lambda x: x["libdeflate1_seconds"])
    load = max(load, os.getloadavg()[0])

    print(f"write {rows:,} rows x 10 columns (Tabulane best of {repeat}; load average up to {load:.1f})")
    print(f"{'':<34} {'s':>8} {'peak MiB':>9} {'file MB':>8} {'sheet MB':>9} {'x Tabulane':>11}")
    for name, (secs, mib), path in results:
        size = os.path.getsize(path) / 1e6
        sheet_mb = largest_sheet(path).compress_size / 1e6
        print(f"{name:<34} {secs:8.2f} {mib:9.0f} {size:8.1f} {sheet_mb:9.1f} {secs / ours[0]:10.1f}x")
    xml_mb = f["xml_bytes"] / 1e6
    print(f"{'floor: libdeflate 1 of the sheet':<34} {f['libdeflate1_seconds']:8.2f} {'':>9} {'':>8} "
          f"{f['libdeflate1_bytes'] / 1e6:9.1f}   ({xml_mb:.0f} MB of sheet XML)")
    print(f"{'floor: zlib default level':<34} {f['zlib_default_seconds']:8.2f} {'':>9} {'':>8} "
          f"{f['zlib_default_bytes'] / 1e6:9.1f}")
    ratio = ours[0] / f["libdeflate1_seconds"]
    size_ratio = sheet.compress_size / f["zlib_default_bytes"]
    print(f"Tabulane / libdeflate-1 floor: {ratio:.2f}x (goal <= 2.5x); "
          f"sheet size / zlib default: {size_ratio:.3f} (goal <= 1.15)")
    print()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--rows", type=int, default=1_000_000)
    ap.add_argument("--repeat", type=int, default=3, help="runs of Tabulane and the floor; the best counts")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        write_table(args.build, args.rows, args.repeat, tmp)


if __name__ == "__main__":
    main()
