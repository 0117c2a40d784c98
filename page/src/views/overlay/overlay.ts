// The overlay view (叠表汇总): list a blank form (the first file, 底稿) and the
// copies returned by each class, preview the overlay with filled cells green
// and conflicting cells red, and export the overlaid workbook: the backend
// hands its bytes back and the view saves them where the user chooses.
// Nothing is kept in local storage.

import "./overlay.css";
import { overlayApply, overlayPreview, writeMergeFile } from "../../lib/commands";
import { pickPaths, revealLogged, saveDialog, XLSX_FILTER } from "../../lib/shell";
import { fileBaseName, isXlsxPath, pathKey } from "../../lib/paths";
import { columnLetters } from "../../lib/address";
import { replyBytes, replyField, textOf } from "../../lib/reply";
import { normaliseOverlayPreview, overlayCountsText, type OverlayConflict, type OverlayPreview } from "./overlayReply";
import { logError } from "../../lib/errorLog";
import { writeErrorText } from "../../lib/writeError";
import {
  button,
  byId as $,
  clear,
  el,
  fillSelect,
  renderFileChips,
  setEnabled,
  setNote,
  setShown,
  showEmptyNote,
} from "../../lib/dom";
import { registerDropZone } from "../../lib/dropRouter";
import { bindViewOnce } from "../../lib/viewKit";

const BUSY_MARK = "请勿重复点击";
const DEFAULT_NAME = "叠表汇总.xlsx";
const MAX_CONFLICTS = 80;

type StatusKind = "neutral" | "success" | "error";

const state = {
  files: [] as string[],
  preview: null as OverlayPreview | null,
  previewDone: false,
  previewing: false,
  exporting: false,
  seq: 0,
  savedPath: null as string | null,
};

// ---- markup -----------------------------------------------------------------

const MARKUP =
  `<div class="view-head">` +
  `<h1 class="view-title">叠表汇总</h1>` +
  `<p class="view-lead">同一张收集表，各班只填自己那一块。把交回来的表叠成一份总表。</p>` +
  `<ol class="view-steps">` +
  `<li>第一份放空白底稿，后面放各班交回的表</li><li>预览：绿格是叠进去的，红格是冲突</li><li>点「导出总表」保存</li></ol>` +
  `<details class="view-howto"><summary>怎么用</summary>` +
  `<p>和「合并表格」不同：这里不把行往下叠，而是按格子盖回去。</p>` +
  `<p>底稿里已有的印刷字会跳过；空着的格子由各班交回的表填上。同一格两班填得不一样会标成冲突，保留先填入的值。</p>` +
  `<p>没有空白底稿时，用任意一份交回的表当第一份也可以。</p></details>` +
  `</div>` +
  `<section class="card" id="overlay-files-card"><h2 class="card-title">文件</h2>` +
  `<div class="card-toolbar">` +
  `<button type="button" class="btn btn-primary" id="overlay-pick">选择 Excel 文件</button>` +
  `<button type="button" class="btn" id="overlay-clear" disabled>清空列表</button>` +
  `<span class="card-note">支持多选 · .xlsx · 第一份为底稿</span></div>` +
  `<p class="overlay-summary" id="overlay-summary" hidden></p>` +
  `<div class="file-drop-zone" id="overlay-file-list"></div>` +
  `</section>` +
  `<section class="card" id="overlay-preview" hidden><h2 class="card-title">叠表预览</h2>` +
  `<div class="field-row" id="overlay-sheet-row" hidden><label class="field-label" for="overlay-sheet">工作表</label>` +
  `<select id="overlay-sheet"></select></div>` +
  `<div class="overlay-banner" id="overlay-banner" hidden></div>` +
  `<div class="overlay-warning" id="overlay-warning" role="alert" hidden></div>` +
  `<p class="preview-section-sub">绿底 = 从交回表叠入；红底 = 冲突（保留先填入的值）</p>` +
  `<div class="preview-box overlay-grid" id="overlay-grid"></div>` +
  `<div class="overlay-conflicts" id="overlay-conflicts" hidden></div>` +
  `</section>` +
  `<section class="card" id="overlay-status-card" hidden><h2 class="card-title">处理状态</h2>` +
  `<p class="overlay-status" id="overlay-status" data-kind="neutral">预览叠表结果，导出后显示保存路径。</p>` +
  `<div class="card-toolbar"><button type="button" class="btn" id="overlay-open-folder" hidden>打开所在文件夹</button></div>` +
  `</section>` +
  `<div class="action-bar" id="overlay-actions">` +
  `<div class="action-buttons">` +
  `<button type="button" class="btn" id="overlay-preview-btn" disabled>预览叠表</button>` +
  `<button type="button" class="btn btn-primary" id="overlay-export" disabled>导出总表</button></div>` +
  `<p class="action-hint" id="overlay-hint" hidden></p>` +
  `</div>`;

// ---- status and buttons -------------------------------------------------------

function setStatus(text: string, kind: StatusKind = "neutral"): void {
  const status = $("overlay-status");
  status.textContent = text;
  status.dataset.kind = kind;
  setShown($("overlay-status-card"), text.trim() !== "");
}

