// The older reply forms the assistant still understands: {"edits": [...]}
// with cell positions, {"ops": [...]} with ranges, and {"title": {"text"}}.
// A range may name far more cells than the grid holds; it is cut to the
// grid's limits before any cell is listed. An answer may list far more edits
// than the grid holds, too: its lists are read one item at a time and an
// edit outside the grid is dropped as it is read, so the whole list is
// never built.

import type { CellEdit, TitleRow } from "../aiGrid/edits";
import { clipRect, MAX_COLS, MAX_ROWS } from "../aiGrid/grid";
import { spanRect, type CellPos, type Rect } from "../aiGrid/refs";
import { copyStyle, normalizeStyle, type CellStyle } from "../aiGrid/style";
import { hasOwn, isPlainObject } from "./command";
import { arrayItems, balancedObjects, readObjectMembers } from "./jsonScan";

export type CellOp = { op: string; range: string; style?: unknown; value?: unknown };

const LEGACY_REF = /^([A-Za-z]+)(\d+)$/;
// Past this a column lies outside the grid however it is counted.
const FAR = Number.MAX_SAFE_INTEGER;

function legacyRef(text: string): CellPos | null {
  const m = LEGACY_REF.exec(text.trim());
  if (!m) return null;
  const row = Number(m[2]);
  if (!(row >= 1)) return null;
  let col = 0;
  for (const ch of m[1].toUpperCase()) col = Math.min(col * 26 + (ch.charCodeAt(0) - 64), FAR);
  return { row: row - 1, col: col - 1 };
}

/** One reference such as B2, or two joined by ":" (no "$"), as the rectangle they span. */
export function parseLegacyRange(text: unknown): Rect | null {
  if (typeof text !== "string") return null;
  const parts = text.trim().split(":");
  if (parts.length > 2) return null;
  const a = legacyRef(parts[0]);
  const b = parts.length === 2 ? legacyRef(parts[1]) : a;
  return a && b ? spanRect(a, b) : null;
}

/** The value of an edit as the table keeps it. */
export function editValueText(v: unknown): string {
  return v === undefined || v === null ? "" : String(v);
}

/** One edit per cell of the rectangle inside the grid, from `firstRow` down. */
export function rectEdits(rect: Rect, firstRow: number, make: (r: number, c: number) => CellEdit): CellEdit[] {
  const r = clipRect(rect);
  const out: CellEdit[] = [];
  if (!r) return out;
  for (let y = Math.max(r.top, firstRow); y <= r.bottom; y++) for (let x = r.left; x <= r.right; x++) out.push(make(y, x));
  return out;
}

// The cells of one command share one copy of its style: styles are values,
// never written into, and the grid then merges it once per style it meets.
function styler(style: CellStyle): (r: number, c: number) => CellEdit {
  const shared = copyStyle(style)!;
  return (r, c) => ({ r, c, style: shared });
}

function opEdits(item: unknown, out: CellEdit[]): void {
  if (!isPlainObject(item)) return;
  const rect = parseLegacyRange(item.range);
  if (!rect) return;
  if (item.op === "setStyle" || item.op === "set_style") {
    const style = normalizeStyle(item.style);
    if (style) for (const e of rectEdits(rect, 1, styler(style))) out.push(e);
  } else if (item.op === "setValue" || item.op === "set_value") {
    const value = editValueText(item.value);
    for (const e of rectEdits(rect, 0, (r, c) => ({ r, c, value }))) out.push(e);
  }
}

function opsEdits(ops: unknown): CellEdit[] {
  const out: CellEdit[] = [];
  if (Array.isArray(ops)) for (const item of ops) opEdits(item, out);
  return out;
}

function inGrid(r: unknown, c: unknown): r is number {
  return Number.isInteger(r) && Number.isInteger(c) && (r as number) >= 0 && (c as number) >= 0 &&
    (r as number) < MAX_ROWS && (c as number) < MAX_COLS;
}

// The edit of one item of the edits form, or null for an item that edits nothing in the grid.
function itemEdit(item: unknown): CellEdit | null {
  if (!isPlainObject(item) || !inGrid(item.r, item.c)) return null;
  const style = normalizeStyle(item.style);
  // The header row keeps its look: an edit styling it is dropped whole.
  if (style && item.r === 0) return null;
  const hasValue = hasOwn(item, "value");
  if (!hasValue && !style) return null;
  const edit: CellEdit = { r: item.r as number, c: item.c as number };
  if (hasValue) edit.value = editValueText(item.value);
  if (style) edit.style = style;
  return edit;
}

// The edits of the object whose "{" is at `start`, read item by item: its
// edits first, then its ops; null when it is not a JSON object. A key given
// twice counts once, as its last value, as JSON.parse takes it.
function objectEditsAt(text: string, start: number): CellEdit[] | null {
  let edits: CellEdit[] = [];
  let ops: CellEdit[] = [];
  const read = readObjectMembers(text, start, (key, from, to) => {
    if (key !== "edits" && key !== "ops") return false;
    const out: CellEdit[] = [];
    if (key === "edits") edits = out;
    else ops = out;
    if (text[from] !== "[") return false;
    for (const item of arrayItems(text, from, to)) {
      if (key === "ops") opEdits(item, out);
      else {
        const edit = itemEdit(item);
        if (edit) out.push(edit);
      }
    }
    return true;
  });
  return read ? [...edits, ...ops] : null;
}

/** The edits of the reply's first object (in order of its "{") that yields any. */
export function parseLegacyEdits(reply: unknown): CellEdit[] {
  if (typeof reply !== "string") return [];
  for (let i = reply.indexOf("{"); i >= 0; i = reply.indexOf("{", i + 1)) {
    const edits = objectEditsAt(reply, i);
    if (edits && edits.length) return edits;
  }
  return [];
}

/** The title of the reply's first {"title": {"text": ...}} object with a text that is not blank. */
export function findLegacyTitle(reply: unknown): TitleRow | null {
  if (typeof reply !== "string") return null;
  for (const found of balancedObjects(reply)) {
    const title = found.value.title;
    if (isPlainObject(title) && typeof title.text === "string" && title.text.trim() !== "") {
      return { text: title.text.trim() };
    }
  }
  return null;
}

/** The edits of the ops form's one item. */
export function cellOpEdits(op: CellOp): CellEdit[] {
  return opsEdits([op]);
}
