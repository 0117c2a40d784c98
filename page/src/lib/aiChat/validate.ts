// Checking a reply's command against the table before anything is applied.
// Every problem is named in a text the model can act on, since the texts go
// back to it in the one correction request.

import {
  COMMAND_ACTIONS,
  CONDITION_OPERATORS,
  FORMAT_KEYS,
  hasOwn,
  headerText,
  isPlainObject,
  quotedHeaders,
  type ExcelCommand,
} from "./command";

export type Validation = { valid: true; errors: []; cmd: ExcelCommand } | { valid: false; errors: string[]; cmd: null };

const HEX6 = /^#[0-9a-fA-F]{6}$/;

function given(v: unknown): boolean {
  return v !== undefined && v !== null;
}

function isBlankText(v: unknown): boolean {
  return typeof v !== "string" || v.trim() === "";
}

function checkFormatTarget(target: unknown, headers: readonly string[], errors: string[]): void {
  if (!isPlainObject(target)) {
    errors.push("format 需 target");
    return;
  }
  if (given(target.type) && target.type !== "rows" && target.type !== "range") {
    errors.push(`target.type 不支持: ${String(target.type)}`);
  }
  if (Array.isArray(target.conditions)) {
    const known = new Set(headers);
    target.conditions.forEach((cond: unknown, i: number) => {
      if (!isPlainObject(cond)) {
        errors.push(`conditions[${i}] 非对象`);
        return;
      }
      if (isBlankText(cond.column)) errors.push(`conditions[${i}].column 缺失`);
      else if (!known.has((cond.column as string).trim())) {
        errors.push(`column "${cond.column as string}" 不存在，可用列: [${quotedHeaders(headers)}]`);
      }
      if (!(CONDITION_OPERATORS as readonly unknown[]).includes(cond.operator)) {
        errors.push(`conditions[${i}].operator 不支持: ${String(cond.operator)}`);
      }
      if (!hasOwn(cond, "value")) errors.push(`conditions[${i}].value 缺失`);
    });
  }
  if (given(target.range) && typeof target.range !== "string") errors.push("target.range 需为字符串");
}

function checkFormat(format: unknown, errors: string[]): void {
  if (!given(format)) return;
  if (!isPlainObject(format)) {
    errors.push("format 需为对象");
    return;
  }
  for (const key of Object.keys(format)) {
    if (!(FORMAT_KEYS as readonly string[]).includes(key)) errors.push(`format.${key} 不支持`);
  }
  if (given(format.fontColor) && !(typeof format.fontColor === "string" && HEX6.test(format.fontColor))) {
    errors.push("format.fontColor 需 #RRGGBB");
  }
  if (given(format.bg) && !(typeof format.bg === "string" && HEX6.test(format.bg))) {
    errors.push("format.bg 需 #RRGGBB");
  }
}

/** Checks the command against the table's header row (its cells, as the table holds them). */
export function validateCommand(command: unknown, headerRow: readonly unknown[]): Validation {
  const headers = Array.from(headerRow, headerText);
  if (!isPlainObject(command)) return { valid: false, errors: ["Command 必须为 JSON 对象"], cmd: null };
  const errors: string[] = [];
  const action = command.action;
  if (!(COMMAND_ACTIONS as readonly unknown[]).includes(action)) {
    errors.push(`action 不支持: ${String(action)}，支持 ${COMMAND_ACTIONS.join(",")}`);
  } else if (action === "format") {
    checkFormatTarget(command.target, headers, errors);
    checkFormat(command.format, errors);
  } else if (action === "setValue") {
    const target = isPlainObject(command.target) ? command.target : null;
    if (!target || typeof target.range !== "string") errors.push("setValue 需 target.range");
    if (!hasOwn(command, "value") && !(target && hasOwn(target, "value"))) errors.push("setValue 需 value");
  } else if (isBlankText(command.value)) {
    errors.push("setTitle 需 value 非空字符串");
  }
  if (errors.length) return { valid: false, errors, cmd: null };
  return { valid: true, errors: [], cmd: command as ExcelCommand };
}

/** The user message of the correction request: the validator's errors and the columns the table has. */
export function buildRetryMessage(errors: readonly string[], headerRow: readonly unknown[]): string {
  const headers = Array.from(headerRow, headerText);
  return [
    `Validator 错误：${errors.join("; ")}`,
    `Available columns: [${quotedHeaders(headers)}]`,
    "请按 Schema 修正后重输出唯一 Command JSON。",
  ].join("\n");
}
