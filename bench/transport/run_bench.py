#!/usr/bin/python3
"""Byte transport benchmark: `write_merge_file` of a 20 MB file and
`read_file_bytes` of a 100 MB file, each through the development server (HTTP
on loopback, as the page calls it) and through the bridge (the bench program
tabulane-bench-transport, which reads a call's body and writes its reply in
chunks exactly as the desktop shell does). Prints wall time and peak memory of
the serving process beside the figures measured before the byte path existed.

    /usr/bin/python3 bench/transport/run_bench.py [--build build] [--today DIR] [--write-mb 20] [--read-mb 100]
                                                  [--runs 3] [--busy 4] [--skip devserver,bridge]

Each case runs beside today's build (--today, the build folder of the commit
before the change, holding its devserver and bench program; default
<build>/today) and its one-core floor (tabulane-bench-floor copy: the file's
bytes read and written out and synced, once per call made), in alternating
paired rounds, quiet and with --busy cores kept busy; a table per case gives
wall and CPU seconds with the CPU ratio to the floor and to today's build.
Through the devserver the timed call's wall time and the server's CPU
seconds (from /proc) are counted; through the bridge the whole process, which
makes the call twice (timed, then checked), so its floor is two copies.

The files hold every byte value in turn (0, 1, ... 255, 0, ...), so that the
reply text can be checked against a digest without a JSON parser; the mix of
one-, two- and three-digit numbers is that of random bytes. Each case starts
a fresh server, so that its peak memory (VmHWM) is the case's own.
"""
import argparse
import filecmp
import hashlib
import http.client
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
from bench_run import cpu_of, print_paired, sittings, timed_cpu  # noqa: E402

PERIOD = bytes(range(256))
PERIOD_TEXT = ",".join(str(b) for b in PERIOD).encode()

# Measured on this machine, unloaded, before the byte path, when the body was
# parsed into a generic JSON value and the reply text written whole (seconds,
# peak MiB of the serving process). The bridge figures come from the same
# call driven as the shell drove it then: the whole body text read, then
# parsed. (An earlier measurement elsewhere gave 17.6 s and 967 MB for the
# write.)
BEFORE = {
    ("devserver", "write"): (5.59, 593.0),
    ("devserver", "read"): (3.79, 767.0),
    ("bridge", "write"): (5.46, 621.0),
    ("bridge", "read"): (2.32, 505.0),
}
GOAL_SECONDS = 1.0
GOAL_MEMORY_FACTOR = 3.0


def make_file(path, size):
    if os.path.exists(path) and os.path.getsize(path) == size:
        return
    block = PERIOD * 4096
    with open(path, "wb") as f:
        left = size
        while left:
            piece = block[: min(left, len(block))]
            f.write(piece)
            left -= len(piece)


def array_text_chunks(size):
    """The JSON array text of a periodic file of `size` bytes, in pieces."""
    yield b"["
    whole, rest = divmod(size, 256)
    for i in range(whole):
        yield (b"," if i else b"") + PERIOD_TEXT
    if rest:
        yield (b"," if whole else b"") + ",".join(str(b) for b in PERIOD[:rest]).encode()
    yield b"]"


def expected_digest(size):
    h = hashlib.sha256()
    for piece in array_text_chunks(size):
        h.update(piece)
    return h.hexdigest()


def peak_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


