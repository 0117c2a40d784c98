// The AI view's diagnostics document (`AiDiagnostics`): its state, the
// settings with the service key masked, and the last turn, for a bug report.
// The key's mask follows the backend's one rule (the table
// tests/fixtures/ai/api_key_masks.json holds it for both), so the page never
// shows more of a key than the backend's trace files do; so does where a key
// is masked inside the document's texts (tests/fixtures/ai/api_key_scrubs.json):
// only a key long enough to be a secret, and only where it stands as a whole
// token, so the document stays the same JSON and its words stay whole.

export const DIAGNOSTICS_GENERATOR = "quillvane-ai-debug";
const MAX_EDITS = 200;
const MAX_MESSAGE_CHARS = 500;
const MAX_REPLY_CHARS = 6000;
// A key this short would show most of itself with six characters in front
// and four at the end.
const MASK_WHOLE_UP_TO = 16;

/** The empty text for no key; "***" for a key of at most 16 characters; else its first 6, "…" and its last 4. */
export function maskApiKey(key: unknown): string {
  if (typeof key !== "string" || key === "") return "";
  const chars = Array.from(key);
  if (chars.length <= MASK_WHOLE_UP_TO) return "***";
  return `${chars.slice(0, 6).join("")}…${chars.slice(-4).join("")}`;
}

// A shorter key is a local service's placeholder ("none", "ollama"), no
// secret, and equals ordinary words and literals ("true") too often.
export const MIN_SCRUBBED_KEY_CHARS = 8;

function isTokenChar(c: string | undefined): boolean {
  return c !== undefined && /[A-Za-z0-9_]/.test(c);
}

/**
 * The text with every occurrence of the trimmed key that stands as a whole
 * token (neither neighbour an ASCII letter, digit or "_") replaced by its
 * mask; a key of fewer than 8 characters masks nothing.
 */
export function scrubApiKey(text: string, key: unknown): string {
  if (typeof key !== "string") return text;
  const k = key.trim();
  if (Array.from(k).length < MIN_SCRUBBED_KEY_CHARS) return text;
  const mask = maskApiKey(k);
  let out = "";
  let from = 0;
  for (let at = text.indexOf(k); at !== -1; at = text.indexOf(k, at + 1)) {
    if (at < from) continue;
    const end = at + k.length;
    if (isTokenChar(text[at - 1]) || isTokenChar(text[end])) continue;
    out += text.slice(from, at) + mask;
    from = end;
  }
  return out + text.slice(from);
}

/** A text of more than n characters cut to n with the note "…(原长{})"; anything else unchanged. */
export function clipText<T>(text: T, n: number): T | string {
  if (typeof text !== "string") return text;
  const chars = Array.from(text);
  if (chars.length <= n) return text;
  return `${chars.slice(0, n).join("")}…(原长${chars.length})`;
}

export interface LastAiTurn {
  at: string;
  configReady: boolean;
  reply: string;
  edits: unknown[] | null;
  titleRow: unknown | null;
  error: string | null;
}

export interface DiagnosticsConfig {
  baseUrl: string;
  apiKey: string;
  model: string;
  temperature: number;
  maxTokens: number;
}

export interface DiagnosticsState {
  currentPath: string | null;
  sheetName: string;
  tableRows: readonly (readonly unknown[])[];
  currentTitle: string | null;
  pendingEdits: readonly unknown[];
  pendingTitle: string | null;
  messages: readonly { role: string; text: string }[];
  dirty: boolean;
  lastAi: LastAiTurn | null;
  config: DiagnosticsConfig;
  configReady: boolean;
  shell: boolean;
  userAgent: string;
  now: Date;
}

export function buildDiagnostics(s: DiagnosticsState) {
  const last = s.messages.length > 0 ? s.messages[s.messages.length - 1] : null;
  return {
    generator: DIAGNOSTICS_GENERATOR,
    generatedAt: s.now.toISOString(),
    env: { shell: s.shell, userAgent: s.userAgent },
    config: {
      baseUrl: s.config.baseUrl,
      model: s.config.model,
      temperature: s.config.temperature,
      maxTokens: s.config.maxTokens,
      ready: s.configReady,
      apiKey: maskApiKey(s.config.apiKey),
    },
    table: {
      currentPath: s.currentPath ?? "",
      sheetName: s.sheetName,
      rows: s.tableRows.length,
      cols: s.tableRows.reduce((n, row) => Math.max(n, row.length), 0),
      title: s.currentTitle ?? "",
      dirty: s.dirty,
    },
    pending: { title: s.pendingTitle, edits: s.pendingEdits.slice(0, MAX_EDITS) },
    chat: {
      count: s.messages.length,
      last: last ? { role: last.role, text: clipText(last.text, MAX_MESSAGE_CHARS) } : null,
    },
    lastAi: s.lastAi
      ? {
          at: s.lastAi.at,
          configReady: s.lastAi.configReady,
          replyPreview: clipText(s.lastAi.reply, MAX_REPLY_CHARS),
          edits: (s.lastAi.edits ?? []).slice(0, MAX_EDITS),
          titleRow: s.lastAi.titleRow ?? null,
          error: s.lastAi.error,
        }
      : null,
  };
}

/**
 * The document as the dialog shows and exports it: JSON indented by two
 * spaces, the key masked wherever it stands in one of its texts.
 */
export function diagnosticsJson(s: DiagnosticsState): string {
  const key = s.config.apiKey;
  return JSON.stringify(
    buildDiagnostics(s),
    (_name, value: unknown) => (typeof value === "string" ? scrubApiKey(value, key) : value),
    2,
  );
}
