// What the two split views share: the status line of their "处理状态" card,
// the column choices built from a header row, and the sheet listing of a
// loaded workbook.

import { invoke } from "../lib/ipc";
import { textOf } from "../lib/reply";
import { byId as $, fillSelect, setShown, type SelectOption } from "../lib/dom";

export const XLSX_FILTER = [{ name: "Excel 工作簿", extensions: ["xlsx"] }];
export const NO_SHEETS_TEXT = "文件里没有可读取的工作表。";

export type StatusKind = "plain" | "success" | "error";

/** Sets a view's status line; its card is hidden while the text is blank. */
export function showStatus(prefix: string, text: string, kind: StatusKind = "plain"): void {
  const line = $(`${prefix}-status-text`);
  line.textContent = text;
  line.classList.toggle("split-status--success", kind === "success");
  line.classList.toggle("split-status--error", kind === "error");
  setShown($(`${prefix}-status`), text.trim() !== "");
}

/** One option per header: the 0-based index as value, the trimmed text or "第 {} 列" as label. */
export function columnOptions(headers: readonly string[]): SelectOption[] {
  return headers.map((header, index) => {
    const text = header.trim();
    return { value: String(index), label: text === "" ? `第 ${index + 1} 列` : text, title: header };
  });
}

/** Refills a column select; returns whether it holds any option. */
export function fillColumnSelect(select: HTMLSelectElement, headers: readonly string[]): boolean {
  fillSelect(select, columnOptions(headers));
  return headers.length > 0;
}

/** The chosen column's index, or null without a choice. */
export function chosenColumn(select: HTMLSelectElement, headers: readonly string[]): number | null {
  if (select.value === "") return null;
  const index = Number(select.value);
  return Number.isInteger(index) && index >= 0 && index < headers.length ? index : null;
}

/** The sheet names of a workbook; an empty list when the reply is not a list. */
export async function listSheets(path: string): Promise<string[]> {
  const reply = await invoke("list_excel_sheets", { path });
  return Array.isArray(reply) ? reply.map(textOf) : [];
}

/** The header texts of a reply, or null when it carries none. */
export function headersOf(reply: unknown): string[] | null {
  const headers = reply && typeof reply === "object" ? (reply as Record<string, unknown>).headers : undefined;
  return Array.isArray(headers) ? headers.map(textOf) : null;
}
