// The update flow of the real page against the devserver's updater, which
// talks to a local https server with a certificate authority of its own and
// verifies packages with a minisign key; the authority, the key and every
// signature are made here at test time. Also the about box, the help menu,
// Escape and the feedback form.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import crypto from "node:crypto";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import https from "node:https";
import os from "node:os";
import path from "node:path";
import { DEVSERVER, WAIT_MS, startSession } from "./harness.mjs";
import { spawnSync } from "node:child_process";

const STUB = process.env.TABULANE_UPDATE_STUB;
const CHECK_URL_PART = encodeURIComponent("plugin:updater|check");
const NOTE = "修复了若干问题。".repeat(25); // 200 characters

function makeCertificates(dir) {
  const run = (...args) => execFileSync("openssl", args, { cwd: dir, stdio: "ignore" });
  const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"];
  run("req", "-x509", ...ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Tabulane Test CA",
      "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign");
  run("req", ...ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=update server");
  execFileSync("sh", ["-c", "printf 'subjectAltName=DNS:localhost\\n' > ext.cnf"], { cwd: dir });
  run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out", "server.pem",
      "-days", "2", "-extfile", "ext.cnf");
  return { ca: path.join(dir, "ca.pem"), cert: path.join(dir, "server.pem"), key: path.join(dir, "server.key") };
}

// A minisign key pair: the public-key file and signature files in the form
// the updater reads, both as base64 text.
class MinisignKey {
  constructor() {
    const { publicKey, privateKey } = crypto.generateKeyPairSync("ed25519");
    this.sk = privateKey;
    this.pk = Buffer.from(publicKey.export({ format: "jwk" }).x, "base64url");
    this.keyId = crypto.randomBytes(8);
  }
  pubkeyBase64() {
    const line = Buffer.concat([Buffer.from("Ed"), this.keyId, this.pk]).toString("base64");
    return Buffer.from(`untrusted comment: minisign public key test\n${line}\n`).toString("base64");
  }
  sign(body, algorithm = "ED") {
    const message = algorithm === "ED" ? crypto.createHash("blake2b512").update(body).digest() : body;
    const sig = crypto.sign(null, message, this.sk);
    const trusted = "timestamp:1700000000\tfile:tabulane";
    const global = crypto.sign(null, Buffer.concat([sig, Buffer.from(trusted)]), this.sk);
    const line = Buffer.concat([Buffer.from(algorithm), this.keyId, sig]).toString("base64");
    const file = `untrusted comment: signature from minisign secret key\n${line}\ntrusted comment: ${trusted}\n${global.toString("base64")}\n`;
    return Buffer.from(file).toString("base64");
  }
}

