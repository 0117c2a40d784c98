#!/usr/bin/python3
"""Workbooks between the page and the backend: lookup_apply, keep_list_apply
and finalize_mapping_apply end to end in the real page (headless Chromium on
tabulane-devserver, driven by page_driver.mjs: the page's own invoke of the
apply, then write_merge_file of the workbook it got) against the backend's
apply alone (tabulane-call, its JSON reply written to a file), and beside
them the page moving the bytes as JSON arrays both ways, as it did before
byte frames. The three run in alternation, so that a change of load falls on
each alike; the table shows median wall and CPU seconds of each and the wall
ratio of the page to the apply alone, whose goal is 1.3. The page's wall is
that of its two calls as the page saw them.

    /usr/bin/python3 bench/transport/run_page_bench.py [--build build] [--rows 200000]
                                                       [--map-rows 200000] [--runs 3]

The page side's CPU is that of the devserver and every browser process
meanwhile (around the calls, so it includes the driver's hand-over). Each saved workbook is checked to be the bytes tabulane-call
answered.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
from bench_run import keep_req, load_text, lookup_req, need_built, timed_cpu  # noqa: E402

GOAL = 1.3


def mapping_args(rows):
    headers = [f"列{c}" for c in range(1, 16)]
    table = [[f"值{r}-{c}" if c % 3 else str(r * c) for c in range(1, 16)] for r in range(rows)]
    return {"headers": headers, "rows": table, "okCount": 1, "errors": []}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--rows", type=int, default=200_000, help="rows of the lookup and keep-list main sheet")
    ap.add_argument("--map-rows", type=int, default=200_000, help="rows the mapping finalize writes")
    ap.add_argument("--runs", type=int, default=3, help="paired runs of each job; medians are shown")
    ap.add_argument("--only", default="", help="comma list of the jobs to run: lookup,keep-list,mapping")
    ap.add_argument("--no-json-arrays", dest="json_arrays", action="store_false",
                    help="leave out the page moving the bytes as JSON arrays")
    a = ap.parse_args()
    call = os.path.join(a.build, "tabulane-call")
    devserver = os.path.join(a.build, "src", "devserver", "tabulane-devserver")
    need_built(call, devserver)
    data = os.path.join(a.build, "bench-data", f"lookup-{a.rows}")
    subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "bench", "lookup", "make_workbooks.py"), data, str(a.rows),
                    str(a.rows // 4), str(a.rows // 5)], check=True)
    main_x, dict_x, list_x = (os.path.join(data, n) for n in ("main.xlsx", "dict.xlsx", "list.xlsx"))
    jobs = [
        ("lookup", "lookup_apply", {"req": lookup_req(main_x, dict_x)}),
        ("keep-list", "keep_list_apply", {"req": keep_req(main_x, list_x)}),
        ("mapping", "finalize_mapping_apply", mapping_args(a.map_rows)),
    ]
    if a.only:
        jobs = [j for j in jobs if j[0] in a.only.split(",")]
    print(f"input: main {a.rows} x 20, mapping {a.map_rows} x 15; {a.runs} paired runs", flush=True)

    with tempfile.TemporaryDirectory() as tmp:
        # No Downloads folder: the mapping finalize hands its workbook back
        # rather than saving it there.
        home = os.path.join(tmp, "home")
        os.makedirs(home)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   TABULANE_DEVSERVER=devserver)
        driver = subprocess.Popen(["node", os.path.join(HERE, "page_driver.mjs")], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True, env=env, cwd=ROOT)
        if driver.stdout.readline().strip() != "ready":
            sys.exit("the page driver did not start")
        table = []
        try:
            for label, name, args in jobs:
                args_path = os.path.join(tmp, f"{name}.json")
                with open(args_path, "w", encoding="utf-8") as f:
                    json.dump(args, f, ensure_ascii=False)
                backend, page, before = [], [], []
                expected = None

                def in_page(target, json_arrays):
                    driver.stdin.write(json.dumps({"name": name, "args": args, "target": target, "json": json_arrays},
                                                  ensure_ascii=False) + "\n")
                    driver.stdin.flush()
                    got = json.loads(driver.stdout.readline())
                    with open(target, "rb") as f:
                        if f.read() != expected:
                            sys.exit(f"{label}: the page saved other bytes than tabulane-call answered")
                    os.unlink(target)
                    return got

                for run in range(a.runs):
                    out = os.path.join(tmp, f"{name}.reply.json")
                    with open(args_path, encoding="utf-8") as f:
                        secs, cpu, _, _ = timed_cpu([call, name, "-"], env=env, stdin=f.read(), stdout_path=out)
                    backend.append((secs, cpu))
                    if expected is None:
                        with open(out, encoding="utf-8") as f:
                            expected = bytes(json.load(f)["fileData"])
                    os.unlink(out)
                    got = in_page(os.path.join(tmp, f"{name}-{run}.xlsx"), False)
                    page.append((got["apply"] + got["save"], got["cpu"]))
                    old = in_page(os.path.join(tmp, f"{name}-{run}-json.xlsx"), True) if a.json_arrays else None
                    if old:
                        before.append((old["apply"] + old["save"], old["cpu"]))
                    print(f"  {label:10s} run {run + 1}: apply alone {secs:6.2f} s; page {got['apply']:.2f} + {got['save']:.2f} s"
                          + (f"; JSON arrays {old['apply']:.2f} + {old['save']:.2f} s" if old else "")
                          + f" ({len(expected) / 1e6:.1f} MB; {load_text()})", flush=True)
                med = lambda xs, i: statistics.median(x[i] for x in xs) if xs else float("nan")  # noqa: E731
                table.append((label, len(expected), med(backend, 0), med(backend, 1), med(page, 0), med(page, 1),
                              med(before, 0), med(before, 1)))
        finally:
            driver.stdin.close()
            driver.wait()

    print()
    print(f"{'job':10s} {'workbook':>9s} {'apply wall':>10s} {'apply CPU':>9s} {'page wall':>9s} {'page CPU':>8s}"
          f" {'ratio':>5s} {'JSON wall':>9s} {'JSON CPU':>8s}   goal: ratio <= {GOAL}")
    for label, size, bw, bc, pw, pc, jw, jc in table:
        ratio = pw / bw if bw > 0 else float("inf")
        mark = "ok" if ratio <= GOAL else "over"
        print(f"{label:10s} {size / 1e6:7.1f}MB {bw:8.2f} s {bc:7.2f} s {pw:7.2f} s {pc:6.2f} s {ratio:5.2f}"
              f" {jw:7.2f} s {jc:6.2f} s   {mark}")

if __name__ == "__main__":
    main()
