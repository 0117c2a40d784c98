// The page's one road to the backend: program commands and shell services go
// through `invoke`, backend events arrive through `listen`. Views subscribe
// to events with `listenShellEvent`, whose handlers get an event object.
//
// The host injects, before this script runs,
//   window.__TABULANE_IPC__ = { key, base, events? }
// The desktop shell sets base "tabulane://localhost/ipc/" and delivers events
// by calling window.__TABULANE_EVENT__(name, payload); the development server
// sets base "/ipc/" and events "/events", a Server-Sent Events stream whose
// messages carry {"event": name, "payload": value} and feed the same function.
//
// A call is POST base + encodeURIComponent(name), body the JSON argument
// object, header X-Tabulane-Key. Status 200: the body is the JSON reply.
// Any other status: the body is the failure text as a JSON string, and the
// promise is rejected with that string.
//
// Byte arrays travel as bytes (byte frames, see decodeFrames): every call
// accepts a reply in frames, where each byte array of the reply arrives as a
// Uint8Array instead of a JSON array of numbers; a call whose argument
// object holds a Uint8Array at a top-level key is sent in frames too.

export interface IpcConfig {
  key: string;
  base: string;
  events?: string;
}

export type EventHandler = (payload: unknown) => void;
export type Unlisten = () => void;

declare global {
  interface Window {
    __TABULANE_IPC__?: IpcConfig;
    __TABULANE_EVENT__?: (event: string, payload: unknown) => void;
  }
}

export const KEY_HEADER = "X-Tabulane-Key";
export const FRAMES_TYPE = "application/x-tabulane-frames";

const handlers = new Map<string, Set<EventHandler>>();

export const NOT_CONNECTED_TEXT = "未连接到后端";

/** Whether the page runs inside the desktop shell rather than the development server. */
export function inShell(): boolean {
  return config()?.base.startsWith("tabulane:") ?? false;
}

function config(): IpcConfig | undefined {
  const cfg = typeof window === "undefined" ? undefined : window.__TABULANE_IPC__;
  if (!cfg || typeof cfg.key !== "string" || typeof cfg.base !== "string") return undefined;
  return cfg;
}

// The text of a failed call: the body is meant to be a JSON string; anything
// else (a proxy's page, an empty body) is passed on as it came.
export function failureText(status: number, body: string): string {
  try {
    const value: unknown = JSON.parse(body);
    if (typeof value === "string") return value;
  } catch {
    // not JSON: fall through
  }
  return body.trim() !== "" ? body : `HTTP ${status}`;
}

const MAGIC = [0x54, 0x42, 0x46, 0x31]; // "TBF1"

function countBytes(n: number): Uint8Array {
  const out = new Uint8Array(4);
  new DataView(out.buffer).setUint32(0, n, true);
  return out;
}

/**
 * The frames of an argument object whose top-level values include byte
 * arrays: the object's JSON text with each of them written as null, then,
 * per array, its path and its bytes, each with its length before it (4-byte
 * little-endian counts), in one buffer (a body every transport of the
 * page reads as it is).
 */
