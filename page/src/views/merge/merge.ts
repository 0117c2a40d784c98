// The merge view: collect workbooks (dialog or drop), choose and order the
// sheets of each, look at one sheet as it is, preview the merged table and
// merge. When the backend could not save "merged.xlsx" itself it hands the
// bytes back and the view saves them where the user chooses; the bytes stay
// in the view until they are written, so a cancelled dialog or a failed
// write can be tried again.

import "./merge.css";
import { listExcelSheets, mergeExcel, previewMergeExcel, previewSingleExcel, writeMergeFile } from "../../lib/commands";
import { pickPaths, revealItemInDir, saveDialog, XLSX_FILTER } from "../../lib/shell";
import { fileBaseName, isXlsxPath, pathKey } from "../../lib/paths";
import { parseHeaderRow } from "../../lib/address";
import { readPrefixRows, replyBytes, replyField, textOf } from "../../lib/reply";
import { renderPreviewGrid } from "../../lib/grids";
import { logError } from "../../lib/errorLog";
import { writeErrorText } from "../../lib/writeError";
import {
  bringIntoSight,
  button,
  byId as $,
  checkbox,
  clear,
  el,
  fillSelect,
  renderFileChips,
  renderList,
  setEnabled,
  setNote,
  setShown,
  showEmptyNote,
} from "../../lib/dom";
import { registerDropZone } from "../../lib/dropRouter";
import { bindViewOnce } from "../../lib/viewKit";

const LOOK_MAX_ROWS = 200;
const BUSY_MARK = "请勿重复点击";
const EMPTY_LOG_TEXT = "预览显示合并结果，开始合并后显示处理进度。";

type PendingSave = { message: string; data: Uint8Array | number[]; lastPath: string | null };

type SheetInfo = { names: string[]; selected: string[]; loading: boolean; error?: string };

export type AddResult = { added: number; ignored: number; skipped: number };

const state = {
  files: [] as string[],
  sheets: new Map<string, SheetInfo>(),
  imported: 0,
  ignored: 0,
  skipped: 0,
  failed: new Map<string, string>(),
  previewValid: false,
  previewBusy: false,
  merging: false,
  saving: false,
  /** The header row in force: the field's value when it was last applied. */
  headerRow: 1,
  pendingSave: null as PendingSave | null,
  listingSeq: 0,
  previewSeq: 0,
  lookSeq: 0,
  batch: null as { seq: number; promise: Promise<void> } | null,
  resultPath: null as string | null,
  lookFileKey: null as string | null,
  statusLog: "",
};

// ---- markup ---------------------------------------------------------------

