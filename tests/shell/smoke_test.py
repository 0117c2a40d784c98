#!/usr/bin/python3
"""Starts the program's test build under the test's display and checks that the
window shows the embedded page, that the page's calls go through the custom
scheme, that closing the window ends the process with status 0, that a restart
starts the installed program anew, and that closing the window while a command
runs lets that command finish its file and drops the queued ones. Also checks
that the shipped program carries none of the test build's switches.
   smoke_test.py PATH-TO-tabulane-smoke PATH-TO-tabulane WORKBOOK"""
import json
import os
import subprocess
import sys
import tempfile
import time

binary = os.path.realpath(sys.argv[1])
program = os.path.realpath(sys.argv[2])
workbook = os.path.realpath(sys.argv[3])
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


# A run that has not ended by then hangs: long, because a loaded machine may
# take minutes to start the window and its page.
RUN_LIMIT_S = 600


def run(extra_env, home):
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "NO_AT_BRIDGE": "1",
        "GTK_USE_PORTAL": "0",
        "TABULANE_SMOKE": "1",
    })
    env.update(extra_env)
    try:
        p = subprocess.run([binary], env=env, capture_output=True, text=True, timeout=RUN_LIMIT_S)
    except subprocess.TimeoutExpired as e:
        check(False, f"the program ended by itself (still running after {RUN_LIMIT_S} s)")
        out = e.stdout.decode() if isinstance(e.stdout, bytes) else (e.stdout or "")
        err = e.stderr.decode() if isinstance(e.stderr, bytes) else (e.stderr or "")
        p = subprocess.CompletedProcess([binary], -9, out, err)
    lines = {}
    for line in p.stdout.splitlines():
        tag, _, rest = line.partition(" ")
        if tag.startswith("TABULANE_SMOKE"):
            lines.setdefault(tag, []).append(json.loads(rest))
    if p.returncode != 0:
        print(p.stdout)
        print(p.stderr)
    return p.returncode, lines, p.stderr


# The shipped program: no smoke mode, no test command, no developer switch.
with open(program, "rb") as f:
    shipped = f.read()
for word in [b"TABULANE_SMOKE", b"smoke_slow_write", b"TABULANE_CONSOLE", b"TABULANE_DEVTOOLS"]:
    check(word not in shipped, f"the shipped program does not contain {word.decode()}")

with tempfile.TemporaryDirectory() as home:
    code, lines, stderr = run({}, home)
    check(code == 0, f"closing the window ends the process with 0 (got {code})")
    window = lines.get("TABULANE_SMOKE_WINDOW", [{}])[0]
    page = lines.get("TABULANE_SMOKE_PAGE", [{}])[0]
    print("window:", json.dumps(window, ensure_ascii=False))
    print("page:", json.dumps(page, ensure_ascii=False))
    check(window.get("title") == "Tabulane", "window title is Tabulane")
    check((window.get("width"), window.get("height")) == (980, 820), "window is 980 x 820")
    check(window.get("visible") is True, "window is visible")
    check(page.get("url") == "tabulane://localhost/index.html", "the page is tabulane://localhost/index.html")
    scripts = [s for s in page.get("scripts", []) if s]
    check(len(scripts) == 1 and scripts[0].startswith("/assets/") and scripts[0].endswith(".js"),
          "the page has its one script from /assets/")
    check(len(page.get("stylesheets", [])) >= 1, "the page's stylesheet loaded")
    check(page.get("transport") == "function", "the page's script ran (its event entry exists)")
    check(page.get("command") == {"status": 200, "body": "false"}, "a program command answers through the scheme")
    check(page.get("unknown") == {"status": 400, "body": json.dumps("Command Merge_excel not found")},
          "an unknown command is refused with its text")
    check(page.get("version") == {"status": 200, "body": json.dumps("0.1.25")}, "plugin:app|version answers 0.1.25")
    check(page.get("refused") == {"status": 400,
                                  "body": json.dumps("Command plugin:window|maximize not allowed by ACL")},
          "an operation outside the table is refused")
    check(page.get("wrongKey") == "no answer", "a call with a wrong key gets no answer")
    check(stderr.count("wrong invoke key") == 1, "one stderr line for the dropped call")

    mark = os.path.join(home, "restarted")
    code, lines, _ = run({"TABULANE_SMOKE_RESTART": mark}, home)
    check(code == 0, f"the restarted program ends with 0 (got {code})")
    before = lines.get("TABULANE_SMOKE_RESTARTING", [{}])[0]
    after = lines.get("TABULANE_SMOKE_WINDOW", [{}])[0]
    check(os.path.exists(mark), "the first start asked for the restart")
    check(before.get("exe") == binary, "the installed path was recorded")
    check(after.get("exe") == binary and after.get("title") == "Tabulane",
          "the program started anew from its installed path and opened its window")
    check("TABULANE_SMOKE_PAGE" in lines, "the new start loaded the page")

# Closing the window while a command runs: it completes its file; the merge and
# the write queued behind it never run; the process then ends.
with tempfile.TemporaryDirectory() as home:
    work = os.path.join(home, "work")
    downloads = os.path.join(home, "Downloads")
    os.makedirs(work)
    os.makedirs(downloads)
    started = time.monotonic()
    code, lines, stderr = run({"TABULANE_SMOKE": "close-busy", "TABULANE_SMOKE_DIR": work,
                               "TABULANE_SMOKE_WORKBOOK": workbook}, home)
    elapsed = time.monotonic() - started
    closing = lines.get("TABULANE_SMOKE_CLOSING", [{}])[0]
    # The process ending by itself (run() checks it) once the running command
    # was done is the check; how long that took depends on the machine.
    print("closing:", json.dumps(closing), f"ended after {elapsed:.1f} s")
    check(code == 0, f"closing the window during a command ends the process with 0 (got {code})")
    # Calls the page makes of itself as it starts (the chat view storing its
    # new session and log) can still be queued beside the two on a loaded
    # machine: they are answered as the two are, without running.
    check(closing.get("pending", 0) >= 2, "two commands were queued when the window closed")
    chunks, chunk_bytes = 20, 65536
    check(0 <= closing.get("written", -1) < chunks * chunk_bytes, "the window closed while the file was being written")
    running = os.path.join(work, "running.bin")
    data = open(running, "rb").read() if os.path.exists(running) else b""
    expected = b"".join(bytes([i % 256]) * chunk_bytes for i in range(chunks))
    check(data == expected, f"the running command wrote its whole file ({len(data)} of {len(expected)} bytes)")
    check(not os.path.exists(os.path.join(work, "queued.bin.started")), "the queued write never started")
    check(os.listdir(downloads) == [], "the queued merge never ran (nothing in Downloads)")
    check(code != -9 and data == expected, "the process ended once the running command was done")

sys.exit(1 if failures else 0)
