#!/usr/bin/python3
"""End-to-end hostile-input suite: every hostile workbook, path and call body
of the table below goes through one transport of the real program, and must
answer with a failure text or a bounded reply, within the memory and time
bounds, and leave the program running.

    run_hostile.py --transport call      --binary build/tabulane-call
    run_hostile.py --transport devserver --binary build/src/devserver/tabulane-devserver
    run_hostile.py --transport window    --binary build/src/shell/tabulane \\
                   --driver build/tests/hostile/tabulane_hostile_driver.so   (under xvfb-run)

Options: --work DIR (fixtures and the program's home; default
build/tests/hostile), --only REGEX (cases whose name matches), --timeout S
(kill timeout of one call, default 300), --keep-going (report, exit 0).

A call is watched from outside: its wall time, and the peak resident memory of
the process that runs the command, its VmHWM polled every 5 to 10 ms
(tabulane-call: from its start; the devserver and the window: reset before
each call through /proc/PID/clear_refs, and the resident memory at the start
reported beside it). A process above 1 GiB is killed at once, so a memory
bomb costs the machine no more than that. Calls over 10 s are flagged "slow";
only the kill timeout fails them, and it is long: it stops a hang, and a
loaded machine may make a heavy call many times slower. The devserver and the window are asked a
normal call after every hostile one; a process that died, hung or stopped
answering is started anew for the next row.

--summary prints one table of the last results of every transport.
"""
import argparse
import fcntl
import http.client
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # nothing written into the source folder
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_hostile  # noqa: E402

MEMORY_LIMIT_KB = 1 << 20          # 1 GiB
GOAL_SECONDS = 10.0                # what a call should take; slower ones are flagged
REPLY_LIMIT = 64 << 20             # a bounded reply
FAILURE_TEXT_LIMIT = 1 << 20       # a failure text that quotes no bomb
POLL = 0.01
START_TIMEOUT = 600.0

REPLY, FAILURE, EITHER = "bounded reply", "failure text", "failure text or bounded reply"
CODES = {"R": REPLY, "F": FAILURE, "E": EITHER}
FFFD = "\ufffd"

FILE_COMMANDS = ("list_excel_sheets", "preview_single_excel", "list_sheet_columns",
                 "preview_merge_excel", "merge_excel", "read_file_bytes")

# One row per hostile input. Expected outcome per command, in the order of
# FILE_COMMANDS: R bounded reply, F failure text, E either, - not asked.
# `shows`: commands whose reply must show the repaired text (a U+FFFD).
FILE_CASES = [
    # case                        path                               expected  shows
    ("control",                   "good.xlsx",                       "RRRRR-", ()),
    ("utf8_cell",                 "utf8_cell.xlsx",                  "RRRRR-", ("preview_single_excel", "preview_merge_excel")),
    ("utf8_shared_string",        "utf8_shared_string.xlsx",         "RRRRR-", ("preview_single_excel", "preview_merge_excel")),
    ("utf8_header",               "utf8_header.xlsx",                "RRRRR-", ("preview_single_excel", "list_sheet_columns", "preview_merge_excel")),
    ("utf8_sheet_name",           "utf8_sheet_name.xlsx",            "RRRRR-", ("list_excel_sheets",)),
    ("utf8_number_format",        "utf8_number_format.xlsx",         "RRRRR-", ("preview_single_excel", "preview_merge_excel")),
    ("zip_claims_small_sheet",    "zip_claims_small_sheet.xlsx",     "RFFFF-", ()),
    ("zip_claims_small_workbook", "zip_claims_small_workbook.xlsx",  "FFFFF-", ()),
    ("zip_claims_huge_workbook",  "zip_claims_huge_workbook.xlsx",   "FFFFF-", ()),
    ("zip_claims_huge_sheet",     "zip_claims_huge_sheet.xlsx",      "REEEE-", ()),
    ("cell_bomb",                 "cell_bomb.xlsx",                  "REEEE-", ()),
    ("styled_xfd1048576",         "styled_last_cell.xlsx",           "RRRRR-", ()),
    ("row_past_1048576",          "row_past_limit.xlsx",             "RFFFF-", ()),
    ("million_cellxfs",           "million_cell_styles.xlsx",        "REEEE-", ()),
    ("shared_formula_bomb",       "shared_formula_bomb.xlsx",        "RRRRR-", ()),
    ("spaces_4gb",                "spaces_4gb.xlsx",                 "REEEE-", ()),
    ("shared_string_refs",        "shared_string_refs.xlsx",         "RFEEE-", ()),
    ("fifo",                      "@fifo",                           "FFFFFF", ()),
    ("dev_zero",                  "/dev/zero",                       "FFFFFF", ()),
]