// The local update server: the manifest and the package the test sets.
async function startUpdateServer(certs) {
  const state = { manifest: { status: 204, body: "" }, pkg: { bytes: Buffer.alloc(0), withLength: true } };
  const server = https.createServer({ key: await readFile(certs.key), cert: await readFile(certs.cert) }, async (req, res) => {
    if (req.url === "/updates/latest.json") {
      res.writeHead(state.manifest.status, { "Content-Type": "application/json" });
      res.end(state.manifest.status === 204 ? undefined : state.manifest.body);
      return;
    }
    if (req.url === "/pkg") {
      const { bytes, withLength } = state.pkg;
      const head = { "Content-Type": "application/octet-stream" };
      if (withLength) head["Content-Length"] = String(bytes.length);
      res.writeHead(200, head);
      for (let at = 0; at < bytes.length; at += 64 * 1024) {
        res.write(bytes.subarray(at, at + 64 * 1024));
        await new Promise((resolve) => setImmediate(resolve));
      }
      res.end();
      return;
    }
    res.writeHead(404);
    res.end();
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const port = server.address().port;
  return {
    state,
    endpoint: `https://localhost:${port}/updates/latest.json`,
    packageUrl: `https://localhost:${port}/pkg`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

let dir, certs, updates, key;

function manifest(version, signature, platform = "linux-x86_64", notes = NOTE) {
  return {
    status: 200,
    body: JSON.stringify({ version, notes, pub_date: "2026-12-01T08:00:00Z", platforms: { [platform]: { url: updates.packageUrl, signature } } }),
  };
}

async function session(installTarget) {
  return startSession({
    args: ["--updater-endpoint", updates.endpoint, "--updater-pubkey", key.pubkeyBase64(), "--updater-extra-ca", certs.ca,
           "--install-target", installTarget],
  });
}

const barShown = (page) => page.waitForSelector("#update-bar:not([hidden])");

before(async () => {
  dir = await mkdtemp(path.join(os.tmpdir(), "tabulane-update-"));
  certs = makeCertificates(dir);
  updates = await startUpdateServer(certs);
  key = new MinisignKey();
});
after(async () => {
  await updates?.close();
  await rm(dir, { recursive: true, force: true });
});

test("an update endpoint that is not https stops the start", () => {
  const run = spawnSync(DEVSERVER, ["--port", "0", "--updater-endpoint", "http://localhost:1/updates/latest.json"], {
    encoding: "utf8",
    timeout: WAIT_MS,
  });
  assert.equal(run.status, 101);
  assert.equal(run.stdout, "");
  assert.match(run.stderr, /The configured updater endpoint must use a secure protocol like `https`\./);
});

describe("update check, help menu, about box and feedback", () => {
  let s;
  const target = () => path.join(dir, "installed-check");
  before(async () => {
    await writeFile(target(), "\x7fELF installed");
    updates.state.manifest = manifest("0.2.0", key.sign(Buffer.from("unused")));
    s = await session(target());
  });
  after(async () => s?.close());

  // Reloads and resolves once the automatic check has been answered.
  async function reloadAndAwaitCheck() {
    const answered = s.page.waitForResponse((r) => r.url().includes(CHECK_URL_PART));
    await s.reload();
    await answered;
    await s.settle();
  }

  test("the automatic check shows the bar with the version and the note's first 80 characters", async () => {
    await barShown(s.page);
    assert.equal(await s.page.textContent("#update-bar-text"), `发现新版本 v0.2.0：${Array.from(NOTE).slice(0, 80).join("")}`);
    assert.equal(await s.page.isVisible("#update-later"), true);
    assert.equal(await s.page.textContent("#update-now"), "立即更新");
  });

  test("the first check comes three seconds after the start; the server's note is shown as text", async () => {
    const hostile = `<img id="from-notes" src="x" onerror="window.__pwned = 1">`;
    updates.state.manifest = manifest("0.2.0", "c2ln", "linux-x86_64", hostile);
    const started = Date.now();
    const answered = s.page.waitForResponse((r) => r.url().includes(CHECK_URL_PART));
    await s.reload();
    const request = (await answered).request();
    // Only a lower bound: a loaded machine makes the check later, never sooner.
    assert.ok(Date.now() - started >= 2900, `checked after ${Date.now() - started} ms`);
    assert.equal(request.postData(), "{}");
    await barShown(s.page);
    assert.equal(await s.page.textContent("#update-bar-text"), `发现新版本 v0.2.0：${hostile}`);
    assert.deepEqual(await s.page.evaluate(() => [document.getElementById("from-notes") === null, window.__pwned === undefined]), [true, true]);
    updates.state.manifest = manifest("0.2.0", key.sign(Buffer.from("unused")));
  });

  test("稍后 keeps the same version quiet for seven days; another version shows the bar", async () => {
    await barShown(s.page);
    const week = 7 * 24 * 3600 * 1000;
    const clicked = Date.now();
    await s.page.click("#update-later");
    assert.equal(await s.page.isHidden("#update-bar"), true);
    const record = JSON.parse(await s.page.evaluate(() => localStorage.getItem("tabulane.updateDismissed")));
    const read = Date.now();
    assert.equal(record.version, "0.2.0");
    // Seven days from the click: between seven days from just before it and from just after.
    assert.ok(clicked + week <= record.until && record.until <= read + week, `${clicked} ${record.until} ${read}`);

    await reloadAndAwaitCheck();
    assert.equal(await s.page.isHidden("#update-bar"), true);

    updates.state.manifest = manifest("0.2.1", key.sign(Buffer.from("unused")), "linux-x86_64", "");
    await reloadAndAwaitCheck();
    await barShown(s.page);
    assert.equal(await s.page.textContent("#update-bar-text"), "发现新版本 v0.2.1");

    // A snooze whose time has passed is removed by the automatic check.
    await s.page.evaluate(() => localStorage.setItem("tabulane.updateDismissed", JSON.stringify({ version: "0.2.1", until: 1 })));
    await reloadAndAwaitCheck();
    await barShown(s.page);
    assert.equal(await s.page.evaluate(() => localStorage.getItem("tabulane.updateDismissed")), null);
  });

  async function openAbout() {
    await s.page.click("#help-trigger");
    await s.page.click("#help-about");
    await s.page.waitForSelector("#about-dialog:not([hidden])");
  }

  test("the about box shows the version; a manual check answers every outcome", async () => {
    await openAbout();
    assert.equal(await s.page.textContent("#about-version"), "软件版本：v0.1.25");
    assert.equal(await s.page.textContent("#about-name"), "Tabulane");
    const upToDate = "已是最新版本（当前 v0.1.25）";
    const cases = [
      ["equal", manifest("0.1.25", "c2ln"), upToDate, "info"],
      ["older", manifest("0.1.24", "c2ln"), upToDate, "info"],
      ["pre-release of this version", manifest("0.1.25-rc.1", "c2ln"), upToDate, "info"],
      ["no update (204)", { status: 204, body: "" }, upToDate, "info"],
      ["server error", { status: 500, body: "oops" }, "检查更新失败：Could not fetch a valid release JSON from the remote", "error"],
      ["no entry for this platform", manifest("0.3.0", "c2ln", "windows-x86_64"),
       '检查更新失败：None of the fallback platforms `["linux-x86_64-appimage", "linux-x86_64"]` were found in the response `platforms` object',
       "error"],
    ];
    for (const [name, answer, text, kind] of cases) {
      updates.state.manifest = answer;
      const from = (await s.shellLog()).length;
      await s.page.click("#about-check-update");
      const shown = await s.waitForLog((e) => e.operation === "plugin:dialog|message", { from });
      assert.equal(shown.args.message, text, name);
      assert.equal(shown.args.title, "检查更新", name);
      assert.equal(shown.args.kind, kind, name);
      await s.answerDialog(true);
      await s.page.waitForSelector("#about-check-update:not([disabled])");
      assert.equal(await s.page.textContent("#about-check-update"), "检查更新", name);
    }
    // A manual check clears the snooze of the version it finds.
    await s.page.evaluate(() =>
      localStorage.setItem("tabulane.updateDismissed", JSON.stringify({ version: "0.2.0", until: Date.now() + 1e9 })));
    await s.page.evaluate(() => (document.getElementById("update-bar").hidden = true));
    updates.state.manifest = manifest("0.2.0", "c2ln");
    await s.page.click("#about-check-update");
    await barShown(s.page);
    assert.equal(await s.page.evaluate(() => localStorage.getItem("tabulane.updateDismissed")), null);
  });

  test("打开官网 opens the website; the contact entry shows the contact id", async () => {
    if (await s.page.isHidden("#about-dialog")) await openAbout();
    assert.equal(await s.page.textContent("#about-website"), "https://tabulane.invalid/");
    let from = (await s.shellLog()).length;
    await s.page.click("#about-open-website");
    const opened = await s.waitForLog((e) => e.operation === "plugin:opener|open_url", { from });
    assert.equal(opened.args.url, "https://tabulane.invalid/");
    await s.page.click("#about-close");
    assert.equal(await s.page.isHidden("#about-dialog"), true);

    from = (await s.shellLog()).length;
    await s.page.click("#help-trigger");
    await s.page.click("#help-contact");
    assert.equal(await s.page.isHidden("#help-menu"), true);
    const shown = await s.waitForLog((e) => e.operation === "plugin:dialog|message", { from });
    assert.equal(shown.args.title, "有别的需求？加微信");
    assert.match(shown.args.message,
      /^微信号：tabulane-dev\n\n(已复制到剪贴板。|自动复制未成功，请手动复制上方号码。)\n\n有别的需求、想加功能，加微信跟我说一声就行。$/);
    await s.answerDialog(true);
    assert.equal(await s.page.textContent("#contact-copy"), "tabulane-dev");
    assert.equal(await s.page.getAttribute("#contact-copy", "title"), "点击复制微信号");
  });

  test("Escape closes the about box before the help menu", async () => {
    if (await s.page.isHidden("#about-dialog")) await openAbout();
    // The trigger sits under the box's backdrop: open the menu as its click would.
    await s.page.evaluate(() => document.getElementById("help-trigger").click());
    assert.equal(await s.page.isVisible("#help-menu"), true);
    await s.page.keyboard.press("Escape");
    assert.equal(await s.page.isHidden("#about-dialog"), true);
    assert.equal(await s.page.isVisible("#help-menu"), true);
    await s.page.keyboard.press("Escape");
    assert.equal(await s.page.isHidden("#help-menu"), true);
  });

  test("the feedback form posts the payload's keys in order; a failure status shows the form's text", async () => {
    const posts = [];
    let status = 500;
    await s.page.route("https://feedback.tabulane.invalid/api/feedback", async (route) => {
      const req = route.request();
      if (req.method() === "OPTIONS") {
        return route.fulfill({ status: 204, headers: { "Access-Control-Allow-Origin": "*", "Access-Control-Allow-Headers": "content-type", "Access-Control-Allow-Methods": "POST" } });
      }
      posts.push({ body: req.postData(), type: req.headers()["content-type"] });
      return route.fulfill({ status, headers: { "Access-Control-Allow-Origin": "*" }, body: "" });
    });
    await s.page.click("#help-trigger");
    await s.page.click("#help-feedback");
    await s.page.waitForSelector("#feedback-dialog:not([hidden])");
    assert.equal(await s.page.evaluate(() => document.activeElement?.id), "feedback-text");
    assert.equal(await s.page.isChecked("#feedback-attach-log"), true);

    await s.page.click("#feedback-send");
    assert.equal(await s.page.textContent("#feedback-error"), "请填写反馈内容。");
    assert.equal(posts.length, 0);

    await s.page.fill("#feedback-text", "  想要批量重命名  ");
    await s.page.click("#feedback-send");
    await s.page.waitForFunction(() => document.getElementById("feedback-error").textContent !== "");
    assert.equal(await s.page.textContent("#feedback-error"), "发送失败，请检查网络后重试，或通过微信联系作者。");
    assert.equal(await s.page.isEnabled("#feedback-send"), true);

    status = 200;
    await s.page.click("#feedback-send");
    await s.page.waitForSelector("#feedback-ok:not([hidden])");
    assert.equal(await s.page.textContent("#feedback-ok"), "已发送，感谢反馈！");
    assert.equal(await s.page.inputValue("#feedback-text"), "");
    await s.page.waitForSelector("#feedback-dialog", { state: "hidden" });

    assert.equal(posts.length, 2);
    const sent = JSON.parse(posts[1].body);
    assert.deepEqual(Object.keys(sent), ["version", "kind", "message", "error_log"]);
    assert.equal(sent.version, "0.1.25");
    assert.equal(sent.kind, "feedback");
    assert.equal(sent.message, "想要批量重命名");
    assert.match(sent.error_log, /\(feedback\) .*发送失败 \(500\)/);
    assert.equal(posts[1].type, "application/json");
  });

  test("the page may connect to the feedback origin and to no other", async () => {
    const blocked = await s.page.evaluate(async () => {
      const seen = new Promise((resolve) =>
        document.addEventListener("securitypolicyviolation", (e) => resolve(e.blockedURI), { once: true }));
      fetch("https://elsewhere.invalid/api/feedback", { method: "POST", body: "{}" }).catch(() => undefined);
      return seen;
    });
    assert.equal(blocked, "https://elsewhere.invalid/api/feedback");
    const csp = await s.page.getAttribute('meta[http-equiv="Content-Security-Policy"]', "content");
    assert.match(csp, /connect-src 'self' tabulane:\/\/localhost https:\/\/feedback\.tabulane\.invalid;/);
  });
});

// Records every text the update button and the bar show, in order.
function recordTexts(page) {
  return page.evaluate(() => {
    window.__updateTexts = [];
    for (const id of ["update-now", "update-bar-text"]) {
      const el = document.getElementById(id);
      new MutationObserver(() => window.__updateTexts.push(`${id}:${el.textContent}`)).observe(el, {
        childList: true, characterData: true, subtree: true,
      });
    }
  });
}

describe("installing an update", () => {
  let stub;
  before(async () => {
    assert.ok(STUB, "TABULANE_UPDATE_STUB names the new program file");
    stub = await readFile(STUB);
  });

  for (const [algorithm, withLength] of [["ED", true], ["Ed", false]]) {
    test(`a package signed with ${algorithm} installs and the restart runs it (${withLength ? "with" : "without"} a length)`, async () => {
      const target = path.join(dir, `installed-${algorithm}`);
      await writeFile(target, "\x7fELF installed 0.1.25", { mode: 0o755 });
      updates.state.manifest = manifest("0.2.0", key.sign(stub, algorithm));
      updates.state.pkg = { bytes: stub, withLength };
      const s = await session(target);
      try {
        await barShown(s.page);
        await recordTexts(s.page);
        await s.page.click("#update-now");
        assert.equal(await s.server.exited(), 0);
        assert.match(s.server.stdout(), /tabulane-update-stub 0\.2\.0 started/);
        assert.deepEqual(await readFile(target), stub);

        const texts = await s.page.evaluate(() => window.__updateTexts);
        const labels = texts.filter((t) => t.startsWith("update-now:")).map((t) => t.slice("update-now:".length));
        assert.equal(labels[0], "下载中…");
        assert.equal(labels.at(-1), "安装中…");
        const downloading = labels.slice(1, -1);
        assert.ok(downloading.length > 0, labels.join(" | "));
        if (withLength) {
          assert.equal(downloading[0], "下载中 0%");
          const percents = downloading.map((t) => Number(/^下载中 (\d+)%$/.exec(t)?.[1]));
          assert.ok(percents.every((p, i) => Number.isInteger(p) && (i === 0 || p >= percents[i - 1])), labels.join(" | "));
          assert.equal(percents.at(-1), 100);
        } else {
          assert.ok(downloading.every((t) => t === "下载中…"), labels.join(" | "));
        }
        assert.equal(texts.at(-1), "update-bar-text:更新已安装，正在重启…");
        assert.equal(await s.page.isHidden("#update-later"), true);
      } finally {
        await s.close();
      }
    });
  }

  test("a package with a flipped byte or signed by another key changes nothing", async () => {
    const target = path.join(dir, "installed-refused");
    const installed = Buffer.from("\x7fELF installed 0.1.25");
    await writeFile(target, installed, { mode: 0o755 });
    const flipped = Buffer.from(stub);
    flipped[4000] ^= 0x01;
    updates.state.manifest = manifest("0.2.0", key.sign(stub));
    updates.state.pkg = { bytes: flipped, withLength: true };
    const s = await session(target);
    try {
      await barShown(s.page);
      await s.page.click("#update-now");
      await s.page.waitForFunction(() => document.getElementById("update-bar-text").textContent.startsWith("更新失败"));
      assert.equal(await s.page.textContent("#update-bar-text"), "更新失败：The signature verification failed");
      assert.equal(await s.page.isVisible("#update-later"), true);
      assert.equal(await s.page.textContent("#update-now"), "立即更新");
      assert.deepEqual(await readFile(target), installed);

      updates.state.pkg = { bytes: stub, withLength: true };
      updates.state.manifest = manifest("0.2.0", new MinisignKey().sign(stub));
      await s.page.click("#help-trigger");
      await s.page.click("#help-about");
      await s.page.click("#about-check-update");
      await s.page.waitForFunction(() => document.getElementById("update-bar-text").textContent.startsWith("发现新版本"));
      await s.page.click("#about-close");
      await s.page.click("#update-now");
      await s.page.waitForFunction(() => document.getElementById("update-bar-text").textContent.startsWith("更新失败"));
      assert.equal(await s.page.textContent("#update-bar-text"),
                   "更新失败：The signature was created with a different key than the one provided");
      assert.deepEqual(await readFile(target), installed);
    } finally {
      await s.close();
    }
  });
});