export function encodeFrames(args: Record<string, unknown>): Uint8Array<ArrayBuffer> {
  const encoder = new TextEncoder();
  const plain: Record<string, unknown> = {};
  const arrays: Array<[string, Uint8Array]> = [];
  for (const [key, value] of Object.entries(args)) {
    if (value instanceof Uint8Array) {
      plain[key] = null;
      arrays.push([key, value]);
    } else {
      plain[key] = value;
    }
  }
  const json = encoder.encode(JSON.stringify(plain));
  const parts: Uint8Array[] = [new Uint8Array(MAGIC), countBytes(json.length), json, countBytes(arrays.length)];
  for (const [key, bytes] of arrays) {
    const path = encoder.encode(JSON.stringify([key]));
    parts.push(countBytes(path.length), path, countBytes(bytes.length), bytes);
  }
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

/**
 * The value of a reply in frames: "TBF1", the JSON text's length and text
 * (each byte array written as null), the number of byte arrays, then per
 * array its path's length and JSON text (object keys and array positions,
 * [] for the value itself) and its bytes' length and bytes. Each array is
 * put in place as a Uint8Array over the buffer, never copied. Throws on
 * anything that does not fit that layout exactly.
 */
export function decodeFrames(buffer: ArrayBuffer): unknown {
  const view = new DataView(buffer);
  const decoder = new TextDecoder();
  let at = 0;
  const take = (n: number): Uint8Array => {
    if (n > buffer.byteLength - at) throw new Error("frames end early");
    const part = new Uint8Array(buffer, at, n);
    at += n;
    return part;
  };
  const count = (): number => {
    if (buffer.byteLength - at < 4) throw new Error("frames end early");
    const n = view.getUint32(at, true);
    at += 4;
    return n;
  };
  if (take(4).some((b, i) => b !== MAGIC[i])) throw new Error("not frames");
  let value: unknown = JSON.parse(decoder.decode(take(count())));
  const arrays = count();
  for (let i = 0; i < arrays; i++) {
    const path: unknown = JSON.parse(decoder.decode(take(count())));
    const bytes = take(count());
    if (!Array.isArray(path)) throw new Error("bad path");
    if (path.length === 0) {
      if (value !== null) throw new Error("bad path");
      value = bytes;
      continue;
    }
    let holder: unknown = value;
    for (let k = 0; k < path.length; k++) {
      const step: unknown = path[k];
      const ok = Array.isArray(holder)
        ? typeof step === "number" && Number.isInteger(step) && step >= 0 && step < holder.length
        : typeof holder === "object" && holder !== null && !(holder instanceof Uint8Array) &&
          typeof step === "string" && Object.prototype.hasOwnProperty.call(holder, step);
      if (!ok) throw new Error("bad path");
      const container = holder as Record<string | number, unknown>;
      if (k === path.length - 1) {
        if (container[step as string] !== null) throw new Error("bad path");
        container[step as string] = bytes;
      } else {
        holder = container[step as string];
      }
    }
  }
  if (at !== buffer.byteLength) throw new Error("frames run on");
  return value;
}

// The body of a call in frames. Chromium hands a Blob to its network process
// whole, but an array a piece at a time through the page's process, several
// times slower for a workbook (the development server's transport); the
// desktop shell's scheme reads the array as it is.
function framedBody(args: Record<string, unknown>): BodyInit {
  const frames = encodeFrames(args);
  return inShell() ? frames : new Blob([frames]);
}

// A large JSON body (a mapping's rows) goes to the development server as a
// Blob for the same reason.
const BLOB_FROM = 1 << 16;
function jsonBody(args: Record<string, unknown>): BodyInit {
  const text = JSON.stringify(args);
  return inShell() || text.length < BLOB_FROM ? text : new Blob([text], { type: "application/json" });
}

function hasBytes(args: Record<string, unknown>): boolean {
  return Object.values(args).some((v) => v instanceof Uint8Array);
}

// The answer of one call, before its body is read. Every rejection is a
// string: the backend's failure text, or the browser's text when no answer
// came.
async function call(name: string, args: Record<string, unknown>): Promise<Response> {
  const cfg = config();
  if (!cfg) throw NOT_CONNECTED_TEXT;
  const framed = hasBytes(args ?? {});
  let response: Response;
  try {
    response = await fetch(cfg.base + encodeURIComponent(name), {
      method: "POST",
      headers: {
        "Content-Type": framed ? FRAMES_TYPE : "application/json",
        Accept: `${FRAMES_TYPE}, application/json`,
        [KEY_HEADER]: cfg.key,
      },
      body: framed ? framedBody(args) : jsonBody(args ?? {}),
    });
  } catch (err) {
    throw String(err instanceof Error ? err.message : err);
  }
  if (response.status !== 200) throw failureText(response.status, await bodyText(response));
  return response;
}

async function bodyText(response: Response): Promise<string> {
  try {
    return await response.text();
  } catch (err) {
    throw String(err instanceof Error ? err.message : err);
  }
}

// Every rejection is a string: the backend's failure text, or the browser's
// text when no answer came.
export async function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const response = await call(name, args);
  if ((response.headers.get("Content-Type") ?? "").startsWith(FRAMES_TYPE)) {
    let buffer: ArrayBuffer;
    try {
      buffer = await response.arrayBuffer();
    } catch (err) {
      throw String(err instanceof Error ? err.message : err);
    }
    try {
      return decodeFrames(buffer) as T;
    } catch {
      throw `${name} 的回复不是有效的 JSON`;
    }
  }
  const body = await bodyText(response);
  if (body === "") return null as T;
  try {
    return JSON.parse(body) as T;
  } catch {
    throw `${name} 的回复不是有效的 JSON`;
  }
}

