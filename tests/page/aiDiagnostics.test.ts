// The diagnostics document of the AI view and its masking and clipping
// rules, and the session list's names. The key's mask runs the same table
// as the backend's scrubber, so the two cannot drift apart.
import { readFileSync } from "node:fs";
import { describe, expect, test } from "vitest";
import {
  buildDiagnostics,
  clipText,
  diagnosticsJson,
  maskApiKey,
  scrubApiKey,
  type DiagnosticsState,
} from "../../page/src/lib/ai/aiDiagnostics";
import { sessionDisplayName, sessionHint, sessionLabelFromText } from "../../page/src/lib/ai/aiSessionNames";

const masks: { cases: { key: string; mask: string }[] } = JSON.parse(
  readFileSync(new URL("../fixtures/ai/api_key_masks.json", import.meta.url), "utf8"),
);
const scrubs: { cases: { key: string; text: string; scrubbed: string }[] } = JSON.parse(
  readFileSync(new URL("../fixtures/ai/api_key_scrubs.json", import.meta.url), "utf8"),
);

describe("maskApiKey", () => {
  test.each(masks.cases)("$key", ({ key, mask }) => {
    expect(maskApiKey(key)).toBe(mask);
  });

  test.each([null, undefined, 12345678901234567890, { key: "x" }])("%j is not a key", (value) => {
    expect(maskApiKey(value)).toBe("");
  });
});

describe("scrubApiKey", () => {
  test.each(scrubs.cases)("$key in $text", ({ key, text, scrubbed }) => {
    expect(scrubApiKey(text, key)).toBe(scrubbed);
  });
});

describe("clipText", () => {
  const a500 = "a".repeat(500);
  test.each([
    [a500, a500],
    [`${a500}b`, `${a500}…(原长501)`],
    // Characters, not UTF-16 units: an emoji is one.
    ["😀".repeat(3), "😀".repeat(3)],
  ])("%#", (text, clipped) => {
    expect(clipText(text, 500)).toBe(clipped);
  });

  test("a value that is not a text passes unchanged", () => {
    expect(clipText(null, 5)).toBeNull();
    expect(clipText(7, 0)).toBe(7);
    expect(clipText("😀😀😀", 2)).toBe("😀😀…(原长3)");
  });
});

function state(over: Partial<DiagnosticsState> = {}): DiagnosticsState {
  return {
    currentPath: null,
    sheetName: "",
    tableRows: [],
    currentTitle: null,
    pendingEdits: [],
    pendingTitle: null,
    messages: [],
    dirty: false,
    lastAi: null,
    config: { baseUrl: "", apiKey: "", model: "", temperature: 0.3, maxTokens: 4096 },
    configReady: false,
    shell: false,
    userAgent: "",
    now: new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 6)),
    ...over,
  };
}