const MARKUP =
  `<div class="view-head">` +
  `<h1 class="view-title">合并表格</h1>` +
  `<p class="view-lead">把好几个 Excel 合成一张表。</p>` +
  `<ol class="view-steps" id="merge-steps">` +
  `<li>选择或拖入多个 .xlsx</li><li>看预览对不对</li><li>点「开始合并」保存</li></ol>` +
  `<details class="view-howto"><summary>怎么用</summary>` +
  `<p>每个文件读取第一张表。</p><p>可指定表头行，表头上方内容会保留；空行会自动去掉。</p></details>` +
  `</div>` +
  `<section class="card" id="merge-files-card"><h2 class="card-title">文件与选项</h2>` +
  `<div class="card-toolbar">` +
  `<button type="button" class="btn btn-primary" id="merge-pick">选择 Excel 文件</button>` +
  `<button type="button" class="btn" id="merge-clear" disabled>清空列表</button>` +
  `<span class="card-note">支持多选 · .xlsx</span></div>` +
  `<p class="merge-summary" id="merge-summary" hidden></p>` +
  `<div class="file-drop-zone" id="file-list"></div>` +
  `<div class="merge-sheets" id="merge-sheets"></div>` +
  `</section>` +
  `<div id="merge-body" hidden>` +
  `<section class="card" id="merge-options"><h2 class="card-title">合并选项</h2>` +
  `<div class="field-row"><label class="field-label" for="merge-header-row">列名在第几行</label>` +
  `<div class="stepper"><button type="button" class="btn stepper-btn" id="merge-header-dec" aria-label="减少">−</button>` +
  `<input type="number" class="stepper-input" id="merge-header-row" value="1" min="1" step="1">` +
  `<button type="button" class="btn stepper-btn" id="merge-header-inc" aria-label="增加">+</button></div>` +
  `<span class="field-suffix">行</span></div>` +
  `<p class="field-hint">和 Excel 行号一样；这一行用来认列名，上面的标题会原样留下</p>` +
  `<div class="field-row"><label class="switch"><input type="checkbox" id="merge-include-source">` +
  `<span class="switch-track" aria-hidden="true"></span><span class="switch-label">加上来源</span></label></div>` +
  `<p class="field-hint">在最左边加一列，写入文件名和工作表名</p>` +
  `</section>` +
  `<section class="card" id="merge-look" hidden><h2 class="card-title">查看工作表</h2>` +
  `<div class="field-row"><label class="field-label" for="merge-look-file">文件</label>` +
  `<select id="merge-look-file"></select>` +
  `<label class="field-label" for="merge-look-sheet">工作表</label><select id="merge-look-sheet"></select></div>` +
  `<div class="preview-box" id="merge-look-grid"></div>` +
  `<p class="field-hint">仅用于查看，不改变上方的合并选择；最多 200 行。</p>` +
  `</section>` +
  `<section class="card" id="merge-preview" hidden><h2 class="card-title">合并结果预览</h2>` +
  `<p class="preview-section-sub">确认预览无误后，再点「开始合并」</p>` +
  `<div class="merge-banner" id="merge-preview-banner" hidden></div>` +
  `<div class="merge-warning" id="merge-preview-warning" role="alert" hidden></div>` +
  `<div class="preview-box" id="merge-preview-grid"></div>` +
  `</section>` +
  `<div class="action-bar" id="merge-actions">` +
  `<div class="action-buttons">` +
  `<button type="button" class="btn" id="merge-preview-btn" disabled>预览合并</button>` +
  `<button type="button" class="btn btn-primary" id="merge-run" disabled>开始合并</button></div>` +
  `<p class="action-hint" id="merge-hint" hidden></p>` +
  `</div>` +
  `<section class="card" id="merge-status"><h2 class="card-title">处理状态</h2>` +
  `<div class="card-toolbar">` +
  `<button type="button" class="btn" id="merge-reveal" hidden>打开所在文件夹</button>` +
  `<button type="button" class="btn btn-primary" id="merge-save" hidden>保存合并结果</button></div>` +
  `<div class="progress" id="merge-progress" hidden><div class="progress-bar"></div></div>` +
  `<pre class="status-log" id="merge-log"></pre>` +
  `</section>` +
  `</div>`;

// ---- small state queries --------------------------------------------------

function info(path: string): SheetInfo | undefined {
  return state.sheets.get(path);
}

function allListed(): boolean {
  return state.files.every((p) => {
    const i = info(p);
    return i !== undefined && !i.loading;
  });
}

function listingFailedFiles(): string[] {
  return state.files.filter((p) => info(p)?.error !== undefined);
}

/** Listed files (without a listing error) that have no sheet chosen. */
function filesWithoutSheet(): string[] {
  return state.files.filter((p) => {
    const i = info(p);
    return i !== undefined && !i.loading && i.error === undefined && i.selected.length === 0;
  });
}

function argumentRecord(): Record<string, unknown> {
  return {
    paths: [...state.files],
    selectedFiles: state.files.map((path) => ({ path, sheetNames: [...(info(path)?.selected ?? [])] })),
    includeSource: $<HTMLInputElement>("merge-include-source").checked,
    headerRow: state.headerRow,
  };
}

function setStatusLog(text: string): void {
  state.statusLog = text;
  const log = $("merge-log");
  log.textContent = text === "" ? EMPTY_LOG_TEXT : text;
  log.classList.toggle("is-empty", text === "");
}

function setResultPath(path: string | null): void {
  state.resultPath = path;
  setShown($("merge-reveal"), path !== null);
}

// ---- drawing --------------------------------------------------------------

function drawSummary(): void {
  if (state.files.length === 0) {
    setNote($("merge-summary"), "");
    return;
  }
  const parts = [`已导入 ${state.imported} 个文件`];
  if (state.ignored) parts.push(`忽略 ${state.ignored} 个非 .xlsx`);
  if (state.skipped) parts.push(`跳过 ${state.skipped} 个重复`);
  if (state.failed.size) parts.push(`${state.failed.size} 个读取失败`);
  const listFailed = listingFailedFiles().length;
  if (listFailed) parts.push(`${listFailed} 个文件无法读取工作表`);
  setNote($("merge-summary"), parts.join(" · "));
}

