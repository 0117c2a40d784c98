// What a cell of the AI grid holds and the texts it shows: the raw text of
// the formula bar, numbers in the general form, the few number formats the
// grid draws, and the text-to-number conversion of formulas and edits.

import type { SheetDate } from "../sheet/workbook";
import { isoDay } from "../sheet/calendar";
import type { CellStyle } from "./style";

/** A cell: a text (everything typed, pasted or edited), or a number, boolean or date read from a workbook. */
export type GridValue = string | number | boolean | SheetDate;
export type Grid = GridValue[][];

export const ERROR_VALUES = ["#REF!", "#CIRC!", "#VALUE!", "#DIV/0!", "#NAME?", "#ERROR!"] as const;

export function isDateValue(v: unknown): v is SheetDate {
  return typeof v === "object" && v !== null && (v as SheetDate).kind === "date";
}

export function isFormula(v: unknown): v is string {
  if (typeof v !== "string") return false;
  const t = v.trim();
  return t.length > 1 && t.startsWith("=");
}

export function isErrorValue(v: unknown): boolean {
  return typeof v === "string" && v.startsWith("#");
}

const DECIMAL = /^[+-]?(?:\d+(?:\.\d+)?|\.\d+)(?:[eE][+-]?\d+)?$/;
const RADIX = /^0(?:x[0-9a-fA-F]+|o[0-7]+|b[01]+)$/;

/** The general text-to-number conversion: a decimal or 0x/0o/0b literal, the empty text as 0; NaN otherwise. */
export function textToNumber(text: string): number {
  const t = String(text).trim();
  if (t === "") return 0;
  if (DECIMAL.test(t) || RADIX.test(t)) return Number(t);
  return NaN;
}

/** The number cut to 12 significant digits, written in its shortest form; "#VALUE!" when not finite. */
export function formatGeneral(n: number): string {
  if (!Number.isFinite(n)) return "#VALUE!";
  // Whole numbers of up to 12 digits are already their own 12-digit form.
  if (Number.isInteger(n) && n < 1e12 && n > -1e12) return String(n);
  return String(Number(n.toPrecision(12)));
}

// toFixed rounds the exact binary value, halves away from zero.
function grouped(n: number, decimals: number): string {
  const [whole, frac] = n.toFixed(decimals).split(".");
  const sign = whole.startsWith("-") ? "-" : "";
  const digits = sign ? whole.slice(1) : whole;
  const withCommas = digits.replace(/\B(?=(\d{3})+(?!\d))/g, ",");
  return sign + withCommas + (frac !== undefined ? `.${frac}` : "");
}

/** The number under a format code: percentages, grouped thousands, fixed decimals; anything else in the general form. */
export function formatNumber(n: number, code: string): string {
  const c = String(code ?? "").trim();
  if (!Number.isFinite(n) || c === "") return formatGeneral(n);
  if (c.includes("%")) {
    const run = /0\.(0+)/.exec(c);
    return `${(n * 100).toFixed(run ? run[1].length : 0)}%`;
  }
  if (c === "#,##0") return grouped(n, 0);
  if (c === "#,##0.00") return grouped(n, 2);
  if (c === "0.00") return n.toFixed(2);
  if (c === "0.0") return n.toFixed(1);
  if (c === "0") return String(Math.round(n) + 0);
  return formatGeneral(n);
}

/** The raw text of a cell (formula bar, cell input, copying): a formula as its formula, a date as its calendar day, a time of day as the cell showed it. */
export function cellText(v: unknown): string {
  if (v === null || v === undefined) return "";
  if (typeof v === "string") return v;
  if (typeof v === "number") return String(v);
  if (typeof v === "boolean") return v ? "true" : "false";
  if (isDateValue(v)) return v.time ?? (v.at ? isoDay(v.at) : String(v.serial));
  return String(v);
}

const NUMBER_LIKE = /^-?[\d.,]*%?$/;

/** What the editor shows for a cell: its evaluated text, under the cell's number format where that applies. */
export function shownText(raw: unknown, evaluated: string, style: CellStyle | null | undefined): string {
  const code = style?.numFmt;
  if (!code || evaluated.startsWith("#")) return evaluated;
  if (!isFormula(raw)) {
    if (typeof raw === "number") return formatNumber(raw, code);
    const text = cellText(raw);
    const n = textToNumber(text.replace(/,/g, "").trim());
    if (text.trim() !== "" && Number.isFinite(n)) return formatNumber(n, code);
  }
  const bare = evaluated.replace(/,/g, "");
  const n = textToNumber(bare);
  if (bare !== "" && Number.isFinite(n) && NUMBER_LIKE.test(evaluated)) return formatNumber(n, code);
  return evaluated;
}
