// Whether a cell meets one condition of a format command. Amounts are often
// written with thousands separators ("1,200"), so the order comparisons read
// numbers without them; an empty cell compares as 0.

import { textToNumber } from "../aiGrid/values";
import { promptCellText } from "./excerpt";

/** The number a comparison reads, or NaN when the value is not numeric. */
export function comparisonNumber(v: unknown): number {
  if (typeof v === "number") return Number.isFinite(v) ? v : NaN;
  const n = textToNumber(promptCellText(v).replace(/,/g, "").trim());
  return Number.isFinite(n) ? n : NaN;
}

function order(cell: unknown, value: unknown): number {
  const a = comparisonNumber(cell);
  const b = comparisonNumber(value);
  if (!Number.isNaN(a) && !Number.isNaN(b)) return a === b ? 0 : a < b ? -1 : 1;
  // Texts compare code unit by code unit.
  const x = promptCellText(cell);
  const y = promptCellText(value);
  return x === y ? 0 : x < y ? -1 : 1;
}

export function conditionHolds(operator: unknown, cell: unknown, value: unknown): boolean {
  switch (operator) {
    case "eq":
      return promptCellText(cell) === promptCellText(value);
    case "neq":
      return promptCellText(cell) !== promptCellText(value);
    case "gt":
      return order(cell, value) > 0;
    case "gte":
      return order(cell, value) >= 0;
    case "lt":
      return order(cell, value) < 0;
    case "lte":
      return order(cell, value) <= 0;
    case "contains":
      return promptCellText(cell).includes(promptCellText(value));
    case "not_contains":
      return !promptCellText(cell).includes(promptCellText(value));
    default:
      return false;
  }
}