DEPTH = 100_000


def deep_array(depth=DEPTH):
    return "[" * depth + "]" * depth


def deep_object(depth=DEPTH):
    return '{"a":' * depth + "null" + "}" * depth


def body_cases(good):
    """Call bodies nested 100,000 levels deep: (case, command, body, expected)."""
    g = json.dumps(good)
    return [
        ("deep_array_body", "list_excel_sheets", deep_array(), FAILURE),
        ("deep_array_arg", "list_excel_sheets", '{"path":' + deep_array() + "}", FAILURE),
        ("deep_object_extra_key", "list_sheet_columns",
         '{"path":' + g + ',"sheetName":"Sheet1","headerRow":1,"x":' + deep_object() + "}", EITHER),
        ("deep_selected_files", "preview_merge_excel",
         '{"paths":[' + g + '],"selectedFiles":' + deep_array() + ',"includeSource":false,"headerRow":1}', FAILURE),
    ]


def file_args(command, path, sheet):
    merge = {"paths": [path], "selectedFiles": None, "includeSource": False, "headerRow": 1}
    return {
        "list_excel_sheets": {"path": path},
        "preview_single_excel": {"path": path, "sheetName": sheet, "headerRow": 1, "maxRows": 200},
        "list_sheet_columns": {"path": path, "sheetName": sheet, "headerRow": 1},
        "preview_merge_excel": merge,
        "merge_excel": merge,
        "read_file_bytes": {"path": path},
    }[command]


class Row:
    def __init__(self, case, command, body, expected, shows=False):
        self.case, self.command, self.body, self.expected, self.shows = case, command, body, expected, shows


def build_rows(fixtures, fifo):
    good = os.path.join(fixtures, "good.xlsx")
    rows = []
    for case, where, codes, shows in FILE_CASES:
        path = fifo if where == "@fifo" else where if where.startswith("/") else os.path.join(fixtures, where)
        sheet = make_hostile.UTF8_SHEET_NAME if case == "utf8_sheet_name" else "Sheet1"
        for command, code in zip(FILE_COMMANDS, codes):
            if code == "-":
                continue
            body = json.dumps(file_args(command, path, sheet))
            rows.append(Row(case, command, body, CODES[code], command in shows))
    for case, command, body, expected in body_cases(good):
        rows.append(Row(case, command, body, expected))
    return rows


# --- watching a process ----------------------------------------------------------

def proc_status(pid):
    """(VmRSS, VmHWM) in kB, or None when the process is gone or a zombie."""
    try:
        with open(f"/proc/{pid}/status") as f:
            text = f.read()
    except OSError:
        return None
    rss = re.search(r"^VmRSS:\s+(\d+)", text, re.M)
    hwm = re.search(r"^VmHWM:\s+(\d+)", text, re.M)
    if not rss:
        return None
    return int(rss.group(1)), int(hwm.group(1)) if hwm else int(rss.group(1))


def reset_peak(pid):
    try:
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


def kill_group(proc):
    """Ends a process this runner started (it leads its own process group)."""
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        pass


class Answer:
    """What one call came back with."""

    def __init__(self, kind, seconds=0.0, peak_kb=0, ok=None, body=b"", note=""):
        self.kind = kind          # answered, timeout, memory, crash, dropped
        self.seconds = seconds
        self.peak_kb = peak_kb
        self.before_kb = None     # a long-lived process's resident memory as the call began
        self.ok = ok              # answered: True for a reply, False for a failure
        self.body = body          # the reply's JSON, or the failure text, as bytes
        self.note = note


def watch_server(pid, finished, timeout, alive):
    """Polls a long-lived process while a call runs; returns (kind, seconds,
    peak, resident memory at the start), memory in kB."""
    start = time.monotonic()
    exact = reset_peak(pid)
    first = proc_status(pid)
    before = first[0] if first else 0
    peak = 0
    while True:
        done = finished()
        st = proc_status(pid)
        if st is None or not alive():
            return ("answered" if done else "crash"), time.monotonic() - start, peak, before
        rss, hwm = st
        peak = max(peak, hwm if exact else rss)
        if done:
            return "answered", time.monotonic() - start, peak, before
        if rss > MEMORY_LIMIT_KB:
            return "memory", time.monotonic() - start, peak, before
        if time.monotonic() - start > timeout:
            return "timeout", time.monotonic() - start, peak, before
        time.sleep(POLL)