function drawChips(): void {
  renderFileChips($("file-list"), state.files, {
    empty: ["尚未选择文件 · 点上方按钮或拖进来", "将 .xlsx 拖入此区域加入列表（自动去重）"],
    failure: (path) => state.failed.get(pathKey(path)) ?? info(path)?.error,
  });
}

function drawSheetChoice(): void {
  const area = $("merge-sheets");
  if (state.files.length === 0) {
    clear(area);
    return;
  }
  const head = el("div", "merge-sheets-head");
  head.append(el("h3", "merge-sheets-title", "参与合并的工作表"), el("span", "merge-sheets-note", "默认勾选第一张，可自行调整"));
  const groups = state.files.map((path) => {
    const i = info(path);
    const group = el("div", "merge-sheet-group");
    group.dataset.path = path;
    const top = el("div", "merge-sheet-group-head");
    const name = el("span", "merge-sheet-file", fileBaseName(path));
    name.title = path;
    let count: string;
    if (!i || i.loading) count = "读取中…";
    else if (i.error !== undefined) count = "读取失败";
    else count = `${i.selected.length}/${i.names.length} 张`;
    // Only a listed file with sheets can change what is chosen.
    const listed = i !== undefined && !i.loading && i.error === undefined && i.names.length > 0 ? i : undefined;
    const choose = (names: string[]) => {
      if (!listed) return;
      listed.selected = names;
      sheetsChanged();
    };
    const all = button("btn btn-small merge-sheet-all", "全选", () => choose([...(listed?.names ?? [])]));
    const none = button("btn btn-small merge-sheet-none", "全不选", () => choose([]));
    top.append(name, el("span", "merge-sheet-count", count), all, none);
    group.appendChild(top);

    if (!listed) {
      if (!i || i.loading) group.appendChild(el("p", "merge-sheet-note", "正在读取工作表…"));
      else if (i.error !== undefined) group.appendChild(el("p", "merge-sheet-note merge-sheet-note--error", "无法读取工作表，请检查文件或移除"));
      else group.appendChild(el("p", "merge-sheet-note", "未读取到工作表"));
      setEnabled(all, false);
      setEnabled(none, false);
      return group;
    }
    const boxes = el("div", "merge-sheet-boxes");
    renderList(boxes, listed.names, (sheet) =>
      checkbox("merge-sheet-box", sheet, listed.selected.includes(sheet), (checked) => {
        const others = listed.selected.filter((s) => s !== sheet);
        choose(checked ? [...others, sheet] : others);
      }),
    );
    group.appendChild(boxes);
    return group;
  });
  area.replaceChildren(head, ...groups);
}

function sheetsChanged(): void {
  drawSheetChoice();
  resetMergePreview(true);
}

function updateButtons(): void {
  const n = state.files.length;
  const noSheet = filesWithoutSheet().length > 0;
  const listed = allListed();
  const listFailed = listingFailedFiles().length > 0;
  const busy = state.merging || state.saving;
  const run = $<HTMLButtonElement>("merge-run");
  const runnable = n >= 2 && !(listed && !listFailed && noSheet) && state.previewValid && !busy;
  setEnabled(run, runnable);
  setEnabled($<HTMLButtonElement>("merge-preview-btn"), n >= 2 && !state.previewBusy && !busy);
  setEnabled($<HTMLButtonElement>("merge-clear"), n > 0);
  const save = $<HTMLButtonElement>("merge-save");
  setShown(save, state.pendingSave !== null);
  setEnabled(save, !busy);

  let text = "";
  if (!runnable && !busy) {
    if (n < 2) text = "请至少选择 2 个文件";
    else if (noSheet) text = "请为每个文件至少选择 1 张工作表";
    else if (listed && listFailed) text = "有文件无法读取工作表，请检查或移除";
    else if (!state.previewValid) text = "请先点击「预览合并」";
  }
  setNote($("merge-hint"), text);
}

// ---- merge preview --------------------------------------------------------

