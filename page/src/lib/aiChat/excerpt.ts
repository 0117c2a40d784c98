// The user message of a chat turn: the user's words and an excerpt of the
// AI table as "r=row" lines of tab-separated cells. The excerpt is bounded
// whatever the table's size, which bounds the prompt.

import { isoDateTime } from "../sheet/calendar";
import { isDateValue } from "../aiGrid/values";

export const EXCERPT_ROWS = 40;
export const EXCERPT_COLS = 20;

/**
 * A cell as the model reads it: numbers in their shortest form, booleans as
 * true or false, dates with their day and time (a sheet's dates carry no
 * time zone), anything missing as the empty text.
 */
export function promptCellText(v: unknown): string {
  if (v === undefined || v === null) return "";
  if (typeof v === "string") return v;
  if (typeof v === "number" || typeof v === "boolean") return String(v);
  if (isDateValue(v)) return v.time ?? (v.at ? isoDateTime(v.at) : v.iso ?? String(v.serial));
  return String(v);
}

export function buildTableExcerpt(userText: string, rows: unknown, selection: string): string {
  const table = Array.isArray(rows) ? (rows as unknown[]) : [];
  const shown = table.slice(0, EXCERPT_ROWS).map((r) => (Array.isArray(r) ? (r as unknown[]) : []));
  const width = shown.reduce((w, r) => Math.max(w, r.length), 0);
  const cols = Math.min(width, EXCERPT_COLS);
  const lines = shown.map((row, i) => {
    const cells: string[] = new Array(cols);
    for (let c = 0; c < cols; c++) cells[c] = promptCellText(row[c]).replace(/\t/g, " ");
    return `r=${i}\t${cells.join("\t")}`;
  });
  let out =
    `${userText}\n\n---\n` +
    `表格数据（r=0 为表头，共 ${table.length} 行，列号 A=0,B=1...，r 为 0 起行号，数据从 r=1 开始）：\n` +
    lines.join("\n");
  if (width > EXCERPT_COLS) out += `\n（仅展示前 ${EXCERPT_COLS} 列）`;
  if (selection) out += `\n当前选区：${selection}`;
  return out;
}
