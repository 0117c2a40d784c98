// The page's AI trace lines (`traceAi`, through append_ai_log) and the
// clipboard helper of the AI view (`copyText`).

import { appendAiLog } from "../commands";

const MAX_TRACE_CHARS = 2000;

/** Sends one trace line: cut to 2000 characters, every run of white space one space; never awaited, never fails. */
export function traceAi(text: unknown): void {
  const line = Array.from(String(text)).slice(0, MAX_TRACE_CHARS).join("").replace(/\s+/g, " ");
  appendAiLog({ line }).catch(() => undefined);
}

/** Writes the text to the clipboard where there is one; resolves with the text. */
export async function copyText(text: string): Promise<string> {
  const clipboard = typeof navigator !== "undefined" ? navigator.clipboard : undefined;
  if (!clipboard || typeof clipboard.writeText !== "function") return text;
  await clipboard.writeText(text);
  return text;
}
