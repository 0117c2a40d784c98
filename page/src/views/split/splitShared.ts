// What the two split views share: the workbook they read (its sheets, the
// chosen sheet's header texts, the loading of it into the view), the status
// line of their "处理状态" card, the column choices built from a header row,
// the dropping of stale answers and the table of sample rows.

import { listExcelSheets } from "../../lib/commands";
import { textOf } from "../../lib/reply";
import { logError } from "../../lib/errorLog";
import { fileBaseName } from "../../lib/paths";
import { byId as $, clear, el, fillSelect, setEnabled, setShown, type SelectOption } from "../../lib/dom";
import { registerDropZone } from "../../lib/dropRouter";
import { pickWorkbook, Sequence } from "../../lib/viewKit";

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

/**
 * Sends one request of the kind `requests` counts and hands its reply to
 * `use` while it is still the latest; a failure of the latest is logged and
 * its text handed to `fail`. A stale reply or failure is dropped.
 */
export async function latestReply<T>(
  requests: Sequence,
  send: () => Promise<T>,
  use: (reply: T) => void,
  fail: (text: string) => void,
): Promise<void> {
  const current = requests.start();
  try {
    const reply = await send();
    if (!current()) return;
    use(reply);
  } catch (err) {
    if (!current()) return;
    logError(err);
    fail(String(err));
  }
}

/**
 * The "preview-box" with a table of `samples` under `headers`; a column
 * marked in `numeric` is set as numbers, and no samples give one row of
 * `emptyText` across the table.
 */
export function sampleTable(
  headers: readonly string[],
  samples: readonly string[][],
  emptyText: string,
  numeric: readonly boolean[] = [],
): HTMLElement {
  const cellClass = (c: number) => (numeric[c] ? "split-preview-num" : "");
  const table = el("table", "preview-table");
  const head = el("thead");
  const headRow = el("tr");
  headers.forEach((h, c) => {
    const th = el("th", cellClass(c), h);
    th.title = h;
    headRow.append(th);
  });
  head.append(headRow);
  const body = el("tbody");
  if (samples.length === 0) {
    const td = el("td", "", emptyText);
    td.colSpan = Math.max(headers.length, 1);
    const tr = el("tr");
    tr.append(td);
    body.append(tr);
  }
  for (const row of samples) {
    const tr = el("tr");
    headers.forEach((_, c) => {
      const text = row[c] ?? "";
      const td = el("td", cellClass(c), text);
      td.title = text;
      tr.append(td);
    });
    body.append(tr);
  }
  table.append(head, body);
  const box = el("div", "preview-box");
  box.append(table);
  return box;
}

/** Shows the line #{id} naming where the output goes. */
export function showOutputLine(id: string, path: string): void {
  const line = $(id);
  line.textContent = `输出到：${path}`;
  setShown(line, true);
}

/** The view's own steps around a load. */
export type SplitLoadHooks = {
  readHeaders: () => Promise<unknown>;
  resetView: () => void;
  updateControls: () => void;
};

/**
 * The workbook a split view reads, in the view whose element ids start with
 * `prefix`: its path, chosen sheet and that sheet's header texts, with the
 * counters of its loads and header reads.
 */
export class SplitSource {
  path = "";
  sheet = "";
  headers: string[] = [];
  readonly loads = new Sequence();
  readonly headerReads = new Sequence();

  constructor(
    readonly prefix: string,
    readonly zoneId: string,
  ) {}

  /** Sets the view's status line. */
  status(text: string, kind: StatusKind = "plain"): void {
    showStatus(this.prefix, text, kind);
  }

  /** Whether a workbook and a sheet are chosen. */
  loaded(): boolean {
    return this.path !== "" && this.sheet !== "";
  }

  /** The index of the column chosen in #{prefix}-column, or null. */
  columnIndex(): number | null {
    return chosenColumn($<HTMLSelectElement>(`${this.prefix}-column`), this.headers);
  }

  /**
   * Takes the header texts of the reply `read` gives (none without a
   * workbook or when it fails) and refills the column select. False when a
   * later read or a reset made this one stale: nothing is then changed.
   */
  async readHeaders(read: () => Promise<unknown>): Promise<boolean> {
    const current = this.headerReads.start();
    let headers: string[] = [];
    if (this.loaded()) {
      try {
        headers = headersOf(await read()) ?? [];
      } catch {
        headers = [];
      }
    }
    if (!current()) return false;
    this.headers = headers;
    fillColumnSelect($<HTMLSelectElement>(`${this.prefix}-column`), headers);
    return true;
  }

  /** Forgets the workbook: pending loads and header reads go stale, its controls empty. */
  clear(): void {
    this.loads.drop();
    this.headerReads.drop();
    this.path = "";
    this.sheet = "";
    this.headers = [];
    clear($<HTMLSelectElement>(`${this.prefix}-sheet`));
    clear($<HTMLSelectElement>(`${this.prefix}-column`));
    setShown($(`${this.prefix}-sheet-row`), false);
    setShown($(`${this.prefix}-file-line`), false);
    $(this.zoneId).classList.remove("file-drop-zone--has-files");
    setEnabled($<HTMLButtonElement>(`${this.prefix}-remove`), false);
  }

  /**
   * Loads a workbook into the view: its sheets listed, the first chosen,
   * its headers read. True when it was loaded; a later load makes an earlier
   * one give up without touching the view.
   */
  async load(hooks: SplitLoadHooks, path: unknown): Promise<boolean> {
    if (typeof path !== "string" || path === "") return false;
    const current = this.loads.start();
    try {
      const names = await listSheets(path);
      if (!current()) return false;
      if (names.length === 0) {
        this.status(NO_SHEETS_TEXT, "error");
        return false;
      }
      this.path = path;
      this.sheet = names[0];
      const select = $<HTMLSelectElement>(`${this.prefix}-sheet`);
      fillSelect(select, names.map((name) => ({ value: name, label: name })));
      setShown(select, names.length > 1);
      setShown($(`${this.prefix}-sheet-row`), true);
      const line = $(`${this.prefix}-file-line`);
      line.textContent = `${fileBaseName(path)} · ${names.length} 张工作表`;
      setShown(line, true);
      await hooks.readHeaders();
      if (!current()) return false;
      $(this.zoneId).classList.add("file-drop-zone--has-files");
      setEnabled($<HTMLButtonElement>(`${this.prefix}-remove`), true);
      this.status("");
      hooks.updateControls();
      return true;
    } catch (err) {
      if (!current()) return false;
      logError(err);
      hooks.resetView();
      this.status(`读取文件失败：${String(err)}`, "error");
      return false;
    }
  }

  /**
   * Wires the pick and remove buttons and the drop zone of view `viewId`:
   * a picked or dropped workbook goes to `load`, remove runs `resetView`;
   * each then clears the status line.
   */
  wire(viewId: string, load: (path: unknown) => Promise<boolean>, resetView: () => void): void {
    $(`${this.prefix}-pick`).addEventListener("click", () => void pickWorkbook(load));
    $(`${this.prefix}-remove`).addEventListener("click", () => {
      resetView();
      this.status("");
    });
    registerDropZone(viewId, {
      accepts: "first-workbook",
      highlight: this.zoneId,
      onDrop: async (path) => {
        if (await load(path)) this.status("");
      },
    });
  }
}
