// The overlay preview's reply as the view reads it: every field in place,
// each under its camelCase or its snake_case name, and the summary the page
// builds from the counts when the reply brings no message.

import { replyField, textOf } from "../../lib/reply";

export type OverlayConflict = {
  sheet: string;
  cell: string;
  keptValue: string;
  keptSource: string;
  incomingValue: string;
  incomingSource: string;
};

export type OverlaySheet = {
  name: string;
  rows: string[][];
  marks: string[][];
  truncated: boolean;
};

export type OverlayPreview = {
  success: boolean;
  message: string;
  sheets: OverlaySheet[];
  filledCount: number;
  conflictCount: number;
  conflicts: OverlayConflict[];
  warnings: string[];
};

function countOf(value: unknown): number {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
}

function textRows(value: unknown): string[][] {
  return Array.isArray(value) ? value.map((row) => (Array.isArray(row) ? row.map(textOf) : [])) : [];
}

function textList(value: unknown): string[] {
  return Array.isArray(value) ? value.map(textOf) : [];
}

/** A preview reply with every field in place, read under its camelCase or snake_case name. */
export function normaliseOverlayPreview(reply: unknown): OverlayPreview {
  const sheets = replyField<unknown[]>(reply, "sheets");
  const conflicts = replyField<unknown[]>(reply, "conflicts");
  return {
    success: replyField(reply, "success") === true,
    message: textOf(replyField(reply, "message")),
    sheets: Array.isArray(sheets)
      ? sheets.map((s) => ({
          name: textOf(replyField(s, "name")),
          rows: textRows(replyField(s, "rows")),
          marks: textRows(replyField(s, "marks")),
          truncated: replyField(s, "truncated") === true,
        }))
      : [],
    filledCount: countOf(replyField(reply, "filledCount")),
    conflictCount: countOf(replyField(reply, "conflictCount")),
    conflicts: Array.isArray(conflicts)
      ? conflicts.map((c) => ({
          sheet: textOf(replyField(c, "sheet")),
          cell: textOf(replyField(c, "cell")),
          keptValue: textOf(replyField(c, "keptValue")),
          keptSource: textOf(replyField(c, "keptSource")),
          incomingValue: textOf(replyField(c, "incomingValue")),
          incomingSource: textOf(replyField(c, "incomingSource")),
        }))
      : [],
    warnings: textList(replyField(reply, "warnings")),
  };
}

/** The summary the page builds from the counts when the reply brings no message. */
export function overlayCountsText(filled: number, conflicts: number): string {
  if (conflicts > 0) return `叠入 ${filled} 个格子，${conflicts} 处冲突（保留先填入的值）。`;
  if (filled > 0) return `叠入 ${filled} 个格子。`;
  return "没有从交回表里叠进新内容。";
}
