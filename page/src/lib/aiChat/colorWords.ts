// When a reply carries no edit in any form, the user's own words may still
// say what to do ("标黄", "加粗"), and the reply's "r=" mentions say where:
// those rows are styled across the table's width.

import type { CellEdit } from "../aiGrid/edits";
import { MAX_COLS, MAX_ROWS } from "../aiGrid/grid";
import type { CellStyle } from "../aiGrid/style";
import { EXCERPT_ROWS } from "./excerpt";

const STYLE_WORDS: { words: string[]; style: CellStyle }[] = [
  { words: ["标黄", "黄底", "背景黄", "高亮黄"], style: { bg: "#FEF08A" } },
  { words: ["标红", "变红", "红字", "红"], style: { color: "#FF0000" } },
  { words: ["加粗", "bold", "粗体"], style: { bold: true } },
  { words: ["斜体", "italic"], style: { italic: true } },
  { words: ["标"], style: { color: "#FF0000" } },
];

const ROW_MENTION = /r\s*=\s*(\d+)/g;

function styleOf(userText: string): CellStyle | null {
  const rule = STYLE_WORDS.find((s) => s.words.some((w) => userText.includes(w)));
  return rule ? rule.style : null;
}

export function colorWordFallback(userText: unknown, reply: unknown, rows: unknown): CellEdit[] {
  const table = Array.isArray(rows) ? (rows as unknown[]) : [];
  if (typeof userText !== "string" || userText === "" || typeof reply !== "string" || table.length < 2) return [];
  const style = styleOf(userText);
  if (!style) return [];
  const last = Math.min(table.length, MAX_ROWS) - 1;
  const named = new Set<number>();
  for (const m of reply.matchAll(ROW_MENTION)) {
    const r = Number(m[1]);
    if (r >= 1 && r <= last) named.add(r);
  }
  let width = 1;
  for (const row of table.slice(0, EXCERPT_ROWS)) if (Array.isArray(row)) width = Math.max(width, row.length);
  width = Math.min(width, MAX_COLS);
  const out: CellEdit[] = [];
  for (const r of named) for (let c = 0; c < width; c++) out.push({ r, c, style: { ...style } });
  return out;
}
