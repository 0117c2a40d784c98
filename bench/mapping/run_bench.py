#!/usr/bin/python3
"""Mapping benchmark: maps N sources of three layouts onto one target with
`tabulane-call apply_mapping_merge`, with the view's path (one
map_mapping_sources per sheet, then finalize_mapping_apply), with the preview,
and with pandas, and prints one table of wall time, CPU seconds and peak
memory, with the machine's load.

    /usr/bin/python3 bench/mapping/run_bench.py [--build build] [--before OLD/tabulane-call]
        [--files 40] [--rows 10000] [--runs 3] [--busy 4]

With --before (a tabulane-call built from an earlier commit), each of the
three jobs runs in turn with the old and this build's binary (paired,
alternating runs, medians), their results are compared (replies, and the
written workbooks byte for byte), and the table shows both figures side by
side. apply_mapping_merge and the view's path alternate too, as their ratio
is a goal. apply_mapping_merge then runs again beside today's build and the
tight one-core floor (tabulane-bench-floor job), quiet and with --busy
cores busy, with its CPU ratio to each. Input workbooks are made once and kept in
<build>/bench-data/mapping-<files>x<rows>.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
from bench_run import alternate, entries_differ, floor_job, load_text, print_paired, sittings, timed_cpu, written_xml  # noqa: E402


def saved_bytes(reply):
    """The written workbook of an apply or finalize reply, and the reply with
    its saved path (which names the second it was written) taken out."""
    path = reply.get("savedPath")
    with open(path, "rb") as f:
        data = f.read()
    os.unlink(path)
    message = re.sub(r"mapped_\d+\.xlsx", "mapped_N.xlsx", reply["message"])
    return data, message


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--before", help="a tabulane-call of an earlier commit, run in alternation with this build's")
    ap.add_argument("--files", type=int, default=40)
    ap.add_argument("--rows", type=int, default=10_000)
    ap.add_argument("--runs", type=int, default=3, help="paired runs of each job; medians are shown")
    ap.add_argument("--busy", type=int, default=4, help="cores kept busy for the second sitting of apply (0: none)")
    ap.add_argument("--skip", default="", help="comma list of peers to skip: pandas")
    a = ap.parse_args()
    call = os.path.join(a.build, "tabulane-call")
    floor = os.path.join(a.build, "bench", "floor", "tabulane-bench-floor")
    for tool in [call, floor] + ([a.before] if a.before else []):
        if not os.path.exists(tool):
            sys.exit(f"build tabulane-call first ({tool} not found)")
    data = os.path.join(a.build, "bench-data", f"mapping-{a.files}x{a.rows}")
    print(f"input: {a.files} workbooks x {a.rows} rows x 15 columns, three layouts, in {data}", flush=True)
    subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_workbooks.py"), data, str(a.files), str(a.rows)],
                   check=True, stdout=subprocess.DEVNULL)
    job_path = os.path.join(data, "job.json")
    with open(job_path, encoding="utf-8") as f:
        job = json.load(f)
    binaries = {"before": a.before, "new": call} if a.before else {"new": call}

    results = {}  # (label, binary) -> (wall, cpu, MiB)
    outputs = {}  # (label, binary) -> what the run produced, compared across binaries
    rows_out = ""
    with tempfile.TemporaryDirectory() as home:
        os.makedirs(os.path.join(home, "Downloads"))
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        peaks = {}

        def note(label, name, secs, cpu, mib):
            peaks[(label, name)] = max(peaks.get((label, name), 0.0), mib)
            print(f"  {label:32s} {name:6s} {secs:8.2f} s {cpu:8.2f} CPU s {mib:7.0f} MiB  ({load_text()})", flush=True)

        def apply_job(name, binary):
            def run():
                nonlocal rows_out
                secs, cpu, mib, out = timed_cpu([binary, "apply_mapping_merge", "-"], env=env, stdin=json.dumps(job))
                reply = json.loads(out)
                if not reply.get("savedPath"):
                    sys.exit("apply_mapping_merge saved nothing:\n" + reply["message"])
                rows_out = reply["message"].split("输出：", 1)[1].split("\n", 1)[0]
                outputs[("apply", name)] = saved_bytes(reply)
                note("apply_mapping_merge", name, secs, cpu, mib)
                return secs, cpu
            return run

        def view_job(name, binary):
            # The view's path: one call per sheet (each its own process here,
            # so the workbook cache does not carry over), then one finalize.
            def run():
                wall, cpu, peak, headers, rows, ok = 0.0, 0.0, 0.0, None, [], 0
                replies = []
                for src in job["sources"]:
                    one = dict(job, sources=[src])
                    s, c, m, out = timed_cpu([binary, "map_mapping_sources", "-"], env=env, stdin=json.dumps(one))
                    replies.append(out)
                    r = json.loads(out)
                    wall, cpu, peak = wall + s, cpu + c, max(peak, m)
                    headers = headers or r["headers"]
                    rows += r["rows"]
                    ok += 1 if r["success"] else 0
                fin_path = os.path.join(home, f"finalize-{name}.json")
                with open(fin_path, "w", encoding="utf-8") as f:
                    json.dump({"headers": headers, "rows": rows, "okCount": ok, "errors": []}, f, ensure_ascii=False)
                with open(fin_path, encoding="utf-8") as f:
                    s, c, m, out = timed_cpu([binary, "finalize_mapping_apply", "-"], env=env, stdin=f.read())
                outputs[("view", name)] = (replies, saved_bytes(json.loads(out)))
                wall, cpu, peak = wall + s, cpu + c, max(peak, m)
                note("view: map per sheet + finalize", name, wall, cpu, peak)
                return wall, cpu
            return run

        def preview_job(name, binary):
            def run():
                secs, cpu, mib, out = timed_cpu([binary, "preview_mapping_merge", "-"], env=env, stdin=json.dumps(job))
                outputs[("preview", name)] = out
                note("preview_mapping_merge", name, secs, cpu, mib)
                return secs, cpu
            return run

        # apply and the view's path alternate (their ratio is a goal), each with both binaries.
        jobs = {}
        for name, binary in binaries.items():
            jobs[("apply_mapping_merge", name)] = apply_job(name, binary)
            jobs[("view: map per sheet + finalize", name)] = view_job(name, binary)
        got = alternate(jobs, a.runs)
        jobs = {("preview_mapping_merge", name): preview_job(name, binary) for name, binary in binaries.items()}
        got.update(alternate(jobs, a.runs))
        for key, (w, c) in got.items():
            results[key] = (w, c, peaks[key])

        # The CPU goal: apply against the tight floor of the same sitting (one
        # core inflating and scanning every source, deflating the written
        # workbook's XML in 1 MiB pieces), quiet and with --busy cores busy.
        book = os.path.join(home, "floor-book.xlsx")
        with open(book, "wb") as f:
            f.write(outputs[("apply", "new")][0])
        paired = {"floor": floor_job(floor, sorted({src["path"] for src in job["sources"]}),
                                     written_xml([book], os.path.join(home, "floor-xml")))}
        if a.before:
            paired["today"] = apply_job("before", a.before)
        paired["new"] = apply_job("new", call)
        print_paired(f"apply_mapping_merge, {a.files} sources x {a.rows} rows: medians of {a.runs} alternating rounds",
                     sittings(paired, a.runs, a.busy), goal=3.0)

        if "pandas" not in a.skip.split(","):
            pandas_out = os.path.join(home, "pandas.xlsx")
            s, c, m, _ = timed_cpu(["/usr/bin/python3", os.path.join(HERE, "mapping_pandas.py"), pandas_out, job_path])
            note("pandas (read_excel, to_excel)", "", s, c, m)
            results[("pandas (read_excel, to_excel)", "new")] = (s, c, m)

    labels = ["apply_mapping_merge", "view: map per sheet + finalize", "preview_mapping_merge",
              "pandas (read_excel, to_excel)"]
    cols = list(binaries)
    base = results[("apply_mapping_merge", "new")]
    print()
    head = f"| {'%d sources x %d rows' % (a.files, a.rows):32s} |"
    for c in cols:
        head += f" {c + ' wall s':>13s} | {c + ' CPU s':>12s} | {c + ' MiB':>10s} |"
    head += f" {'wall vs apply':>13s} | {'CPU vs apply':>12s} |"
    print(head)
    print("|" + "|".join("-" * len(p) for p in head.split("|")[1:-1]) + "|")
    for label in labels:
        if (label, "new") not in results:
            continue
        line = f"| {label:32s} |"
        for c in cols:
            if (label, c) in results:
                w, cpu, mib = results[(label, c)]
                line += f" {w:13.2f} | {cpu:12.2f} | {mib:10.0f} |"
            else:
                line += f" {'':13s} | {'':12s} | {'':10s} |"
        w, cpu, _ = results[(label, "new")]
        line += f" {w / base[0]:12.1f}x | {cpu / base[1]:11.1f}x |"
        print(line)
    print()
    print(f"output: {rows_out}")
    if a.before:
        def verdict(what, a, b):
            # A written workbook is (bytes, message); the view's is beside its
            # per-sheet replies. Workbooks count as the same when every entry
            # is, uncompressed: a writer whose compression changed must keep that.
            if a == b:
                return "identical"
            if what == "preview":
                return "DIFFERS"
            (wa, ma), (wb, mb) = (a, b) if what == "apply" else (a[1], b[1])
            if ma != mb or (what == "view" and a[0] != b[0]) or entries_differ(wa, wb):
                return "DIFFERS"
            return "the same in every reply and workbook entry (compressed bytes differ)"

        for what in ("apply", "view", "preview"):
            print(f"{what}: {verdict(what, outputs[(what, 'before')], outputs[(what, 'new')])} before and after "
                  "(replies and written workbooks)")
    p = results.get(("pandas (read_excel, to_excel)", "new"))
    view = results[("view: map per sheet + finalize", "new")]
    preview = results[("preview_mapping_merge", "new")]
    print(f"goals: apply at least 20x faster than pandas ({(p[0] / base[0]) if p else float('nan'):.1f}x wall, "
          f"{(p[1] / base[1]) if p else float('nan'):.1f}x CPU) and under 1 GiB ({base[2]:.0f} MiB); the view's path "
          f"within 2x of apply ({view[0] / base[0]:.1f}x wall, {view[1] / base[1]:.1f}x CPU); preview under 1 s "
          f"({preview[0]:.2f} s); {load_text()}")


if __name__ == "__main__":
    main()
