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

// ---- reading one object member by member --------------------------------------
//
// A reply may hold an object far larger than what is taken from it (an
// older-form answer listing hundreds of thousands of edits). The reader
// below walks the object's outline (braces, brackets, keys, colons and
// commas) itself and hands each member's value over as a span of the text;
// a value nobody reads is still parsed, on its own, to check it, so the
// object counts only when all of it is JSON, as JSON.parse would decide.

const isSpace = (ch: string) => ch === " " || ch === "\t" || ch === "\n" || ch === "\r";

function skipSpace(s: string, i: number): number {
  while (i < s.length && isSpace(s[i])) i++;
  return i;
}

// Just past the string whose opening quote is at `i`, or -1.
function stringEnd(s: string, i: number): number {
  for (let j = i + 1; j < s.length; j++) {
    const ch = s[j];
    if (ch === "\\") j++;
    else if (ch === '"') return j + 1;
  }
  return -1;
}

// Just past the value that starts at `i`, or -1. Only its extent is found:
// what lies inside is checked by parsing the span.
function valueEnd(s: string, i: number): number {
  const first = s[i];
  if (first === '"') return stringEnd(s, i);
  if (first === "{" || first === "[") {
    let depth = 0;
    for (let j = i; j < s.length; j++) {
      const ch = s[j];
      if (ch === '"') {
        j = stringEnd(s, j) - 1;
        if (j < 0) return -1;
      } else if (ch === "{" || ch === "[") depth++;
      else if ((ch === "}" || ch === "]") && --depth === 0) return j + 1;
    }
    return -1;
  }
  let j = i;
  while (j < s.length && s[j] !== "," && s[j] !== "}" && s[j] !== "]" && !isSpace(s[j])) j++;
  return j > i ? j : -1;
}

class NotJson extends Error {}

function parseSpan(s: string, from: number, to: number): unknown {
  try {
    return JSON.parse(s.slice(from, to));
  } catch {
    throw new NotJson();
  }
}

/**
 * Each element of the JSON array spanning [from, to), parsed on its own, in
 * order; a text there that is not a JSON array ends the walk with a throw
 * that readObjectMembers turns into "not an object".
 */
export function* arrayItems(s: string, from: number, to: number): Generator<unknown> {
  let i = skipSpace(s, from + 1);
  if (s[i] === "]") {
    if (i + 1 !== to) throw new NotJson();
    return;
  }
  for (;;) {
    const end = valueEnd(s, i);
    if (end < 0 || end > to) throw new NotJson();
    yield parseSpan(s, i, end);
    i = skipSpace(s, end);
    if (s[i] === ",") i = skipSpace(s, i + 1);
    else if (s[i] === "]" && i + 1 === to) return;
    else throw new NotJson();
  }
}

/**
 * Reads the object whose "{" is at `start`. For each member, in order,
 * `read` is given its key and its value's span and answers whether it took
 * the value (then it has checked it, arrays through arrayItems); any other
 * value is parsed to check it. The answer is false, whatever `read` was
 * given, when the object is not JSON.
 */
export function readObjectMembers(s: string, start: number, read: (key: string, from: number, to: number) => boolean): boolean {
  if (s[start] !== "{") return false;
  try {
    let i = skipSpace(s, start + 1);
    if (s[i] === "}") return true;
    for (;;) {
      if (s[i] !== '"') return false;
      const keyEnd = stringEnd(s, i);
      if (keyEnd < 0) return false;
      const key = parseSpan(s, i, keyEnd) as string;
      i = skipSpace(s, keyEnd);
      if (s[i] !== ":") return false;
      i = skipSpace(s, i + 1);
      const end = valueEnd(s, i);
      if (end < 0) return false;
      if (!read(key, i, end)) parseSpan(s, i, end);
      i = skipSpace(s, end);
      if (s[i] === ",") i = skipSpace(s, i + 1);
      else return s[i] === "}";
    }
  } catch (err) {
    if (err instanceof NotJson) return false;
    throw err;
  }
}
