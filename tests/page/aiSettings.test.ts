// The AI settings' pure rules (normalising, the endpoint, the request), the
// trace line's shape, and the session snapshot's rules.
import { describe, expect, test, vi } from "vitest";
import { buildChatRequest, chatEndpoint, isAiConfigured, normalizeAiConfig } from "../../page/src/lib/ai/aiConfig";
import { buildSessionSnapshot, newSessionId, parseSessionSnapshot, sessionTableRows } from "../../page/src/lib/ai/aiSessions";

describe("AI settings", () => {
  test.each([
    [{ temperature: 5, maxTokens: 100.7 }, { temperature: 2, maxTokens: 100 }],
    [{ temperature: -1 }, { temperature: 0, maxTokens: 4096 }],
    [{ temperature: "1", maxTokens: 0.5 }, { temperature: 0.3, maxTokens: 0 }],
    [{ maxTokens: Number.NaN, temperature: Infinity }, { temperature: 0.3, maxTokens: 4096 }],
    ["not an object", { temperature: 0.3, maxTokens: 4096 }],
  ])("normalizeAiConfig(%j)", (input, numbers) => {
    expect(normalizeAiConfig(input)).toMatchObject(numbers);
  });

  test("texts are trimmed and configured needs an address and a model", () => {
    const c = normalizeAiConfig({ baseUrl: " https://x/v1 ", apiKey: " k ", model: " m " });
    expect(c).toEqual({ baseUrl: "https://x/v1", apiKey: "k", model: "m", temperature: 0.3, maxTokens: 4096 });
    expect(isAiConfigured(c)).toBe(true);
    expect(isAiConfigured({ baseUrl: "x" })).toBe(false);
  });

  test.each([
    ["  https://api.example.com/v1/ ", "https://api.example.com/v1/chat/completions"],
    ["https://api.example.com/v1/chat/completions/", "https://api.example.com/v1/chat/completions"],
    ["https://api.example.com/v1/CHAT/COMPLETIONS", "https://api.example.com/v1/CHAT/COMPLETIONS"],
    ["", "/chat/completions"],
  ])("chatEndpoint(%j)", (baseUrl, endpoint) => {
    expect(chatEndpoint({ baseUrl })).toBe(endpoint);
  });

  test("the request sends no limit for a maximum below 1", () => {
    const config = normalizeAiConfig({ baseUrl: "http://127.0.0.1:1/v1", model: "m" });
    config.maxTokens = 0;
    const r = buildChatRequest(config, [{ role: "user", content: "hi" }]);
    expect(r).toEqual({
      baseUrl: "http://127.0.0.1:1/v1/chat/completions",
      apiKey: "",
      model: "m",
      messages: [{ role: "user", content: "hi" }],
      temperature: 0.3,
      maxTokens: null,
    });
  });
});

describe("the key of a chat turn", () => {
  test("is read once and kept until the settings are saved; a failed read is not kept", async () => {
    const calls: string[] = [];
    let answer: () => Promise<unknown> = () => Promise.resolve("k1");
    vi.resetModules();
    vi.doMock("../../page/src/lib/ipc", () => ({
      invoke: (name: string) => {
        calls.push(name);
        return name === "load_ai_api_key" ? answer() : Promise.resolve(null);
      },
    }));
    const ai = await import("../../page/src/lib/ai/aiConfig");
    const key = async () => (await ai.loadChatAiConfig()).apiKey;
    const settings = { baseUrl: "http://127.0.0.1:1/v1", model: "m", apiKey: "k" };

    ai.prepareChatAiConfig();
    expect(await key()).toBe("k1");
    expect(await key()).toBe("k1");
    expect(calls).toEqual(["load_ai_api_key"]);

    // A save makes the kept key stale, and so does one that ends after a read began.
    answer = () => Promise.resolve("k2");
    await ai.saveAiConfig(settings);
    expect(await key()).toBe("k2");
    let release: (k: string) => void = () => undefined;
    answer = () => new Promise((ok) => (release = ok));
    const saved = ai.saveAiConfig(settings);
    ai.prepareChatAiConfig();
    release("old");
    await saved;
    answer = () => Promise.resolve("k3");
    expect(await key()).toBe("k3");
    expect(calls.filter((n) => n === "load_ai_api_key").length).toBe(4);

    // A failed read gives no key and is tried again on the next turn.
    answer = () => Promise.reject("no store");
    await ai.saveAiConfig(settings);
    expect(await key()).toBe("");
    answer = () => Promise.resolve("k4");
    expect(await key()).toBe("k4");
    vi.doUnmock("../../page/src/lib/ipc");
  });
});

