// The real page in headless Chromium against tabulane-devserver: the page
// loads under its content-security policy, its invoke resolves and rejects
// with the backend's texts, the server answers as the desktop program does
// (the cases shared with the shell tests, tests/shell/parity_cases.json),
// bytes travel both ways whole, and the server refuses what does not come
// from the page with the key.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdtemp, readFile, readdir, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";

import { WAIT_MS, launchBrowser, openPage, rawExchange, rawRequest, startDevserver, until } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const FIXTURES = path.resolve(here, "..", "fixtures");
const CALL = process.env.TABULANE_CALL ?? path.resolve(here, "..", "..", "build", "tabulane-call");
const PARITY = JSON.parse(await readFile(path.join(here, "..", "shell", "parity_cases.json"), "utf8"));

let server;
let browser;
let loaded;

before(async () => {
  server = await startDevserver();
  browser = await launchBrowser();
  loaded = await openPage(browser, server);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

// Runs the page's own invoke; gives {ok, value} or {ok: false, error, type}.
function pageInvoke(name, args) {
  return loaded.page.evaluate(
    ([n, a]) =>
      window.__TABULANE__.invoke(n, a).then(
        (value) => ({ ok: true, value }),
        (error) => ({ ok: false, error, type: typeof error }),
      ),
    [name, args],
  );
}

describe("page load", () => {
  test("the frame shows the backend's name and version, with no script or policy errors", async () => {
    const { page, problems } = loaded;
    assert.equal(await page.textContent(".app-title"), "Tabulane");
    assert.equal(await page.textContent(".app-version"), "0.1.25");
    assert.equal(await page.getAttribute("#app-status", "data-state"), "ready");
    assert.deepEqual(problems, []);
  });

  test("the three files come with their media types; other paths are not found", async () => {
    const types = new Map();
    for (const res of loaded.responses) {
      const url = new URL(res.url());
      if (url.origin === server.origin) types.set(url.pathname, res.headers()["content-type"]);
    }
    const byKind = (ext) => [...types].filter(([p]) => p.startsWith("/assets/") && p.endsWith(ext));
    assert.equal(types.get("/index.html"), "text/html; charset=utf-8");
    assert.deepEqual(byKind(".js").map(([, t]) => t), ["text/javascript; charset=utf-8"]);
    assert.deepEqual(byKind(".css").map(([, t]) => t), ["text/css; charset=utf-8"]);

    const host = { Host: `127.0.0.1:${server.port}` };
    for (const p of ["/assets/nope.js", "/index.htm", "/assets/", "/INDEX.HTML", "/%2e%2e/etc/passwd"]) {
      const res = await rawRequest(server.port, { path: p, headers: host });
      assert.equal(res.status, 404, p);
    }
  });

  test("a page file is the same text whether it travels Brotli-compressed or not", async () => {
    const script = [...loaded.responses].map((r) => new URL(r.url())).find((u) => u.pathname.endsWith(".js") && u.pathname.startsWith("/assets/"));
    const url = `${server.origin}${script.pathname}`;
    const plain = await fetch(url, { headers: { "Accept-Encoding": "identity" } });
    assert.equal(plain.headers.get("content-encoding"), null);
    const text = await plain.text();
    for (const accept of ["br", "gzip, deflate, br", "br;q=0.5"]) {
      const res = await fetch(url, { headers: { "Accept-Encoding": accept } });
      assert.equal(res.headers.get("content-encoding"), "br", accept);
      assert.equal(await res.text(), text, accept);
    }
    const refused = await fetch(url, { headers: { "Accept-Encoding": "gzip, br;q=0" } });
    assert.notEqual(refused.headers.get("content-encoding"), "br");
    assert.equal(await refused.text(), text);
  });

  test("the policy blocks an inline script", async () => {
    const ran = await loaded.page.evaluate(() => {
      window.__inlineRan = false;
      const s = document.createElement("script");
      s.textContent = "window.__inlineRan = true";
      document.body.append(s);
      return window.__inlineRan;
    });
    assert.equal(ran, false);
  });
});

describe("invoke", () => {
  test("resolves to the reply", async () => {
    assert.deepEqual(await pageInvoke("is_debug_build", {}), { ok: true, value: false });
    assert.deepEqual(await pageInvoke("plugin:app|version", {}), { ok: true, value: "0.1.25" });
  });

  test("shell operations pass the permission table or are refused by it", async () => {
    assert.deepEqual(await pageInvoke("plugin:app|name", {}), { ok: true, value: "Tabulane" });
    for (const name of ["plugin:window|maximize", "plugin:dialog|confirm", "plugin:window|start_dragging", "plugin:shell|execute"]) {
      assert.deepEqual(
        await pageInvoke(name, {}),
        { ok: false, error: `Command ${name} not allowed by ACL`, type: "string" },
        name,
      );
    }
  });

  test("rejects with the failure text as a string", async () => {
    const cases = [
      ["Merge_excel", {}, "Command Merge_excel not found"],
      ["merge_excel ", {}, "Command merge_excel  not found"],
      ["list_sheet_columns", { path: "a.xlsx", sheetName: "S" }, "command list_sheet_columns missing required key headerRow"],
    ];
    for (const [name, args, text] of cases) {
      assert.deepEqual(await pageInvoke(name, args), { ok: false, error: text, type: "string" }, name);
    }
    const invalid = [
      ["list_sheet_columns", { path: "a.xlsx", sheetName: "S", headerRow: "1" }, "headerRow"],
      ["list_sheet_columns", { path: "a.xlsx", sheetName: "S", headerRow: 4294967296 }, "headerRow"],
      ["write_merge_file", { path: "/tmp/x.xlsx", data: [1, 256] }, "data"],
    ];
    for (const [name, args, key] of invalid) {
      const r = await pageInvoke(name, args);
      assert.equal(r.ok, false, `${name} ${JSON.stringify(args)}`);
      assert.equal(r.type, "string");
      assert.ok(r.error.startsWith(`invalid args \`${key}\` for command \`${name}\`: `), r.error);
    }
  });

  test("a call with a wrong invoke key gets no answer, and stderr names neither key", async () => {
    const before = server.stderr();
    // As in the desktop program, the call is held unanswered: neither a
    // reply nor a failure reaches the page.
    const outcome = await loaded.page.evaluate(async () => {
      const real = window.__TABULANE_IPC__;
      const settle = (p) =>
        Promise.race([p.then(() => "answered", () => "rejected"), new Promise((r) => setTimeout(() => r("no answer"), 1500))]);
      const raw = settle(
        fetch("/ipc/is_debug_build", { method: "POST", headers: { "X-Tabulane-Key": "x".repeat(20) }, body: "{" }),
      );
      window.__TABULANE_IPC__ = { ...real, key: "" };
      const viaInvoke = settle(window.__TABULANE__.invoke("is_debug_build", {}));
      window.__TABULANE_IPC__ = real;
      return { raw: await raw, viaInvoke: await viaInvoke };
    });
    assert.deepEqual(outcome, { raw: "no answer", viaInvoke: "no answer" });
    // One line per dropped call, naming neither key.
    const newLines = () => server.stderr().slice(before.length).trim().split("\n").filter(Boolean);
    const lines = await until(() => (newLines().length >= 2 ? newLines() : undefined), "two stderr lines");
    assert.ok(lines.length >= 2, server.stderr());
    for (const line of lines) {
      assert.match(line, /wrong invoke key/);
      assert.ok(!line.includes(server.key) && !line.includes("xxxxxxxxxx"), line);
    }
    // The right key still works afterwards.
    assert.deepEqual(await pageInvoke("is_debug_build", {}), { ok: true, value: false });
  });

  test("every name the page's code invokes is answered, never refused as unknown", async () => {
    const names = new Set();
    const walk = async (dir) => {
      for (const entry of await readdir(dir, { withFileTypes: true })) {
        const p = path.join(dir, entry.name);
        if (entry.isDirectory()) await walk(p);
        else if (p.endsWith(".ts")) {
          for (const m of (await readFile(p, "utf8")).matchAll(/invoke(?:<[^>]*>)?\(\s*"([^"]+)"/g)) names.add(m[1]);
        }
      }
    };
    await walk(path.join(here, "..", "..", "page", "src"));
    assert.ok(names.size > 0);
    for (const name of names) {
      if (name.startsWith("plugin:dialog|")) await server.control("dialog", null);
      const r = await pageInvoke(name, {});
      if (!r.ok) {
        assert.doesNotMatch(r.error, /^(Command .* not (found|allowed by ACL)|plugin .* not found)$/, name);
      }
    }
  });
});

// One call as the page's fetch makes it, with the body as given.
function pageSend(name, body, contentType = "application/json") {
  return loaded.page.evaluate(
    async ([n, b, type]) => {
      const ipc = window.__TABULANE_IPC__;
      const r = await fetch(ipc.base + encodeURIComponent(n), {
        method: "POST",
        headers: { "Content-Type": type, "X-Tabulane-Key": ipc.key },
        body: b,
      });
      return { status: r.status, text: await r.text() };
    },
    [name, body, contentType],
  );
}

function jsonType(v) {
  return v === null ? "null" : Array.isArray(v) ? "array" : typeof v;
}

describe("as the desktop program answers", () => {
  test("the cases shared with the shell tests", async () => {
    for (const c of PARITY.cases) {
      const label = `${c.name} ${c.body}`;
      const got = await pageSend(c.name, c.body, c.contentType);
      assert.equal(got.status, c.expect.status, `${label}: ${got.text}`);
      const value = JSON.parse(got.text);
      if ("body" in c.expect) assert.deepEqual(value, c.expect.body, label);
      if (c.expect.type) assert.equal(jsonType(value), c.expect.type, label);
      if (c.expect.keys) assert.deepEqual(Object.keys(value), c.expect.keys, label);
    }
  });

  test("minimise and the maximise toggle act on the window and are seen by its queries", async () => {
    assert.deepEqual(await pageInvoke("plugin:window|internal_toggle_maximize", {}), { ok: true, value: null });
    assert.deepEqual(await pageInvoke("plugin:window|is_maximized", {}), { ok: true, value: true });
    await pageInvoke("plugin:window|internal_toggle_maximize", {});
    assert.deepEqual(await pageInvoke("plugin:window|is_maximized", {}), { ok: true, value: false });
    assert.deepEqual(await pageInvoke("plugin:window|minimize", {}), { ok: true, value: null });
    assert.deepEqual(await pageInvoke("plugin:window|is_minimized", {}), { ok: true, value: true });
    const log = (await server.control("log")).map((e) => e.operation).filter((o) => o.startsWith("plugin:window|"));
    assert.deepEqual(log, ["plugin:window|internal_toggle_maximize", "plugin:window|internal_toggle_maximize", "plugin:window|minimize"]);
  });

  test("the page's own emit reaches its listeners of that name", async () => {
    const got = await loaded.page.evaluate(async (waitMs) => {
      const seen = [];
      let ended;
      const end = new Promise((r) => (ended = r));
      const stop = await window.__TABULANE__.listen("page-note", (p) => {
        seen.push(p);
        if (p === "end") ended();
      });
      await window.__TABULANE__.invoke("plugin:event|emit", { event: "page-note", payload: { 键: ["值"] } });
      await window.__TABULANE__.invoke("plugin:event|emit_to", { target: "main", event: "page-note", payload: 2 });
      await window.__TABULANE__.invoke("plugin:event|emit_to", { target: "other", event: "page-note", payload: 3 });
      await window.__TABULANE__.invoke("plugin:event|emit", { event: "page-note", payload: "end" });
      // The events come in the order they were sent: once the last is here, so is every earlier one.
      await Promise.race([end, new Promise((r) => setTimeout(r, waitMs))]);
      stop();
      return seen;
    }, WAIT_MS);
    assert.deepEqual(got, [{ 键: ["值"] }, 2, "end"]);
  });
});

describe("bytes", () => {
  let dir;
  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "tabulane-bytes-"));
  });
  after(async () => {
    await rm(dir, { recursive: true, force: true });
  });

  // FNV-1a over the bytes, the same in node and in the page.
  const fnv = (bytes) => {
    let h = 0x811c9dc5;
    for (const b of bytes) h = Math.imul(h ^ b, 0x01000193) >>> 0;
    return h;
  };

  test("a file read into the page and written back is the same file, byte for byte", async () => {
    for (const size of [0, 1, 3 * 1024 * 1024 + 7]) {
      const data = randomBytes(size);
      const source = path.join(dir, `in-${size}.xlsx`);
      const target = path.join(dir, `out-${size}.xlsx`);
      await writeFile(source, data);
      const seen = await loaded.page.evaluate(
        async ([src, dst]) => {
          const bytes = await window.__TABULANE__.invoke("read_file_bytes", { path: src });
          let h = 0x811c9dc5;
          for (const b of bytes) h = Math.imul(h ^ b, 0x01000193) >>> 0;
          const written = await window.__TABULANE__.invoke("write_merge_file", { path: dst, data: bytes });
          return { isBytes: bytes instanceof Uint8Array, length: bytes.length, hash: h, written };
        },
        [source, target],
      );
      assert.deepEqual(seen, { isBytes: true, length: size, hash: fnv(data), written: null }, `size ${size}`);
      assert.ok(data.equals(await readFile(target)), `size ${size}`);
    }
  });

  // The workbook of each apply reaches the page as bytes and is saved as
  // the very bytes tabulane-call answers as a JSON array.
  const APPLIES = [
    ["lookup_apply", { req: {
      mainPath: path.join(FIXTURES, "lookup", "main.xlsx"), mainSheet: "订单", mainHeaderRow: 2,
      dictPath: path.join(FIXTURES, "lookup", "dict.xlsx"), dictSheet: "价格", dictHeaderRow: 0,
      keys: [{ mainCol: "订单号", dictCol: "订单号" }], fields: [{ targetName: "单价", dictCol: "单价" }],
    } }],
    ["keep_list_apply", { req: {
      sourcePath: path.join(FIXTURES, "keep_list", "big.xlsx"), sourceSheet: "员工[名单]:2024", sourceHeaderRow: 1,
      listPath: path.join(FIXTURES, "keep_list", "list.xlsx"), listSheet: "名单", listHeaderRow: 1,
      keys: [{ sourceCol: "工号", listCol: "工号" }], mode: "mark",
    } }],
    ["finalize_mapping_apply", { headers: ["姓名", "金额"], rows: [["张三", "12"], ["<b>李四</b>", ""]], okCount: 1, errors: [] }],
  ];
  for (const [name, args] of APPLIES) {
    test(`${name}: the page saves the workbook byte for byte as tabulane-call answers it`, async () => {
      const expected = Buffer.from(JSON.parse(execFileSync(CALL, [name, JSON.stringify(args)], { encoding: "utf8", maxBuffer: 1 << 28 })).fileData);
      const target = path.join(dir, `${name}.xlsx`);
      const seen = await loaded.page.evaluate(
        async ([n, a, dst]) => {
          const reply = await window.__TABULANE__.invoke(n, a);
          const data = reply.fileData;
          const written = await window.__TABULANE__.invoke("write_merge_file", { path: dst, data });
          return { isBytes: data instanceof Uint8Array, message: typeof reply.message, written };
        },
        [name, args, target],
      );
      assert.deepEqual(seen, { isBytes: true, message: "string", written: null });
      assert.ok(expected.length > 0);
      assert.ok(expected.equals(await readFile(target)));
    });
  }

  test("bytes the page builds are written as sent; a value out of range writes nothing", async () => {
    const target = path.join(dir, "built.bin");
    const r = await pageInvoke("write_merge_file", { path: target, data: [0, 1, 127, 128, 254, 255] });
    assert.deepEqual(r, { ok: true, value: null });
    assert.deepEqual([...(await readFile(target))], [0, 1, 127, 128, 254, 255]);
    const refused = path.join(dir, "refused.bin");
    const bad = await pageInvoke("write_merge_file", { path: refused, data: [1, 2, 256] });
    assert.equal(bad.ok, false);
    assert.equal(bad.error, "invalid args `data` for command `write_merge_file`: invalid value: integer `256`, expected u8");
    await assert.rejects(readFile(refused), { code: "ENOENT" });
  });
});