function resetMergePreview(changed: boolean): void {
  state.previewSeq++;
  state.previewValid = false;
  state.previewBusy = false;
  state.failed.clear();
  drawChips();
  drawSummary();
  setShown($("merge-preview"), state.files.length > 0);
  setBanner("");
  setWarning("");
  const grid = $("merge-preview-grid");
  if (state.files.length < 2) showEmptyNote(grid, "需要至少两个文件才能预览合并结果。");
  else if (changed) showEmptyNote(grid, "选项已变更，请重新点击「预览合并」生成合并结果。");
  else showEmptyNote(grid, "尚未预览 · 点击「预览合并」生成合并结果。");
  updateButtons();
}

function setBanner(text: string): void {
  setNote($("merge-preview-banner"), text);
}

function setWarning(text: string): void {
  setNote($("merge-preview-warning"), text);
}

async function runMergePreview(): Promise<void> {
  if (state.previewBusy) return;
  const seq = ++state.previewSeq;
  state.previewBusy = true;
  updateButtons();
  const grid = $("merge-preview-grid");
  try {
    if (state.files.length < 2) {
      state.previewValid = false;
      return;
    }
    showPreviewBlock();
    if (!allListed()) {
      showEmptyNote(grid, "正在读取工作表…");
      // Each pass waits for the batch under way; a list change meanwhile resets the preview.
      for (let pass = 0; !allListed() && pass < 3; pass++) {
        await listSheets();
        if (seq !== state.previewSeq) return;
      }
      if (state.files.length < 2) return;
    }
    const noSheet = filesWithoutSheet();
    if (noSheet.length > 0) {
      state.previewValid = false;
      const failedList = listingFailedFiles();
      if (failedList.length > 0) {
        const items = failedList.map((p) => `${fileBaseName(p)}：${info(p)?.error ?? ""}`).join("、");
        showEmptyNote(grid, `以下文件无法读取工作表，请检查文件或移除：${items}`);
      } else {
        showEmptyNote(grid, `请至少为以下文件选择 1 张工作表：${noSheet.map(fileBaseName).join("、")}`);
      }
      return;
    }
    state.previewValid = false;
    setShown($("merge-preview"), true);
    showEmptyNote(grid, "正在生成合并结果…");
    let reply: unknown;
    try {
      reply = await previewMergeExcel(argumentRecord());
    } catch (err) {
      if (seq !== state.previewSeq) return;
      state.previewValid = false;
      state.failed.clear();
      drawChips();
      drawSummary();
      showEmptyNote(grid, String(err));
      setBanner("");
      setWarning("");
      return;
    }
    if (seq !== state.previewSeq) return;
    showPreviewReply(reply);
  } finally {
    if (seq === state.previewSeq) {
      state.previewBusy = false;
      updateButtons();
      if (state.files.length >= 2) showPreviewBlock();
    }
  }
}

/** The merge preview, clear of the sticky action bar below it. */
function showPreviewBlock(): void {
  bringIntoSight($("merge-preview"), $("merge-actions"));
}

function showPreviewReply(reply: unknown): void {
  const grid = $("merge-preview-grid");
  const message = textOf(replyField(reply, "message"));
  setBanner(message);
  const suspected = replyField(reply, "title_row_suspected") === true;
  const warning = textOf(replyField(reply, "title_row_warning"));
  setWarning(suspected ? warning || message : "");

  state.failed.clear();
  const failedPaths = replyField<unknown[]>(reply, "failed_paths");
  const errors = replyField<unknown[]>(reply, "errors");
  if (Array.isArray(failedPaths)) {
    failedPaths.forEach((p, index) => {
      const error = Array.isArray(errors) ? textOf(errors[index]) : "";
      state.failed.set(pathKey(textOf(p)), error || "读取失败");
    });
  }
  drawChips();
  drawSummary();

  if (replyField(reply, "success") !== true) {
    state.previewValid = false;
    showEmptyNote(grid, message || "无法预览合并结果。");
    setWarning("");
    return;
  }
  state.previewValid = true;
  const prefix = readPrefixRows(reply);
  const headers = replyField<unknown[]>(reply, "headers");
  const rows = replyField<unknown[][]>(reply, "rows");
  const all: unknown[][] = [...prefix.prefixRows];
  if (Array.isArray(headers) && headers.length > 0) all.push(headers);
  if (Array.isArray(rows)) all.push(...rows);
  renderPreviewGrid(grid, all, prefix.metaRowCount, prefix.prefixSpans);
}