class Devserver:
    def __init__(self, binary):
        self.proc = subprocess.Popen([binary, "--port", "0", "--call-wait-ms", "600000"],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        url = self.proc.stdout.readline().strip()
        if not url:
            sys.exit("the devserver printed no address:\n" + self.proc.stderr.read())
        rest = url.split("://", 1)[1]
        self.port = int(rest.split("/", 1)[0].split(":")[1])
        self.key = url.split("key=", 1)[1]

    def call(self, name, body_chunks, length, reply_sink):
        """Posts one call; feeds the reply to reply_sink in pieces; returns status."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=600)
        origin = f"http://127.0.0.1:{self.port}"
        conn.putrequest("POST", "/ipc/" + name, skip_host=True, skip_accept_encoding=True)
        for k, v in (("Host", f"127.0.0.1:{self.port}"), ("Origin", origin), ("X-Tabulane-Key", self.key),
                     ("Content-Type", "application/json"), ("Content-Length", str(length))):
            conn.putheader(k, v)
        conn.endheaders()
        for piece in body_chunks:
            conn.send(piece)
        res = conn.getresponse()
        while True:
            piece = res.read(1 << 20)
            if not piece:
                break
            reply_sink(piece)
        conn.close()
        return res.status

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def write_body(path, size):
    """The body in pieces of about 1 MiB, as a browser hands a body to its socket."""
    head = b'{"path":' + json.dumps(path).encode() + b',"data":'
    pieces, block = [], [head]
    held = len(head)
    for piece in [*array_text_chunks(size), b"}"]:
        block.append(piece)
        held += len(piece)
        if held >= 1 << 20:
            pieces.append(b"".join(block))
            block, held = [], 0
    pieces.append(b"".join(block))
    return pieces, sum(len(p) for p in pieces)


def run_devserver(binary, case, src, size, out_dir):
    server = Devserver(binary)
    try:
        got = hashlib.sha256()
        if case == "write":
            out = os.path.join(out_dir, "written.bin")
            pieces, length = write_body(out, size)
            cpu0, start = cpu_of(server.proc.pid), time.monotonic()
            status = server.call("write_merge_file", pieces, length, got.update)
            secs, cpu = time.monotonic() - start, cpu_of(server.proc.pid) - cpu0
            ok = status == 200 and filecmp.cmp(src, out, shallow=False)
            os.remove(out)
        else:
            # Timed: the reply read and dropped, as the page's engine takes it;
            # then the same call again, untimed, its reply checked.
            body = json.dumps({"path": src}).encode()
            cpu0, start = cpu_of(server.proc.pid), time.monotonic()
            status = server.call("read_file_bytes", [body], len(body), lambda piece: None)
            secs, cpu = time.monotonic() - start, cpu_of(server.proc.pid) - cpu0
            status2 = server.call("read_file_bytes", [body], len(body), got.update)
            ok = status == 200 and status2 == 200 and got.hexdigest() == expected_digest(size)
        return secs, cpu, peak_mib(server.proc.pid), ok, secs
    finally:
        server.stop()


def run_bridge(binary, case, src, size, out_dir):
    out = os.path.join(out_dir, "written.bin")
    args = [binary, case, src] + ([out] if case == "write" else [])
    secs, cpu, _, stdout = timed_cpu(args)
    r = json.loads(stdout.strip().splitlines()[-1])
    ok = r["ok"]
    if case == "write":
        ok = ok and filecmp.cmp(src, out, shallow=False)
        os.remove(out)
    return secs, cpu, r["peak_mib"], ok, r["seconds"]


def fmt(v, unit):
    return "-" if v is None else f"{v:.2f} {unit}" if unit == "s" else f"{v:.0f} {unit}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--today", help="build folder of the starting commit (default <build>/today)")
    ap.add_argument("--write-mb", type=int, default=20)
    ap.add_argument("--read-mb", type=int, default=100)
    ap.add_argument("--runs", type=int, default=3, help="paired alternating rounds; medians are shown")
    ap.add_argument("--busy", type=int, default=4, help="cores kept busy for the second sitting (0: none)")
    ap.add_argument("--skip", default="", help="comma list of paths to skip: devserver,bridge")
    a = ap.parse_args()
    skip = set(filter(None, a.skip.split(",")))
    binaries = {"devserver": os.path.join("src", "devserver", "tabulane-devserver"),
                "bridge": os.path.join("bench", "transport", "tabulane-bench-transport")}
    paths = [("devserver", run_devserver, 1), ("bridge", run_bridge, 2)]  # with the calls each run makes
    floor = os.path.join(a.build, "bench", "floor", "tabulane-bench-floor")
    if not os.path.exists(floor):
        sys.exit(f"build tabulane-bench-floor first ({floor} not found)")
    today_dir = a.today or os.path.join(a.build, "today")
    today = {}
    for name, _, _ in paths:
        binary = os.path.join(a.build, binaries[name])
        if name not in skip and not os.path.exists(binary):
            sys.exit(f"build {os.path.basename(binary)} first ({binary} not found)")
        if os.path.exists(os.path.join(today_dir, binaries[name])):
            today[name] = os.path.join(today_dir, binaries[name])
        elif name not in skip:
            print(f"today's {os.path.basename(binary)} not found in {today_dir}: only this build is paired "
                  f"with the floor", flush=True)

    data = os.path.join(a.build, "bench-data", "transport")
    os.makedirs(data, exist_ok=True)
    sizes = {"write": a.write_mb << 20, "read": a.read_mb << 20}
    files = {case: os.path.join(data, f"{case}-{size >> 20}mb.bin") for case, size in sizes.items()}
    for case, size in sizes.items():
        make_file(files[case], size)

    rows, tables = [], []
    with tempfile.TemporaryDirectory() as out_dir:
        def floor_copy(src, calls):
            def job():
                wall = cpu = 0.0
                for _ in range(calls):
                    w, c, _, _ = timed_cpu([floor, "copy", src, os.path.join(out_dir, "copy.bin")])
                    wall, cpu = wall + w, cpu + c
                return wall, cpu
            return job

        for name, run, calls in paths:
            if name in skip:
                continue
            for case, command in (("write", "write_merge_file"), ("read", "read_file_bytes")):
                size = sizes[case]
                seen = {}

                def build_job(who, binary, run=run, case=case, size=size, seen=seen):
                    def job():
                        secs, cpu, mib, ok, call_secs = run(binary, case, files[case], size, out_dir)
                        if not ok:
                            sys.exit(f"{who} {name} {case}: the reply or the written file is WRONG")
                        seen[who] = max(seen.get(who, 0), mib)
                        seen.setdefault(who + " call", []).append(call_secs)
                        return secs, cpu
                    return job
                jobs = {"new": build_job("new", os.path.join(a.build, binaries[name]))}
                if name in today:
                    jobs["today"] = build_job("today", today[name])
                jobs["floor"] = floor_copy(files[case], calls)
                got = sittings(jobs, a.runs, a.busy)
                tables.append((f"{name} {command} {size >> 20} MB: medians of {a.runs} alternating rounds", got))
                secs, mib = statistics.median(seen["new call"]), seen["new"]
                before = BEFORE[(name, case)] if size == (20 << 20 if case == "write" else 100 << 20) else (None, None)
                rows.append((name, f"{command} {size >> 20} MB", before, secs, mib, True, size))
                print(f"{name:9} {command:16} {secs:7.2f} s {mib:7.0f} MiB ok", flush=True)

    for title, got in tables:
        print_paired(title, got)
    print()
    print("now: this build, the timed call alone (median of every run)")
    print(f"{'path':9} | {'call':24} | {'before':>8} | {'':>8} | {'now':>8} | {'':>8} | goal")
    print("-" * 90)
    for name, call, (b_secs, b_mib), secs, mib, ok, size in rows:
        goal_mib = GOAL_MEMORY_FACTOR * size / (1 << 20)
        met = ok and secs < GOAL_SECONDS and mib < goal_mib
        print(f"{name:9} | {call:24} | {fmt(b_secs, 's'):>8} | {fmt(b_mib, 'MiB'):>8} | "
              f"{fmt(secs, 's'):>8} | {fmt(mib, 'MiB'):>8} | < {GOAL_SECONDS:.0f} s, < {goal_mib:.0f} MiB "
              f"{'met' if met else 'NOT met'}{'' if ok else ' (reply WRONG)'}")


if __name__ == "__main__":
    main()
