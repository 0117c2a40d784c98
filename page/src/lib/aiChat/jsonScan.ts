// Finding JSON objects inside the free text of a chat reply. Braces are
// counted outside strings only, a string running from one double quote to
// the next that no backslash makes plain.

import { hasOwn, isPlainObject } from "./command";

const COMMAND_KEYS = ["edits", "ops", "title", "action", "target", "format"];

/** The JSON value of a text, or undefined when it does not parse. */
export function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** An object that has one of the keys of a command or of the older reply forms. */
export function isCommandLike(v: unknown): v is Record<string, unknown> {
  return isPlainObject(v) && COMMAND_KEYS.some((k) => hasOwn(v, k));
}

/** The text of the balanced object that starts at the "{" at `start`, or null when the text ends first. */
export function extractBalancedObject(text: string, start: number): string | null {
  if (text[start] !== "{") return null;
  let depth = 0;
  let inString = false;
  let plain = false;
  for (let i = start; i < text.length; i++) {
    const ch = text[i];
    if (inString) {
      if (plain) plain = false;
      else if (ch === "\\") plain = true;
      else if (ch === '"') inString = false;
    } else if (ch === '"') inString = true;
    else if (ch === "{") depth++;
    else if (ch === "}" && --depth === 0) return text.slice(start, i + 1);
  }
  return null;
}

export type FoundObject = { start: number; end: number; value: Record<string, unknown> };

/**
 * Every "{" of the text in order of position, those inside other objects
 * too, whose balanced object parses as a JSON object; `end` is just past it.
 */
export function* balancedObjects(text: string): Generator<FoundObject> {
  for (let i = text.indexOf("{"); i >= 0; i = text.indexOf("{", i + 1)) {
    const body = extractBalancedObject(text, i);
    if (body === null) continue;
    const value = parseJson(body);
    if (isPlainObject(value)) yield { start: i, end: i + body.length, value };
  }
}

/**
 * The first top-level object of the reply whose `action` is a text. Objects
 * nested in a candidate are never candidates; a stray "}" before the command
 * leaves the count below zero, so nothing after it is taken for a command.
 */
export function findCommandJson(reply: unknown): Record<string, unknown> | null {
  const text = typeof reply === "string" ? reply : "";
  let depth = 0;
  let start = -1;
  let inString = false;
  let plain = false;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (inString) {
      if (plain) plain = false;
      else if (ch === "\\") plain = true;
      else if (ch === '"') inString = false;
    } else if (ch === '"') inString = true;
    else if (ch === "{") {
      if (depth === 0) start = i;
      depth++;
    } else if (ch === "}") {
      depth--;
      if (depth === 0 && start >= 0) {
        const value = parseJson(text.slice(start, i + 1));
        if (isPlainObject(value) && typeof value.action === "string") return value;
        start = -1;
      }
    }
  }
  return null;
}
