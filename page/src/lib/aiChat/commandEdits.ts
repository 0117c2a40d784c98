// Turning a valid command into the edits and title it asks for, and reading
// a reply's command from end to end. Format commands never touch the header
// row: a range styles the data cells it spans, conditions style only the
// condition columns of the rows that meet them.

import type { CellEdit, TitleRow } from "../aiGrid/edits";
import { MAX_COLS, MAX_ROWS } from "../aiGrid/grid";
import { parseCellRef, spanRect, type Rect } from "../aiGrid/refs";
import { copyStyle, normalizeStyle, type CellStyle } from "../aiGrid/style";
import { hasOwn, headerText, headerTexts, isPlainObject } from "./command";
import { conditionHolds } from "./conditions";
import { findCommandJson } from "./jsonScan";
import { cellOpEdits, rectEdits } from "./legacy";
import { validateCommand } from "./validate";

export type CommandResult = { edits: CellEdit[]; titleRow: TitleRow | null };
export type CommandReply = { errors: string[] } | CommandResult;

const NOTHING = (): CommandResult => ({ edits: [], titleRow: null });

/** One grid reference, or two joined by ":" ("$" allowed), as the rectangle they span. */
export function parseCommandRange(text: string): Rect | null {
  const parts = text.split(":");
  if (parts.length > 2) return null;
  const a = parseCellRef(parts[0]);
  const b = parts.length === 2 ? parseCellRef(parts[1]) : a;
  return a && b ? spanRect(a, b) : null;
}

function commandStyle(format: unknown): CellStyle | null {
  if (!isPlainObject(format)) return null;
  return normalizeStyle({
    color: format.fontColor,
    bg: format.bg,
    bold: format.bold,
    italic: format.italic,
    align: format.align,
    valign: format.valign,
    border: format.border,
    numFmt: format.numFmt,
  });
}

// The cells of one command share one copy of its style: styles are values,
// never written into, and the grid then merges it once per style it meets.
function styler(style: CellStyle): (r: number, c: number) => CellEdit {
  const shared = copyStyle(style)!;
  return (r, c) => ({ r, c, style: shared });
}

function rangeEdits(range: unknown, rowCount: number, style: CellStyle): CellEdit[] {
  if (typeof range !== "string" || range.trim() === "") return [];
  const rect = parseCommandRange(range);
  if (!rect) return [];
  const bottom = Math.min(rect.bottom, rowCount - 1);
  if (bottom < rect.top) return [];
  return rectEdits({ ...rect, bottom }, 1, styler(style));
}

function conditionEdits(conditions: unknown, rows: readonly unknown[], style: CellStyle): CellEdit[] {
  if (!Array.isArray(conditions) || conditions.length === 0) return [];
  const headers = headerTexts(rows);
  const checks: { col: number; operator: unknown; value: unknown }[] = [];
  for (const cond of conditions) {
    if (!isPlainObject(cond)) return [];
    const name = headerText(cond.column);
    const col = typeof cond.column === "string" ? headers.indexOf(name) : -1;
    // A column the table lacks matches no row.
    if (col < 0 || col >= MAX_COLS) return [];
    checks.push({ col, operator: cond.operator, value: cond.value });
  }
  const columns = [...new Set(checks.map((k) => k.col))];
  const styled = styler(style);
  const out: CellEdit[] = [];
  const last = Math.min(rows.length, MAX_ROWS);
  for (let r = 1; r < last; r++) {
    const row = Array.isArray(rows[r]) ? (rows[r] as unknown[]) : [];
    if (!checks.every((k) => conditionHolds(k.operator, row[k.col], k.value))) continue;
    for (const c of columns) out.push(styled(r, c));
  }
  return out;
}

export function commandToEdits(command: unknown, rows: unknown): CommandResult {
  const table = Array.isArray(rows) ? (rows as unknown[]) : [];
  if (table.length < 2 || !isPlainObject(command)) return NOTHING();
  if (command.action === "setTitle") {
    const text = typeof command.value === "string" ? command.value.trim() : "";
    return { edits: [], titleRow: text ? { text } : null };
  }
  if (command.action !== "format") return NOTHING();
  const style = commandStyle(command.format);
  const target = isPlainObject(command.target) ? command.target : {};
  if (!style) return NOTHING();
  const byRange = rangeEdits(target.range, table.length, style);
  if (byRange.length) return { edits: byRange, titleRow: null };
  return { edits: conditionEdits(target.conditions, table, style), titleRow: null };
}

/** A setValue command writes through the ops form, so its range follows that form's rules. */
function setValueEdits(command: Record<string, unknown>): CellEdit[] {
  const target = isPlainObject(command.target) ? command.target : {};
  if (typeof target.range !== "string") return [];
  const own = hasOwn(command, "value") && command.value !== null && command.value !== undefined;
  return cellOpEdits({ op: "setValue", range: target.range, value: own ? command.value : target.value });
}

/** The reply's command: none, the validator's errors, or its edits and title. */
export function parseCommandReply(reply: unknown, rows: unknown): CommandReply | null {
  const command = findCommandJson(reply);
  if (!command) return null;
  const check = validateCommand(command, headerTexts(rows));
  if (!check.valid) return { errors: check.errors };
  if (command.action === "setValue") return { edits: setValueEdits(command), titleRow: null };
  return commandToEdits(command, rows);
}
