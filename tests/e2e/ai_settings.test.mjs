// The AI settings dialog and its connection test against the real backend,
// a loopback chat service and a real Secret Service: the key goes to the
// keyring (found there by secret-tool), never to local storage; an older
// record's key is moved once; without a Secret Service the page says so and
// no file holds the key; "ai-stream" events reach the page in order.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { startSession } from "./harness.mjs";
import { startChatService, startSessionBus } from "./ai_service.mjs";

const KEY = "sk-e2e-key-0123456789"; // 21 characters
const SAVED = "AI 设置已保存。";

let service;
before(async () => {
  service = await startChatService();
});
after(async () => {
  await service?.stop();
});

async function openAiView(session, entries = {}) {
  await session.freshStart({ "tabulane.activeView": "ai", ...entries });
  await session.page.waitForSelector("#ai-btn-config");
}

async function openDialog(page) {
  await page.click("#ai-btn-config");
  await page.waitForSelector("#ai-config-dialog:not([hidden])");
}

async function fill(page, { base, key, model }) {
  await page.fill("#ai-config-base-url", base);
  await page.fill("#ai-config-api-key", key);
  await page.fill("#ai-config-model", model);
}

async function filesHolding(folder, text) {
  const found = [];
  async function walk(dir) {
    let entries = [];
    try {
      entries = await readdir(dir, { withFileTypes: true });
    } catch {
      return;
    }
    for (const e of entries) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) await walk(p);
      else if (e.isFile() && (await readFile(p)).includes(text)) found.push(p);
    }
  }
  await walk(folder);
  return found;
}

test("settings with a keyring: test, save, reopen, remove, move an older key", async () => {
  const bus = await startSessionBus({ keyring: true });
  const session = await startSession({ env: { DBUS_SESSION_BUS_ADDRESS: bus.env.DBUS_SESSION_BUS_ADDRESS } });
  const { page } = session;
  try {
    await openAiView(session);
    await openDialog(page);
    assert.equal(await page.inputValue("#ai-config-temperature"), "0.3");
    assert.equal(await page.inputValue("#ai-config-max-tokens"), "4096");

    // The connection test: nothing saved, the service's answer shown.
    await fill(page, { base: ` ${service.base("plain")}/ `, key: KEY, model: "gpt-test" });
    await service.forget();
    await page.click("#ai-config-test");
    await page.waitForFunction(() => document.getElementById("ai-config-status").textContent.startsWith("连接成功"));
    assert.equal(await page.textContent("#ai-config-status"), "连接成功：pong:ping");
    assert.equal(await page.textContent("#ai-config-test"), "测试连接");
    assert.equal(await page.isEnabled("#ai-config-test"), true);
    const [sent] = await service.requests();
    assert.equal(sent.path, "/plain/v1/chat/completions");
    assert.equal(
      sent.body,
      '{"max_tokens":8,"messages":[{"content":"ping","role":"user"}],"model":"gpt-test","stream":false,"temperature":0.0}',
    );
    assert.deepEqual(sent.headers.find(([n]) => n === "Authorization"), ["Authorization", `Bearer ${KEY}`]);
    assert.equal(await page.evaluate(() => localStorage.getItem("tabulane.aiConfig")), null);

    // A failing test shows the service's message in the error line.
    await page.fill("#ai-config-base-url", service.base("error-json"));
    await page.click("#ai-config-test");
    await page.waitForSelector("#ai-config-error:not([hidden])");
    assert.equal(await page.textContent("#ai-config-error"), "连接失败：无效的令牌");

    // Saving needs the address and the model.
    await page.fill("#ai-config-base-url", service.base("plain"));
    await page.fill("#ai-config-model", "  ");
    await page.click("#ai-config-save");
    assert.equal(await page.textContent("#ai-config-error"), "请至少填写「API 基地址」和「模型名称」。");
    assert.equal(await page.isVisible("#ai-config-dialog"), true);

    // Saving: the key in the keyring, the record without it.
    await page.fill("#ai-config-model", "gpt-test");
    await page.fill("#ai-config-temperature", "5");
    await page.fill("#ai-config-max-tokens", "100.7");
    await page.click("#ai-config-save");
    await page.waitForSelector("#ai-config-dialog", { state: "hidden" });
    assert.equal(await page.textContent("#ai-status"), SAVED);
    assert.equal(await bus.lookup(), KEY);
    const record = JSON.parse(await page.evaluate(() => localStorage.getItem("tabulane.aiConfig")));
    assert.deepEqual(record, { baseUrl: service.base("plain"), model: "gpt-test", temperature: 2, maxTokens: 100 });

    // Reopened after a reload: the key comes back from the keyring.
    await session.reload();
    await openDialog(page);
    assert.equal(await page.inputValue("#ai-config-api-key"), KEY);
    assert.equal(await page.inputValue("#ai-config-temperature"), "2");
    await page.keyboard.press("Escape");
    await page.waitForSelector("#ai-config-dialog", { state: "hidden" });

    // An empty key removes the entry.
    await openDialog(page);
    await page.fill("#ai-config-api-key", "");
    await page.click("#ai-config-save");
    await page.waitForSelector("#ai-config-dialog", { state: "hidden" });
    assert.equal(await bus.lookup(), null);

    // A record of an earlier version with the key inside: moved once.
    const older = JSON.stringify({ baseUrl: service.base("plain"), apiKey: KEY, model: "m", temperature: -1 });
    await openAiView(session, { "tabulane.aiConfig": older });
    await openDialog(page);
    assert.equal(await page.inputValue("#ai-config-api-key"), KEY);
    assert.equal(await page.inputValue("#ai-config-temperature"), "0");
    assert.equal(await bus.lookup(), KEY);
    const moved = await page.evaluate(() => localStorage.getItem("tabulane.aiConfig"));
    assert.equal(moved.includes(KEY), false, moved);
    assert.deepEqual(await filesHolding(session.home, KEY), []);
    // A failed call (the failing connection test) is logged by the browser; nothing else may be.
    assert.deepEqual(session.problems.filter((p) => !p.startsWith("Failed to load resource")), []);
  } finally {
    await session.close();
    await bus.stop();
  }
});

