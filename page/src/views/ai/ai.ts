// The AI view: the sheet panel "表格" with its grid editor, and beside it
// the place of the chat panel, whose action row holds the save button and
// the view's status line. This module opens a workbook's sheet into
// the AI table (through the backend's reader), switches and clears it, and
// saves the table as a new workbook; the editor (aiEditor.ts) edits it.
// Every workbook and file text reaches the page as text.

import "./ai.css";
import { registerDropZone } from "../../lib/dropRouter";
import { byId as $, fillSelect, setEnabled } from "../../lib/dom";
import { logError } from "../../lib/errorLog";
import { fileBaseName, isXlsxPath, pathKey } from "../../lib/paths";
import { openDialog, pickedPaths, saveDialog, XLSX_FILTER_SHORT } from "../../lib/shell";
import { failureMessage, writeFileBytes } from "../../lib/sheet/fileBytes";
import { latestSheetRead, readSheetGrid, type SheetGrid } from "../../lib/sheet/sheetGrid";
import { sheetValueRows } from "../../lib/sheet/workbook";
import { MAX_COLS, MAX_ROWS } from "../../lib/aiGrid/grid";
import type { GridValue } from "../../lib/aiGrid/values";
import { bindGridEditor, loadGrid, onGridChange } from "./aiEditor";
import { aiTable } from "./aiTable";
import { buildAiWorkbook } from "./aiWorkbook";
import { attachAiSettings } from "./aiSettings";
import { bindAiSessions, markTableChanged, scheduleAutosave, touchSessionEntry, type RestoredTable } from "./aiSessions";
import { attachAiDiagnostics } from "./aiDiagnostics";
import { bindAiChat } from "./aiChat";

const NO_SHEETS_TEXT = "文件里没有可读取的工作表。";
const HINT_TEXT = "改动会保存在内存，务必点「保存为 .xlsx」导出。";
const UNSAVED_TEXT = "有未保存的改动。";
const OVERSIZE_TEXT = `表格超出 ${MAX_ROWS} 行 × ${MAX_COLS} 列，只载入了前 ${MAX_ROWS} 行、前 ${MAX_COLS} 列。`;
const NO_FILE_TEXT = "还没选 · .xlsx";

const sheetReads = latestSheetRead();
let openSeq = 0;
// The newest session is restored as the page starts, and a restore replaces
// the table: a workbook opened before the restore has landed waits for it,
// so that the table the user has just opened is the one that stays.
let sessionsStarted: Promise<void> = Promise.resolve();

const MARKUP =
  `<div class="ai-layout">` +
  `<aside class="ai-session-panel" id="ai-session-panel"></aside>` +
  `<section class="ai-sheet-panel" id="ai-sheet-panel">` +
  `<div class="ai-panel-head"><h2 class="ai-panel-title">表格</h2>` +
  `<button type="button" class="btn btn-primary" id="ai-btn-pick">选择 Excel</button>` +
  `<button type="button" class="btn" id="ai-btn-clear" disabled>清空</button>` +
  `<span class="ai-file-meta" id="ai-file-meta">${NO_FILE_TEXT}</span>` +
  `<label class="ai-sheet-label" id="ai-sheet-label" hidden>工作表 <select id="ai-sheet-select"></select></label></div>` +
  `<div class="ai-formula-bar"><span class="editor-active-ref" id="editor-active-ref">A1</span>` +
  `<input type="text" class="editor-formula-input" id="editor-formula-input" placeholder="输入内容或 =公式，回车写入当前格" aria-label="编辑栏"></div>` +
  `<div class="ai-format-toolbar" role="toolbar" aria-label="格式工具栏">` +
  `<button type="button" class="tool-btn" id="btn-undo" title="撤销 Ctrl+Z" disabled>撤销</button>` +
  `<button type="button" class="tool-btn" id="btn-redo" title="恢复 Ctrl+Y" disabled>恢复</button>` +
  `<span class="tool-sep"></span>` +
  `<button type="button" class="tool-btn tool-bold" id="btn-style-bold" title="加粗 (Ctrl+B)" disabled>B</button>` +
  `<button type="button" class="tool-btn tool-italic" id="btn-style-italic" title="斜体 (Ctrl+I)" disabled>I</button>` +
  `<span class="tool-sep"></span>` +
  `<button type="button" class="tool-btn tool-red" id="btn-style-red" title="文字变红" disabled>A</button>` +
  `<input type="color" class="tool-color" id="input-color" value="#FF0000" title="文字颜色 - 选区生效">` +
  `<input type="color" class="tool-color" id="input-bg" value="#FEF08A" title="背景颜色 - 选区生效">` +
  `<span class="tool-sep"></span>` +
  `<button type="button" class="tool-btn" id="btn-style-clear" title="清除选中区域格式" disabled>清除格式</button>` +
  `<span class="ai-legend"><span class="legend-swatch legend-selected"></span>选中` +
  `<span class="legend-swatch legend-changed"></span>AI 改动` +
  `<span class="legend-note">· 描边+三角为AI改动标记，导出仅含真实样式</span></span></div>` +
  `<div class="editor-grid-wrap" id="editor-grid-wrap" tabindex="0">` +
  `<p class="editor-empty" id="editor-empty">还没打开 Excel。<br>点「选择 Excel」或把 .xlsx 拖进来。</p>` +
  `<table class="editor-table" id="editor-table" hidden></table></div>` +
  `<div class="editor-context-menu" id="editor-context-menu" hidden>` +
  `<button type="button" data-cmd="insert-row-above">上方插入行</button>` +
  `<button type="button" data-cmd="insert-row-below">下方插入行</button>` +
  `<button type="button" data-cmd="delete-row">删除行</button>` +
  `<button type="button" data-cmd="insert-col-left">左侧插入列</button>` +
  `<button type="button" data-cmd="insert-col-right">右侧插入列</button>` +
  `<button type="button" data-cmd="delete-col">删除列</button></div>` +
  `<p class="editor-status" id="editor-status" hidden></p>` +
  `</section>` +
  // The chat about the sheet takes this place beside the grid.
  `<aside class="ai-chat-slot" id="ai-chat-slot"><div class="ai-panel-head" id="ai-chat-head"></div></aside>` +
  `</div>`;

