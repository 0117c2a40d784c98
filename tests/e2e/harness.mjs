// Shared set-up of the end-to-end tests.
//
// startSession() is the one way a test gets the real page: a
// tabulane-devserver of its own (with a temporary home folder), Debian's
// Chromium driven by playwright-core on a fresh profile, and the page opened
// and started. The session answers native dialogs (answerDialog), injects
// window file drops and waits until the page has received them (drop),
// stages backend replies at the page's HTTP layer and records the calls
// (stage), calls commands through the page's own invoke (invoke), waits for
// the devserver's log of shell operations and its stderr (waitForLog,
// waitForStderr), and gives a barrier after which every call an action made
// has been seen (settle). Nothing here waits a fixed time.
//
// Every wait ends as soon as what it waits for has happened; WAIT_MS only
// bounds how long a test waits before it fails. It is generous because a
// loaded machine (a build on every core, several suites at once) may take many
// times longer than an idle one to start a browser, a page or a command, and
// a wait that ends early costs nothing when the machine is idle. Playwright's
// own waits (selectors, functions, responses, clicks) get the same limit.
//
// startBackend() is the devserver alone, for tests that need no browser.
//
// startModulePage() bundles some of the page's modules on the fly and opens
// them in Chromium on a page of their own, for tests of shared helpers.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import http from "node:http";
import net from "node:net";

const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, "..", "..");
export const PAGE_DIR = path.join(ROOT, "page");
const require = createRequire(path.join(PAGE_DIR, "package.json"));
const { chromium } = require("playwright-core");

export const WAIT_MS = 180000;

export const DEVSERVER = process.env.TABULANE_DEVSERVER ?? path.join(ROOT, "build", "src", "devserver", "tabulane-devserver");

// Starts the server; resolves once it printed its address.
export async function startDevserver(extraEnv = {}, extraArgs = []) {
  const child = spawn(DEVSERVER, ["--port", "0", ...extraArgs], {
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, ...extraEnv },
  });
  let stderr = "";
  let out = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (chunk) => (stderr += chunk));
  let timer;
  const url = await new Promise((resolve, reject) => {
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const nl = out.indexOf("\n");
      if (nl >= 0) resolve(out.slice(0, nl).trim());
    });
    child.on("exit", (code) => reject(new Error(`devserver exited (${code}): ${stderr}`)));
    timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error("devserver printed no address"));
    }, WAIT_MS);
  }).finally(() => clearTimeout(timer));
  const parsed = new URL(url);
  const server = {
    url,
    origin: parsed.origin,
    port: Number(parsed.port),
    key: parsed.searchParams.get("key"),
    stderr: () => stderr,
    stdout: () => out,
    // Resolves with the exit code once the process (or what it was replaced by) has ended.
    exited: () =>
      child.exitCode !== null ? Promise.resolve(child.exitCode) : new Promise((resolve) => child.on("exit", resolve)),
    // A test control of the server (see src/devserver/dev_server.cpp).
    async control(what, body) {
      const res = await fetch(`${parsed.origin}/__test__/${what}`, {
        method: body === undefined ? "GET" : "POST",
        headers: { "X-Tabulane-Key": server.key, "Content-Type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      if (res.status !== 200) throw new Error(`${what}: ${res.status} ${await res.text()}`);
      return res.json();
    },
    // One command call as the page makes it (key, Host and Origin of the
    // page), from outside the browser: {ok, value} or {ok: false, error}.
    async call(name, args = {}) {
      const res = await rawRequest(server.port, {
        method: "POST",
        path: `/ipc/${encodeURIComponent(name)}`,
        headers: {
          Host: `127.0.0.1:${server.port}`,
          Origin: server.origin,
          "X-Tabulane-Key": server.key,
          "Content-Type": "application/json",
        },
        body: JSON.stringify(args),
      });
      if (res.status === null) throw new Error(`${name}: no answer (${res.error})`);
      const value = res.body === "" ? null : JSON.parse(res.body);
      return res.status === 200 ? { ok: true, value } : { ok: false, error: value };
    },
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((resolve) => child.on("exit", resolve));
      child.kill("SIGTERM");
      await exited;
    },
  };
  return server;
}

const UPDATE_CHECK_PATH = `/ipc/${encodeURIComponent("plugin:updater|check")}`;

export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// Launches Chromium on a fresh profile folder; close() removes it.
export async function launchBrowser() {
  const profile = await mkdtemp(path.join(os.tmpdir(), "tabulane-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: CHROMIUM_ARGS,
    timeout: WAIT_MS,
  });
  context.setDefaultTimeout(WAIT_MS);
  context.setDefaultNavigationTimeout(WAIT_MS);
  return {
    context,
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

// Opens the page of `server` and waits until its frame has asked the backend
// for the program's name; collects console errors and CSP reports.
export async function openPage(browser, server) {
  const page = await browser.context.newPage();
  const problems = [];
  page.on("console", (msg) => {
    // The browser asks for /favicon.ico on its own; the page has none. The
    // frame's automatic update check asks the build's update endpoint, which
    // a development build cannot reach: its failure is silent in the page,
    // but the browser still logs the call's non-200 answer.
    const at = msg.location().url;
    if (msg.type() === "error" && !at.endsWith("/favicon.ico") && !at.endsWith(UPDATE_CHECK_PATH)) problems.push(msg.text());
  });
  page.on("pageerror", (err) => problems.push(String(err)));
  const responses = [];
  page.on("response", (res) => responses.push(res));
  await page.goto(server.url);
  await waitStarted(page);
  return { page, problems, responses };
}

// The frame has started once it shows whether the backend answered.
function waitStarted(page) {
  return page.waitForSelector("#app-status[data-state]");
}

// One raw HTTP request with the headers as given (fetch would fix Host).
export function rawRequest(port, { method = "GET", path: p = "/", headers = {}, body } = {}) {
  return new Promise((resolve) => {
    const req = http.request({ host: "127.0.0.1", port, method, path: p, headers }, (res) => {
      let text = "";
      res.setEncoding("utf8");
      res.on("data", (c) => (text += c));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
    });
    req.on("error", (err) => resolve({ status: null, error: err.code ?? String(err) }));
    if (body !== undefined) req.write(body);
    req.end();
  });
}

// Writes `head` (a request head, perhaps with part of a body) on a connection
// of its own and sends nothing more; resolves with what came back once the
// server closed the connection, or after `waitMs` with closed false. A test
// that expects the connection to stay open passes a short `waitMs`: a server
// that wrongly answers does so at once, and a slow machine only makes the
// wait hold longer.
export function rawExchange(port, head, { waitMs = WAIT_MS } = {}) {
  return new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1");
    let text = "";
    let done = false;
    const finish = (closed) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      socket.destroy();
      resolve({ text, closed });
    };
    const timer = setTimeout(() => finish(false), waitMs);
    socket.setEncoding("utf8");
    socket.on("connect", () => socket.write(head));
    socket.on("data", (chunk) => (text += chunk));
    socket.on("end", () => finish(true));
    socket.on("close", () => finish(true));
    socket.on("error", () => finish(true));
  });
}