// ---- sheet listing --------------------------------------------------------

/** Lists the sheets of every file that has none yet; concurrent callers share one batch. */
function listSheets(): Promise<void> {
  const seq = state.listingSeq;
  const pending = state.files.filter((p) => !state.sheets.has(p));
  if (pending.length === 0) {
    if (state.batch && state.batch.seq === seq) return state.batch.promise;
    return Promise.resolve();
  }
  for (const path of pending) state.sheets.set(path, { names: [], selected: [], loading: true });
  drawSheetChoice();
  const earlier = state.batch && state.batch.seq === seq ? state.batch.promise : Promise.resolve();
  const jobs = pending.map(async (path) => {
    let next: SheetInfo;
    try {
      const reply = await listExcelSheets({ path });
      const names = Array.isArray(reply) ? reply.map(textOf) : [];
      next = { names, selected: names.length > 0 ? [names[0]] : [], loading: false };
    } catch (err) {
      next = { names: [], selected: [], loading: false, error: String(err) };
    }
    if (seq !== state.listingSeq || !state.files.includes(path)) return;
    state.sheets.set(path, next);
    drawSheetChoice();
    drawChips();
    drawSummary();
    updateButtons();
  });
  const promise = Promise.all([earlier, ...jobs]).then(() => {
    if (seq === state.listingSeq) updateButtons();
  });
  state.batch = { seq, promise };
  return promise;
}

// ---- single-sheet look ----------------------------------------------------

function refillLookFiles(): void {
  const keep = state.files.find((p) => pathKey(p) === state.lookFileKey);
  const options = state.files.map((path) => ({ value: path, label: fileBaseName(path), title: path }));
  const chosen = fillSelect($<HTMLSelectElement>("merge-look-file"), options, keep);
  state.lookFileKey = chosen !== undefined ? pathKey(chosen) : null;
}

// While the look reloads, its box keeps the height of what it showed: a tall
// grid collapsing into one line would move everything below it, the action
// bar included, out from under a pointer that is about to click there.
function lookLoading(grid: HTMLElement, text: string): void {
  grid.style.minHeight = `${grid.offsetHeight}px`;
  showEmptyNote(grid, text);
}

function lookNote(grid: HTMLElement, text: string): void {
  grid.style.minHeight = "";
  showEmptyNote(grid, text);
}

async function lookChooseFile(): Promise<void> {
  const path = $<HTMLSelectElement>("merge-look-file").value;
  state.lookFileKey = path ? pathKey(path) : null;
  const grid = $("merge-look-grid");
  const sheetSelect = $<HTMLSelectElement>("merge-look-sheet");
  const seq = ++state.lookSeq;
  clear(sheetSelect);
  if (!path) {
    grid.style.minHeight = "";
    clear(grid);
    return;
  }
  lookLoading(grid, "正在读取…");
  let names: string[];
  try {
    const reply = await listExcelSheets({ path });
    names = Array.isArray(reply) ? reply.map(textOf) : [];
  } catch (err) {
    if (seq === state.lookSeq) lookNote(grid, `预览失败：${String(err)}`);
    return;
  }
  if (seq !== state.lookSeq) return;
  if (names.length === 0) {
    lookNote(grid, "无法读取工作表列表。");
    return;
  }
  fillSelect(sheetSelect, names.map((name) => ({ value: name, label: name })));
  await lookLoadPreview();
}

async function lookLoadPreview(): Promise<void> {
  const path = $<HTMLSelectElement>("merge-look-file").value;
  const sheetName = $<HTMLSelectElement>("merge-look-sheet").value;
  const grid = $("merge-look-grid");
  if (!path || sheetSelectEmpty()) return;
  const seq = ++state.lookSeq;
  lookLoading(grid, "正在加载预览…");
  try {
    const reply = await previewSingleExcel({
      path,
      sheetName,
      headerRow: state.headerRow,
      maxRows: LOOK_MAX_ROWS,
    });
    if (seq !== state.lookSeq) return;
    const rows = replyField<unknown[][]>(reply, "rows");
    if (!Array.isArray(rows) || rows.length === 0) {
      lookNote(grid, "工作表无数据。");
      return;
    }
    const prefix = readPrefixRows(reply);
    grid.style.minHeight = "";
    renderPreviewGrid(grid, rows, prefix.metaRowCount, prefix.prefixSpans);
  } catch (err) {
    if (seq === state.lookSeq) lookNote(grid, `预览失败：${String(err)}`);
  }
}

