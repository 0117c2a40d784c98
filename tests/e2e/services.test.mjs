// Shell services as the page uses them through tabulane-devserver: events
// from a backend thread, dialogs answered by the test, injected file drops,
// and the opener's scope.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { startSession } from "./harness.mjs";

let session;
let server;
let page;

before(async () => {
  session = await startSession();
  ({ server, page } = session);
});

after(async () => {
  await session?.close();
});

// Subscribes the page to `event`, collecting payloads in window.__got[event].
function pageListen(event) {
  return page.evaluate(async (e) => {
    window.__got ??= {};
    window.__got[e] = [];
    window.__unlisten ??= {};
    window.__unlisten[e] = await window.__TABULANE__.listen(e, (p) => window.__got[e].push(p));
  }, event);
}

const received = (event, count) =>
  page.waitForFunction(([e, n]) => window.__got[e].length >= n, [event, count]).then(() =>
    page.evaluate((e) => window.__got[e], event),
  );

describe("events", () => {
  test("events emitted on a backend thread arrive in order, each to its own listeners", async () => {
    await pageListen("ai-stream");
    const fragments = Array.from({ length: 200 }, (_, i) => `片段${i}`);
    await server.control("emit", {
      events: fragments.flatMap((payload, i) => [
        { event: "ai-stream", payload },
        ...(i % 50 === 0 ? [{ event: "not-listened", payload: i }] : []),
      ]),
    });
    assert.deepEqual(await received("ai-stream", 200), fragments);
  });

  test("payloads keep their JSON shape", async () => {
    await pageListen("shapes");
    const payloads = [null, 0, "", "a\nb", [1, [2]], { z: 1, a: { "键": ["值"] } }];
    await server.control("emit", { events: payloads.map((payload) => ({ event: "shapes", payload })) });
    assert.deepEqual(await received("shapes", payloads.length), payloads);
  });

  test("after unlisten the page receives nothing more", async () => {
    await pageListen("once");
    await server.control("emit", { events: [{ event: "once", payload: 1 }] });
    await received("once", 1);
    await page.evaluate(() => window.__unlisten.once());
    await server.control("emit", { events: [{ event: "once", payload: 2 }, { event: "ai-stream", payload: "mark" }] });
    await received("ai-stream", 201);
    assert.deepEqual(await page.evaluate(() => window.__got.once), [1]);
  });

  test("an injected drop reaches a drag-drop listener with full paths and position", async () => {
    await pageListen("drag-drop");
    const paths = ["/home/u/表格 一.xlsx", "/tmp/b.XLSX"];
    await server.control("drop", { type: "enter", paths, position: { x: 10, y: 20 } });
    await server.control("drop", { type: "over", position: { x: 11, y: 21 } });
    await server.control("drop", { type: "drop", paths, position: { x: 12, y: 22 } });
    assert.deepEqual(await received("drag-drop", 3), [
      { type: "enter", paths, position: { x: 10, y: 20 } },
      { type: "over", position: { x: 11, y: 21 } },
      { type: "drop", paths, position: { x: 12, y: 22 } },
    ]);
    await assert.rejects(server.control("drop", { type: "paste", paths }), /400/);
  });
});

describe("dialogs and links", () => {
  const call = (name, args) =>
    session.invoke(name, args).then((r) => (r.ok ? { value: r.value } : { error: r.error }));
  const isOpenUrl = (e) => e.operation === "plugin:opener|open_url";

  test("a dialog waits for the test's answer and reports what the page asked", async () => {
    const from = (await session.shellLog()).length;
    const args = { multiple: true, filters: [{ name: "Excel", extensions: ["xlsx"] }], title: "选择工作簿" };
    let settled = false;
    const pending = call("plugin:dialog|open", args).finally(() => (settled = true));
    // The dialog is open once the shell has logged it; unanswered, the call waits.
    await session.waitForLog((e) => e.operation === "plugin:dialog|open", { from });
    assert.equal(settled, false);
    await session.answerDialog(["/a.xlsx", "/b.xlsx"]);
    assert.deepEqual(await pending, { value: ["/a.xlsx", "/b.xlsx"] });

    await session.answerDialog(null);
    assert.deepEqual(await call("plugin:dialog|save", { defaultPath: "merged.xlsx" }), { value: null });
    await session.answerDialog(false);
    assert.deepEqual(await call("plugin:dialog|message", { message: "继续？", buttons: "yesNo" }), { value: false });

    const log = (await session.shellLog()).slice(from).filter((e) => e.operation.startsWith("plugin:dialog|"));
    assert.deepEqual(log, [
      { operation: "plugin:dialog|open", args },
      { operation: "plugin:dialog|save", args: { defaultPath: "merged.xlsx" } },
      { operation: "plugin:dialog|message", args: { message: "继续？", buttons: "yesNo" } },
    ]);
  });

  test("window.alert shows a message box with the same text", async () => {
    const from = (await session.shellLog()).length;
    await page.evaluate(() => window.alert("文件已保存"));
    await session.answerDialog(true);
    const entry = await session.waitForLog((e) => e.operation === "plugin:dialog|message", { from });
    assert.deepEqual(entry.args, { message: "文件已保存", kind: "info", buttons: "ok" });
  });

  test("a link that would leave the page opens outside it; the page stays", async () => {
    await page.evaluate(() => {
      for (const [id, href, target] of [["plain", "https://example.org/a", ""], ["blank", "https://example.org/b", "_blank"], ["file", "file:///etc/passwd", "_blank"]]) {
        const a = document.createElement("a");
        a.id = id;
        a.href = href;
        if (target) a.target = target;
        a.textContent = id;
        document.body.append(a);
      }
    });
    const from = (await session.shellLog()).length;
    const pages = session.browser.context.pages().length;
    const url = page.url();
    // Waits until the shell has opened `n` links since the test began.
    const openedLinks = (n) =>
      session.waitForLog((e, i, all) => isOpenUrl(e) && all.slice(0, i + 1).filter(isOpenUrl).length === n, { from });
    await page.click("#plain", { modifiers: ["Control"] });
    await page.click("#blank");
    await openedLinks(2);
    assert.equal(page.url(), url);
    assert.equal(session.browser.context.pages().length, pages, "no tab of the browser's own");
    await page.click("#file");
    await page.click("#plain", { modifiers: ["Shift"] });
    // The file: link is not one the page opens outside; the Shift-click after
    // it shows that its click has been handled by then.
    await openedLinks(3);
    const opened = (await session.shellLog()).slice(from).filter(isOpenUrl).map((e) => e.args.url);
    assert.deepEqual(opened, ["https://example.org/a", "https://example.org/b", "https://example.org/a"]);
  });

  test("open_url opens only mailto, tel, http and https addresses", async () => {
    const from = (await session.shellLog()).length;
    const allowed = ["https://example.org/a", "http://x", "mailto:a@b.c", "tel:123"];
    for (const url of allowed) assert.deepEqual(await call("plugin:opener|open_url", { url }), { value: null }, url);
    for (const url of ["file:///etc/passwd", "ftp://x", "javascript:alert(1)", "HTTPS://example.org"]) {
      const r = await call("plugin:opener|open_url", { url });
      assert.ok(typeof r.error === "string" && r.error.startsWith("Not allowed to open url "), `${url}: ${JSON.stringify(r)}`);
    }
    const opened = (await session.shellLog()).slice(from).filter(isOpenUrl);
    assert.deepEqual(opened.map((e) => e.args.url), allowed);
  });
});