describe("requests from elsewhere", () => {
  test("a foreign Host or Origin is refused, a call without Origin too", async () => {
    const good = { Host: `127.0.0.1:${server.port}`, Origin: server.origin, "X-Tabulane-Key": server.key };
    const call = (headers) => rawRequest(server.port, { method: "POST", path: "/ipc/is_debug_build", headers, body: "{}" });
    assert.equal((await call(good)).status, 200);
    assert.equal((await call({ ...good, Host: `localhost:${server.port}`, Origin: `http://localhost:${server.port}` })).status, 200);
    const refused = [
      { ...good, Host: `evil.example:${server.port}` },
      { ...good, Host: "127.0.0.1" },
      { ...good, Origin: "http://evil.example" },
      { ...good, Origin: `https://127.0.0.1:${server.port}` },
      { ...good, Origin: "null" },
      Object.fromEntries(Object.entries(good).filter(([k]) => k !== "Origin")),
    ];
    for (const headers of refused) {
      assert.equal((await call(headers)).status, 403, JSON.stringify(headers));
    }
    const page = await rawRequest(server.port, { path: "/index.html", headers: { Host: `rebound.example:${server.port}` } });
    assert.equal(page.status, 403);
  });

  test("the event stream and the test controls need the key too", async () => {
    const host = { Host: `127.0.0.1:${server.port}` };
    assert.equal((await rawRequest(server.port, { path: "/events?key=wrong", headers: host })).status, null);
    assert.equal((await rawRequest(server.port, { path: "/__test__/log", headers: host })).status, null);
  });
});

