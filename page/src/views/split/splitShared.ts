// What the two split views share: the status line of their "处理状态" card,
// the column choices built from a header row, the sheet listing of a loaded
// workbook and the loading of a workbook into the view.

import { listExcelSheets } from "../../lib/commands";
import { textOf } from "../../lib/reply";
import { logError } from "../../lib/errorLog";
import { fileBaseName } from "../../lib/paths";
import { byId as $, fillSelect, setEnabled, setShown, type SelectOption } from "../../lib/dom";
import type { Sequence } from "../../lib/viewKit";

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
  const reply = await listExcelSheets({ path });
  return Array.isArray(reply) ? reply.map(textOf) : [];
}

/** The header texts of a reply, or null when it carries none. */
export function headersOf(reply: unknown): string[] | null {
  const headers = reply && typeof reply === "object" ? (reply as Record<string, unknown>).headers : undefined;
  return Array.isArray(headers) ? headers.map(textOf) : null;
}

/** What a split view's loader reads and sets: its source and the counter of its loads. */
export type SplitSource = { path: string; sheet: string; loads: Sequence };

/** The view's own steps around a load. */
export type SplitLoadHooks = {
  status: (text: string, kind?: StatusKind) => void;
  readHeaders: () => Promise<unknown>;
  resetView: () => void;
  updateControls: () => void;
};

/**
 * Loads a workbook into the view whose element ids start with `prefix`: its
 * sheets listed, the first chosen, its headers read. True when it was loaded;
 * a later load makes an earlier one give up without touching the view.
 */
export async function loadSplitWorkbook(
  prefix: string,
  zoneId: string,
  state: SplitSource,
  hooks: SplitLoadHooks,
  path: unknown,
): Promise<boolean> {
  if (typeof path !== "string" || path === "") return false;
  const current = state.loads.start();
  try {
    const names = await listSheets(path);
    if (!current()) return false;
    if (names.length === 0) {
      hooks.status(NO_SHEETS_TEXT, "error");
      return false;
    }
    state.path = path;
    state.sheet = names[0];
    const select = $<HTMLSelectElement>(`${prefix}-sheet`);
    fillSelect(select, names.map((name) => ({ value: name, label: name })));
    setShown(select, names.length > 1);
    setShown($(`${prefix}-sheet-row`), true);
    const line = $(`${prefix}-file-line`);
    line.textContent = `${fileBaseName(path)} · ${names.length} 张工作表`;
    setShown(line, true);
    await hooks.readHeaders();
    if (!current()) return false;
    $(zoneId).classList.add("file-drop-zone--has-files");
    setEnabled($<HTMLButtonElement>(`${prefix}-remove`), true);
    hooks.status("");
    hooks.updateControls();
    return true;
  } catch (err) {
    if (!current()) return false;
    logError(err);
    hooks.resetView();
    hooks.status(`读取文件失败：${String(err)}`, "error");
    return false;
  }
}
