#!/usr/bin/python3
"""A loopback OpenAI-compatible chat service for the AI tests.

    /usr/bin/python3 ai_test_server.py [--proxy]

Prints the port it listens on (127.0.0.1) as its first line and serves until
its standard input closes or it is terminated. Every request is recorded;
the records and the scenario tables are read through paths of their own:

    GET    /__requests            every request so far: [{method, path,
                                  headers: [[name, value]...], body, at}]
                                  (at: Unix time in milliseconds)
    DELETE /__requests            forget them
    GET    /__expected/<name>     what an independent reader of the server-
                                  sent event standard takes from the bytes
                                  of stream scenario <name>: {"fragments"}
    GET    /__sent                [[fragment, ms]...]: when each fragment of
                                  the slow scenarios left the socket
    POST   /__release             lets the held stream ("stream-hold", one
                                  fragment, then nothing until released) end
    POST   /__script              {"replies": [answer...]}: the answers that
                                  the scenario "scripted" gives, one a
                                  request in turn (streamed in pieces of six
                                  characters when the request asks for a
                                  stream, else whole); past the last, 500.
                                  An answer is a text, or {"text", "hold":
                                  true} for a stream that sends its first
                                  piece and the rest only after /__release

A scenario is the first segment of the request's path, so a base address
http://127.0.0.1:PORT/<scenario>/v1 chooses it. Plain answers, error
statuses, redirects and streams (written in several writes, split in the
middle of a line and of a character) are listed in PLAIN, ERRORS,
REDIRECTS and STREAMS below; the streams of ENDLESS write the same piece
again and again until the client goes away.

With --proxy it is a recording proxy instead: every request (absolute form or
CONNECT) is recorded and answered 502, so a test can prove nothing went
through it.
"""
import base64
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()
RELEASE = threading.Event()  # ends the held stream of "stream-hold"
SCRIPT_RELEASE = threading.Event()  # ends a held scripted stream (once each)
REQUESTS = []
SENT = []
SCRIPT = []  # the next answers of the scenario "scripted"
SCRIPT_PIECE = 6  # characters a streamed fragment of a scripted answer


def chunk(content=None, message=None, role=None, finish=None):
    choice = {}
    delta = {}
    if role is not None:
        delta["role"] = role
    if content is not None:
        delta["content"] = content
    choice["delta"] = delta
    if message is not None:
        choice["message"] = {"content": message}
    if finish is not None:
        choice["finish_reason"] = finish
    return json.dumps({"choices": [choice]}, ensure_ascii=False)


def data(payload, end="\n"):
    return ("data: " + payload + end).encode()


# Each stream is the list of writes the server makes, in order.
def stream_basic():
    return [data(chunk(role="assistant")) + b"\n",
            data(chunk("你好")) + b"\n",
            data(chunk("，世界")) + b"\n",
            data(chunk(finish="stop")) + b"\n",
            b"data: [DONE]\n\n"]


def stream_split():
    whole = data(chunk("前半")) + b"\n" + data(chunk("汉字在中间")) + b"\n" + data(chunk("end")) + b"\n"
    cut_line = whole.index(b"\n") // 2
    han = "汉".encode()
    cut_char = whole.index(han) + 1  # inside the three bytes of one character
    return [whole[:cut_line], whole[cut_line:cut_char], whole[cut_char:]]


def stream_crlf():
    return [("data: " + chunk("a") + "\r\n\r\n").encode(),
            ("data: " + chunk("b") + "\r\n\r\n").encode(),
            b"data: [DONE]\r\n\r\n"]


def stream_comments():
    return [b": keep-alive comment\n\n",
            b"event: message\nid: 7\nretry: 1000\n",
            data(chunk("one")) + b"\n",
            ("DATA: " + chunk("upper") + "\n\n").encode(),
            data("not json at all") + b"\n",
            data(chunk(role="assistant")) + b"\n",
            data(chunk("", message="from message")) + b"\n",
            data(json.dumps({"choices": []})) + b"\n",
            data(json.dumps({"usage": {"total_tokens": 3}})) + b"\n",
            b"data:\n\n",
            data(chunk("two")) + b"\n"]


def stream_done():
    return [data(chunk("before")) + b"\n",
            b"data: [DONE]\n\n",
            b"data:[DONE]\n\n",
            data(chunk("after")) + b"\n"]


def stream_tail():
    return [data(chunk("kept")) + b"\n", ("data: " + chunk("dropped")).encode()]


def stream_many(n):
    out = bytearray()
    for i in range(n):
        out += data(chunk("x%d " % i)) + b"\n"
    return [bytes(out)]


def stream_empty():
    return [data(chunk(role="assistant")) + b"\n", b"data: [DONE]\n\n"]


STREAMS = {
    "stream-basic": stream_basic,
    "stream-split": stream_split,
    "stream-crlf": stream_crlf,
    "stream-comments": stream_comments,
    "stream-done": stream_done,
    "stream-tail": stream_tail,
    "stream-120": lambda: stream_many(120),
    "stream-10000": lambda: stream_many(10000),
    "stream-empty": stream_empty,
}

