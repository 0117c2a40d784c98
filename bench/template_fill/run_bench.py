#!/usr/bin/python3
"""Template-fill benchmark: a batch of JOBS fills from one row of a ROWS-row
data sheet into a two-sheet template with a picture, with
`tabulane-call template_fill_batch_apply` and with openpyxl, and prints wall
time and peak memory side by side.

    /usr/bin/python3 bench/template_fill/run_bench.py [--build build] [--jobs 500] [--rows 500]

Inputs are made once and kept in <build>/bench-data/template-fill-<rows>.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
from bench_run import timed_cpu  # noqa: E402
sys.path.insert(0, HERE)
from make_inputs import COLUMNS  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--jobs", type=int, default=500)
    ap.add_argument("--rows", type=int, default=500)
    a = ap.parse_args()
    call = os.path.join(a.build, "tabulane-call")
    if not os.path.exists(call):
        sys.exit(f"build tabulane-call first ({call} not found)")
    data = os.path.join(a.build, "bench-data", f"template-fill-{a.rows}")
    if not os.path.exists(os.path.join(data, "template.xlsx")):
        subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_inputs.py"), data, str(a.rows)], check=True)
    print(f"input: {a.jobs} jobs, data sheet of {a.rows} rows x {len(COLUMNS)} columns, template in {data}", flush=True)

    results = []
    with tempfile.TemporaryDirectory() as work:
        ours = os.path.join(work, "ours")
        os.makedirs(ours)
        mappings = [{"templateCell": f"B{i + 3}", "sourceColumn": c} for i, c in enumerate(COLUMNS)]
        req = {"dataPath": os.path.join(data, "data.xlsx"), "dataSheet": "数据", "dataHeaderRow": 1, "dataRow": 2,
               "jobs": [{"templatePath": os.path.join(data, "template.xlsx"), "templateSheet": "月报",
                         "mappings": mappings, "outputPath": os.path.join(ours, f"job_{j}.xlsx")}
                        for j in range(a.jobs)]}
        env = dict(os.environ, HOME=work)
        secs, cpu, mib, out = timed_cpu([call, "template_fill_batch_apply", "-"], env=env, stdin=json.dumps({"req": req}))
        reply = json.loads(out)
        if not isinstance(reply, dict) or reply.get("files") != a.jobs:
            sys.exit(f"tabulane-call failed: {out[:500]}")
        size = sum(os.path.getsize(p) for p in reply["outputPaths"]) / 2**20
        results.append(("tabulane-call batch apply", secs, cpu, mib, size))
        print(f"  tabulane  {secs:8.2f} s {mib:8.0f} MiB", flush=True)

        peer = os.path.join(work, "openpyxl")
        secs, cpu, mib, _ = timed_cpu(["/usr/bin/python3", os.path.join(HERE, "fill_openpyxl.py"), data, peer, str(a.jobs)])
        size = sum(os.path.getsize(os.path.join(peer, f)) for f in os.listdir(peer)) / 2**20
        results.append(("openpyxl (picture dropped)", secs, cpu, mib, size))
        print(f"  openpyxl  {secs:8.2f} s {mib:8.0f} MiB", flush=True)
        shutil.rmtree(peer, ignore_errors=True)

    # Our outputs are flushed to the disk one by one (the file layer's rule
    # that a written file is complete or not there); openpyxl flushes
    # nothing, so wall time on a slow disk measures mostly the flushes. CPU
    # time is shown beside it.
    base_t, base_c, base_m = results[0][1], results[0][2], results[0][3]
    print()
    print(f"| {'%d fills, %d-row data' % (a.jobs, a.rows):28s} | {'wall s':>7s} | {'cpu s':>6s} | {'peak MiB':>8s} | {'output MiB':>10s} | {'wall vs us':>10s} | {'cpu vs us':>9s} | {'memory vs us':>12s} |")
    print(f"|{'-' * 30}|{'-' * 9}|{'-' * 8}|{'-' * 10}|{'-' * 12}|{'-' * 12}|{'-' * 11}|{'-' * 14}|")
    for label, secs, cpu, mib, size in results:
        print(f"| {label:28s} | {secs:7.2f} | {cpu:6.2f} | {mib:8.0f} | {size:10.1f} | {secs / max(base_t, 1e-3):9.1f}x | {cpu / max(base_c, 1e-3):8.1f}x | {mib / max(base_m, 1e-3):11.1f}x |")


if __name__ == "__main__":
    main()
