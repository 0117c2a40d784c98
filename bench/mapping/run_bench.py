#!/usr/bin/python3
"""Mapping benchmark: maps N sources of three layouts onto one target with
`tabulane-call apply_mapping_merge`, with the view's path (one
map_mapping_sources per sheet, then finalize_mapping_apply), with the preview,
and with pandas, and prints one table of wall time and peak memory.

    /usr/bin/python3 bench/mapping/run_bench.py [--build build] [--files 40] [--rows 10000] [--runs 3]

Input workbooks are made once and kept in <build>/bench-data/mapping-<files>x<rows>.
"""
import argparse
import json
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
from bench_run import timed  # noqa: E402


def best_of(runs, cmd, env, stdin, stdout_path=None):
    best = None
    for _ in range(runs):
        secs, mib, out = timed(cmd, env=env, stdin=stdin, stdout_path=stdout_path)
        if best is None or secs < best[0]:
            best = (secs, mib, out)
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--files", type=int, default=40)
    ap.add_argument("--rows", type=int, default=10_000)
    ap.add_argument("--runs", type=int, default=3)
    a = ap.parse_args()
    call = os.path.join(a.build, "tabulane-call")
    if not os.path.exists(call):
        sys.exit(f"build tabulane-call first ({call} not found)")
    data = os.path.join(a.build, "bench-data", f"mapping-{a.files}x{a.rows}")
    print(f"input: {a.files} workbooks x {a.rows} rows x 15 columns, three layouts, in {data}", flush=True)
    import subprocess
    subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_workbooks.py"), data, str(a.files), str(a.rows)],
                   check=True, stdout=subprocess.DEVNULL)
    job_path = os.path.join(data, "job.json")
    with open(job_path, encoding="utf-8") as f:
        job = json.load(f)

    results = []
    with tempfile.TemporaryDirectory() as home:
        os.makedirs(os.path.join(home, "Downloads"))
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))

        secs, mib, out = best_of(a.runs, [call, "apply_mapping_merge", "-"], env, json.dumps(job))
        reply = json.loads(out)
        if not reply.get("savedPath"):
            sys.exit("apply_mapping_merge saved nothing:\n" + reply["message"])
        rows_out = reply["message"].split("输出：", 1)[1].split("\n", 1)[0]
        results.append(("apply_mapping_merge", secs, mib))

        # The view's path: one call per sheet (each its own process here, so
        # the workbook cache does not carry over), then one finalize.
        total, peak, headers, rows, errors, ok = 0.0, 0.0, None, [], [], 0
        for src in job["sources"]:
            one = dict(job, sources=[src])
            s, m, out = timed([call, "map_mapping_sources", "-"], env=env, stdin=json.dumps(one))
            r = json.loads(out)
            total, peak = total + s, max(peak, m)
            headers = headers or r["headers"]
            rows += r["rows"]
            ok += 1 if r["success"] else 0
        fin_path = os.path.join(home, "finalize.json")
        with open(fin_path, "w", encoding="utf-8") as f:
            json.dump({"headers": headers, "rows": rows, "okCount": ok, "errors": errors}, f, ensure_ascii=False)
        with open(fin_path, encoding="utf-8") as f:
            s, m, _ = timed([call, "finalize_mapping_apply", "-"], env=env, stdin=f.read(),
                            stdout_path=os.path.join(home, "finalize.out"))
        results.append(("view: map per sheet + finalize", total + s, max(peak, m)))

        secs, mib, out = best_of(a.runs, [call, "preview_mapping_merge", "-"], env, json.dumps(job))
        results.append(("preview_mapping_merge", secs, mib))

        pandas_out = os.path.join(home, "pandas.xlsx")
        secs, mib, _ = timed(["/usr/bin/python3", os.path.join(HERE, "mapping_pandas.py"), pandas_out, job_path])
        results.append(("pandas (read_excel, to_excel)", secs, mib))

    base_t = results[0][1]
    pandas_t = results[-1][1]
    print()
    print(f"| {'%d sources x %d rows' % (a.files, a.rows):32s} | {'time s':>8s} | {'peak MiB':>9s} | {'vs apply':>9s} |")
    print(f"|{'-' * 34}|{'-' * 10}|{'-' * 11}|{'-' * 11}|")
    for label, secs, mib in results:
        print(f"| {label:32s} | {secs:8.2f} | {mib:9.0f} | {secs / base_t:8.1f}x |")
    print()
    print(f"output: {rows_out}")
    print(f"goals: apply at least 20x faster than pandas ({pandas_t / base_t:.1f}x) and under 1 GiB "
          f"({results[0][2]:.0f} MiB); the view's path within 2x of apply ({results[1][1] / base_t:.1f}x); "
          f"preview under 1 s ({results[2][1]:.2f} s); load average {' '.join('%.1f' % x for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