# Streams without end: one line that never ends, and valid lines that
# never stop coming.
ENDLESS = {
    "stream-endless-line": (b"data: " + b"x" * 65536, b"x" * 65536),
    "stream-endless-answer": (b"", data(chunk("界" * 20000)) + b"\n"),
}

# Streams whose fragments leave one by one, each after a pause, with the
# time of each write recorded in SENT.
SLOW = {"stream-slow": 20}
SLOW_PAUSE_S = 0.05


def plain_answer(content):
    return json.dumps({"id": "x", "choices": [{"index": 0, "message": {"role": "assistant", "content": content}}]},
                      ensure_ascii=False)


PLAIN = {
    "plain": lambda req: plain_answer("pong:" + last_message(req)),
    "empty-content": lambda req: plain_answer(""),
    "parts": lambda req: plain_answer([{"type": "text", "text": "甲"}, {"type": "image"}, {"type": "text", "text": "乙"}]),
    "empty-parts": lambda req: plain_answer([]),
    "null-content": lambda req: plain_answer(None),
    "not-json": lambda req: "this is not json",
    "no-choices": lambda req: json.dumps({"choices": []}),
}

LONG_HTML = "<html><head><title>500</title></head><body>" + "内部错误 " * 200 + "</body></html>"

# status, content type, body (a function of the request's Authorization key).
ERRORS = {
    "error-json": (401, "application/json", lambda key: json.dumps({"error": {"message": "无效的令牌", "type": "auth"}})),
    "error-echo-key": (401, "application/json",
                       lambda key: json.dumps({"error": {"message": "Incorrect API key provided: " + key}})),
    "error-echo-text": (403, "text/plain", lambda key: "key " + key + " is not allowed"),
    "error-html": (500, "text/html", lambda key: LONG_HTML),
    "error-string": (404, "application/json", lambda key: json.dumps({"error": "not found here"})),
    "error-empty": (502, "text/plain", lambda key: ""),
    "error-blank-message": (400, "application/json", lambda key: json.dumps({"error": {"message": ""}})),
    "error-chinese": (400, "text/plain", lambda key: "错" * 400),
}

# status, where to: the target's path (on this server) or a whole address.
REDIRECTS = {
    "redirect-303": (303, "/plain/v1/chat/completions"),
    "redirect-302": (302, "/plain/v1/chat/completions"),
    "redirect-307": (307, "/plain/v1/chat/completions"),
    "redirect-308": (308, "/stream-basic/v1/chat/completions"),
    "redirect-loop": (302, "/redirect-loop/v1/chat/completions"),
}


def last_message(req):
    try:
        return json.loads(req["body"])["messages"][-1]["content"]
    except Exception:
        return ""


def expected_fragments(writes):
    """The fragments that a reader following the server-sent events
    standard takes from these bytes: lines end at LF or CRLF, a blank line
    dispatches the event, only the field "data" (exact case) counts, one
    space after the colon is removed, an unfinished event at the end is
    dropped; "[DONE]" and data that is not a chat chunk carry no text."""
    text = b"".join(writes).decode("utf-8", "replace")
    out = []
    buffer = []
    lines = text.split("\n")
    complete = lines[:-1]  # the part after the last LF is no line
    for raw in complete:
        line = raw[:-1] if raw.endswith("\r") else raw
        if line == "":
            if buffer:
                payload = "\n".join(buffer)
                buffer = []
                frag = fragment_of(payload)
                if frag is not None:
                    out.append(frag)
            continue
        if line.startswith(":"):
            continue
        field, _, value = line.partition(":")
        if value.startswith(" "):
            value = value[1:]
        if field == "data":
            buffer.append(value)
    return out


