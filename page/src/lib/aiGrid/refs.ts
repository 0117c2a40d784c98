// A1 references of the AI grid: column letters, cell references as formulas
// and edits write them, and the text of a selected rectangle.

import { columnLetters } from "../address";

export type CellPos = { row: number; col: number };
/** Inclusive rectangle: top not below bottom, left not right of right. */
export type Rect = { top: number; left: number; bottom: number; right: number };

/** 0-based column of one or two letters A to Z (either case, trimmed), else -1. */
export function parseColumnLetters(text: string): number {
  const t = String(text ?? "").trim().toUpperCase();
  if (!/^[A-Z]{1,2}$/.test(t)) return -1;
  return t.length === 1 ? t.charCodeAt(0) - 65 : (t.charCodeAt(0) - 64) * 26 + t.charCodeAt(1) - 65;
}

const CELL_REF = /^\s*\$?([A-Za-z]{1,2})\$?(\d{1,7})\s*$/;

/** The 0-based position of a reference such as B3 or $B$3; none for row 0 or any other form. */
export function parseCellRef(text: string): CellPos | null {
  const m = CELL_REF.exec(String(text ?? ""));
  if (!m) return null;
  const row = Number(m[2]);
  if (row === 0) return null;
  return { row: row - 1, col: parseColumnLetters(m[1]) };
}

export function cellRefText(row: number, col: number): string {
  return `${columnLetters(col)}${Math.floor(row) + 1}`;
}

/** The rectangle two corners span, corners in either order. */
export function spanRect(a: CellPos, b: CellPos): Rect {
  return {
    top: Math.min(a.row, b.row),
    left: Math.min(a.col, b.col),
    bottom: Math.max(a.row, b.row),
    right: Math.max(a.col, b.col),
  };
}

/** "B3:D7" for the rectangle two corners span, or "B3" when they are one cell. */
export function rangeRef(a: CellPos, b: CellPos): string {
  const r = spanRect(a, b);
  const first = cellRefText(r.top, r.left);
  return r.top === r.bottom && r.left === r.right ? first : `${first}:${cellRefText(r.bottom, r.right)}`;
}
