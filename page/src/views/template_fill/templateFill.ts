// The template-fill view: one data source (workbook, sheet, header row,
// data row) and one or more report templates; the active template's sheet
// as a clickable grid on which the user maps cells to data columns (clicks,
// the manual table or pasted lines); previews of one fill or of the batch;
// and the fill itself, saved through a save dialog (one template) or into a
// chosen folder (several). This file holds the markup, the row fields, the
// drops, the full-screen preview and the wiring; the parts are
// templateFillCheck.ts (status and checks), templateFillPanes.ts (the panes
// and the mapping), templateFillLoad.ts (files, sheets, columns, the grid),
// templateFillRun.ts (previews and the fill), over templateFillState.ts and
// templateFillRules.ts; what the user set up is remembered by
// templateFillMemory.ts.

import "./templateFill.css";
import { openDialog, pickedPaths, revealLogged, XLSX_FILTER_SHORT as XLSX_FILTER, type DragDropEvent } from "../../lib/shell";
import { isXlsxPath, pointInRect } from "../../lib/paths";
import { textOf } from "../../lib/reply";
import { byId as $, setShown } from "../../lib/dom";
import { dropPointInWindow, registerDropZone } from "../../lib/dropRouter";
import { wholeAtLeast } from "./templateFillRules";
import { type TemplateEntry, activeTemplate, dataRow, headerRow, state } from "./templateFillState";
import {
  bindSchemeBar,
  rememberTemplateFill,
  restoreActiveTemplateMappings,
  runStartupRestore,
  setMemoryHost,
} from "./templateFillMemory";
import { showTemplateFillStatus, validate } from "./templateFillCheck";
import { setTemplateActions, mappedByCell, storeManualTable, redraw, selectCell, unmapCell, applyPaste } from "./templateFillPanes";
import {
  loadSheetsOf,
  loadColumns,
  loadGrid,
  setDataSource,
  pickDataSource,
  addTemplates,
  clearTemplates,
  clearData,
  removeTemplate,
  chooseTemplate,
} from "./templateFillLoad";
import { resultBody, runPreview, runGenerate } from "./templateFillRun";
import { bindViewOnce } from "../../lib/viewKit";

const DRAG_CLASS = "tfill-zone--drag-over";

// ---- markup ---------------------------------------------------------------