function setSavedPath(path: string | null): void {
  state.savedPath = path;
  setShown($("overlay-open-folder"), path !== null);
}

function updateButtons(): void {
  const n = state.files.length;
  setEnabled($<HTMLButtonElement>("overlay-preview-btn"), n >= 2 && !state.previewing && !state.exporting);
  const exportable = n >= 2 && state.previewDone && !state.exporting;
  setEnabled($<HTMLButtonElement>("overlay-export"), exportable);
  setEnabled($<HTMLButtonElement>("overlay-clear"), n > 0 && !state.exporting);
  let hint = "";
  if (!exportable && !state.exporting) {
    if (n < 2) hint = "请至少选择 2 个文件：第一份是底稿，后面是各班交回的表";
    else if (!state.previewDone) hint = "请先点击「预览叠表」";
  }
  setNote($("overlay-hint"), hint);
}

// ---- the file list --------------------------------------------------------------

function drawFiles(): void {
  setNote($("overlay-summary"), state.files.length > 0 ? `共 ${state.files.length} 个文件 · 第一份为底稿` : "");
  renderFileChips($("overlay-file-list"), state.files, {
    empty: ["尚未选择文件 · 点上方按钮或拖进来", "将 .xlsx 拖入此区域加入列表（自动去重）"],
    chip: (path, index) => {
      const name = fileBaseName(path);
      const chip = el("span", index === 0 ? "file-chip overlay-chip overlay-chip--base" : "file-chip overlay-chip");
      chip.title = path;
      chip.dataset.index = String(index);
      chip.appendChild(el("span", "overlay-chip-name", name));
      if (index === 0) chip.appendChild(el("span", "overlay-chip-tag", "底稿"));
      else chip.appendChild(button("btn btn-small overlay-make-base", "设为底稿", () => makeBase(index)));
      const remove = button("overlay-chip-remove", "×", () => removeFile(index));
      remove.setAttribute("aria-label", `移除 ${name}`);
      chip.appendChild(remove);
      return chip;
    },
  });
}

function listChanged(): void {
  resetPreview();
  drawFiles();
  updateButtons();
}

/** Adds picked or dropped paths: only .xlsx, each path once, in the given order. */
export function addOverlayFiles(paths: readonly unknown[]): number {
  const keys = new Set(state.files.map(pathKey));
  let added = 0;
  for (const raw of Array.isArray(paths) ? paths : []) {
    const path = textOf(raw);
    if (!isXlsxPath(path) || keys.has(pathKey(path))) continue;
    keys.add(pathKey(path));
    state.files.push(path);
    added++;
  }
  if (added > 0) listChanged();
  return added;
}

function removeFile(index: number): void {
  if (index < 0 || index >= state.files.length) return;
  state.files.splice(index, 1);
  listChanged();
}

function makeBase(index: number): void {
  if (index <= 0 || index >= state.files.length) return;
  const [chosen] = state.files.splice(index, 1);
  state.files.unshift(chosen);
  listChanged();
}

function clearList(): void {
  if (state.exporting) return;
  state.files = [];
  setStatus("");
  setSavedPath(null);
  listChanged();
}

async function pickFiles(): Promise<void> {
  addOverlayFiles(await pickPaths({ multiple: true, filters: XLSX_FILTER }, "overlay_pick"));
}

// ---- preview ------------------------------------------------------------------

function resetPreview(): void {
  state.seq++;
  state.previewDone = false;
  state.previewing = false;
  state.preview = null;
  setShown($("overlay-preview"), false);
  setNote($("overlay-banner"), "");
  setNote($("overlay-warning"), "");
  clear($("overlay-grid"));
  clear($("overlay-conflicts"));
  setShown($("overlay-conflicts"), false);
  clear($<HTMLSelectElement>("overlay-sheet"));
  setShown($("overlay-sheet-row"), false);
}

function request(): Record<string, unknown> {
  return { req: { basePath: state.files[0], overlayPaths: state.files.slice(1) } };
}

async function runPreview(): Promise<void> {
  if (state.files.length < 2 || state.previewing) return;
  state.previewing = true;
  const seq = ++state.seq;
  setStatus("正在叠表预览…");
  updateButtons();
  try {
    const reply = normaliseOverlayPreview(await overlayPreview(request()));
    if (seq !== state.seq) return;
    state.preview = reply;
    state.previewDone = reply.success || reply.sheets.length > 0;
    showPreview(reply);
    setStatus(reply.message || "预览完成。", "success");
  } catch (err) {
    if (seq !== state.seq) return;
    state.previewDone = false;
    state.preview = null;
    logError(err, "overlay_preview");
    setStatus(String(err), "error");
    setShown($("overlay-preview"), false);
  } finally {
    if (seq === state.seq) state.previewing = false;
    updateButtons();
  }
}