# --- transports --------------------------------------------------------------------

def program_env(home):
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "NO_AT_BRIDGE": "1",
        "GTK_USE_PORTAL": "0",
        "LC_ALL": "C.UTF-8",
    })
    os.makedirs(os.path.join(home, "Downloads"), exist_ok=True)
    return env


class CallTransport:
    """One tabulane-call process per call; the body on standard input."""
    name = "call"
    checks_alive = False

    def __init__(self, binary, home, timeout):
        self.binary, self.home, self.timeout = binary, home, timeout
        self.env = program_env(home)

    def call(self, command, body):
        with tempfile.TemporaryFile() as stdin, tempfile.TemporaryFile() as out, \
                tempfile.TemporaryFile() as err:
            stdin.write(body.encode())
            stdin.seek(0)
            start = time.monotonic()
            proc = subprocess.Popen([self.binary, command, "-"], stdin=stdin, stdout=out, stderr=err,
                                    env=self.env, start_new_session=True)
            # The peak is the program's own VmHWM, polled: the child's
            # ru_maxrss would also count the runner's memory at the fork.
            kind, peak, status = None, 0, None
            while True:
                pid, status, _ = os.wait4(proc.pid, os.WNOHANG)
                if pid:
                    proc.returncode = status  # reaped here, not by Popen
                    break
                st = proc_status(proc.pid)
                if st:
                    peak = max(peak, st[1])
                    if st[0] > MEMORY_LIMIT_KB:
                        kind = "memory"
                if kind is None and time.monotonic() - start > self.timeout:
                    kind = "timeout"
                if kind:
                    os.killpg(proc.pid, signal.SIGKILL)
                    _, status, _ = os.wait4(proc.pid, 0)
                    proc.returncode = status
                    return Answer(kind, time.monotonic() - start, peak)
                time.sleep(POLL / 2)
            seconds = time.monotonic() - start
            out.seek(0)
            err.seek(0)
            stdout, stderr = out.read(), err.read()
        if os.WIFSIGNALED(status):
            return Answer("crash", seconds, peak, note=f"signal {os.WTERMSIG(status)}: {tail(stderr)}")
        code = os.WEXITSTATUS(status)
        if code == 0:
            return Answer("answered", seconds, peak, ok=True, body=stdout.rstrip(b"\n"))
        if code == 1:
            return Answer("answered", seconds, peak, ok=False, body=stdout.rstrip(b"\n"))
        if code == 2 and stderr.strip():
            # tabulane-call's own refusal of its input (usage, not JSON).
            return Answer("answered", seconds, peak, ok=False, body=stderr.strip(), note="exit 2")
        return Answer("crash", seconds, peak, note=f"exit {code}: {tail(stderr)}")

    def close(self):
        pass


def tail(data, n=300):
    text = data.decode("utf-8", "replace").strip()
    return text[-n:]


class DevserverTransport:
    """One tabulane-devserver, POST /ipc/<name> with its key, Host and Origin."""
    name = "devserver"
    checks_alive = True

    def __init__(self, binary, home, timeout):
        self.binary, self.home, self.timeout = binary, home, timeout
        self.env = program_env(home)
        self.proc = None
        self.starts = 0

    def start(self):
        self.starts += 1
        self.out = open(os.path.join(self.home, f"devserver-{self.starts}.out"), "w+b")
        self.err = open(os.path.join(self.home, f"devserver-{self.starts}.err"), "w+b")
        self.proc = subprocess.Popen([self.binary, "--port", "0"], stdout=self.out, stderr=self.err,
                                     env=self.env, start_new_session=True)
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            self.out.seek(0)
            line = self.out.readline()
            if line.endswith(b"\n"):
                m = re.match(rb"http://127\.0\.0\.1:(\d+)/\S*\?key=(\S+)", line)
                if not m:
                    raise RuntimeError(f"devserver printed {line!r}")
                self.port, self.key = int(m.group(1)), m.group(2).decode()
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        kill_group(self.proc)
        self.proc = None
        raise RuntimeError(f"devserver did not start: {tail(open(self.err.name, 'rb').read())}")

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def call(self, command, body):
        if not self.alive():
            try:
                self.start()
            except RuntimeError as e:
                return Answer("crash", note=f"could not start: {e}")
        result = {}

        def post():
            try:
                conn = http.client.HTTPConnection("127.0.0.1", self.port)
                origin = f"http://127.0.0.1:{self.port}"
                conn.request("POST", "/ipc/" + command, body=body.encode(), headers={
                    "Host": f"127.0.0.1:{self.port}", "Origin": origin,
                    "X-Tabulane-Key": self.key, "Content-Type": "application/json"})
                res = conn.getresponse()
                result["status"], result["body"] = res.status, res.read()
                conn.close()
            except Exception as e:  # the server went away mid-call
                result["error"] = repr(e)
            result["done"] = True

        worker = threading.Thread(target=post, daemon=True)
        worker.start()
        kind, seconds, peak, before = watch_server(self.proc.pid, lambda: "done" in result, self.timeout,
                                                   self.alive)
        if kind != "answered":
            kill_group(self.proc)
            self.proc = None
            answer = Answer(kind, seconds, peak, note=tail(open(self.err.name, "rb").read()) if kind == "crash" else "")
        elif "error" in result:
            if not self.alive():
                answer = Answer("crash", seconds, peak, note=tail(open(self.err.name, "rb").read()))
            else:
                answer = Answer("dropped", seconds, peak, note=result["error"])
        else:
            answer = http_answer(result["status"], result["body"], seconds, peak)
        answer.before_kb = before
        return answer

    def close(self):
        if self.proc:
            kill_group(self.proc)


