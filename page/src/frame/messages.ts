// Message boxes of the frame's own features: the shell's box, and when that
// cannot be shown the same text in an alert.

import { message, type MessageKind } from "../lib/shell";

export async function showMessage(text: string, title: string, kind: MessageKind): Promise<void> {
  try {
    await message(text, { title, kind });
  } catch {
    try {
      window.alert(text);
    } catch {
      // No way left to show it.
    }
  }
}

/** An error's message, else its text, else `fallback`. */
export function errorText(err: unknown, fallback: string): string {
  if (err instanceof Error && err.message.trim() !== "") return err.message;
  if (err === null || err === undefined) return fallback;
  let text: string;
  try {
    text = typeof err === "string" ? err : String(err);
  } catch {
    return fallback;
  }
  return text.trim() !== "" && text !== "[object Object]" ? text : fallback;
}