function showPreview(reply: OverlayPreview): void {
  setShown($("overlay-preview"), true);
  setNote($("overlay-banner"), reply.message || overlayCountsText(reply.filledCount, reply.conflictCount));
  setNote($("overlay-warning"), reply.warnings.filter((w) => w.trim() !== "").join("\n"));
  const select = $<HTMLSelectElement>("overlay-sheet");
  fillSelect(
    select,
    reply.sheets.map((s, i) => ({ value: String(i), label: s.name || `表 ${i + 1}` })),
  );
  setShown($("overlay-sheet-row"), reply.sheets.length > 1);
  drawSheet(0);
  drawConflicts(reply.conflicts);
}

function drawSheet(index: number): void {
  const grid = $("overlay-grid");
  const sheet = state.preview?.sheets[index];
  if (!sheet || sheet.rows.length === 0) {
    showEmptyNote(grid, "这张表没有内容。");
    return;
  }
  const width = Math.max(1, ...sheet.rows.map((r) => r.length));
  const table = el("table", "preview-table overlay-table");
  const head = el("tr", "preview-header-row");
  head.appendChild(el("th", "overlay-corner"));
  for (let c = 0; c < width; c++) head.appendChild(el("th", "", columnLetters(c)));
  const thead = el("thead");
  thead.appendChild(head);
  const body = el("tbody");
  sheet.rows.forEach((row, r) => {
    const tr = el("tr");
    tr.appendChild(el("th", "overlay-row-number", String(r + 1)));
    for (let c = 0; c < width; c++) {
      const text = row[c] ?? "";
      const mark = sheet.marks[r]?.[c] ?? "";
      const td = el("td", mark === "filled" ? "overlay-cell--filled" : mark === "conflict" ? "overlay-cell--conflict" : "", text);
      td.title = text;
      tr.appendChild(td);
    }
    body.appendChild(tr);
  });
  table.append(thead, body);
  const parts: Node[] = [table];
  if (sheet.truncated) parts.push(el("p", "preview-section-sub", `仅展示前 ${sheet.rows.length} 行、前 ${width} 列。`));
  grid.replaceChildren(...parts);
}

function drawConflicts(conflicts: OverlayConflict[]): void {
  const box = $("overlay-conflicts");
  if (conflicts.length === 0) {
    clear(box);
    setShown(box, false);
    return;
  }
  const list = el("ul", "overlay-conflict-list");
  for (const c of conflicts.slice(0, MAX_CONFLICTS)) {
    const li = el("li", "overlay-conflict");
    li.append(
      el("code", "", c.sheet ? `${c.sheet}!${c.cell}` : c.cell),
      document.createTextNode(`：${c.keptSource}「${c.keptValue}」 / ${c.incomingSource}「${c.incomingValue}」`),
    );
    list.appendChild(li);
  }
  box.replaceChildren(el("h3", "overlay-conflicts-title", "冲突（已保留先填入的值）"), list);
  setShown(box, true);
}

// ---- export ---------------------------------------------------------------------

async function runExport(): Promise<void> {
  if (state.exporting || state.files.length < 2 || !state.previewDone) return;
  state.exporting = true;
  setSavedPath(null);
  setStatus("正在生成总表…");
  updateButtons();
  try {
    const reply = await overlayApply(request());
    const message = textOf(replyField(reply, "message"));
    if (message.includes(BUSY_MARK)) {
      setStatus(message);
      return;
    }
    const data = replyBytes(reply, "fileData");
    if (data === undefined || data.length === 0) {
      setStatus(message || "没有生成文件。", "error");
      return;
    }
    const path = await saveDialog({ defaultPath: DEFAULT_NAME, filters: XLSX_FILTER });
    if (path === null || path === undefined || path === "") {
      setStatus(`${message}\n已取消保存，总表未写入磁盘。`);
      return;
    }
    try {
      await writeMergeFile({ path, data });
    } catch (err) {
      logError(err, "overlay_apply");
      setStatus(writeErrorText(err), "error");
      return;
    }
    setStatus(`${message}\n已保存至：${path}`, "success");
    setSavedPath(path);
  } catch (err) {
    logError(err, "overlay_apply");
    setStatus(String(err), "error");
  } finally {
    state.exporting = false;
    updateButtons();
  }
}

async function openFolder(): Promise<void> {
  if (state.savedPath) await revealLogged(state.savedPath, "overlay_open_folder");
}

/** Draws the overlay view into #view-overlay and wires its controls. Runs once. */
export function bindOverlayView(): void {
  if (!bindViewOnce("overlay", MARKUP)) return;
  $("overlay-pick").addEventListener("click", () => void pickFiles());
  $("overlay-clear").addEventListener("click", clearList);
  $("overlay-preview-btn").addEventListener("click", () => void runPreview());
  $("overlay-export").addEventListener("click", () => void runExport());
  $("overlay-open-folder").addEventListener("click", () => void openFolder());
  $<HTMLSelectElement>("overlay-sheet").addEventListener("change", (event) => {
    drawSheet(Number((event.target as HTMLSelectElement).value) || 0);
  });
  registerDropZone("overlay", {
    accepts: "paths",
    highlight: "overlay-file-list",
    onDrop: (paths) => void addOverlayFiles(paths),
  });
  drawFiles();
  updateButtons();
}
