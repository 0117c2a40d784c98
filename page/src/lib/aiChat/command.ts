// The edit command a chat reply may carry, its vocabulary, and the table's
// header texts that its conditions name. The prompt, the validator and the
// readers of replies all take these from here, so the model is told exactly
// what is accepted.

import { promptCellText } from "./excerpt";

export const COMMAND_ACTIONS = ["format", "setValue", "setTitle"] as const;
export const CONDITION_OPERATORS = ["eq", "neq", "gt", "gte", "lt", "lte", "contains", "not_contains"] as const;
export const FORMAT_KEYS = ["fontColor", "bg", "bold", "italic", "align", "valign", "border", "numFmt"] as const;

export type CommandAction = (typeof COMMAND_ACTIONS)[number];
export type ConditionOperator = (typeof CONDITION_OPERATORS)[number];

export type CommandCondition = { column: string; operator: ConditionOperator; value: unknown };
export type CommandTarget = {
  type?: "rows" | "range";
  conditions?: CommandCondition[];
  range?: string;
  value?: unknown;
};
export type CommandFormat = Partial<Record<(typeof FORMAT_KEYS)[number], unknown>>;
export type ExcelCommand = {
  action: CommandAction;
  target?: CommandTarget;
  format?: CommandFormat | null;
  value?: unknown;
};

/** A JSON object that is not a list. */
export function isPlainObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

export function hasOwn(o: object, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(o, key);
}

/** A header cell as the command names it: missing, empty, false and 0 are the empty text; trimmed. */
export function headerText(v: unknown): string {
  if (v === undefined || v === null || v === "" || v === false || v === 0) return "";
  return promptCellText(v).trim();
}

/** The header texts of the table (its first row), or none without a table. */
export function headerTexts(rows: unknown): string[] {
  const first = Array.isArray(rows) && Array.isArray(rows[0]) ? (rows[0] as unknown[]) : [];
  return Array.from(first, headerText);
}

/** The header texts as the messages to the model list them: each in double quotes, joined by ", ". */
export function quotedHeaders(headers: readonly string[]): string {
  return headers.map((h) => `"${h}"`).join(", ");
}