export function setAiStatus(text: string, kind: "" | "error" | "warning" = ""): void {
  const s = $("ai-status");
  s.textContent = text;
  s.hidden = text === "";
  s.classList.toggle("is-error", kind === "error");
  s.classList.toggle("is-warning", kind === "warning");
}

function statusIsError(): boolean {
  return $("ai-status").classList.contains("is-error") && !$("ai-status").hidden;
}

/** The sheet's used range as the grid's rows, cut to the grid's limits; whether it had to be cut. */
export function readSheetRows(grid: SheetGrid): { rows: GridValue[][]; cut: boolean } {
  // Only the cells within the grid's limits are read; a row without cells
  // comes as the reader's one shared empty row and gets one of its own.
  const read = sheetValueRows(grid, "", { rows: MAX_ROWS, cols: MAX_COLS }) as GridValue[][];
  const r = grid.range;
  const cut = r !== null && (r.lastRow - r.firstRow + 1 > MAX_ROWS || r.lastCol - r.firstCol + 1 > MAX_COLS);
  const rows = read.map((row) => (row.length === 0 ? [] : row));
  return { rows, cut };
}

function reloadGrid(): void {
  loadGrid(aiTable.rows, { title: aiTable.title?.text ?? "", styleGrid: aiTable.styles });
}

function showSheet(name: string, grid: SheetGrid | null): boolean {
  aiTable.sheet = name;
  const read = grid ? readSheetRows(grid) : { rows: [], cut: false };
  aiTable.rows = read.rows;
  aiTable.styles = [];
  reloadGrid();
  return read.cut;
}

function setSaveEnabled(on: boolean): void {
  setEnabled($<HTMLButtonElement>("ai-save"), on);
}

/** Opens a workbook's first sheet into the AI table; answers whether it succeeded. */
export async function readAiWorkbook(path: string): Promise<boolean> {
  if (!isXlsxPath(path)) {
    setAiStatus("请选择 .xlsx 文件。", "error");
    return false;
  }
  await sessionsStarted;
  const seq = ++openSeq;
  sheetReads.cancel();
  let grid: SheetGrid;
  try {
    grid = await readSheetGrid(path);
  } catch (err) {
    if (seq !== openSeq) return false;
    const text = `读取文件失败：${failureMessage(err)}`;
    logError(text, "error");
    setAiStatus(text, "error");
    return false;
  }
  if (seq !== openSeq) return false;
  if (grid.sheets.length === 0) {
    setAiStatus(NO_SHEETS_TEXT, "error");
    return false;
  }
  aiTable.path = path;
  aiTable.sheets = grid.sheets;
  aiTable.title = null;
  aiTable.unsaved = false;
  $("ai-file-meta").textContent = `${fileBaseName(path)} · ${grid.sheets.length} 张工作表`;
  $("ai-file-meta").title = path;
  const select = $<HTMLSelectElement>("ai-sheet-select");
  fillSelect(select, grid.sheets.map((n) => ({ value: n, label: n })), grid.sheet ?? grid.sheets[0]);
  $("ai-sheet-label").hidden = grid.sheets.length <= 1;
  const cut = showSheet(grid.sheet ?? grid.sheets[0], grid);
  setEnabled($<HTMLButtonElement>("ai-btn-clear"), true);
  setSaveEnabled(false);
  setAiStatus(cut ? OVERSIZE_TEXT : "", cut ? "warning" : "");
  touchSessionEntry();
  scheduleAutosave();
  return true;
}

