#!/usr/bin/python3
"""Template-fill benchmark: a batch of JOBS fills from one row of a ROWS-row
data sheet into a two-sheet template with a picture, with
`tabulane-call template_fill_batch_apply` and with openpyxl, and prints wall
time and peak memory side by side.

    /usr/bin/python3 bench/template_fill/run_bench.py [--build build] [--today PATH] [--jobs 500] [--rows 500]
        [--runs 3] [--busy 4]

The batch runs beside today's build (--today, the tabulane-call of the commit
before the change; default <build>/today/tabulane-call) and its tight
one-core floor (tabulane-bench-floor job: inflate and scan the data sheet and
the template's sheets, deflate the filled sheet part of every output, the
rest of each output being the template's parts copied), in alternating paired
rounds, quiet and with --busy cores kept busy, with CPU ratios to each.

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
from bench_run import (entries_differ, floor_job, need_built, print_paired, process_job, sittings,  # noqa: E402
                       timed_cpu, today_build, today_option, written_xml)
sys.path.insert(0, HERE)
from make_inputs import COLUMNS  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    today_option(ap)
    ap.add_argument("--jobs", type=int, default=500)
    ap.add_argument("--rows", type=int, default=500)
    ap.add_argument("--runs", type=int, default=3, help="paired alternating rounds; medians are shown")
    ap.add_argument("--busy", type=int, default=4, help="cores kept busy for the second sitting (0: none)")
    a = ap.parse_args()
    call = os.path.join(a.build, "tabulane-call")
    floor = os.path.join(a.build, "bench", "floor", "tabulane-bench-floor")
    need_built(call, floor)
    today = today_build(a.build, a.today)
    data = os.path.join(a.build, "bench-data", f"template-fill-{a.rows}")
    if not os.path.exists(os.path.join(data, "template.xlsx")):
        subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_inputs.py"), data, str(a.rows)], check=True)
    print(f"input: {a.jobs} jobs, data sheet of {a.rows} rows x {len(COLUMNS)} columns, template in {data}", flush=True)
    template, data_book = os.path.join(data, "template.xlsx"), os.path.join(data, "data.xlsx")

    results = []
    with tempfile.TemporaryDirectory() as work:
        mappings = [{"templateCell": f"B{i + 3}", "sourceColumn": c} for i, c in enumerate(COLUMNS)]
        env = dict(os.environ, HOME=work)
        replies, peak = {}, {}

        def batch(name, binary):
            out_dir = os.path.join(work, name)
            os.makedirs(out_dir)
            req = {"dataPath": data_book, "dataSheet": "数据", "dataHeaderRow": 1, "dataRow": 2,
                   "jobs": [{"templatePath": template, "templateSheet": "月报",
                             "mappings": mappings, "outputPath": os.path.join(out_dir, f"job_{j}.xlsx")}
                            for j in range(a.jobs)]}

            def seen(out, mib):
                reply = json.loads(out)
                if not isinstance(reply, dict) or reply.get("files") != a.jobs:
                    sys.exit(f"{name} tabulane-call failed: {out[:500]}")
                replies[name] = reply
                peak[name] = max(peak.get(name, 0), mib)
                for p in reply["outputPaths"]:
                    os.remove(p)  # the next round writes them anew
            return process_job([binary, "template_fill_batch_apply", "-"], env=env, stdin=json.dumps({"req": req}),
                               seen=seen)

        jobs = {"new": batch("new", call)}
        if today:
            jobs["today"] = batch("today", today)
        # One batch kept whole: its sizes for the table and its filled parts
        # for the floor to deflate.
        kept = os.path.join(work, "kept")
        os.makedirs(kept)
        req = {"dataPath": data_book, "dataSheet": "数据", "dataHeaderRow": 1, "dataRow": 2,
               "jobs": [{"templatePath": template, "templateSheet": "月报", "mappings": mappings,
                         "outputPath": os.path.join(kept, f"job_{j}.xlsx")} for j in range(a.jobs)]}
        secs, cpu, mib, out = timed_cpu([call, "template_fill_batch_apply", "-"], env=env, stdin=json.dumps({"req": req}))
        outputs = json.loads(out)["outputPaths"]
        size = sum(os.path.getsize(p) for p in outputs) / 2**20
        filled = entries_differ(template, outputs[0])
        jobs["floor"] = floor_job(floor, [data_book, template], written_xml(outputs, os.path.join(work, "floor-xml"),
                                                                          entries=filled))
        rows = sittings(jobs, a.runs, a.busy)
        w, c = rows[0][2]["new"]
        results.append(("tabulane-call batch apply", w, c, peak["new"], size))
        print(f"  tabulane  {w:8.2f} s {peak['new']:8.0f} MiB", flush=True)

        peer = os.path.join(work, "openpyxl")
        secs, cpu, mib, _ = timed_cpu(["/usr/bin/python3", os.path.join(HERE, "fill_openpyxl.py"), data, peer, str(a.jobs)])
        size = sum(os.path.getsize(os.path.join(peer, f)) for f in os.listdir(peer)) / 2**20
        results.append(("openpyxl (picture dropped)", secs, cpu, mib, size))
        print(f"  openpyxl  {secs:8.2f} s {mib:8.0f} MiB", flush=True)
        shutil.rmtree(peer, ignore_errors=True)

    print_paired(f"{a.jobs} fills, {a.rows}-row data: medians of {a.runs} alternating rounds; the floor deflates "
                 f"the filled parts ({', '.join(filled)}) of every output", rows)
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