test("settings without a Secret Service: the page says so and no file holds the key", async () => {
  const bus = await startSessionBus({ keyring: false });
  const session = await startSession({ env: { DBUS_SESSION_BUS_ADDRESS: bus.env.DBUS_SESSION_BUS_ADDRESS } });
  const { page } = session;
  try {
    await openAiView(session);
    await openDialog(page);
    await fill(page, { base: service.base("plain"), key: KEY, model: "m" });
    await page.click("#ai-config-save");
    await page.waitForSelector("#ai-config-dialog", { state: "hidden" });
    const status = await page.textContent("#ai-status");
    assert.equal(
      status,
      `${SAVED}未找到系统密钥环（Secret Service），API Key 无法长期保存：它只在本次运行中有效，不会写入任何文件，下次启动后需要重新填写。`,
    );
    // Kept for this run: the dialog shows it again, a chat request carries it.
    await openDialog(page);
    assert.equal(await page.inputValue("#ai-config-api-key"), KEY);
    await service.forget();
    await page.click("#ai-config-test");
    await page.waitForFunction(() => document.getElementById("ai-config-status").textContent.startsWith("连接成功"));
    const [sent] = await service.requests();
    assert.deepEqual(sent.headers.find(([n]) => n === "Authorization"), ["Authorization", `Bearer ${KEY}`]);
    // A service that echoes the key: the failure text shows its mask only.
    await page.fill("#ai-config-base-url", service.base("error-echo-key"));
    await page.click("#ai-config-test");
    await page.waitForSelector("#ai-config-error:not([hidden])");
    const error = await page.textContent("#ai-config-error");
    assert.equal(error.includes(KEY), false, error);
    assert.equal(error, "连接失败：Incorrect API key provided: sk-e2e…6789");
    await page.evaluate(() => window.__TABULANE__.invoke("append_ai_log", { line: "a line with sk-e2e-key-0123456789" }));
    const stored = await page.evaluate(() => localStorage.getItem("tabulane.aiConfig"));
    assert.equal(stored.includes(KEY), false);
    assert.deepEqual(await filesHolding(session.home, KEY), []);
  } finally {
    await session.close();
    await bus.stop();
  }
});

for (const keyring of [true, false]) {
  test(`an older record's key leaves the page's storage at start, ${keyring ? "into the keyring" : "for this run only without a keyring"}`, async () => {
    const bus = await startSessionBus({ keyring });
    const session = await startSession({ env: { DBUS_SESSION_BUS_ADDRESS: bus.env.DBUS_SESSION_BUS_ADDRESS } });
    const { page } = session;
    try {
      const older = JSON.stringify({ baseUrl: service.base("plain"), apiKey: KEY, model: "m" });
      await openAiView(session, { "tabulane.aiConfig": older });
      // Without the settings being opened.
      await page.waitForFunction(() => !localStorage.getItem("tabulane.aiConfig").includes("apiKey"));
      const record = JSON.parse(await page.evaluate(() => localStorage.getItem("tabulane.aiConfig")));
      assert.deepEqual(record, { baseUrl: service.base("plain"), model: "m", temperature: 0.3, maxTokens: 4096 });
      assert.equal(await bus.lookup(), keyring ? KEY : null);
      // The key serves this run all the same.
      await openDialog(page);
      assert.equal(await page.inputValue("#ai-config-api-key"), KEY);
    } finally {
      await session.close();
      await bus.stop();
    }
  });
}

test("streamed fragments reach the page in order and make the reply", async () => {
  const session = await startSession();
  const { page } = session;
  try {
    for (const scenario of ["stream-split", "stream-comments", "stream-done", "stream-tail"]) {
      const expected = (await service.get(`/__expected/${scenario}`)).fragments;
      const got = await page.evaluate(async ([base, count]) => {
        const fragments = [];
        const stop = await window.__TABULANE__.listenShellEvent("ai-stream", (e) => fragments.push(e.payload));
        try {
          const reply = await window.__TABULANE__.invoke("ai_chat_stream", {
            request: { baseUrl: base, apiKey: "", model: "m", messages: [{ role: "user", content: "hi" }] },
          });
          // Over the development server the events travel on a stream of
          // their own, so the last may arrive just after the reply.
          while (fragments.length < count) await new Promise((r) => setTimeout(r, 10));
          return { reply, fragments };
        } finally {
          stop();
        }
      }, [service.base(scenario), expected.length]);
      assert.deepEqual(got.fragments, expected, scenario);
      assert.equal(got.reply, expected.join(""), scenario);
    }
  } finally {
    await session.close();
  }
});