describe("AI trace", () => {
  test("one line of at most 2000 characters", async () => {
    const calls: unknown[] = [];
    vi.resetModules();
    vi.doMock("../../page/src/lib/ipc", () => ({
      invoke: (name: string, args: unknown) => {
        calls.push([name, args]);
        return Promise.resolve(null);
      },
    }));
    const { traceAi } = await import("../../page/src/lib/ai/aiTrace");
    traceAi("a\n\tb  c\r\nd");
    traceAi("x".repeat(5000));
    expect(calls[0]).toEqual(["append_ai_log", { line: "a b c d" }]);
    expect((calls[1] as [string, { line: string }])[1].line.length).toBe(2000);
    vi.doUnmock("../../page/src/lib/ipc");
  });
});

describe("AI session snapshots", () => {
  test("ids, cells, messages and the table limit", () => {
    expect(newSessionId()).toMatch(/^s-\d+-[0-9a-z]{1,8}$/);
    const date = new Date(Date.UTC(2024, 0, 2, 3, 4, 5, 6));
    const messages = Array.from({ length: 205 }, (_, i) => ({ role: i % 2 ? "ai" : "system", text: `m${i}` }));
    const { snapshot, tableDropped } = buildSessionSnapshot({
      id: "s-1", currentPath: "/a.xlsx", sheetName: 5, tableRows: [[null, 1, true, date, NaN], "row"],
      styleGrid: [[{ bold: true }, null]], messages, label: "L", title: "T",
    });
    expect(tableDropped).toBe(false);
    expect(Object.keys(snapshot)).toEqual([
      "magic", "id", "currentPath", "sheetName", "tableRows", "styleGrid", "messages", "label", "title", "updatedAt",
    ]);
    expect(snapshot.sheetName).toBe("");
    expect(snapshot.tableRows).toEqual([["", 1, true, "2024-01-02T03:04:05.006Z", "NaN"], []]);
    expect(snapshot.messages.length).toBe(200);
    expect(snapshot.messages[0]).toEqual({ role: "ai", text: "m5" });
    expect(snapshot.messages[1]).toEqual({ role: "user", text: "m6" });

    const big = buildSessionSnapshot({ id: "s", currentPath: "", sheetName: "", tableRows: [new Array(200001).fill(1)],
      styleGrid: [[]], messages: [{ role: "user", text: "kept" }], label: "", title: "" });
    expect(big.tableDropped).toBe(true);
    expect(big.snapshot.tableRows).toEqual([]);
    expect(big.snapshot.styleGrid).toEqual([]);
    expect(big.snapshot.messages).toEqual([{ role: "user", text: "kept" }]);

    const back = parseSessionSnapshot(JSON.stringify(snapshot));
    expect(back?.tableRows[0][3]).toBe("2024-01-02T03:04:05.006Z");
  });

  test.each([
    ["a day", { kind: "date", serial: 45356, format: "yyyy-mm-dd", at: { y: 2024, m: 3, d: 5, H: 0, M: 0, S: 0 } }, "2024-03-05T00:00:00.000Z", 45356],
    ["a day and time", { kind: "date", serial: 45356.5, format: "", at: { y: 2024, m: 3, d: 5, H: 12, M: 0, S: 0 } }, "2024-03-05T12:00:00.000Z", 45356.5],
    ["the 1900 system's 29 February", { kind: "date", serial: 60, format: "", at: { y: 1900, m: 2, d: 29, H: 0, M: 0, S: 0 } }, "1900-02-29T00:00:00.000Z", 60],
    ["a time of day", { kind: "date", serial: 0.75, format: "h:mm", time: "18:00" }, "1899-12-31T18:00:00.000Z", 0.75],
  ])("a sheet's date (%s) is kept as its instant and comes back as a date", (_name, date, instant, serial) => {
    const { snapshot } = buildSessionSnapshot({ id: "s", currentPath: "", sheetName: "", tableRows: [[date]], styleGrid: [], messages: [], label: "", title: "" });
    expect(snapshot.tableRows).toEqual([[instant]]);
    const [[back]] = sessionTableRows(parseSessionSnapshot(JSON.stringify(snapshot))!.tableRows);
    expect(back).toMatchObject({ kind: "date", format: "" });
    expect((back as { serial: number }).serial).toBeCloseTo(serial, 9);
    if ("time" in date) expect(back).toMatchObject({ time: "18:00:00" });
    else expect(back).toMatchObject({ at: date.at });
  });

  test("texts that name no instant stay texts", () => {
    const texts = ["2024-02-30T00:00:00.000Z", "2024-03-05T00:00:00Z", "2024-03-05", "x", ""];
    expect(sessionTableRows([texts])).toEqual([texts]);
  });

  test.each([["[]"], ["{}"], ["not json"], [""]])("parseSessionSnapshot(%j) is null", (text) => {
    expect(parseSessionSnapshot(text)).toBeNull();
  });

  test("a snapshot of only the magic has empty parts", () => {
    expect(parseSessionSnapshot('{"magic":"quillvane-ai-session"}')).toEqual({
      magic: "quillvane-ai-session", id: "", currentPath: "", sheetName: "", tableRows: [], styleGrid: [],
      messages: [], label: "", title: "", updatedAt: 0,
    });
  });
});