const MARKUP =
  `<div class="view-head">` +
  `<h1 class="view-title">模板填数</h1>` +
  `<p class="view-lead">把数据源里的值填进报表模板的指定单元格，保留原模板样式，不用手工复制粘贴。</p>` +
  `<ol class="view-steps"><li>选文件</li><li>配映射</li><li>生成</li></ol>` +
  `<details class="view-howto"><summary>举个例子</summary>` +
  `<p>模板的 B5 要填「营业收入」：在模板预览里点 B5，再点右侧的「营业收入」列，就配好了一条映射。</p></details>` +
  `</div>` +
  `<section class="card" id="tfill-files-card"><h2 class="card-title">选模板与数据源</h2>` +
  `<p class="card-note">左边是含指标的数据表，右边可添加一个或多个报表模板。可拖入或点选。</p>` +
  `<div class="tfill-panes">` +
  `<div class="tfill-pane" id="tfill-data-pane">` +
  `<div class="tfill-pane-head"><span class="tfill-badge">数据源</span>` +
  `<span class="tfill-pane-meta" id="tfill-data-meta">还没选</span>` +
  `<button type="button" class="btn btn-primary" id="tfill-data-pick">选择数据源</button>` +
  `<button type="button" class="btn" id="tfill-data-clear" disabled>清空</button></div>` +
  `<div class="file-drop-zone tfill-zone" id="tfill-data-zone" data-drag-hint="松开以放入数据源">拖入数据源 .xlsx</div>` +
  `<p class="tfill-chosen" id="tfill-data-chosen" hidden></p>` +
  `<div class="tfill-options" id="tfill-data-options" hidden>` +
  `<label class="field-label" for="tfill-data-sheet">工作表</label><select id="tfill-data-sheet"></select>` +
  `<span class="field-label">列名第</span><div class="stepper">` +
  `<button type="button" class="btn stepper-btn" id="tfill-header-dec" aria-label="减少">−</button>` +
  `<input type="number" class="stepper-input" id="tfill-header-row" value="1" min="1" step="1">` +
  `<button type="button" class="btn stepper-btn" id="tfill-header-inc" aria-label="增加">+</button></div>` +
  `<span class="field-suffix">行</span>` +
  `<span class="field-label">取数第</span><div class="stepper">` +
  `<button type="button" class="btn stepper-btn" id="tfill-data-dec" aria-label="减少">−</button>` +
  `<input type="number" class="stepper-input" id="tfill-data-row" value="2" min="2" step="1">` +
  `<button type="button" class="btn stepper-btn" id="tfill-data-inc" aria-label="增加">+</button></div>` +
  `<span class="field-suffix">行</span></div>` +
  `</div>` +
  `<div class="tfill-pane" id="tfill-tpl-pane">` +
  `<div class="tfill-pane-head"><span class="tfill-badge">模板</span>` +
  `<span class="tfill-pane-meta" id="tfill-tpl-meta">还没选</span>` +
  `<button type="button" class="btn btn-primary" id="tfill-tpl-add">添加模板</button>` +
  `<button type="button" class="btn" id="tfill-tpl-clear" disabled>清空</button></div>` +
  `<div class="file-drop-zone tfill-zone" id="tfill-tpl-zone" data-drag-hint="松开以放入模板">拖入模板 .xlsx，可一次拖入多个</div>` +
  `<ul class="tfill-tpl-list" id="tfill-tpl-list" hidden></ul>` +
  `<p class="tfill-zone tfill-more" id="tfill-tpl-more" data-drag-hint="松开以放入模板" hidden>拖入更多 .xlsx，或点「添加模板」</p>` +
  `</div></div></section>` +
  `<section class="card" id="tfill-map-card"><h2 class="card-title">配置映射 <span class="tfill-count" id="tfill-map-count" hidden></span></h2>` +
  `<div class="tfill-tpl-bar" id="tfill-tpl-bar" hidden><span class="field-label">配置模板</span>` +
  `<div class="tfill-tabs" id="tfill-tpl-tabs" role="tablist"></div>` +
  `<label class="field-label" for="tfill-tpl-sheet">工作表</label><select id="tfill-tpl-sheet"></select></div>` +
  `<p class="tfill-step-line" id="tfill-step-line"></p>` +
  `<div class="tfill-scheme-bar" id="tfill-scheme-bar"><span class="field-label">映射方案</span>` +
  `<select id="tfill-scheme-select" title="加载已保存的填数映射方案"><option value="">新建映射…</option></select>` +
  `<span class="tfill-scheme-tag" id="tfill-scheme-tag" hidden>已保存</span>` +
  `<span class="tfill-scheme-new" id="tfill-scheme-new">` +
  `<input type="text" id="tfill-scheme-name" maxlength="80" placeholder="方案名称，如 管理报表月报">` +
  `<button type="button" class="btn" id="tfill-scheme-save" disabled>保存方案</button></span>` +
  `<button type="button" class="btn" id="tfill-scheme-delete" hidden>删除</button>` +
  `<p class="field-hint" id="tfill-scheme-hint"></p></div>` +
  `<div class="tfill-map-body">` +
  `<div class="tfill-grid-pane"><div class="tfill-grid-head"><span class="preview-section-title">模板预览 · 待填入</span>` +
  `<span class="tfill-selected" id="tfill-selected-label">当前选中：—</span></div>` +
  `<p class="field-hint">在下方表格中点选单元格，再点右侧数据源列；已映射格可点 × 或再点同列取消</p>` +
  `<div class="preview-box tfill-grid" id="tfill-grid" tabindex="-1"><p class="preview-empty">选择模板后显示可点选的预览</p></div></div>` +
  `<div class="tfill-col-pane"><p class="preview-section-title">② 点选要填入的数据列</p>` +
  `<div class="tfill-columns" id="tfill-columns"><p class="preview-empty">选好数据源后，先点左侧模板单元格，再在这里选列</p></div></div>` +
  `</div>` +
  `<div class="tfill-summary-wrap"><p class="preview-section-title">当前映射</p><ul class="tfill-summary" id="tfill-summary"></ul></div>` +
  `<details class="tfill-advanced" id="tfill-advanced"><summary>高级：手动改地址 / 批量粘贴</summary>` +
  `<p class="field-hint">可直接改每列要填到的模板单元格，或一次粘贴多行映射。</p>` +
  `<button type="button" class="btn" id="tfill-paste-toggle">批量粘贴导入</button>` +
  `<div class="tfill-paste" id="tfill-paste-panel" hidden><label for="tfill-paste-text">每行一条，如</label>` +
  `<code>B4=营业收入</code> <code>B4,营业收入</code>` +
  `<textarea id="tfill-paste-text" rows="5"></textarea>` +
  `<button type="button" class="btn btn-primary" id="tfill-paste-apply">解析并填入</button>` +
  `<button type="button" class="btn" id="tfill-paste-cancel">取消</button></div>` +
  `<div id="tfill-manual"></div></details>` +
  `</section>` +
  `<section class="card" id="tfill-run-card"><h2 class="card-title">预览与生成</h2>` +
  `<div class="action-buttons"><button type="button" class="btn" id="tfill-preview-btn" disabled>预览</button>` +
  `<button type="button" class="btn btn-primary" id="tfill-generate-btn" disabled>生成文件</button></div>` +
  `<p class="action-hint" id="tfill-hint"></p>` +
  `<p class="tfill-flash" id="tfill-flash" hidden></p>` +
  `<div class="tfill-result" id="tfill-result" hidden><div class="tfill-result-head">` +
  `<span class="preview-section-title">生成预览 · 已填入</span>` +
  `<span class="tfill-result-message" id="tfill-result-message"></span>` +
  `<button type="button" class="btn" id="tfill-fullscreen">全屏</button></div>` +
  `<div class="tfill-result-body" id="tfill-result-body"></div></div>` +
  `</section>` +
  `<section class="card" id="tfill-status" hidden><h2 class="card-title">处理状态</h2>` +
  `<pre class="status-log" id="tfill-status-text"></pre>` +
  `<button type="button" class="btn" id="tfill-reveal" hidden>打开输出文件夹</button></section>` +
  `<div class="tfill-overlay" id="tfill-overlay" hidden><div class="tfill-overlay-head">` +
  `<span id="tfill-overlay-title"></span><button type="button" class="btn" id="tfill-overlay-close">关闭全屏</button></div>` +
  `<div class="tfill-overlay-body" id="tfill-overlay-body"></div></div>`;

