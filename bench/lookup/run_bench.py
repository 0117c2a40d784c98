#!/usr/bin/python3
"""Lookup and keep-list benchmark: the same jobs on the same files by
tabulane-call (lookup_preview, lookup_apply, keep_list_apply), by pandas
(read_excel, merge or isin, to_excel) and by openpyxl, with the workbook
editor's streaming patch of the same sheet (tabulane-bench-edit: column B of
every row set) as the floor of lookup_apply; prints one table of wall time
and peak memory.

    /usr/bin/python3 bench/lookup/run_bench.py [--build build] [--rows 200000] [--dict 50000] [--list 40000] [--runs 2]

Inputs are made once and kept in <build>/bench-data/lookup-<rows>.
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
from bench_run import timed  # noqa: E402


def lookup_req(main, dct):
    return {"mainPath": main, "mainSheet": "明细", "mainHeaderRow": 1, "dictPath": dct, "dictSheet": "字典",
            "dictHeaderRow": 1, "keys": [{"mainCol": "编号", "dictCol": "编号"}],
            "fields": [{"targetName": n, "dictCol": n} for n in ("名称", "单价", "类别")]}


def keep_req(main, lst):
    return {"sourcePath": main, "sourceSheet": "明细", "sourceHeaderRow": 1, "listPath": lst, "listSheet": "名单",
            "listHeaderRow": 1, "keys": [{"sourceCol": "编号", "listCol": "编号"}], "mode": "keep"}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--rows", type=int, default=200_000)
    ap.add_argument("--dict", type=int, default=50_000)
    ap.add_argument("--list", type=int, default=40_000)
    ap.add_argument("--runs", type=int, default=2, help="runs of each tabulane command; the best is taken")
    ap.add_argument("--skip", default="", help="comma list of peers to skip: pandas,openpyxl")
    a = ap.parse_args()
    call = os.path.join(a.build, "tabulane-call")
    edit = os.path.join(a.build, "bench", "edit", "tabulane-bench-edit")
    for tool in (call, edit):
        if not os.path.exists(tool):
            sys.exit(f"build {os.path.basename(tool)} first ({tool} not found)")
    data = os.path.join(a.build, "bench-data", f"lookup-{a.rows}")
    print(f"input: main {a.rows} x 20, dictionary {a.dict} rows, list {a.list} keys in {data}", flush=True)
    subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_workbooks.py"), data, str(a.rows), str(a.dict),
                    str(a.list)], check=True)
    main_x, dict_x, list_x = (os.path.join(data, n) for n in ("main.xlsx", "dict.xlsx", "list.xlsx"))
    skip = set(filter(None, a.skip.split(",")))

    rows = []  # (job, tool, seconds, MiB)
    with tempfile.TemporaryDirectory() as tmp:
        def ours(job, command, req):
            best = None
            for _ in range(a.runs):
                out = os.path.join(tmp, "reply.json")
                secs, mib, _ = timed([call, command, "-"], stdin=json.dumps({"req": req}), stdout_path=out)
                with open(out, "rb") as f:
                    head = f.read(400).decode("utf8", "replace")
                if '"message"' not in head:
                    sys.exit(f"{command} failed: {head}")
                print(f"  {command:18s} {secs:8.2f} s {mib:7.0f} MiB", flush=True)
                best = (secs, mib) if best is None or secs < best[0] else best
            rows.append((job, f"tabulane-call {command}", *best))

        def peer(job, label, cmd):
            secs, mib, _ = timed(cmd)
            print(f"  {label:18s} {secs:8.1f} s {mib:7.0f} MiB", flush=True)
            rows.append((job, label, secs, mib))

        ours("lookup preview", "lookup_preview", lookup_req(main_x, dict_x))
        ours("lookup apply", "lookup_apply", lookup_req(main_x, dict_x))
        secs, mib, _ = timed([edit, "many", main_x, "明细", "1", str(a.rows + 1), os.path.join(tmp, "edit.xlsx")])
        rows.append(("lookup apply", "editor: patch of the sheet", secs, mib))
        print(f"  {'editor patch':18s} {secs:8.2f} s {mib:7.0f} MiB", flush=True)
        py = "/usr/bin/python3"
        peers = os.path.join(HERE, "peers.py")
        if "pandas" not in skip:
            peer("lookup apply", "pandas", [py, peers, "pandas-lookup", main_x, dict_x, os.path.join(tmp, "p.xlsx")])
        if "openpyxl" not in skip:
            peer("lookup apply", "openpyxl", [py, peers, "openpyxl-lookup", main_x, dict_x, os.path.join(tmp, "o.xlsx")])
        ours("keep-list apply", "keep_list_apply", keep_req(main_x, list_x))
        if "pandas" not in skip:
            peer("keep-list apply", "pandas", [py, peers, "pandas-keep", main_x, list_x, os.path.join(tmp, "pk.xlsx")])
        if "openpyxl" not in skip:
            peer("keep-list apply", "openpyxl", [py, peers, "openpyxl-keep", main_x, list_x, os.path.join(tmp, "ok.xlsx")])

    print()
    print(f"| {'job':16s} | {'tool':30s} | {'time s':>8s} | {'peak MiB':>9s} | {'time vs us':>10s} |")
    print(f"|{'-' * 18}|{'-' * 32}|{'-' * 10}|{'-' * 11}|{'-' * 12}|")
    base = {}
    for job, tool, secs, mib in rows:
        if tool.startswith("tabulane-call"):
            base.setdefault(job, secs)
    for job, tool, secs, mib in rows:
        ref = base.get(job) or base.get("lookup apply")
        print(f"| {job:16s} | {tool:30s} | {secs:8.2f} | {mib:9.0f} | {secs / ref:9.1f}x |")
    print()
    print(f"goals: lookup and keep-list at least 20x faster than pandas, lookup under 1 GiB, apply no slower than "
          f"the editor's patch; load average {' '.join('%.1f' % x for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