// Polls `probe` until it gives a value other than undefined; fails after `timeout` ms.
export async function until(probe, what, timeout = WAIT_MS) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// A call's arguments as the page sent them: its JSON body, or its byte
// frames (src/dispatch/frames.h) with each byte array given back as a list
// of numbers, the way a JSON call spells it.
function callArgs(request) {
  if (request.headers()["content-type"] !== "application/x-tabulane-frames") {
    return JSON.parse(request.postData() || "{}");
  }
  const body = request.postDataBuffer();
  let at = 4;
  const count = () => {
    const n = body.readUInt32LE(at);
    at += 4;
    return n;
  };
  const take = () => {
    const n = count();
    const part = body.subarray(at, at + n);
    at += n;
    return part;
  };
  assert.equal(body.subarray(0, 4).toString("latin1"), "TBF1");
  const args = JSON.parse(take().toString("utf8"));
  for (let i = count(); i > 0; i--) {
    const [key] = JSON.parse(take().toString("utf8"));
    args[key] = [...take()];
  }
  assert.equal(at, body.length);
  return args;
}

// Backend replies staged at the page's HTTP layer. `handlers` maps a command
// name to a function of the call's arguments that gives [status, body]; a
// command without a handler goes on to the real backend. Every call of a
// program command (shell operations excepted) is recorded in `calls` as
// [name, args] when the browser sends it, staged or not.
async function stageReplies(page, initial = {}) {
  const staged = {
    handlers: { ...initial },
    calls: [],
    /** The arguments of the last call of `name`, or undefined. */
    lastArgs(name) {
      const found = staged.calls.filter(([n]) => n === name);
      return found.length ? found[found.length - 1][1] : undefined;
    },
    /** How many calls of `name` were made. */
    count(name) {
      return staged.calls.filter(([n]) => n === name).length;
    },
  };
  await page.route(/\/ipc\/([a-z_]+)$/, async (route) => {
    const name = new URL(route.request().url()).pathname.split("/").pop();
    const args = callArgs(route.request());
    staged.calls.push([name, args]);
    const handler = staged.handlers[name];
    if (!handler) return route.continue();
    const [status, body] = await handler(args);
    await route.fulfill({ status, contentType: "application/json", body: JSON.stringify(body) });
  });
  return staged;
}

// Counts the elements matching `selector` that are ever added to the page,
// also inside markup set as a whole and removed again at once.
async function watchAdded(page, selector) {
  await page.evaluate((sel) => {
    window.__e2eAdded = { count: 0 };
    new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) {
          if (node.nodeType !== 1) continue;
          window.__e2eAdded.count += (node.matches(sel) ? 1 : 0) + node.querySelectorAll(sel).length;
        }
      }
    }).observe(document, { childList: true, subtree: true });
  }, selector);
  // Mutation records are delivered before the page's next task, so by the
  // time an evaluate reads the count every earlier change is in it.
  return () => page.evaluate(() => window.__e2eAdded.count);
}

/**
 * Starts a devserver whose home folder is a new temporary one holding
 * Downloads (`env` adds to or overrides its environment, `args` are added to
 * its command line), so nothing a
 * command writes lands in the user's own folders. close() stops it and
 * removes the folder.
 */