function sheetSelectEmpty(): boolean {
  return $<HTMLSelectElement>("merge-look-sheet").options.length === 0;
}

// ---- refresh after a list change --------------------------------------------

function refresh(): void {
  const empty = state.files.length === 0;
  setShown($("merge-body"), !empty);
  setShown($("merge-steps"), empty);
  drawSummary();
  if (empty) {
    drawChips();
    state.previewValid = false;
    state.failed.clear();
    clear($("merge-sheets"));
    setShown($("merge-look"), false);
    setShown($("merge-preview"), false);
    setResultPath(null);
    // A result not yet saved outlives the list: its report and its save
    // button come back with the status card.
    if (state.pendingSave === null) setStatusLog("");
    state.previewSeq++;
    state.lookSeq++;
    state.previewBusy = false;
    updateButtons();
    return;
  }
  drawChips();
  drawSheetChoice();
  setShown($("merge-look"), true);
  refillLookFiles();
  void lookChooseFile();
  resetMergePreview(false);
  void listSheets();
}

function replaceList(paths: string[]): void {
  state.files = [];
  const seen = new Set<string>();
  for (const p of paths) {
    if (!seen.has(pathKey(p))) {
      seen.add(pathKey(p));
      state.files.push(p);
    }
  }
  state.sheets.clear();
  state.imported = state.files.length;
  state.ignored = 0;
  state.skipped = 0;
  state.listingSeq++;
  refresh();
}

/** Adds dropped paths: non-workbooks are ignored, duplicates skipped, the rest appended. */
export function addMergeFiles(paths: readonly string[]): AddResult {
  let ignored = 0;
  let skipped = 0;
  const keys = new Set(state.files.map(pathKey));
  const added: string[] = [];
  for (const raw of Array.isArray(paths) ? paths : []) {
    const path = textOf(raw);
    if (!isXlsxPath(path)) {
      ignored++;
      continue;
    }
    const key = pathKey(path);
    if (keys.has(key)) {
      skipped++;
      continue;
    }
    keys.add(key);
    added.push(path);
  }
  state.files.push(...added);
  state.imported += added.length;
  state.ignored = ignored;
  state.skipped = skipped;
  if (added.length > 0) {
    state.listingSeq++;
    for (const [path, i] of [...state.sheets]) if (i.loading) state.sheets.delete(path);
  }
  refresh();
  return { added: added.length, ignored, skipped };
}

// ---- merging ----------------------------------------------------------------

/** The status card: the progress bar, the report and the result's buttons. */
function showOutcome(): void {
  bringIntoSight($("merge-status"));
}

async function runMerge(): Promise<void> {
  if (state.merging || state.saving || state.files.length < 2 || filesWithoutSheet().length > 0) return;
  state.merging = true;
  updateButtons();
  setResultPath(null);
  setShown($("merge-progress"), true);
  setStatusLog(`正在合并 ${state.files.length} 个文件…`);
  showOutcome();
  try {
    const reply = await mergeExcel(argumentRecord());
    const message = textOf(replyField(reply, "message"));
    if (message.includes(BUSY_MARK)) {
      setStatusLog(message);
      return;
    }
    // The new result replaces one that was never saved; a busy answer or a
    // failed call leaves that one to be saved still.
    state.pendingSave = null;
    setStatusLog(message);
    const saved = replyField<string>(reply, "saved_path");
    const data = replyBytes(reply, "file_data");
    if (typeof saved === "string" && saved !== "") {
      setResultPath(saved);
    } else if (data !== undefined && data.length > 0) {
      state.pendingSave = { message, data, lastPath: null };
      await saveMergedBytes();
    }
  } catch (err) {
    logError(err, "merge_excel");
    setStatusLog(String(err));
  } finally {
    setShown($("merge-progress"), false);
    state.merging = false;
    updateButtons();
    showOutcome();
  }
}

