// The transport module against a stand-in fetch: what a call sends, how a
// reply and a failure come back, and how events reach their listeners.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

type Ipc = typeof import("../../page/src/lib/ipc");

interface Sent {
  url: string;
  init: RequestInit;
}

let sent: Sent[];
let reply: () => Promise<Response>;
let ipc: Ipc;

beforeEach(async () => {
  vi.resetModules();
  sent = [];
  reply = async () => new Response("null", { status: 200 });
  vi.stubGlobal("window", { __TABULANE_IPC__: { key: "K".repeat(20), base: "tabulane://localhost/ipc/" } });
  vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
    sent.push({ url, init });
    return reply();
  });
  ipc = await import("../../page/src/lib/ipc");
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("invoke", () => {
  test("posts the JSON arguments to base + the encoded name with the key", async () => {
    reply = async () => new Response('{"a":[1,2]}', { status: 200 });
    await expect(ipc.invoke("plugin:app|version", { x: "配置" })).resolves.toEqual({ a: [1, 2] });
    expect(sent).toHaveLength(1);
    expect(sent[0].url).toBe("tabulane://localhost/ipc/plugin%3Aapp%7Cversion");
    expect(sent[0].init.method).toBe("POST");
    expect((sent[0].init.headers as Record<string, string>)["X-Tabulane-Key"]).toBe("K".repeat(20));
    expect(JSON.parse(sent[0].init.body as string)).toEqual({ x: "配置" });
  });

  test.each([
    ["a JSON string", 400, '"Command Merge_excel not found"', "Command Merge_excel not found"],
    ["a JSON string with any non-200 status", 500, '"正在合并，请勿重复点击。"', "正在合并，请勿重复点击。"],
    ["a body that is not JSON", 502, "Bad Gateway", "Bad Gateway"],
    ["JSON that is not a string", 400, '{"x":1}', '{"x":1}'],
    ["an empty body", 404, "", "HTTP 404"],
  ])("a failure with %s rejects with a string", async (_label, status, body, text) => {
    reply = async () => new Response(body, { status });
    await expect(ipc.invoke("x")).rejects.toBe(text);
  });

  test("a transport failure rejects with its message as a string", async () => {
    reply = async () => {
      throw new TypeError("Failed to fetch");
    };
    await expect(ipc.invoke("x")).rejects.toBe("Failed to fetch");
  });

  test("without a host configuration nothing is sent", async () => {
    vi.stubGlobal("window", {});
    await expect(ipc.invoke("x")).rejects.toBe("未连接到后端");
    expect(sent).toHaveLength(0);
  });

  test("a success whose body is not JSON rejects with a string", async () => {
    reply = async () => new Response("<html>", { status: 200 });
    await expect(ipc.invoke("list_excel_sheets")).rejects.toBe("list_excel_sheets 的回复不是有效的 JSON");
  });
});

// Frames as the backend writes them (src/dispatch/frames.h), built here
// independently of the page's own encoder.
function frames(json: string, arrays: Array<[unknown[], number[]]>): Uint8Array {
  const enc = new TextEncoder();
  const out: number[] = [..."TBF1"].map((c) => c.charCodeAt(0));
  const count = (n: number) => out.push(n & 255, (n >> 8) & 255, (n >> 16) & 255, n >>> 24);
  const text = enc.encode(json);
  count(text.length);
  out.push(...text);
  count(arrays.length);
  for (const [path, bytes] of arrays) {
    const p = enc.encode(JSON.stringify(path));
    count(p.length);
    out.push(...p);
    count(bytes.length);
    out.push(...bytes);
  }
  return new Uint8Array(out);
}

const framedReply = (body: Uint8Array) => async () =>
  new Response(body, { status: 200, headers: { "Content-Type": "application/x-tabulane-frames" } });

describe("byte frames", () => {
  test("every call accepts frames; a framed reply gives each byte array as a Uint8Array in its place", async () => {
    reply = framedReply(
      frames('{"message":"已生成","fileData":null,"more":[1,null,{"b":null}]}', [
        [["fileData"], [0, 1, 255]],
        [["more", 1], []],
        [["more", 2, "b"], [7]],
      ]),
    );
    const got = await ipc.invoke<Record<string, unknown>>("lookup_apply", { req: {} });
    expect((sent[0].init.headers as Record<string, string>).Accept).toContain("application/x-tabulane-frames");
    expect(got.fileData).toBeInstanceOf(Uint8Array);
    expect(got).toEqual({ message: "已生成", fileData: new Uint8Array([0, 1, 255]), more: [1, new Uint8Array([]), { b: new Uint8Array([7]) }] });
    reply = framedReply(frames("null", [[[], [4, 5]]]));
    await expect(ipc.invoke("read_file_bytes", { path: "/a" })).resolves.toEqual(new Uint8Array([4, 5]));
  });

  test.each([
    ["a cut body", frames('{"a":null}', [[["a"], [1, 2, 3]]]).slice(0, -1)],
    ["a body that runs on", new Uint8Array([...frames('{"a":null}', [[["a"], [1]]]), 0])],
    ["a length past the end", frames('{"a":null}', [[["a"], [1]]]).map((b, i, all) => (i === all.length - 2 ? 200 : b))],
    ["a path to a value that is not null", frames('{"a":1}', [[["a"], [1]]])],
    ["a path to no value", frames('{"a":null}', [[["b"], [1]]])],
    ["a path through an array by key", frames('{"a":[null]}', [[["a", "0"], [1]]])],
    ["a path past an array's end", frames('{"a":[null]}', [[["a", 1], [1]]])],
    ["a path inherited by every object", frames('{"a":null}', [[["constructor"], [1]]])],
    ["another magic", frames("null", []).map((b, i) => (i === 3 ? 0x32 : b))],
  ])("a framed reply with %s rejects with a string", async (_label, body) => {
    reply = framedReply(body);
    await expect(ipc.invoke("lookup_apply")).rejects.toBe("lookup_apply 的回复不是有效的 JSON");
  });

  test("arguments with a Uint8Array go as frames; others as JSON", async () => {
    const bytes = new Uint8Array([0, 128, 255]);
    await ipc.invoke("write_merge_file", { path: "/tmp/结果.xlsx", data: bytes });
    const headers = sent[0].init.headers as Record<string, string>;
    expect(headers["Content-Type"]).toBe("application/x-tabulane-frames");
    expect([...(sent[0].init.body as Uint8Array)]).toEqual([...frames('{"path":"/tmp/结果.xlsx","data":null}', [[["data"], [0, 128, 255]]])]);
    await ipc.invoke("write_merge_file", { path: "/p", data: [1, 2] });
    expect((sent[1].init.headers as Record<string, string>)["Content-Type"]).toBe("application/json");
    expect(JSON.parse(sent[1].init.body as string)).toEqual({ path: "/p", data: [1, 2] });
    // Through the development server the same frames go as a Blob.
    vi.stubGlobal("window", { __TABULANE_IPC__: { key: "K".repeat(20), base: "/ipc/" } });
    await ipc.invoke("write_merge_file", { path: "/tmp/结果.xlsx", data: bytes });
    const blob = sent[2].init.body as Blob;
    expect(blob).toBeInstanceOf(Blob);
    expect([...new Uint8Array(await blob.arrayBuffer())]).toEqual([...(sent[0].init.body as Uint8Array)]);
  });
});