def http_answer(status, body, seconds, peak, note=""):
    if status == 200:
        return Answer("answered", seconds, peak, ok=True, body=body, note=note)
    try:
        text = json.loads(body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        text = None
    if not isinstance(text, str):
        return Answer("answered", seconds, peak, ok=False, body=body, note=f"status {status}, body not a JSON text")
    return Answer("answered", seconds, peak, ok=False, body=text.encode("utf-8", "surrogatepass"),
                  note=f"status {status}")


class WindowTransport:
    """The real program under the test's display. A GTK module loaded into it
    (the driver) takes one request per line, makes the call from the page's
    context through the custom scheme, and answers one line."""
    name = "window"
    checks_alive = True

    def __init__(self, binary, driver, home, timeout):
        self.binary, self.driver, self.home, self.timeout = binary, driver, home, timeout
        self.env = program_env(home)
        self.proc = None
        self.starts = 0
        self.req_w = None

    def start(self):
        self.starts += 1
        if self.req_w is not None:
            os.close(self.req_w)  # the end of a window that is gone
        req_r, self.req_w = os.pipe()
        rep_r, rep_w = os.pipe()
        env = dict(self.env)
        env.update({"GTK_MODULES": self.driver, "TABULANE_HOSTILE_IN_FD": str(req_r),
                    "TABULANE_HOSTILE_OUT_FD": str(rep_w)})
        self.err = open(os.path.join(self.home, f"window-{self.starts}.err"), "w+b")
        self.proc = subprocess.Popen([self.binary], stdin=subprocess.DEVNULL, stdout=self.err, stderr=self.err,
                                     env=env, pass_fds=(req_r, rep_w), start_new_session=True)
        os.close(req_r)
        os.close(rep_w)
        self.replies = queue.Queue()
        reader = os.fdopen(rep_r, "rb")

        def read():
            for line in reader:
                self.replies.put(line)
            self.replies.put(None)

        threading.Thread(target=read, daemon=True).start()
        # The first answer also says that the page has loaded.
        answer = self.exchange("is_debug_build", "{}", START_TIMEOUT)
        if answer.kind != "answered" or not answer.ok:
            if self.proc is not None:
                kill_group(self.proc)
                self.proc = None
            raise RuntimeError(f"the window did not answer ({answer.kind} {answer.note}): "
                               f"{tail(open(self.err.name, 'rb').read())}")

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def exchange(self, command, body, timeout):
        request = json.dumps({"name": command, "body": body, "limit": REPLY_LIMIT}) + "\n"
        try:
            os.write(self.req_w, request.encode())  # ASCII: json.dumps escapes the rest
        except OSError:
            return Answer("crash", 0.0, 0, note="the request pipe is closed")
        got = []

        def finished():
            if not got:
                try:
                    got.append(self.replies.get_nowait())
                except queue.Empty:
                    return False
            return True

        kind, seconds, peak, before = watch_server(self.proc.pid, finished, timeout, self.alive)
        answer = self.read_answer(kind, got, seconds, peak)
        answer.before_kb = before
        return answer

    def read_answer(self, kind, got, seconds, peak):
        if kind != "answered" or not got or got[0] is None:
            kill_group(self.proc)
            self.proc = None
            return Answer("crash" if kind == "answered" else kind, seconds, peak,
                          note=tail(open(self.err.name, "rb").read()) if kind in ("crash", "answered") else "")
        reply = json.loads(got[0])
        if "driverError" in reply or "pageError" in reply:
            return Answer("dropped", seconds, peak, note=reply.get("driverError") or reply.get("pageError"))
        if not reply["utf8"]:
            return Answer("answered", seconds, peak, ok=reply["status"] == 200, body=b"\xff",
                          note="the answer is not UTF-8")
        if not reply["whole"]:
            return Answer("answered", seconds, peak, ok=reply["status"] == 200, body=b"",
                          note=f"reply of {reply['bytes']} bytes")
        return http_answer(reply["status"], reply["body"].encode("utf-8", "surrogatepass"), seconds, peak)

    def call(self, command, body):
        if not self.alive():
            try:
                self.start()
            except RuntimeError as e:
                return Answer("crash", note=f"could not start: {e}")
        return self.exchange(command, body, self.timeout)

    def close(self):
        if self.req_w is not None:
            os.close(self.req_w)
            self.req_w = None
        if self.proc:
            kill_group(self.proc)


# --- judging ----------------------------------------------------------------------

def judge(row, answer):
    """(outcome, detail): 'bounded reply', 'failure text', or what went wrong."""
    if answer.kind != "answered":
        return {"timeout": "timeout", "memory": "over 1 GiB", "crash": "crash", "dropped": "no answer"}[answer.kind], \
            answer.note
    try:
        text = answer.body.decode("utf-8")
    except UnicodeDecodeError:
        return "not UTF-8", answer.note
    if not answer.ok:
        if not text.strip():
            return "empty failure", answer.note
        if len(answer.body) > FAILURE_TEXT_LIMIT:
            return "huge failure text", f"{len(answer.body)} bytes"
        return FAILURE, text
    if len(answer.body) > REPLY_LIMIT or answer.note.startswith("reply of"):
        return "huge reply", answer.note or f"{len(answer.body)} bytes"
    try:
        value = json.loads(text)
    except ValueError:
        return "reply not JSON", text[:200]
    if row.shows and FFFD not in json.dumps(value, ensure_ascii=False):
        return "text lost", "the reply shows no U+FFFD for the invalid bytes"
    # The merge commands answer a file they could not read inside their reply.
    if row.command == "preview_merge_excel" and isinstance(value, dict):
        if value.get("success") is False or value.get("failed_paths"):
            return FAILURE, value.get("message", "")
    if row.command == "merge_excel" and isinstance(value, dict):
        message = value.get("message", "")
        if any(m in message for m in ("没有成功读取任何文件", "以下文件读取失败", "写入合并文件失败")):
            return FAILURE, message
    return REPLY, short(text)


def short(text, n=160):
    text = " ".join(text.split())
    return text if len(text) <= n else text[:n] + "…"


def passes(expected, outcome):
    return outcome == expected or (expected == EITHER and outcome in (REPLY, FAILURE))


def normal_call(transport, good):
    """The program still answers an ordinary call."""
    answer = transport.call("list_excel_sheets", json.dumps({"path": good}))
    if answer.kind == "answered" and answer.ok and json.loads(answer.body) == ["Sheet1"]:
        return "yes", answer
    return f"no ({answer.kind}{', ' + short(answer.note, 80) if answer.note else ''})", answer


# --- the run ----------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--transport", choices=("call", "devserver", "window"))
    ap.add_argument("--binary")
    ap.add_argument("--summary", action="store_true",
                    help="print one table of the last results of every transport and stop")
    ap.add_argument("--driver")
    ap.add_argument("--work", default=os.path.join(os.path.dirname(__file__), "..", "..", "build", "tests", "hostile"))
    ap.add_argument("--only")
    ap.add_argument("--timeout", type=float, default=300.0)
    ap.add_argument("--keep-going", action="store_true")
    args = ap.parse_args()

    work = os.path.abspath(args.work)
    if args.summary:
        print_summary(work)
        return
    if not args.transport or not args.binary:
        ap.error("--transport and --binary are needed")
    fixtures = os.path.join(work, "fixtures")
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(work, ".fixtures.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)  # the transports' runs may start together
        make_hostile.ensure_fixtures(fixtures)

    home = os.path.join(work, "home-" + args.transport)
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    fifo = os.path.join(home, "fifo.xlsx")
    os.mkfifo(fifo)
    good = os.path.join(fixtures, "good.xlsx")

    binary = os.path.abspath(args.binary)
    if args.transport == "call":
        transport = CallTransport(binary, home, args.timeout)
    elif args.transport == "devserver":
        transport = DevserverTransport(binary, home, args.timeout)
    else:
        if not args.driver:
            sys.exit("--driver is needed for the window")
        transport = WindowTransport(binary, os.path.abspath(args.driver), home, args.timeout)

    rows = build_rows(fixtures, fifo)
    if args.only:
        rows = [r for r in rows if re.search(args.only, r.case)]
    results = []
    try:
        for row in rows:
            answer = transport.call(row.command, row.body)
            outcome, detail = judge(row, answer)
            alive = "-"
            if transport.checks_alive:
                if answer.kind == "crash":
                    alive = "no (died)"
                elif answer.kind in ("timeout", "memory"):
                    alive = "no (killed)"
                else:
                    alive, _ = normal_call(transport, good)
            ok = passes(row.expected, outcome) and answer.peak_kb <= MEMORY_LIMIT_KB and alive in ("-", "yes")
            results.append({
                "case": row.case, "command": row.command, "transport": transport.name,
                "expected": row.expected, "outcome": outcome, "seconds": round(answer.seconds, 2),
                "peak_mib": round(answer.peak_kb / 1024, 1), "before_mib": None if answer.before_kb is None else round(answer.before_kb / 1024, 1),
                "reply_bytes": len(answer.body), "alive": alive, "pass": ok,
                "slow": answer.seconds > GOAL_SECONDS, "detail": short(detail or "", 200),
            })
            r = results[-1]
            print(f"{'PASS' if ok else 'FAIL'} {row.case} {row.command}: {outcome} in {r['seconds']} s, "
                  f"peak {r['peak_mib']} MiB"
                  f"{'' if r['before_mib'] is None else ' (at start ' + str(r['before_mib']) + ')'}"
                  f", {r['reply_bytes']} bytes, alive {alive}"
                  f"{' (over the ' + str(int(GOAL_SECONDS)) + ' s goal)' if r['slow'] else ''}"
                  f" | {r['detail']}", flush=True)
    finally:
        transport.close()

    with open(os.path.join(work, f"results-{args.transport}.json"), "w") as f:
        json.dump(results, f, ensure_ascii=False, indent=1)
    print_table(results)
    passed = sum(r["pass"] for r in results)
    failed = len(results) - passed
    print(f"hostile_{args.transport}: {passed} passed, {failed} failed")
    sys.exit(0 if failed == 0 or args.keep_going else 1)


def print_table(results):
    head = ("case", "command", "expected", "outcome", "s", "peak MiB", "start MiB", "bytes", "alive", "")
    lines = [head] + [(r["case"], r["command"], r["expected"], r["outcome"], f"{r['seconds']:.2f}",
                       f"{r['peak_mib']:.0f}", "-" if r["before_mib"] is None else f"{r['before_mib']:.0f}", r["reply_bytes"], r["alive"],
                       ("ok" if r["pass"] else "FAIL") + (" (slow)" if r["slow"] else ""))
                      for r in results]
    widths = [max(len(str(l[i])) for l in lines) for i in range(len(head))]
    print()
    for l in lines:
        print("  ".join(str(c).ljust(w) for c, w in zip(l, widths)).rstrip())
    print()


def print_summary(work):
    """case x command x transport: outcome, seconds, peak MiB, from results-*.json."""
    by_transport = {}
    for t in ("call", "devserver", "window"):
        try:
            with open(os.path.join(work, f"results-{t}.json")) as f:
                by_transport[t] = {(r["case"], r["command"]): r for r in json.load(f)}
        except OSError:
            pass
    keys = []
    for results in by_transport.values():
        keys += [k for k in results if k not in keys]
    head = ["case", "command", "expected"] + list(by_transport)
    lines = [head]
    for key in keys:
        first = next(r[key] for r in by_transport.values() if key in r)
        cells = []
        for results in by_transport.values():
            r = results.get(key)
            cells.append("-" if r is None else
                         f"{'ok' if r['pass'] else 'FAIL'} {r['outcome']} {r['seconds']:.1f}s {r['peak_mib']:.0f}MiB"
                         + ("" if r["alive"] in ("-", "yes") else " " + r["alive"]))
        lines.append([key[0], key[1], first["expected"]] + cells)
    widths = [max(len(l[i]) for l in lines) for i in range(len(head))]
    for l in lines:
        print("  ".join(c.ljust(w) for c, w in zip(l, widths)).rstrip())


if __name__ == "__main__":
    main()