/**
 * Asks where to save the bytes that the merge handed back and writes them.
 * They are dropped only once written: a cancelled dialog or a failed write
 * leaves them for "保存合并结果".
 */
async function saveMergedBytes(): Promise<void> {
  const pending = state.pendingSave;
  if (!pending) return;
  let path: string | null;
  try {
    path = await saveDialog({ defaultPath: pending.lastPath ?? "merged.xlsx", filters: XLSX_FILTER });
  } catch (err) {
    logError(err, "merge_excel");
    setStatusLog(String(err));
    return;
  }
  if (path === null || path === undefined || path === "") {
    setStatusLog(`${pending.message}\n已取消保存，合并结果未写入磁盘。`);
    return;
  }
  pending.lastPath = path;
  try {
    await writeMergeFile({ path, data: pending.data });
  } catch (err) {
    logError(err, "merge_excel");
    setStatusLog(writeErrorText(err));
    return;
  }
  if (state.pendingSave === pending) state.pendingSave = null;
  setStatusLog(`${pending.message}\n已保存至：${path}`);
  setResultPath(path);
}

async function saveAgain(): Promise<void> {
  if (state.merging || state.saving || !state.pendingSave) return;
  state.saving = true;
  updateButtons();
  try {
    await saveMergedBytes();
  } finally {
    state.saving = false;
    updateButtons();
    showOutcome();
  }
}

async function pickFiles(): Promise<void> {
  const paths = await pickPaths({ multiple: true, filters: XLSX_FILTER }, "merge_excel");
  if (paths.length === 0) return;
  replaceList(paths);
}

async function revealResult(): Promise<void> {
  if (!state.resultPath) return;
  try {
    await revealItemInDir(state.resultPath);
  } catch (err) {
    setStatusLog(`${state.statusLog}\n\n打开文件夹失败：${String(err)}`);
  }
}

// ---- options ---------------------------------------------------------------

// Input and change both land here: typing fires "input" at every key, and
// leaving the field fires "change" again for the same value. Only a value
// that differs from the one in force resets the preview and reloads the
// look; a second round for the same value would redraw both while the
// pointer that left the field is pressing a button below them, and the
// moved button would lose that click.
function headerRowChanged(): void {
  const field = $<HTMLInputElement>("merge-header-row");
  const row = parseHeaderRow(field.value);
  if (field.value !== String(row)) field.value = String(row);
  if (row === state.headerRow) return;
  state.headerRow = row;
  if (state.files.length > 0) resetMergePreview(true);
  if (!sheetSelectEmpty()) void lookLoadPreview();
}

function stepHeaderRow(delta: number): void {
  const field = $<HTMLInputElement>("merge-header-row");
  field.value = String(Math.max(1, parseHeaderRow(field.value) + delta));
  headerRowChanged();
}

/** Draws the merge view into #view-merge and wires its controls. Runs once. */
export function bindMergeView(): void {
  if (!bindViewOnce("merge", MARKUP)) return;
  $("merge-pick").addEventListener("click", () => void pickFiles());
  $("merge-clear").addEventListener("click", () => {
    state.files = [];
    state.sheets.clear();
    state.imported = state.ignored = state.skipped = 0;
    state.listingSeq++;
    refresh();
  });
  const headerField = $("merge-header-row");
  headerField.addEventListener("input", headerRowChanged);
  headerField.addEventListener("change", headerRowChanged);
  $("merge-header-dec").addEventListener("click", () => stepHeaderRow(-1));
  $("merge-header-inc").addEventListener("click", () => stepHeaderRow(1));
  $("merge-include-source").addEventListener("change", () => {
    if (state.files.length > 0) resetMergePreview(true);
  });
  $("merge-look-file").addEventListener("change", () => void lookChooseFile());
  $("merge-look-sheet").addEventListener("change", () => void lookLoadPreview());
  $("merge-preview-btn").addEventListener("click", () => void runMergePreview());
  $("merge-run").addEventListener("click", () => void runMerge());
  $("merge-reveal").addEventListener("click", () => void revealResult());
  $("merge-save").addEventListener("click", () => void saveAgain());
  // Every dropped path goes to the list, which counts what it ignores or skips.
  registerDropZone("merge", { accepts: "paths", highlight: "file-list", onDrop: (paths) => void addMergeFiles(paths) });
  refresh();
}