/** Another sheet of the opened workbook; only the latest choice counts. */
async function switchSheet(name: string): Promise<void> {
  if (!aiTable.path) return;
  try {
    const grid = await sheetReads.read(aiTable.path, name);
    if (!grid) return;
    const cut = showSheet(name, grid);
    scheduleAutosave();
    if (cut) setAiStatus(OVERSIZE_TEXT, "warning");
    else if (!statusIsError()) setAiStatus(aiTable.unsaved ? UNSAVED_TEXT : HINT_TEXT);
  } catch (err) {
    const text = `读取文件失败：${failureMessage(err)}`;
    logError(text, "error");
    setAiStatus(text, "error");
  }
}

/**
 * Replaces the AI table by a session's (or, with null or no rows, by no
 * table); a workbook being opened no longer lands. A restored table keeps
 * no link to a workbook file, so it counts as unsaved and shows no sheets.
 */
function replaceTable(restored: RestoredTable | null): void {
  openSeq++;
  sheetReads.cancel();
  const has = restored !== null && restored.rows.length > 0;
  aiTable.path = has ? restored.path : null;
  aiTable.sheets = [];
  aiTable.sheet = has ? restored.sheet : "";
  aiTable.rows = has ? restored.rows : [];
  aiTable.styles = has ? restored.styles : [];
  aiTable.title = restored?.title ?? null;
  aiTable.unsaved = has;
  const meta = $("ai-file-meta");
  meta.textContent = !has ? NO_FILE_TEXT : aiTable.path ? `${fileBaseName(aiTable.path)} · 恢复的表` : "已恢复会话";
  meta.title = aiTable.path ?? "";
  $<HTMLSelectElement>("ai-sheet-select").replaceChildren();
  $("ai-sheet-label").hidden = true;
  setEnabled($<HTMLButtonElement>("ai-btn-clear"), has);
  setSaveEnabled(has);
  reloadGrid();
}

function clearTable(): void {
  replaceTable(null);
  setAiStatus("");
  touchSessionEntry();
  scheduleAutosave();
}

const pad2 = (n: number) => String(n).padStart(2, "0");

/** "{name}-AI_{yyyyMMddHHmmss}.xlsx" with the opened file's name (or 表格) and the UTC time. */
export function aiSaveName(path: string | null, now: Date): string {
  const base = path ? fileBaseName(path).replace(/\.xlsx$/i, "") : "";
  const stamp =
    `${String(now.getUTCFullYear()).padStart(4, "0")}${pad2(now.getUTCMonth() + 1)}${pad2(now.getUTCDate())}` +
    `${pad2(now.getUTCHours())}${pad2(now.getUTCMinutes())}${pad2(now.getUTCSeconds())}`;
  return `${base || "表格"}-AI_${stamp}.xlsx`;
}

/** The save button: the AI table as a new workbook at a path the user chooses, never over the opened file. */
export async function saveAiWorkbook(): Promise<void> {
  if (aiTable.rows.length === 0) return;
  const target = await saveDialog({ defaultPath: aiSaveName(aiTable.path, new Date()), filters: XLSX_FILTER_SHORT });
  if (!target) return;
  if (aiTable.path !== null && pathKey(target) === pathKey(aiTable.path)) {
    setAiStatus("不能覆盖原文件，请选择其他保存路径。", "error");
    return;
  }
  setAiStatus("正在生成…");
  try {
    const bytes = await buildAiWorkbook({ rows: aiTable.rows, styles: aiTable.styles, title: aiTable.title, sheet: aiTable.sheet });
    await writeFileBytes(target, bytes);
  } catch (err) {
    const text = `保存失败：${failureMessage(err)}`;
    logError(text, "error");
    setAiStatus(text, "error");
    return;
  }
  aiTable.unsaved = false;
  setSaveEnabled(false);
  setAiStatus(`已保存到：${target}`);
  scheduleAutosave();
}

export function bindAiView(): void {
  const section = document.getElementById("view-ai");
  if (!section) return;
  section.innerHTML = MARKUP;
  attachAiSettings($("ai-chat-head"));
  attachAiDiagnostics($("ai-chat-head"), { setStatus: setAiStatus });
  bindGridEditor();
  bindAiChat(setAiStatus);
  onGridChange((rows, styles) => {
    aiTable.rows = rows;
    aiTable.styles = styles;
    markTableChanged();
  });
  $("ai-btn-pick").addEventListener("click", async () => {
    const picked = pickedPaths(await openDialog({ multiple: false, filters: XLSX_FILTER_SHORT }).catch((err) => {
      logError(err, "error");
      return null;
    }));
    if (picked.length === 1) await readAiWorkbook(picked[0]);
  });
  $("ai-btn-clear").addEventListener("click", clearTable);
  $<HTMLSelectElement>("ai-sheet-select").addEventListener("change", (e) => void switchSheet((e.target as HTMLSelectElement).value));
  $("ai-save").addEventListener("click", () => void saveAiWorkbook());
  registerDropZone("ai", {
    accepts: "first-workbook",
    onDrop: (path) => readAiWorkbook(path).catch(() => false),
  });
  sessionsStarted = bindAiSessions($("ai-session-panel"), { setStatus: setAiStatus, replaceTable }).catch(() => undefined);
}