// ---- fields ---------------------------------------------------------------

function setHeaderRow(value: number, raiseDataRow: boolean): void {
  const header = $<HTMLInputElement>("tfill-header-row");
  header.value = String(Math.max(1, value));
  if (raiseDataRow && dataRow() <= Math.max(1, value)) $<HTMLInputElement>("tfill-data-row").value = String(Math.max(1, value) + 1);
  void loadColumns();
}

function stepDataRow(delta: number): void {
  const input = $<HTMLInputElement>("tfill-data-row");
  const current = wholeAtLeast(input.value, 1, headerRow() + 1);
  input.value = String(Math.max(headerRow() + 1, current + delta));
  validate();
  rememberTemplateFill();
}

// ---- drops ----------------------------------------------------------------

function zonesOf(): HTMLElement[] {
  return [$("tfill-data-zone"), state.templates.length === 0 ? $("tfill-tpl-zone") : $("tfill-tpl-more")];
}

export function clearTemplateFillDropMarks(): void {
  for (const id of ["tfill-data-zone", "tfill-tpl-zone", "tfill-tpl-more"])
    document.getElementById(id)?.classList.remove(DRAG_CLASS);
}

export function templateFillDragHover(event: DragDropEvent): void {
  const paths = Array.isArray(event.paths) ? event.paths : [];
  if (event.type === "enter" && !paths.some(isXlsxPath)) return;
  const point = dropPointInWindow(event);
  for (const zone of zonesOf()) {
    const inside = event.type === "enter" || point === null || pointInRect(point.x, point.y, zone);
    zone.classList.toggle(DRAG_CLASS, inside);
  }
}

export async function templateFillDrop(event: DragDropEvent): Promise<void> {
  clearTemplateFillDropMarks();
  const paths = (Array.isArray(event.paths) ? event.paths : []).filter(isXlsxPath);
  if (paths.length === 0) return;
  const point = dropPointInWindow(event);
  const over = (id: string) => point !== null && pointInRect(point.x, point.y, document.getElementById(id));
  if (over("tfill-data-zone")) {
    await setDataSource(paths[0]);
    if (paths.length > 1) await addTemplates(paths.slice(1));
  } else if (over("tfill-tpl-zone") || over("tfill-tpl-more") || state.templates.length > 0) {
    await addTemplates(paths);
  } else if (paths.length >= 2) {
    await setDataSource(paths[0]);
    await addTemplates(paths.slice(1));
  } else {
    await addTemplates(paths);
  }
}