def fragment_of(payload):
    if payload.strip() in ("", "[DONE]"):
        return None
    try:
        value = json.loads(payload)
        first = value["choices"][0]
    except Exception:
        return None
    for key in ("delta", "message"):
        part = first.get(key) if isinstance(first, dict) else None
        if isinstance(part, dict) and isinstance(part.get("content"), str) and part["content"] != "":
            return part["content"]
    return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    proxy_mode = False

    def log_message(self, *args):
        pass

    def record(self, body):
        with LOCK:
            REQUESTS.append({"method": self.command, "path": self.path,
                             "headers": [[k, v] for k, v in self.headers.items()],
                             "body": body.decode("utf-8", "replace"), "at": int(time.time() * 1000)})

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def send(self, status, content_type, body, extra=()):
        raw = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(raw)))
        self.send_header("Connection", "close")
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(raw)
        self.close_connection = True

    def control(self):
        if self.path == "/__requests":
            with LOCK:
                if self.command == "DELETE":
                    REQUESTS.clear()
                    SENT.clear()
                    return self.send(200, "application/json", "[]")
                return self.send(200, "application/json", json.dumps(REQUESTS, ensure_ascii=False))
        if self.path == "/__release":
            RELEASE.set()
            SCRIPT_RELEASE.set()
            return self.send(200, "application/json", "null")
        if self.path == "/__script":
            with LOCK:
                SCRIPT[:] = list(json.loads(self.body() or b"{}").get("replies", []))
            return self.send(200, "application/json", "null")
        if self.path == "/__sent":
            with LOCK:
                return self.send(200, "application/json", json.dumps(SENT, ensure_ascii=False))
        if self.path.startswith("/__expected/"):
            name = self.path[len("/__expected/"):]
            if name in STREAMS:
                writes = STREAMS[name]()
                return self.send(200, "application/json", json.dumps(
                    {"fragments": expected_fragments(writes),
                     "bytes": base64.b64encode(b"".join(writes)).decode()}, ensure_ascii=False))
        return self.send(404, "text/plain", "no such control")

    def handle_any(self):
        # A proxied request names a whole address (or CONNECT a host), never
        # a path of this server: the controls work in both modes.
        if self.path.startswith("/__"):
            return self.control()
        if self.proxy_mode:
            self.record(b"")
            return self.send(502, "text/plain", "the recording proxy forwards nothing")
        body = self.body()
        self.record(body)
        req = {"body": body.decode("utf-8", "replace")}
        auth = self.headers.get("Authorization") or ""
        key = auth[len("Bearer "):] if auth.startswith("Bearer ") else auth
        scenario = self.path.lstrip("/").split("/", 1)[0]
        if scenario in PLAIN:
            return self.send(200, "application/json", PLAIN[scenario](req))
        if scenario in ERRORS:
            status, ctype, make = ERRORS[scenario]
            return self.send(status, ctype, make(key))
        if scenario in REDIRECTS:
            status, target = REDIRECTS[scenario]
            return self.send(status, "text/plain", "moved", [("Location", target)])
        if scenario == "redirect-away":
            # to the same service under another host name: 127.0.0.1 and localhost
            host = "localhost" if "127.0.0.1" in (self.headers.get("Host") or "") else "127.0.0.1"
            return self.send(302, "text/plain", "moved",
                             [("Location", "http://%s:%d/plain/v1/chat/completions" % (host, self.server.server_port))])
        if scenario in STREAMS:
            return self.stream(STREAMS[scenario]())
        if scenario == "scripted":
            return self.scripted(req)
        if scenario in ENDLESS:
            return self.endless(*ENDLESS[scenario])
        if scenario in SLOW:
            writes = [data(chunk("第%d段" % i)) + b"\n" for i in range(SLOW[scenario])]
            return self.stream(writes, slow=True)
        if scenario == "stream-hold":
            return self.stream([data(chunk("held")) + b"\n", data(chunk("released")) + b"\n"], hold=True)
        if scenario == "stream-broken":
            return self.stream([data(chunk("half")) + b"\n"], broken=True)
        return self.send(404, "text/plain", "unknown scenario " + scenario)

    def scripted(self, req):
        with LOCK:
            reply = SCRIPT.pop(0) if SCRIPT else None
        hold = isinstance(reply, dict) and reply.get("hold") is True
        if isinstance(reply, dict):
            reply = reply.get("text")
        if reply is None:
            return self.send(500, "application/json", json.dumps({"error": {"message": "no scripted answer left"}}))
        try:
            streamed = json.loads(req["body"]).get("stream") is True
        except Exception:
            streamed = False
        if not streamed:
            return self.send(200, "application/json", plain_answer(reply))
        pieces = [reply[i:i + SCRIPT_PIECE] for i in range(0, len(reply), SCRIPT_PIECE)]
        return self.stream([data(chunk(p)) + b"\n" for p in pieces] + [b"data: [DONE]\n\n"], script_hold=hold)

    def stream(self, writes, slow=False, broken=False, hold=False, script_hold=False):
        import socket
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Transfer-Encoding", "chunked")
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()
        for i, w in enumerate(writes):
            if hold and i == 1:
                RELEASE.wait()
            if script_hold and i == 1:
                SCRIPT_RELEASE.wait()
                SCRIPT_RELEASE.clear()
            if slow:
                time.sleep(SLOW_PAUSE_S)
            self.wfile.write(b"%x\r\n" % len(w) + w + b"\r\n")
            self.wfile.flush()
            if slow:
                with LOCK:
                    SENT.append([fragment_of(w.decode()[len("data: "):].strip()), time.time() * 1000])
            elif len(writes) > 1:
                # Separate writes reach the client as separate reads.
                time.sleep(0.02)
        if not broken:
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        self.close_connection = True

    def endless(self, first, piece):
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Transfer-Encoding", "chunked")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        try:
            if first:
                self.wfile.write(b"%x\r\n" % len(first) + first + b"\r\n")
            while True:
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
        except OSError:
            pass  # the client closed the connection

    do_GET = do_POST = do_PUT = do_DELETE = do_CONNECT = handle_any


def main():
    Handler.proxy_mode = "--proxy" in sys.argv[1:]
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_port, flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        sys.stdin.read()
    except KeyboardInterrupt:
        pass
    server.shutdown()


if __name__ == "__main__":
    main()
