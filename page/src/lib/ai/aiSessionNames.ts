// What the session list calls a session: its label (set once, from the
// first instruction of its chat), its hint (the table's title, else the
// workbook's file name) and the name an entry shows.

import { fileBaseName } from "../paths";

export const DEFAULT_SESSION_NAME = "会话";
const LABEL_CHARS = 24;

/** The text trimmed, white space collapsed, cut to 24 characters; "会话" when nothing is left. */
export function sessionLabelFromText(text: unknown): string {
  const flat = String(text ?? "").trim().replace(/\s+/g, " ");
  if (flat === "") return DEFAULT_SESSION_NAME;
  return Array.from(flat).slice(0, LABEL_CHARS).join("");
}

/** The table's title trimmed when there is one, else the workbook's file name, else the empty text. */
export function sessionHint(title: string | null | undefined, path: string | null | undefined): string {
  const t = (title ?? "").trim();
  if (t !== "") return t;
  return path ? fileBaseName(path) : "";
}

/** The entry's label, else its hint, else "会话" (each trimmed). */
export function sessionDisplayName(entry: { label?: unknown; hint?: unknown }): string {
  const label = typeof entry.label === "string" ? entry.label.trim() : "";
  if (label !== "") return label;
  const hint = typeof entry.hint === "string" ? entry.hint.trim() : "";
  return hint !== "" ? hint : DEFAULT_SESSION_NAME;
}