/**
 * A command whose answer is a binary body (application/octet-stream): its
 * bytes as they came, never a JSON value per byte. Rejections as `invoke`.
 */
export async function invokeBytes(name: string, args: Record<string, unknown> = {}): Promise<ArrayBuffer> {
  const response = await call(name, args);
  const type = response.headers.get("Content-Type") ?? "";
  if (!type.startsWith("application/octet-stream")) throw `${name} 的回复不是二进制内容`;
  try {
    return await response.arrayBuffer();
  } catch (err) {
    throw String(err instanceof Error ? err.message : err);
  }
}

// Delivers one backend event to the page's listeners of that name. A
// listener that throws does not keep the event from the others.
export function deliverEvent(event: string, payload: unknown): void {
  const set = handlers.get(event);
  if (!set) return;
  for (const handler of [...set]) {
    try {
      handler(payload);
    } catch (err) {
      console.error(err);
    }
  }
}

// Subscribes `handler` to the backend event `event`; resolves to the function
// that ends the subscription. The handler is in place before the backend is
// told, so nothing sent after the promise settles is missed.
export async function listen(event: string, handler: EventHandler): Promise<Unlisten> {
  let set = handlers.get(event);
  if (!set) handlers.set(event, (set = new Set()));
  set.add(handler);
  let eventId: unknown;
  try {
    eventId = await invoke("plugin:event|listen", { event });
  } catch (err) {
    set.delete(handler);
    throw err;
  }
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    set!.delete(handler);
    if (set!.size === 0) handlers.delete(event);
    const args = typeof eventId === "number" ? { event, eventId } : { event };
    invoke("plugin:event|unlisten", args).catch(() => undefined);
  };
}

/** What a handler of `listenShellEvent` receives: the event's name and its JSON payload. */
export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

/**
 * Registers `handler` for the backend event `event`. Each delivery hands it
 * a fresh object whose `payload` is the event's payload (for "ai-stream" a
 * text). Resolves to the function that removes the registration; rejects,
 * leaving nothing registered, when the backend refuses the subscription.
 */
export function listenShellEvent<T = unknown>(event: string, handler: (event: ShellEvent<T>) => void): Promise<Unlisten> {
  return listen(event, (payload) => handler({ event, payload: payload as T }));
}

/**
 * Emits `event` from the page; its own listeners of that name receive it
 * like any backend event.
 */
export async function emitShellEvent(event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit", payload === undefined ? { event } : { event, payload });
}

// Connects the event entry point (and, for the development server, its
// event stream). Runs once when the module loads in a page.
function connectEvents(): void {
  if (typeof window === "undefined") return;
  window.__TABULANE_EVENT__ = deliverEvent;
  const cfg = window.__TABULANE_IPC__;
  if (!cfg?.events || typeof EventSource === "undefined") return;
  const url = `${cfg.events}?key=${encodeURIComponent(cfg.key)}`;
  const source = new EventSource(url);
  source.onmessage = (message: MessageEvent<string>) => {
    try {
      const data = JSON.parse(message.data) as { event?: unknown; payload?: unknown };
      if (typeof data.event === "string") deliverEvent(data.event, data.payload);
    } catch (err) {
      console.error(err);
    }
  };
}

connectEvents();