describe("events", () => {
  test("the host's entry point reaches every listener of the name, a throwing one included", async () => {
    const got: unknown[] = [];
    await ipc.listen("ai-stream", () => {
      throw new Error("listener failure");
    });
    await ipc.listen("ai-stream", (p) => got.push(p));
    await ipc.listen("other", (p) => got.push(["other", p]));
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    window.__TABULANE_EVENT__!("ai-stream", "片段");
    window.__TABULANE_EVENT__!("unknown", 1);
    expect(got).toEqual(["片段"]);
    expect(error).toHaveBeenCalledTimes(1);
    expect(sent.map((s) => JSON.parse(s.init.body as string))).toEqual([
      { event: "ai-stream" },
      { event: "ai-stream" },
      { event: "other" },
    ]);
  });

  test("unlisten stops delivery and tells the backend once, with the listener's id", async () => {
    reply = async () => new Response("7", { status: 200 });
    const got: unknown[] = [];
    const unlisten = await ipc.listen("drag-drop", (p) => got.push(p));
    ipc.deliverEvent("drag-drop", 1);
    unlisten();
    unlisten();
    ipc.deliverEvent("drag-drop", 2);
    expect(got).toEqual([1]);
    expect(sent.map((s) => s.url)).toEqual([
      "tabulane://localhost/ipc/plugin%3Aevent%7Clisten",
      "tabulane://localhost/ipc/plugin%3Aevent%7Cunlisten",
    ]);
    expect(JSON.parse(sent[1].init.body as string)).toEqual({ event: "drag-drop", eventId: 7 });
  });

  test("listenShellEvent hands each handler an event object with the payload, fresh per handler", async () => {
    reply = async () => new Response("3", { status: 200 });
    const got: unknown[] = [];
    const first = await ipc.listenShellEvent<{ type: string }>("drag-drop", (e) => {
      got.push(["first", e.event, e.payload.type]);
      (e as { payload: unknown }).payload = "changed";
    });
    await ipc.listenShellEvent("drag-drop", (e) => got.push(["second", e.payload]));
    const payload = { type: "drop", paths: ["/a.xlsx"] };
    window.__TABULANE_EVENT__!("drag-drop", payload);
    expect(got).toEqual([
      ["first", "drag-drop", "drop"],
      ["second", payload],
    ]);
    first();
    ipc.deliverEvent("drag-drop", { type: "leave" });
    expect(got.slice(2)).toEqual([["second", { type: "leave" }]]);
    expect(sent.map((s) => [s.url.split("/").pop(), JSON.parse(s.init.body as string)])).toEqual([
      ["plugin%3Aevent%7Clisten", { event: "drag-drop" }],
      ["plugin%3Aevent%7Clisten", { event: "drag-drop" }],
      ["plugin%3Aevent%7Cunlisten", { event: "drag-drop", eventId: 3 }],
    ]);
  });

  test("listenShellEvent rejects a refused subscription and registers nothing", async () => {
    reply = async () => new Response('"Command plugin:event|listen not allowed by ACL"', { status: 400 });
    const got: unknown[] = [];
    await expect(ipc.listenShellEvent("ai-stream", (e) => got.push(e.payload))).rejects.toBe(
      "Command plugin:event|listen not allowed by ACL",
    );
    ipc.deliverEvent("ai-stream", "片段");
    expect(got).toEqual([]);
  });

  test("a refused subscription leaves no listener behind", async () => {
    reply = async () => new Response('"Command plugin:event|listen not allowed by ACL"', { status: 400 });
    const got: unknown[] = [];
    await expect(ipc.listen("x", (p) => got.push(p))).rejects.toBe("Command plugin:event|listen not allowed by ACL");
    ipc.deliverEvent("x", 1);
    expect(got).toEqual([]);
  });
});