export async function startBackend({ env = {}, args = [] } = {}) {
  const home = await mkdtemp(path.join(os.tmpdir(), "tabulane-home-"));
  await mkdir(path.join(home, "Downloads"));
  let server;
  try {
    server = await startDevserver({
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, ".config"),
      XDG_DATA_HOME: path.join(home, ".local", "share"),
      ...env,
    }, args);
  } catch (err) {
    await rm(home, { recursive: true, force: true });
    throw err;
  }
  return {
    server,
    home,
    async close() {
      await server.stop();
      await rm(home, { recursive: true, force: true });
    },
  };
}

/**
 * Starts a backend (startBackend) and Chromium, and opens the page.
 * close() stops both and removes the home folder.
 */
export async function startSession({ env = {}, args = [] } = {}) {
  const backend = await startBackend({ env, args });
  const { server, home } = backend;
  let browser;
  let opened;
  try {
    browser = await launchBrowser();
    opened = await openPage(browser, server);
  } catch (err) {
    await browser?.close().catch(() => undefined);
    await backend.close();
    throw err;
  }
  const { page, problems, responses } = opened;

  const session = {
    server,
    browser,
    page,
    problems,
    responses,
    home,

    /** Reloads the page and waits until the frame has started again. */
    async reload() {
      await page.reload();
      await waitStarted(page);
    },

    /** Empties local storage, writes `entries` into it and reloads. */
    async freshStart(entries = {}) {
      await page.evaluate((items) => {
        localStorage.clear();
        for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
      }, entries);
      await session.reload();
    },

    /** Queues the answer of the next native dialog (a path, a list of paths, true/false or null). */
    answerDialog(answer) {
      return server.control("dialog", answer);
    },

    /** Everything the devserver's shell recorded: [{operation, args}]. */
    shellLog() {
      return server.control("log");
    },

    /** Waits for a shell-log entry after the first `from` entries that satisfies `match`; gives it. */
    waitForLog(match, { from = 0 } = {}) {
      return until(async () => (await server.control("log")).slice(from).find(match), "a shell-log entry");
    },

    /**
     * Injects one window drag-and-drop event and resolves once the page has
     * received it: a listener of the test, registered after the frame's drop
     * router, has seen it, so the router has handled it by then.
     */
    async drop(event) {
      const before = await page.evaluate(async () => {
        if (!window.__e2eDrops) {
          window.__e2eDrops = { count: 0 };
          await window.__TABULANE__.listenShellEvent("drag-drop", () => window.__e2eDrops.count++);
        }
        return window.__e2eDrops.count;
      });
      await server.control("drop", event);
      await page.waitForFunction((n) => window.__e2eDrops.count > n, before);
    },

    /** Calls a command through the page's own invoke: {ok: true, value} or {ok: false, error, type}. */
    invoke(name, args = {}) {
      return page.evaluate(
        ([n, a]) =>
          window.__TABULANE__.invoke(n, a).then(
            (value) => ({ ok: true, value }),
            (error) => ({ ok: false, error, type: typeof error }),
          ),
        [name, args],
      );
    },

    /** Waits until the devserver's stderr, after its first `from` characters, satisfies `match`; gives that part. */
    waitForStderr(match, { from = 0 } = {}) {
      return until(() => {
        const text = server.stderr().slice(from);
        return match(text) ? text : undefined;
      }, "the devserver's stderr");
    },

    /** Stages backend replies; see stageReplies. */
    stage(handlers) {
      return stageReplies(page, handlers);
    },

    /**
     * A barrier: resolves once a call that the page makes now has gone
     * through its HTTP layer and back. Calls an action made before it have
     * been sent, and recorded by a stage, by then.
     */
    async settle() {
      await page.evaluate(() => window.__TABULANE__.invoke("is_debug_build", {}));
    },

    /** Starts counting added elements matching `selector`; gives a function that reads the count. */
    watchAdded(selector) {
      return watchAdded(page, selector);
    },

    async close() {
      await browser.close().catch(() => undefined);
      await backend.close();
    },
  };
  return session;
}

/**
 * Bundles `source` (TypeScript importing the page's modules, relative to
 * page/) into one script that exposes its exports as `window.lib`, and opens
 * it in Chromium on a page whose body is `body`.
 */
export async function startModulePage(source, body = "") {
  const { build } = require("esbuild");
  const bundle = await build({
    stdin: { contents: source, resolveDir: PAGE_DIR, loader: "ts" },
    bundle: true,
    format: "iife",
    globalName: "lib",
    write: false,
    logLevel: "silent",
    // Stylesheets a module imports are not needed to test its behaviour.
    loader: { ".css": "empty" },
  });
  const browser = await launchBrowser();
  const page = await browser.context.newPage();
  const problems = [];
  page.on("pageerror", (err) => problems.push(String(err)));
  await page.setContent(`<!doctype html><meta charset="utf-8"><body>${body}</body>`);
  await page.addScriptTag({ content: bundle.outputFiles[0].text });
  return {
    page,
    problems,
    close: () => browser.close(),
  };
}