describe("request limits", () => {
  const head = (lines) => lines.join("\r\n") + "\r\n\r\n";
  const callHead = (headers, { length = 1000000, name = "is_debug_build" } = {}) =>
    head([`POST /ipc/${name} HTTP/1.1`, ...Object.entries(headers).map(([k, v]) => `${k}: ${v}`), `Content-Length: ${length}`]);
  const good = () => ({ Host: `127.0.0.1:${server.port}`, Origin: server.origin, "X-Tabulane-Key": server.key });

  test("Host, Origin and key are checked before the body arrives", async () => {
    // The body is announced and never sent: an answer (or a close) can only
    // come from the request's head. (A server that waited for the body would
    // wait for its read time-out, 30 s, and the limit here is longer: what
    // is checked is what comes back, a refusal and a close.)
    // A wrong key: held unanswered, its body never asked for.
    const wrongKey = await rawExchange(server.port, callHead({ ...good(), "X-Tabulane-Key": "y".repeat(20) }), { waitMs: 1500 });
    assert.deepEqual(wrongKey, { text: "", closed: false });
    for (const headers of [{ ...good(), Host: "evil.example" }, { ...good(), Origin: "http://evil.example" }]) {
      const res = await rawExchange(server.port, callHead(headers));
      assert.match(res.text, /^HTTP\/1\.1 403 /, JSON.stringify(headers));
      assert.equal(res.closed, true, "the connection ends with the refusal");
    }
    // With the right head the server waits for the body it was promised.
    const waiting = await rawExchange(server.port, callHead(good()), { waitMs: 1000 });
    assert.deepEqual(waiting, { text: "", closed: false });
  });

  test("calls held for a wrong key are let go oldest first, past eight at once", async () => {
    const fresh = await startDevserver();
    try {
      const wrong = {
        Host: `127.0.0.1:${fresh.port}`,
        Origin: fresh.origin,
        "X-Tabulane-Key": "z".repeat(20),
      };
      // Each call is sent once the server has taken the one before (its
      // stderr line for the dropped call is there), so they are held in the
      // order sent.
      const dropped = () => fresh.stderr().split("\n").filter((l) => l.includes("wrong invoke key")).length;
      const held = [];
      let firstDone = false;
      for (let i = 0; i < 9; i++) {
        if (i === 8) assert.equal(firstDone, false, "the oldest is held while eight are");
        const call = rawExchange(fresh.port, callHead(wrong), { waitMs: i === 0 ? WAIT_MS : 2500 });
        if (i === 0) call.then(() => (firstDone = true));
        held.push(call);
        await until(() => (dropped() > i ? true : undefined), `the server taking call ${i + 1}`);
      }
      assert.deepEqual(await held[0], { text: "", closed: true }, "the oldest was let go when the ninth came");
      for (const later of held.slice(1)) assert.deepEqual(await later, { text: "", closed: false });
      // The server serves on.
      const ok = await rawRequest(fresh.port, {
        method: "POST",
        path: "/ipc/is_debug_build",
        headers: { ...wrong, "X-Tabulane-Key": fresh.key },
        body: "{}",
      });
      assert.equal(ok.status, 200);
    } finally {
      await fresh.stop();
    }
  });

  test("a body over 512 MiB is refused from its length alone", async () => {
    const res = await rawExchange(server.port, callHead(good(), { length: 2 ** 29 + 1 }));
    assert.match(res.text, /^HTTP\/1\.1 413 /);
    assert.ok(res.text.endsWith(JSON.stringify("调用的内容过大：超过 536870912 字节的上限。")), res.text);
    assert.equal(res.closed, true);
  });

  test("arguments nested 128 levels deep are refused with the argument text", async () => {
    const deep = (n) => "[".repeat(n) + "]".repeat(n);
    const send = (name, body) =>
      loaded.page.evaluate(
        async ([n, b]) => {
          const ipc = window.__TABULANE_IPC__;
          const r = await fetch(ipc.base + encodeURIComponent(n), { method: "POST", headers: { "X-Tabulane-Key": ipc.key }, body: b });
          return [r.status, await r.json()];
        },
        [name, body],
      );
    assert.deepEqual(await send("list_excel_sheets", `{"path":${deep(100000)}}`), [
      400,
      "invalid args `path` for command `list_excel_sheets`: recursion limit exceeded at line 1 column 135",
    ]);
    assert.deepEqual(await send("plugin:event|listen", `{"event":${deep(127)}}`), [
      400,
      "invalid args `event` for command `listen`: recursion limit exceeded at line 1 column 136",
    ]);
    assert.deepEqual(await send("is_debug_build", deep(100000)), [200, false]);
    const shallow = await send("list_excel_sheets", `{"path":${deep(126)}}`);
    assert.equal(shallow[0], 400);
    assert.match(shallow[1], /^invalid args `path` for command `list_excel_sheets`: invalid type: sequence/);
    assert.deepEqual(await pageInvoke("is_debug_build", {}), { ok: true, value: false });
  });

  describe("with a small cap and a short wait", () => {
    let small;
    before(async () => {
      small = await startDevserver({}, ["--max-body-bytes", "1000", "--call-wait-ms", "2000"]);
    });
    after(async () => {
      await small?.stop();
    });

    const post = (body, extra = {}) =>
      rawRequest(small.port, {
        method: "POST",
        path: "/ipc/is_debug_build",
        headers: { Host: `127.0.0.1:${small.port}`, Origin: small.origin, "X-Tabulane-Key": small.key, ...extra },
        body,
      });

    test("bodies past the cap are refused, with or without a length", async () => {
      const within = `{"pad":"${"x".repeat(900)}"}`;
      assert.deepEqual(await post(within).then((r) => [r.status, r.body]), [200, "false"]);
      const text = JSON.stringify("调用的内容过大：超过 1000 字节的上限。");
      const headers = [`Host: 127.0.0.1:${small.port}`, `Origin: ${small.origin}`, `X-Tabulane-Key: ${small.key}`];
      // A length past the cap: refused from the head.
      const long = await rawExchange(small.port, head(["POST /ipc/is_debug_build HTTP/1.1", ...headers, "Content-Length: 1001"]));
      assert.match(long.text, /^HTTP\/1\.1 413 /);
      assert.ok(long.text.endsWith(text), long.text);
      // Chunked: no length in the head; the cap is counted while reading, so
      // the refusal comes in the middle of the first chunk.
      const chunk = "x".repeat(1017);
      const chunked = await rawExchange(
        small.port,
        head(["POST /ipc/is_debug_build HTTP/1.1", ...headers, "Transfer-Encoding: chunked"]) +
          `${chunk.length.toString(16)}\r\n${chunk}`,
      );
      assert.match(chunked.text, /^HTTP\/1\.1 413 /);
      assert.ok(chunked.text.endsWith(text), chunked.text);
    });

    test("a dialog the test leaves unanswered fails with the wait text", async () => {
      const res = await rawRequest(small.port, {
        method: "POST",
        path: `/ipc/${encodeURIComponent("plugin:dialog|open")}`,
        headers: { Host: `127.0.0.1:${small.port}`, Origin: small.origin, "X-Tabulane-Key": small.key },
        body: "{}",
      });
      assert.deepEqual([res.status, res.body], [400, JSON.stringify("调用 plugin:dialog|open 在 2 秒内没有完成，已停止等待。")]);
      // The server serves on.
      assert.equal((await post("{}")).status, 200);
    });
  });

  test("a command whose reply does not come in time gets 504 and the wait text", async () => {
    const hurried = await startDevserver({}, ["--call-wait-ms", "1"]);
    const dir = await mkdtemp(path.join(os.tmpdir(), "tabulane-wait-"));
    try {
      const file = path.join(dir, "big.bin");
      await writeFile(file, Buffer.alloc(32 * 1024 * 1024, 7));
      const call = (name, args) =>
        rawRequest(hurried.port, {
          method: "POST",
          path: `/ipc/${name}`,
          headers: { Host: `127.0.0.1:${hurried.port}`, Origin: hurried.origin, "X-Tabulane-Key": hurried.key },
          body: JSON.stringify(args),
        });
      // The reply of a 32 MiB file takes tens of milliseconds to make, and
      // with a second call sent beside it (commands run one at a time) the
      // one awaited here may wait for the other's whole read too: a server
      // that looks at it late on a busy machine still finds no reply.
      const first = call("read_file_bytes", { path: file });
      const res = await call("read_file_bytes", { path: file });
      await first;
      assert.deepEqual([res.status, res.body], [504, JSON.stringify("调用 read_file_bytes 在 1 毫秒内没有完成，已停止等待。")]);
    } finally {
      await hurried.stop();
      await rm(dir, { recursive: true, force: true });
    }
  });
});
