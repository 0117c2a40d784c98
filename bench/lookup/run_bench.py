#!/usr/bin/python3
"""Lookup and keep-list benchmark: the same jobs on the same files by
tabulane-call (lookup_preview, lookup_apply, keep_list_apply), by pandas
(read_excel, merge or isin, to_excel) and by openpyxl, with the workbook
editor's streaming patch of the same sheet (tabulane-bench-edit: column B of
every row set) beside lookup_apply; prints one table of wall time, CPU
seconds and peak memory, with the machine's load.

    /usr/bin/python3 bench/lookup/run_bench.py [--build build] [--before TODAY/tabulane-call]
        [--rows 200000] [--dict 50000] [--list 40000] [--runs 3] [--busy 4] [--skip pandas,openpyxl]

With --before (today's tabulane-call, built from an earlier commit), every
command runs in turn with today's and this build's binary (paired,
alternating runs, medians, quiet and again with --busy cores kept busy), the
two replies are compared, and the tables show both with the CPU ratio to
the tight one-core floor of the same sitting (tabulane-bench-floor job:
inflate and scan the two workbooks read, deflate the XML written, in 1 MiB
pieces) and to today's build. lookup_apply and the editor's patch alternate
too, as their ratio is a goal. Inputs are made once and kept in
<build>/bench-data/lookup-<rows>.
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
from bench_run import (entries_differ, floor_job, keep_req, load_text, lookup_req, need_built,  # noqa: E402
                       print_paired, sittings, timed_cpu, written_xml)


def same_file(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(1 << 20), fb.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


def reply_verdict(a, b):
    """Whether two replies agree: byte for byte, or else in every field and in
    every entry of the workbook they carry (uncompressed), as a writer whose
    compression changed still must."""
    if same_file(a, b):
        return "identical"
    with open(a, "rb") as fa, open(b, "rb") as fb:
        ja, jb = json.load(fa), json.load(fb)
    data = [j.pop("fileData", None) for j in (ja, jb)]
    if ja != jb or (data[0] is None) != (data[1] is None):
        return "DIFFERS"
    if data[0] is None:
        return "identical"
    if entries_differ(bytes(data[0]), bytes(data[1])):
        return "DIFFERS"
    return "the same in every field and workbook entry (compressed bytes differ)"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--before", help="today's tabulane-call (an earlier commit's), run in alternation with this build's")
    ap.add_argument("--rows", type=int, default=200_000)
    ap.add_argument("--dict", type=int, default=50_000)
    ap.add_argument("--list", type=int, default=40_000)
    ap.add_argument("--runs", type=int, default=3, help="paired runs of each tabulane command; medians are shown")
    ap.add_argument("--busy", type=int, default=4, help="cores kept busy for the second sitting (0: none)")
    ap.add_argument("--skip", default="", help="comma list of peers to skip: pandas,openpyxl")
    a = ap.parse_args()
    call = os.path.join(a.build, "tabulane-call")
    edit = os.path.join(a.build, "bench", "edit", "tabulane-bench-edit")
    floor_bin = os.path.join(a.build, "bench", "floor", "tabulane-bench-floor")
    need_built(call, edit, floor_bin, *([a.before] if a.before else []))
    data = os.path.join(a.build, "bench-data", f"lookup-{a.rows}")
    print(f"input: main {a.rows} x 20, dictionary {a.dict} rows, list {a.list} keys in {data}", flush=True)
    subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_workbooks.py"), data, str(a.rows), str(a.dict),
                    str(a.list)], check=True)
    main_x, dict_x, list_x = (os.path.join(data, n) for n in ("main.xlsx", "dict.xlsx", "list.xlsx"))
    skip = set(filter(None, a.skip.split(",")))
    binaries = {"new": call}
    if a.before:
        binaries = {"today": a.before, "new": call}

    rows = []  # (job, tool, {binary: (wall, cpu, MiB)})
    notes = []
    with tempfile.TemporaryDirectory() as tmp:
        def command_job(binary, command, req, peak, floor=None):
            out = os.path.join(tmp, f"{command}-{os.path.basename(os.path.dirname(binary)) or 'x'}-{id(peak)}.json")

            def job():
                secs, cpu, mib, _ = timed_cpu([binary, command, "-"], stdin=json.dumps({"req": req}), stdout_path=out)
                with open(out, "rb") as f:
                    head = f.read(400).decode("utf8", "replace")
                if '"message"' not in head:
                    sys.exit(f"{command} failed: {head}")
                peak[0] = max(peak[0], mib)
                return secs, cpu
            return job, out

        def ours(job_name, command, req, reads=None, with_editor=False):
            """Our command beside today's build, the tight floor (where the
            command writes a workbook: `reads` are the workbooks it reads) and,
            for lookup, the editor's streaming patch of the same sheet."""
            jobs, outs, peaks = {}, {}, {}
            for name, binary in binaries.items():
                peaks[name] = [0.0]
                jobs[name], outs[name] = command_job(binary, command, req, peaks[name])
            if reads:
                jobs["new"]()  # the workbook whose XML the floor deflates
                with open(outs["new"], "rb") as f:
                    book = os.path.join(tmp, f"{command}.xlsx")
                    with open(book, "wb") as out:
                        out.write(bytes(json.load(f)["fileData"]))
                jobs["floor"] = floor_job(floor_bin, reads, written_xml([book], os.path.join(tmp, f"xml-{command}")))
            editor_peak = [0.0]
            if with_editor:
                def editor():
                    secs, cpu, mib, _ = timed_cpu([edit, "many", main_x, "明细", "1", str(a.rows + 1),
                                                   os.path.join(tmp, "edit.xlsx")])
                    editor_peak[0] = max(editor_peak[0], mib)
                    return secs, cpu
                jobs["editor"] = editor
            sitting = sittings(jobs, a.runs, a.busy)
            print_paired(f"{job_name} (tabulane-call {command}): medians of {a.runs} alternating rounds", sitting,
                         goal=3.0 if reads else None)
            got = sitting[0][2]
            rows.append((job_name, f"tabulane-call {command}",
                         {n: (*got[n], peaks[n][0]) for n in binaries}))
            if with_editor:
                rows.append((job_name, "editor: patch of the sheet", {"new": (*got["editor"], editor_peak[0])}))
                for label, _, g in sitting:
                    print(f"lookup_apply / editor's patch, {label}: CPU {g['new'][1] / g['editor'][1]:.2f}x, "
                          f"wall {g['new'][0] / g['editor'][0]:.2f}x (goal at most 1.2x CPU, 1.0x wall)")
            if "today" in outs:
                notes.append(f"{command}: reply {reply_verdict(outs['today'], outs['new'])} today and new")

        def peer(job_name, label, cmd):
            secs, cpu, mib, _ = timed_cpu(cmd)
            print(f"  {label:18s} {secs:8.1f} s {cpu:8.1f} CPU s {mib:7.0f} MiB  ({load_text()})", flush=True)
            rows.append((job_name, label, {"new": (secs, cpu, mib)}))

        ours("lookup preview", "lookup_preview", lookup_req(main_x, dict_x))
        ours("lookup apply", "lookup_apply", lookup_req(main_x, dict_x), reads=[main_x, dict_x], with_editor=True)
        py = "/usr/bin/python3"
        peers = os.path.join(HERE, "peers.py")
        if "pandas" not in skip:
            peer("lookup apply", "pandas", [py, peers, "pandas-lookup", main_x, dict_x, os.path.join(tmp, "p.xlsx")])
        if "openpyxl" not in skip:
            peer("lookup apply", "openpyxl", [py, peers, "openpyxl-lookup", main_x, dict_x, os.path.join(tmp, "o.xlsx")])
        ours("keep-list apply", "keep_list_apply", keep_req(main_x, list_x), reads=[main_x, list_x])
        if "pandas" not in skip:
            peer("keep-list apply", "pandas", [py, peers, "pandas-keep", main_x, list_x, os.path.join(tmp, "pk.xlsx")])
        if "openpyxl" not in skip:
            peer("keep-list apply", "openpyxl", [py, peers, "openpyxl-keep", main_x, list_x, os.path.join(tmp, "ok.xlsx")])

    # Ratios are against this build's command of the same job (the first row of each job).
    base = {}
    for job, tool, figs in rows:
        if tool.startswith("tabulane-call"):
            base.setdefault(job, figs["new"])
    cols = list(binaries)
    print()
    head = f"| {'job':16s} | {'tool':30s} |"
    for c in cols:
        head += f" {c + ' wall s':>13s} | {c + ' CPU s':>12s} | {c + ' MiB':>10s} |"
    head += f" {'wall vs us':>10s} | {'CPU vs us':>9s} |"
    print(head)
    print("|" + "|".join("-" * (len(p) + 0) for p in head.split("|")[1:-1]) + "|")
    for job, tool, figs in rows:
        line = f"| {job:16s} | {tool:30s} |"
        for c in cols:
            if c in figs:
                w, cpu, mib = figs[c]
                line += f" {w:13.2f} | {cpu:12.2f} | {mib:10.0f} |"
            else:
                line += f" {'':13s} | {'':12s} | {'':10s} |"
        w, cpu, _ = figs["new"]
        ref = base.get(job) or base.get("lookup apply")
        line += f" {w / ref[0]:9.1f}x | {cpu / ref[1]:8.1f}x |"
        print(line)
    print()
    for n in notes:
        print(n)
    print(f"goals: lookup and keep-list at least 20x faster than pandas, lookup under 1 GiB, apply no slower than "
          f"the editor's patch (paired runs); {load_text()}")


if __name__ == "__main__":
    main()
