// The batch replace view: add workbooks, tick sheets per file, edit an
// ordered list of find → replace rules with a match mode and a header-row
// count, preview the effect on the first rows of one sheet (simulated here in
// the page by the backend's rules), and save changed copies: one file through
// the save dialog, several into a chosen folder. The editing state is kept as
// a draft in local storage; named rule sets are kept as schemes by the
// backend. This file holds the markup, the files and the wiring; the parts
// are replaceState.ts (state, draft, buttons), replacePanes.ts (sheet ticks,
// rules, mode), replacePreview.ts, replaceSave.ts and replaceSchemes.ts, over
// replaceRules.ts and replaceDraft.ts.

import "./replace.css";
import { listExcelSheets } from "../../lib/commands";
import { pickPaths, XLSX_FILTER } from "../../lib/shell";
import { fileBaseName, isXlsxPath, pathKey } from "../../lib/paths";
import { textOf } from "../../lib/reply";
import { logError } from "../../lib/errorLog";
import { button, byId as $, el, renderFileChips, setShown } from "../../lib/dom";
import { registerDropZone } from "../../lib/dropRouter";
import { type ReplaceMode } from "./replaceRules";
import { forgetFileSelection, pickSheetsForFile } from "./replaceDraft";
import {
  state,
  sheetsOf,
  ticksOf,
  setStatus,
  saveReplaceDraft,
  refreshButtons,
  refreshSchemeButtons,
  rulesChanged,
  ticksChanged,
  forgetOutput,
} from "./replaceState";

import { drawSheets, drawRules, drawMode } from "./replacePanes";
import { resetPreview, runPreview, syncScroll } from "./replacePreview";
import { runSave, revealOutput } from "./replaceSave";
import { chooseScheme, saveScheme, deleteScheme, restoreDraft, restoreSchemes } from "./replaceSchemes";
import { bindViewOnce } from "../../lib/viewKit";

// ---- markup ---------------------------------------------------------------