// ---- fullscreen -----------------------------------------------------------

function openFullscreen(): void {
  const overlay = $("tfill-overlay");
  $("tfill-overlay-title").textContent = $("tfill-result-message").textContent || "填数预览";
  $("tfill-overlay-body").appendChild(resultBody());
  setShown(overlay, true);
}

function closeFullscreen(): void {
  $("tfill-result").appendChild(resultBody());
  setShown($("tfill-overlay"), false);
}

// ---- binding --------------------------------------------------------------

export function bindTemplateFillView(): void {
  if (!bindViewOnce("template-fill", MARKUP)) return;
  setTemplateActions({ choose: chooseTemplate, remove: removeTemplate });
  setMemoryHost({
    redraw: () => redraw(),
    validate,
    loadDataSheets: () => loadSheetsOf("data"),
    loadTemplateSheets: () => loadSheetsOf("template"),
    showStatus: showTemplateFillStatus,
    storeManualTable,
  });
  $("tfill-data-pick").addEventListener("click", () => void pickDataSource());
  $("tfill-data-clear").addEventListener("click", clearData);
  $("tfill-tpl-add").addEventListener("click", async () => {
    await addTemplates(pickedPaths(await openDialog({ multiple: true, filters: XLSX_FILTER })));
  });
  $("tfill-tpl-clear").addEventListener("click", clearTemplates);
  $("tfill-data-sheet").addEventListener("change", () => {
    state.dataSheet = $<HTMLSelectElement>("tfill-data-sheet").value;
    void loadColumns();
  });
  $("tfill-tpl-sheet").addEventListener("change", async () => {
    const t = activeTemplate();
    if (!t) return;
    t.templateSheet = $<HTMLSelectElement>("tfill-tpl-sheet").value;
    state.selectedCell = "";
    await loadGrid();
    await restoreActiveTemplateMappings();
    validate();
    rememberTemplateFill();
  });
  $("tfill-header-row").addEventListener("change", () => setHeaderRow(headerRow(), true));
  $("tfill-header-dec").addEventListener("click", () => setHeaderRow(headerRow() - 1, false));
  $("tfill-header-inc").addEventListener("click", () => setHeaderRow(headerRow() + 1, false));
  $("tfill-data-row").addEventListener("change", () => {
    validate();
    rememberTemplateFill();
  });
  $("tfill-data-dec").addEventListener("click", () => stepDataRow(-1));
  $("tfill-data-inc").addEventListener("click", () => stepDataRow(1));
  const grid = $("tfill-grid");
  grid.addEventListener("click", (e) => {
    const target = e.target as HTMLElement;
    const unmap = target.closest<HTMLElement>("[data-tfill-unmap-cell]");
    if (unmap) {
      e.stopPropagation();
      unmapCell(textOf(unmap.dataset.tfillUnmapCell).toUpperCase());
      return;
    }
    const cell = target.closest<HTMLElement>("[data-tfill-cell-ref]");
    if (cell) selectCell(textOf(cell.dataset.tfillCellRef));
  });
  grid.addEventListener("keydown", (e) => {
    if ((e.key === "Delete" || e.key === "Backspace") && state.selectedCell !== "" && mappedByCell().has(state.selectedCell)) {
      e.preventDefault();
      unmapCell(state.selectedCell);
    }
  });
  $("tfill-paste-toggle").addEventListener("click", () => setShown($("tfill-paste-panel"), $("tfill-paste-panel").hidden === true));
  $("tfill-paste-cancel").addEventListener("click", () => setShown($("tfill-paste-panel"), false));
  $("tfill-paste-apply").addEventListener("click", applyPaste);
  $("tfill-preview-btn").addEventListener("click", () => void runPreview());
  $("tfill-generate-btn").addEventListener("click", () => void runGenerate());
  $("tfill-reveal").addEventListener("click", () => {
    if (state.outputLocation) void revealLogged(state.outputLocation, "template-fill");
  });
  $("tfill-fullscreen").addEventListener("click", openFullscreen);
  $("tfill-overlay-close").addEventListener("click", closeFullscreen);
  bindSchemeBar();
  registerDropZone("template-fill", {
    accepts: "event",
    onHover: templateFillDragHover,
    clear: clearTemplateFillDropMarks,
    onDrop: (event) => templateFillDrop(event),
  });
  redraw();
  validate();
  void runStartupRestore();
}

export { TemplateEntry };