describe("buildDiagnostics", () => {
  test("before any turn: the keys in order, lastAi and the last message null", () => {
    const doc = buildDiagnostics(state());
    expect(Object.keys(doc)).toEqual(["generator", "generatedAt", "env", "config", "table", "pending", "chat", "lastAi"]);
    expect(doc).toMatchObject({
      generator: "quillvane-ai-debug",
      generatedAt: "2026-01-02T03:04:05.006Z",
      config: { apiKey: "", ready: false },
      table: { currentPath: "", rows: 0, cols: 0, title: "", dirty: false },
      pending: { title: null, edits: [] },
      chat: { count: 0, last: null },
      lastAi: null,
    });
    expect(Object.keys(doc.config)).toEqual(["baseUrl", "model", "temperature", "maxTokens", "ready", "apiKey"]);
  });

  test("a table, a long chat, a failed turn and a key: counted, clipped and masked", () => {
    const key = "sk-live-0123456789abcdef";
    const edits = Array.from({ length: 250 }, (_, i) => ({ r: i, c: 0, value: "x" }));
    const doc = buildDiagnostics(
      state({
        currentPath: "/home/u/预算.xlsx",
        sheetName: "Sheet1",
        tableRows: [["a", "b"], ["c", "d", "e"], []],
        currentTitle: "标题",
        pendingEdits: edits,
        messages: [
          { role: "user", text: "hi" },
          { role: "ai", text: "好".repeat(600) },
        ],
        dirty: true,
        lastAi: { at: "t", configReady: true, reply: "r".repeat(6001), edits, titleRow: null, error: "出错了" },
        config: { baseUrl: "https://x/v1", apiKey: key, model: "m", temperature: 0, maxTokens: 8 },
        configReady: true,
        shell: true,
        userAgent: "UA",
      }),
    );
    expect(doc.env).toEqual({ shell: true, userAgent: "UA" });
    expect(doc.config).toEqual({ baseUrl: "https://x/v1", model: "m", temperature: 0, maxTokens: 8, ready: true, apiKey: "sk-liv…cdef" });
    expect(JSON.stringify(doc)).not.toContain(key);
    expect(doc.table).toEqual({ currentPath: "/home/u/预算.xlsx", sheetName: "Sheet1", rows: 3, cols: 3, title: "标题", dirty: true });
    expect(doc.pending.edits).toHaveLength(200);
    expect(doc.chat).toEqual({ count: 2, last: { role: "ai", text: `${"好".repeat(500)}…(原长600)` } });
    expect(doc.lastAi).toMatchObject({ configReady: true, titleRow: null, error: "出错了", replyPreview: `${"r".repeat(6000)}…(原长6001)` });
    expect(doc.lastAi?.edits).toHaveLength(200);
  });
});

describe("diagnosticsJson", () => {
  const turn = (error: string) => ({ at: "t", configReady: true, reply: "", edits: [], titleRow: null, error });

  test("a key that equals a literal or a word: the same JSON, every word whole", () => {
    const s = state({
      config: { baseUrl: "http://127.0.0.1:11434/v1", apiKey: "true", model: "m", temperature: 0.3, maxTokens: 4096 },
      configReady: true,
      messages: [{ role: "user", text: "construe true" }],
      lastAi: turn("true"),
    });
    const text = diagnosticsJson(s);
    expect(JSON.parse(text)).toEqual({ ...buildDiagnostics(s) });
    expect(text).toBe(JSON.stringify(buildDiagnostics(s), null, 2));
  });

  test("a secret key in any text of the document: masked there too, still the same JSON", () => {
    const key = "sk-live-0123456789abcdef";
    const s = state({
      config: { baseUrl: "https://x/v1", apiKey: key, model: "m", temperature: 0.3, maxTokens: 4096 },
      messages: [{ role: "user", text: `我的 key 是 ${key}，xsk-live-0123456789abcdef 不是` }],
      lastAi: turn(`Incorrect API key provided: "${key}"`),
    });
    const doc = JSON.parse(diagnosticsJson(s));
    expect(JSON.stringify(doc)).not.toContain(` ${key}`);
    expect(doc.chat.last.text).toBe("我的 key 是 sk-liv…cdef，xsk-live-0123456789abcdef 不是");
    expect(doc.lastAi.error).toBe('Incorrect API key provided: "sk-liv…cdef"');
    expect(doc.config.apiKey).toBe("sk-liv…cdef");
  });
});

describe("session names", () => {
  test.each([
    ["  把 金额\n大于   100 的\t标红，然后再加一个标题行并且保存  ", "把 金额 大于 100 的 标红，然后再加一个标"],
    ["   ", "会话"],
    ["短", "短"],
  ])("label of %j", (text, label) => {
    expect(sessionLabelFromText(text)).toBe(label);
  });

  test.each([
    [" 月报 ", "/a/b.xlsx", "月报"],
    ["  ", "C:\\数据\\Budget.2024.xlsx", "Budget.2024.xlsx"],
    [null, null, ""],
  ])("hint of title %j and path %j", (title, path, hint) => {
    expect(sessionHint(title, path)).toBe(hint);
  });

  test.each([
    [{ label: " 标签 ", hint: "提示" }, "标签"],
    [{ label: "  ", hint: " 提示 " }, "提示"],
    [{ label: "", hint: "" }, "会话"],
    [{}, "会话"],
  ])("display name of %j", (entry, name) => {
    expect(sessionDisplayName(entry)).toBe(name);
  });
});