const MARKUP =
  `<div class="view-head">` +
  `<h1 class="view-title">批量替换</h1>` +
  `<p class="view-lead">一次添加多条查找→替换规则，对多个 Excel 文件的勾选工作表批量替换。</p>` +
  `<ol class="view-steps" id="replace-steps">` +
  `<li data-step="1">选择 .xlsx</li><li data-step="2">添加规则</li><li data-step="3">预览并另存</li></ol>` +
  `<details class="view-howto"><summary>怎么用</summary>` +
  `<p>规则按列表顺序依次执行。</p><p>可按文件勾选工作表，也可跳过表头行。</p>` +
  `<p>单文件直接另存；多文件选择输出文件夹，不覆盖原文件。</p></details>` +
  `</div>` +
  `<section class="card" id="replace-files-card"><h2 class="card-title">文件与工作表</h2>` +
  `<div class="card-toolbar">` +
  `<button type="button" class="btn btn-primary" id="replace-pick">选择 Excel 文件</button>` +
  `<button type="button" class="btn" id="replace-clear" disabled>清空</button>` +
  `<span class="card-note">可多选 · .xlsx</span></div>` +
  `<div class="file-drop-zone" id="replace-files"></div>` +
  `<div class="replace-sheet-panel" id="replace-sheet-panel" hidden>` +
  `<div class="replace-sheets-head"><h3 class="replace-sheets-title" id="replace-sheets-title">勾选工作表</h3>` +
  `<button type="button" class="btn btn-small" id="replace-all">全选</button>` +
  `<button type="button" class="btn btn-small" id="replace-none">全不选</button></div>` +
  `<div id="replace-sheet-groups"></div></div>` +
  `</section>` +
  `<section class="card" id="replace-rules-card"><h2 class="card-title">替换规则</h2>` +
  `<p class="card-note">按列表顺序依次应用</p>` +
  `<div class="replace-scheme-bar"><label class="field-label" for="replace-scheme-select">规则方案</label>` +
  `<select id="replace-scheme-select"><option value="">新建规则…</option></select>` +
  `<input type="text" id="replace-scheme-name" maxlength="80" placeholder="方案名称">` +
  `<button type="button" class="btn" id="replace-scheme-save" disabled>保存方案</button>` +
  `<button type="button" class="btn" id="replace-scheme-delete" disabled>删除</button>` +
  `<p class="field-hint">方案保存规则与匹配方式、应用范围；下方编辑会实时写入本地草稿</p></div>` +
  `<div class="replace-mode-bar"><span class="field-label">匹配方式：</span>` +
  `<button type="button" class="btn replace-mode" id="replace-mode-exact" aria-pressed="false">整格匹配</button>` +
  `<button type="button" class="btn replace-mode" id="replace-mode-partial" aria-pressed="true">局部替换</button>` +
  `<span class="field-hint">局部替换会替换格内所有匹配（区分大小写）</span></div>` +
  `<div class="replace-scope"><span class="field-label">应用范围</span>` +
  `<label class="field-label" for="replace-header-row">表头行数</label>` +
  `<input type="number" id="replace-header-row" value="1" min="1" max="100" step="1">` +
  `<span class="field-hint">前 N 行不替换；数据从第 N+1 行起</span></div>` +
  `<div id="replace-rules"></div>` +
  `<button type="button" class="btn" id="replace-add-rule">添加一条</button>` +
  `</section>` +
  `<section class="card replace-gate" id="replace-gate"><h2 class="card-title">预览并另存</h2>` +
  `<p>请先选择文件、勾选工作表，并填写至少一条查找规则。</p></section>` +
  `<div id="replace-work" hidden>` +
  `<section class="card" id="replace-preview-zone"><h2 class="card-title">改前 / 改后预览</h2>` +
  `<div class="field-row">` +
  `<button type="button" class="btn" id="replace-preview-btn" disabled>预览效果</button>` +
  `<span id="replace-preview-file-wrap" hidden><label class="field-label" for="replace-preview-file">文件</label>` +
  `<select id="replace-preview-file"></select></span>` +
  `<span id="replace-preview-sheet-wrap" hidden><label class="field-label" for="replace-preview-sheet">工作表</label>` +
  `<select id="replace-preview-sheet"></select></span></div>` +
  `<div class="replace-preview" id="replace-preview" hidden>` +
  `<p class="replace-preview-label" id="replace-preview-label"></p>` +
  `<p class="replace-preview-stats" id="replace-preview-stats"></p>` +
  `<p class="replace-preview-note" id="replace-preview-note" hidden></p>` +
  `<p class="replace-preview-warning" id="replace-preview-warning" hidden></p>` +
  `<p class="replace-preview-stale" id="replace-preview-stale" hidden></p>` +
  `<div class="replace-grids"><div class="replace-side"><h3>改前</h3><div class="replace-grid" id="replace-before"></div></div>` +
  `<div class="replace-side"><h3>改后</h3><div class="replace-grid" id="replace-after"></div></div></div>` +
  `</div></section>` +
  `<div class="action-bar" id="replace-actions"><div class="action-buttons">` +
  `<button type="button" class="btn btn-primary" id="replace-run" disabled>替换并另存</button>` +
  `<button type="button" class="btn" id="replace-reveal" hidden>打开所在文件夹</button></div>` +
  `<p class="action-hint" id="replace-hint">先选文件并添加规则</p></div>` +
  `</div>` +
  `<section class="card replace-result" id="replace-result" hidden><h2 class="card-title">另存完成</h2>` +
  `<div class="replace-figures">` +
  `<div class="replace-figure"><span class="replace-figure-label">文件</span><span id="replace-result-files"></span></div>` +
  `<div class="replace-figure"><span class="replace-figure-label">工作表</span><span id="replace-result-sheets"></span></div>` +
  `<div class="replace-figure"><span class="replace-figure-label">修改单元格</span><span id="replace-result-cells"></span></div>` +
  `</div><p class="replace-result-detail" id="replace-result-detail"></p>` +
  `<button type="button" class="btn" id="replace-result-close">关闭</button></section>` +
  `<p class="replace-status" id="replace-status" hidden></p>`;

// ---- drawing --------------------------------------------------------------

function drawFiles(): void {
  renderFileChips($("replace-files"), state.files, {
    empty: ["拖入 .xlsx，或点上方按钮选择", "可多选 · 拖入追加 · 另存不覆盖原文件"],
    chip: (path) => {
      const chip = el("span", "file-chip replace-chip");
      const name = el("span", "replace-chip-name", fileBaseName(path));
      chip.title = path;
      chip.append(name, button("btn btn-small replace-chip-remove", "移除", () => removeFile(path)));
      return chip;
    },
  });
}

// ---- files ------------------------------------------------------------------

/** Adds the .xlsx paths not yet listed and reads their sheets. */
export async function addReplaceFiles(paths: readonly string[]): Promise<void> {
  const added: string[] = [];
  for (const path of paths) {
    if (typeof path !== "string" || !isXlsxPath(path)) continue;
    if (state.files.some((p) => pathKey(p) === pathKey(path)) || added.some((p) => pathKey(p) === pathKey(path))) continue;
    added.push(path);
  }
  if (added.length === 0) return;
  state.files.push(...added);
  forgetOutput();
  drawFiles();
  drawSheets();
  refreshButtons();
  setStatus("正在读取工作表…");
  const seq = state.listSeq;
  const previous = state.listing;
  const run = previous.then(() => listSheets(seq));
  state.listing = run.catch(() => undefined);
  await run;
}

async function listSheets(seq: number): Promise<void> {
  const pending = state.files.filter((p) => !state.sheets.has(pathKey(p)));
  if (pending.length === 0) return;
  let done = 0;
  try {
    await Promise.all(
      pending.map(async (path) => {
        let names: string[] = [];
        try {
          const reply = await listExcelSheets({ path });
          names = Array.isArray(reply) ? reply.map(textOf) : [];
        } catch {
          names = [];
        }
        done++;
        if (seq !== state.listSeq || !state.files.some((p) => pathKey(p) === pathKey(path))) return;
        state.sheets.set(pathKey(path), names);
        const ticks = ticksOf(path);
        ticks.clear();
        for (const s of pickSheetsForFile(state.fileSelections, path, names)) ticks.add(s);
        if (pending.length > 1) setStatus(`正在读取工作表 (${done}/${pending.length})…`);
      }),
    );
    if (seq !== state.listSeq) return;
    drawSheets();
    refreshButtons();
    const total = state.files.reduce((n, p) => n + sheetsOf(p).length, 0);
    setStatus(state.files.length > 1 ? `已加载 ${state.files.length} 个文件、共 ${total} 张工作表。` : `已加载 ${total} 张工作表。`);
  } catch (err) {
    logError(err, "replace-list");
    setStatus(`读取失败：${String(err)}`, "error");
  }
}

function clearAll(): void {
  state.files = [];
  state.sheets.clear();
  state.ticks.clear();
  state.fileSelections = {};
  state.listSeq++;
  resetPreview();
  state.preview.file = null;
  state.preview.sheet = null;
  forgetOutput();
  drawFiles();
  drawSheets();
  refreshButtons();
  setStatus("");
  saveReplaceDraft();
}

function removeFile(path: string): void {
  const key = pathKey(path);
  state.files = state.files.filter((p) => pathKey(p) !== key);
  state.sheets.delete(key);
  state.ticks.delete(key);
  state.fileSelections = forgetFileSelection(state.fileSelections, path);
  resetPreview();
  if (state.preview.file !== null && pathKey(state.preview.file) === key) state.preview.file = null;
  forgetOutput();
  if (state.files.length === 0) {
    clearAll();
    return;
  }
  drawFiles();
  drawSheets();
  refreshButtons();
  saveReplaceDraft();
  setStatus(`已移除 ${fileBaseName(path)}。`);
}

async function pickFiles(): Promise<void> {
  await addReplaceFiles(await pickPaths({ multiple: true, filters: XLSX_FILTER }, "replace-list"));
}

function headerRowChanged(): void {
  rulesChanged();
}

/** Draws the replace view into #view-replace, restores its draft and wires its controls. Runs once. */
export function bindReplaceView(): void {
  if (!bindViewOnce("replace", MARKUP)) return;
  const draftSchemeId = restoreDraft();
  drawFiles();
  drawSheets();
  drawRules();
  drawMode();
  refreshButtons();

  $("replace-pick").addEventListener("click", () => void pickFiles());
  $("replace-clear").addEventListener("click", clearAll);
  const setAll = (on: boolean) => {
    for (const path of state.files) {
      const ticks = ticksOf(path);
      ticks.clear();
      if (on) for (const s of sheetsOf(path)) ticks.add(s);
    }
    drawSheets();
    ticksChanged();
  };
  $("replace-all").addEventListener("click", () => setAll(true));
  $("replace-none").addEventListener("click", () => setAll(false));
  $("replace-add-rule").addEventListener("click", () => {
    state.rules.push({ find: "", replace: "" });
    drawRules();
    refreshButtons();
    saveReplaceDraft();
  });
  const setMode = (mode: ReplaceMode) => {
    if (state.mode === mode) return;
    state.mode = mode;
    drawMode();
    rulesChanged();
  };
  $("replace-mode-exact").addEventListener("click", () => setMode("exact"));
  $("replace-mode-partial").addEventListener("click", () => setMode("partial"));
  $("replace-header-row").addEventListener("input", headerRowChanged);
  $("replace-header-row").addEventListener("change", headerRowChanged);
  $("replace-preview-btn").addEventListener("click", () => void runPreview());
  $("replace-preview-file").addEventListener("change", () => {
    state.preview.file = $<HTMLSelectElement>("replace-preview-file").value;
    state.preview.sheet = null;
    void runPreview();
  });
  $("replace-preview-sheet").addEventListener("change", () => {
    state.preview.sheet = $<HTMLSelectElement>("replace-preview-sheet").value;
    void runPreview();
  });
  syncScroll($("replace-before"), $("replace-after"));
  syncScroll($("replace-after"), $("replace-before"));
  $("replace-run").addEventListener("click", () => void runSave());
  $("replace-reveal").addEventListener("click", () => void revealOutput());
  $("replace-result-close").addEventListener("click", () => setShown($("replace-result"), false));
  $("replace-scheme-select").addEventListener("change", () => void chooseScheme());
  $("replace-scheme-name").addEventListener("input", refreshSchemeButtons);
  $("replace-scheme-save").addEventListener("click", () => void saveScheme());
  $("replace-scheme-delete").addEventListener("click", () => void deleteScheme());
  registerDropZone("replace", {
    accepts: "workbooks",
    highlight: "replace-files",
    onDrop: (paths) => void addReplaceFiles(paths),
  });
  void restoreSchemes(draftSchemeId);
}
