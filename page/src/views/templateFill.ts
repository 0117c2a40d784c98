// The template-fill view: one data source (workbook, sheet, header row,
// data row) and one or more report templates; the active template's sheet
// as a clickable grid on which the user maps cells to data columns (clicks,
// the manual table or pasted lines); previews of one fill or of the batch;
// and the fill itself, saved through a save dialog (one template) or into a
// chosen folder (several). What the user set up is remembered by
// templateFillMemory.ts.

import "./templateFill.css";
import { invoke } from "../lib/ipc";
import { openDialog, pickedPaths, revealLogged, saveDialog, XLSX_FILTER_SHORT as XLSX_FILTER } from "../lib/shell";
import { fileBaseName, isXlsxPath, pathKey, pointInRect } from "../lib/paths";
import { replyField, textOf } from "../lib/reply";
import { renderTemplateGrid } from "../lib/grids";
import { logError } from "../lib/errorLog";
import { byId as $, clear, el, fillSelect, setEnabled, setShown } from "../lib/dom";
import { dropPointInWindow, registerDropZone } from "../lib/dropRouter";
import type { DragDropEvent } from "../lib/shell";
import {
  type FillMapping,
  batchTemplateFillOutputPaths,
  isTemplateCellRef,
  mergeByCell,
  normalizeFillMapping,
  outputStamp,
  parsePastedMappings,
  templateFillOutputName,
  validMappings,
  wholeAtLeast,
} from "./templateFillRules";
import {
  type TemplateEntry,
  activeTemplate,
  dataRow,
  dropUnknownColumns,
  forgetHeld,
  headerRow,
  newTemplateId,
  state,
  templateValidMappings,
} from "./templateFillState";
import {
  bindSchemeBar,
  refreshSchemeBar,
  rememberTemplateFill,
  restoreActiveTemplateMappings,
  runStartupRestore,
  setMemoryHost,
  storeMemoryNow,
} from "./templateFillMemory";

const GRID_ROWS = 80;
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

type Props = { className?: string; textContent?: string };

function make<K extends keyof HTMLElementTagNameMap>(tag: K, props: Props = {}): HTMLElementTagNameMap[K] {
  return el(tag, props.className ?? "", props.textContent);
}

// ---- status ---------------------------------------------------------------

type Tone = "error" | "ok" | "";

export function showTemplateFillStatus(text: string, tone: Tone = ""): void {
  const blank = text.trim() === "";
  setShown($("tfill-status"), !blank || state.outputLocation !== null);
  $("tfill-status-text").textContent = text;
  const flash = $("tfill-flash");
  flash.textContent = text.split("\n")[0];
  flash.dataset.tone = tone;
  setShown(flash, !blank);
}

function setOutputLocation(path: string | null): void {
  state.outputLocation = path;
  setShown($("tfill-reveal"), path !== null);
  if (path !== null) setShown($("tfill-status"), true);
}

// ---- validation -----------------------------------------------------------

function templateName(t: TemplateEntry): string {
  return fileBaseName(t.templatePath) || t.templateSheet || "模板";
}

function dataErrors(): string[] {
  const errors: string[] = [];
  if (state.dataPath.trim() === "") errors.push("请选择数据源文件");
  if (state.dataSheet.trim() === "") errors.push("请选择数据源工作表");
  const h = Number($<HTMLInputElement>("tfill-header-row").value);
  const d = Number($<HTMLInputElement>("tfill-data-row").value);
  const headerOk = $<HTMLInputElement>("tfill-header-row").value.trim() !== "" && Number.isFinite(h) && h >= 1;
  if (!headerOk) errors.push("表头行无效");
  const dataOk = $<HTMLInputElement>("tfill-data-row").value.trim() !== "" && Number.isFinite(d) && d > (headerOk ? h : 1);
  if (!dataOk) errors.push("取数行必须在表头行之后");
  return errors;
}

/** The template check of one template, in order. */
export function templateErrors(t: TemplateEntry): string[] {
  const errors: string[] = [];
  if (t.templatePath.trim() === "") errors.push("请选择模板文件");
  if (t.templateSheet.trim() === "") errors.push("请选择模板工作表");
  errors.push(...dataErrors());
  const withBoth = t.mappings.map(normalizeFillMapping).filter((m) => m.templateCell !== "" && m.sourceColumn !== "");
  if (withBoth.length === 0) errors.push("请至少填写一个模板单元格地址");
  for (const m of withBoth)
    if (!isTemplateCellRef(m.templateCell)) errors.push(`「${m.sourceColumn}」的单元格地址无效：${m.templateCell}`);
  if (state.columns !== null) {
    const known = new Set(state.columns);
    for (const m of withBoth) if (!known.has(m.sourceColumn)) errors.push(`数据源列不存在：${m.sourceColumn}`);
  }
  return errors;
}

function wholeValidation(): string[] {
  const errors: string[] = [];
  if (state.templates.length === 0) {
    errors.push(...dataErrors(), "请至少添加一个模板");
    return errors;
  }
  for (const t of state.templates) {
    const first = templateErrors(t)[0];
    if (first !== undefined) errors.push(`${templateName(t)}：${first}`);
  }
  return errors;
}

function validate(): void {
  const errors = wholeValidation();
  const ok = errors.length === 0;
  setEnabled($<HTMLButtonElement>("tfill-preview-btn"), ok && !state.previewBusy && !state.generateBusy);
  setEnabled($<HTMLButtonElement>("tfill-generate-btn"), ok && !state.previewBusy && !state.generateBusy);
  $("tfill-generate-btn").textContent = state.templates.length > 1 ? `生成 ${state.templates.length} 个文件` : "生成文件";
  let hint: string;
  if (state.dataPath.trim() !== "" && state.columnsError !== "") hint = state.columnsError;
  else if (state.templates.length === 0 || state.dataPath.trim() === "") hint = "选好数据源并添加至少一个模板，再配置单元格映射";
  else if (state.columns === null) hint = "正在读取数据源列…";
  else if (!ok) hint = errors[0] ?? "请完善映射配置";
  else if (state.templates.length > 1) hint = `已配 ${state.templates.length} 个模板，可以预览或批量生成`;
  else hint = `已配 ${templateValidMappings(activeTemplate()).length} 条映射，可以预览或生成`;
  $("tfill-hint").textContent = hint;
}

// ---- drawing --------------------------------------------------------------

function templateStatus(t: TemplateEntry): string {
  if (t.templateSheet === "") return "读取工作表…";
  if (templateErrors(t).length > 0) return "待完善";
  return templateValidMappings(t).length > 0 ? "就绪" : "待映射";
}

function drawDataPane(): void {
  const has = state.dataPath !== "";
  const meta = $("tfill-data-meta");
  if (!has) meta.textContent = "还没选";
  else if (state.columnsError !== "") meta.textContent = state.columnsError;
  else if (state.columns !== null && state.dataSheet !== "")
    meta.textContent = `${state.dataSheet} · ${state.columns.length} 列`;
  else if (meta.textContent === "还没选") meta.textContent = fileBaseName(state.dataPath);
  setShown($("tfill-data-zone"), !has);
  const chosen = $("tfill-data-chosen");
  chosen.textContent = has ? fileBaseName(state.dataPath) : "";
  chosen.title = state.dataPath;
  setShown(chosen, has);
  setShown($("tfill-data-options"), has);
  setEnabled($<HTMLButtonElement>("tfill-data-clear"), has);
}

function drawTemplatePane(): void {
  const n = state.templates.length;
  const meta = $("tfill-tpl-meta");
  meta.textContent = n === 0 ? "还没选" : n === 1 ? fileBaseName(state.templates[0].templatePath) || "1 个模板" : `${n} 个模板`;
  setShown($("tfill-tpl-zone"), n === 0);
  setShown($("tfill-tpl-list"), n > 0);
  setShown($("tfill-tpl-more"), n > 0);
  setEnabled($<HTMLButtonElement>("tfill-tpl-clear"), n > 0);
  const list = $("tfill-tpl-list");
  clear(list);
  for (const t of state.templates) {
    const status = templateStatus(t);
    const li = make("li", { className: "tfill-tpl-item" });
    li.dataset.templateId = t.id;
    if (t.id === state.activeTemplateId) li.classList.add("is-active");
    if (status === "待完善" && t.id !== state.activeTemplateId) li.classList.add("is-failing");
    const name = make("button", { className: "tfill-tpl-name", textContent: fileBaseName(t.templatePath) || "模板" });
    name.type = "button";
    name.title = t.templatePath;
    name.addEventListener("click", () => void chooseTemplate(t.id));
    const st = make("span", { className: "tfill-tpl-status", textContent: status });
    const info = make("span", {
      className: "tfill-tpl-info",
      textContent: `${t.templateSheet || "未选工作表"} · ${templateValidMappings(t).length} 项映射`,
    });
    const remove = make("button", { className: "tfill-tpl-remove", textContent: "×" });
    remove.type = "button";
    remove.setAttribute("aria-label", `移除 ${fileBaseName(t.templatePath)}`);
    remove.addEventListener("click", () => removeTemplate(t.id));
    li.append(name, st, info, remove);
    list.appendChild(li);
  }
}

function drawTemplateBar(): void {
  const t = activeTemplate();
  setShown($("tfill-tpl-bar"), t !== undefined);
  const tabs = $("tfill-tpl-tabs");
  clear(tabs);
  if (t) {
    if (state.templates.length === 1) {
      const name = fileBaseName(t.templatePath).replace(/\.xlsx$/i, "") || "模板";
      tabs.appendChild(make("span", { className: "tfill-tab is-active", textContent: `${name} · ${templateStatus(t)} · ${templateValidMappings(t).length} 项映射` }));
    } else {
      for (const entry of state.templates) {
        let name = fileBaseName(entry.templatePath).replace(/\.xlsx$/i, "") || "模板";
        if ([...name].length > 12) name = `${[...name].slice(0, 11).join("")}…`;
        const tab = make("button", { className: "tfill-tab", textContent: `${name} ${templateValidMappings(entry).length}` });
        tab.type = "button";
        tab.setAttribute("role", "tab");
        tab.dataset.templateId = entry.id;
        tab.title = entry.templatePath;
        if (entry.id === state.activeTemplateId) tab.classList.add("is-active");
        tab.addEventListener("click", () => void chooseTemplate(entry.id));
        tabs.appendChild(tab);
      }
    }
  }
  $("tfill-step-line").textContent =
    state.templates.length > 1
      ? "先点上方标签切换模板，再点左侧单元格 → 右侧数据列完成映射。"
      : "① 点左侧模板里的单元格 → ② 点右侧对应的数据列。配好后下方会显示映射清单。";
}

function mappedByCell(): Map<string, string> {
  const out = new Map<string, string>();
  for (const m of templateValidMappings(activeTemplate())) out.set(m.templateCell, m.sourceColumn);
  return out;
}

function drawSelectedLabel(): void {
  const t = activeTemplate();
  const prefix = t && t.templatePath !== "" ? `${fileBaseName(t.templatePath)} · ` : "";
  const cell = state.selectedCell;
  const mapped = cell ? mappedByCell().get(cell) : undefined;
  let text: string;
  if (!cell) text = `${prefix}当前选中：—`;
  else if (mapped !== undefined) text = `${prefix}当前选中：${cell} · 已映射「${mapped}」`;
  else text = `${prefix}当前选中：${cell}`;
  $("tfill-selected-label").textContent = text;
}

function drawGrid(): void {
  const box = $("tfill-grid");
  const t = activeTemplate();
  if (!state.grid) {
    if (box.dataset.state !== "loading" && box.dataset.state !== "error" && box.dataset.state !== "empty") {
      box.innerHTML = "";
      if (t && t.templatePath !== "") {
        const p = make("p", { className: "preview-empty", textContent: "选择模板后显示可点选的预览" });
        box.appendChild(p);
      }
    }
    drawSelectedLabel();
    return;
  }
  box.dataset.state = "ready";
  renderTemplateGrid(box, {
    rows: state.grid.rows,
    rowSpans: state.grid.rowSpans as never,
    truncated: state.grid.truncated,
    totalRows: state.grid.totalRows,
    mappedByCell: mappedByCell(),
    selectedCell: state.selectedCell,
  });
  drawSelectedLabel();
}

function drawColumns(): void {
  const box = $("tfill-columns");
  clear(box);
  if (state.columns === null || state.columns.length === 0) {
    box.appendChild(make("p", { className: "preview-empty", textContent: state.columnsError || "选好数据源后，先点左侧模板单元格，再在这里选列" }));
    return;
  }
  const byColumn = new Map<string, string[]>();
  for (const m of templateValidMappings(activeTemplate())) {
    const cells = byColumn.get(m.sourceColumn) ?? [];
    cells.push(m.templateCell);
    byColumn.set(m.sourceColumn, cells);
  }
  for (const column of state.columns) {
    const b = make("button", { className: "tfill-col" });
    b.type = "button";
    b.dataset.column = column;
    b.appendChild(make("span", { className: "tfill-col-name", textContent: column }));
    const cells = byColumn.get(column);
    if (cells) {
      b.classList.add("is-mapped");
      const hint = state.selectedCell !== "" && cells.includes(state.selectedCell) ? " · 再点取消" : ` → ${cells.join("、")}`;
      b.appendChild(make("span", { className: "tfill-col-hint", textContent: hint }));
    }
    setEnabled(b, state.selectedCell !== "");
    b.addEventListener("click", () => clickColumn(column));
    box.appendChild(b);
  }
}

function drawSummary(): void {
  const list = $("tfill-summary");
  clear(list);
  const valid = templateValidMappings(activeTemplate());
  for (const m of valid) {
    const li = make("li");
    li.append(make("span", { textContent: m.sourceColumn }), make("span", { className: "tfill-arrow", textContent: " → " }), make("span", { textContent: m.templateCell }));
    list.appendChild(li);
  }
  const badge = $("tfill-map-count");
  badge.textContent = valid.length > 0 ? `${valid.length} 条有效` : "";
  setShown(badge, valid.length > 0);
}

/** The manual table: one row per column (one per mapped cell), or per mapping without columns. */
function drawManual(): void {
  const box = $("tfill-manual");
  clear(box);
  const t = activeTemplate();
  if (state.columns === null) {
    box.appendChild(make("p", { className: "preview-empty", textContent: "选好数据源后，可在此手动填写单元格地址（如 B5）。" }));
    return;
  }
  const table = make("table", { className: "preview-table tfill-manual-table" });
  const head = make("tr");
  head.append(make("th", { textContent: "数据列" }), make("th", { textContent: "填到模板哪格" }));
  table.appendChild(head);
  const rows: Array<[string, string]> = [];
  const mappings = t ? t.mappings.map(normalizeFillMapping) : [];
  for (const column of state.columns) {
    const cells = mappings.filter((m) => m.sourceColumn === column).map((m) => m.templateCell);
    if (cells.length === 0) rows.push([column, ""]);
    else for (const c of cells) rows.push([column, c]);
  }
  for (const [column, cell] of rows) {
    const tr = make("tr");
    const input = make("input", { className: "tfill-manual-cell" }) as HTMLInputElement;
    input.type = "text";
    input.placeholder = "B5";
    input.value = cell;
    input.dataset.column = column;
    input.addEventListener("input", () => readManualTable());
    const td = make("td");
    td.appendChild(input);
    tr.append(make("td", { textContent: column }), td);
    table.appendChild(tr);
  }
  box.appendChild(table);
}

/** Reads the manual table back into the active template (the fields stay as typed). */
function readManualTable(): void {
  if (takeManualTable()) afterMappingChange(false);
}

/** The manual table's mappings into the active template, nothing else; false without a template. */
function takeManualTable(): boolean {
  const t = activeTemplate();
  if (!t) return false;
  const inputs = Array.from(document.querySelectorAll<HTMLInputElement>("#tfill-manual .tfill-manual-cell"));
  const pairs = inputs.map((i) => normalizeFillMapping({ templateCell: i.value, sourceColumn: i.dataset.column ?? "" }));
  const current = validMappings(t.mappings);
  const before = new Map(current.map((m) => [m.templateCell, m.sourceColumn]));
  const table = new Map(validMappings(pairs).map((m) => [m.templateCell, m.sourceColumn]));
  // The template's order is kept; cells new in the table follow in table order.
  const kept = current.filter((m) => table.has(m.templateCell)).map((m) => ({ templateCell: m.templateCell, sourceColumn: table.get(m.templateCell) ?? "" }));
  const added = [...table].filter(([cell]) => !before.has(cell)).map(([templateCell, sourceColumn]) => ({ templateCell, sourceColumn }));
  t.mappings = [...kept, ...added];
  for (const m of t.mappings) if (before.get(m.templateCell) !== m.sourceColumn) forgetHeld(t, m.templateCell);
  return true;
}

/** Stores the manual table's mappings into the active template (before switching or saving). */
export function storeManualTable(): void {
  // Only reads: storing what is on screen is no change, so it remembers nothing.
  if (document.querySelector("#tfill-manual .tfill-manual-cell")) takeManualTable();
}

function redraw(manual = true): void {
  drawDataPane();
  drawTemplatePane();
  drawTemplateBar();
  drawGrid();
  drawColumns();
  drawSummary();
  if (manual) drawManual();
  refreshSchemeBar();
}

function afterMappingChange(manual = true): void {
  drawGrid();
  drawColumns();
  drawSummary();
  if (manual) drawManual();
  drawTemplatePane();
  drawTemplateBar();
  refreshSchemeBar();
  validate();
  rememberTemplateFill();
}

// ---- loading --------------------------------------------------------------

async function loadSheetsOf(kind: "data" | "template"): Promise<void> {
  const t = activeTemplate();
  const path = kind === "data" ? state.dataPath : t?.templatePath ?? "";
  if (path === "") return;
  const meta = $(kind === "data" ? "tfill-data-meta" : "tfill-tpl-meta");
  meta.textContent = "读取工作表…";
  const seq = ++state.listingSeq;
  try {
    const reply = await invoke<unknown>("list_excel_sheets", { path });
    if (seq !== state.listingSeq) return;
    const names = Array.isArray(reply) ? reply.map(textOf) : [];
    const select = $<HTMLSelectElement>(kind === "data" ? "tfill-data-sheet" : "tfill-tpl-sheet");
    const previous = kind === "data" ? state.dataSheet : t?.templateSheet ?? "";
    const chosen = names.includes(previous) ? previous : names[0] ?? "";
    fillSelect(select, names.map((n) => ({ value: n, label: n })), chosen);
    if (kind === "template" && t) {
      state.templateSheets = names;
      t.templateSheet = chosen;
      drawTemplatePane();
      await loadGrid();
      await restoreActiveTemplateMappings();
    } else if (kind === "data") {
      state.dataSheets = names;
      state.dataSheet = chosen;
      drawDataPane();
      await loadColumns();
    }
  } catch (err) {
    if (seq !== state.listingSeq) return;
    logError(err, "template-fill");
    showTemplateFillStatus(`读取工作表失败：${textOf(err)}`, "error");
    if (kind === "data") drawDataPane();
    else drawTemplatePane();
  }
  validate();
}

async function loadColumns(): Promise<void> {
  if (state.dataPath === "" || state.dataSheet === "") {
    state.columns = null;
    state.columnsError = "";
    redraw();
    validate();
    return;
  }
  $("tfill-data-meta").textContent = "读取列名…";
  state.columnsError = "";
  const seq = ++state.listingSeq;
  try {
    const reply = await invoke<unknown>("list_sheet_columns", {
      path: state.dataPath,
      sheetName: state.dataSheet,
      headerRow: headerRow(),
    });
    if (seq !== state.listingSeq) return;
    const list = Array.isArray(reply) ? reply : replyField<unknown[]>(reply, "columns") ?? [];
    state.columns = list.map(textOf);
    dropUnknownColumns(activeTemplate());
    await restoreActiveTemplateMappings();
  } catch (err) {
    if (seq !== state.listingSeq) return;
    logError(err, "template-fill");
    state.columns = null;
    // The listing's own text (a file too large, unreadable…), instead of
    // waiting for columns that will not come.
    state.columnsError = textOf(err);
  }
  redraw();
  validate();
  rememberTemplateFill();
}

async function loadGrid(): Promise<void> {
  const t = activeTemplate();
  const box = $("tfill-grid");
  if (!t || t.templatePath === "" || t.templateSheet === "") {
    state.grid = null;
    box.dataset.state = "";
    drawGrid();
    return;
  }
  const seq = ++state.gridSeq;
  box.dataset.state = "loading";
  box.textContent = "正在加载模板预览…";
  try {
    const reply = await invoke<unknown>("template_fill_sheet_preview", {
      path: t.templatePath,
      sheetName: t.templateSheet,
      maxRows: GRID_ROWS,
    });
    if (seq !== state.gridSeq) return;
    const rows = replyField<unknown[][]>(reply, "rows") ?? [];
    if (rows.length === 0) {
      state.grid = null;
      box.dataset.state = "empty";
      box.textContent = "工作表无数据。";
      drawSelectedLabel();
      return;
    }
    state.grid = {
      rows,
      rowSpans: replyField(reply, "rowSpans", "row_spans") ?? [],
      truncated: replyField<boolean>(reply, "truncated") === true,
      totalRows: Number(replyField(reply, "totalRows", "total_rows") ?? rows.length),
    };
    drawGrid();
  } catch (err) {
    if (seq !== state.gridSeq) return;
    logError(err, "template-fill");
    state.grid = null;
    box.dataset.state = "error";
    box.textContent = `预览失败：${textOf(err)}`;
  }
}

// ---- files ----------------------------------------------------------------

async function setDataSource(path: string): Promise<void> {
  state.dataPath = path;
  state.dataSheet = "";
  state.columns = null;
  state.columnsError = "";
  $("tfill-data-meta").textContent = fileBaseName(path);
  drawDataPane();
  await loadSheetsOf("data");
  validate();
  rememberTemplateFill();
}

async function pickDataSource(): Promise<void> {
  const picked = pickedPaths(await openDialog({ filters: XLSX_FILTER }))[0];
  if (picked === undefined) return;
  if (!isXlsxPath(picked)) {
    showTemplateFillStatus("请选择 .xlsx 文件", "error");
    return;
  }
  await setDataSource(picked);
}

export async function addTemplates(paths: readonly string[]): Promise<void> {
  const keys = new Set(state.templates.map((t) => pathKey(t.templatePath)));
  const added: TemplateEntry[] = [];
  for (const p of paths) {
    if (!isXlsxPath(p) || keys.has(pathKey(p))) continue;
    keys.add(pathKey(p));
    added.push({ id: newTemplateId(), templatePath: p.trim(), templateSheet: "", mappings: [], schemeId: "" });
  }
  if (added.length === 0) return;
  const hadActive = activeTemplate() !== undefined;
  state.templates.push(...added);
  if (!hadActive) state.activeTemplateId = added[0].id;
  else if (added.length === 1) state.activeTemplateId = added[0].id;
  if (!hadActive || added.length === 1) {
    state.activeSchemeId = activeTemplate()?.schemeId ?? "";
    state.selectedCell = "";
    state.grid = null;
  }
  redraw();
  await loadSheetsOf("template");
  validate();
  refreshSchemeBar();
  rememberTemplateFill();
}

function clearTemplates(): void {
  state.templates = [];
  state.activeTemplateId = "";
  state.activeSchemeId = "";
  state.selectedCell = "";
  state.grid = null;
  state.gridSeq++;
  fillSelect($<HTMLSelectElement>("tfill-tpl-sheet"), [], "");
  $("tfill-grid").dataset.state = "";
  redraw();
  validate();
  storeMemoryNow();
}

function clearData(): void {
  state.dataPath = "";
  state.dataSheet = "";
  state.columns = null;
  state.columnsError = "";
  state.listingSeq++;
  fillSelect($<HTMLSelectElement>("tfill-data-sheet"), [], "");
  redraw();
  validate();
  storeMemoryNow();
}

function removeTemplate(id: string): void {
  const wasActive = id === state.activeTemplateId;
  state.templates = state.templates.filter((t) => t.id !== id);
  if (wasActive) {
    const first = state.templates[0];
    state.activeTemplateId = first?.id ?? "";
    state.activeSchemeId = first?.schemeId ?? "";
    state.selectedCell = "";
    state.grid = null;
    $("tfill-grid").dataset.state = "";
    if (first) void loadSheetsOf("template");
    else fillSelect($<HTMLSelectElement>("tfill-tpl-sheet"), [], "");
  }
  redraw();
  validate();
  storeMemoryNow();
}

async function chooseTemplate(id: string): Promise<void> {
  if (id === state.activeTemplateId) return;
  storeManualTable();
  const t = state.templates.find((e) => e.id === id);
  if (!t) return;
  state.activeTemplateId = id;
  state.activeSchemeId = t.schemeId;
  if (t.schemeId === "") $<HTMLInputElement>("tfill-scheme-name").value = "";
  state.selectedCell = "";
  state.grid = null;
  $("tfill-grid").dataset.state = "";
  redraw();
  await loadSheetsOf("template");
  validate();
  rememberTemplateFill();
}

// ---- mapping by clicks ----------------------------------------------------

function selectCell(ref: string): void {
  state.selectedCell = ref.toUpperCase();
  drawGrid();
  drawColumns();
}

function removeMapping(cell: string): FillMapping | undefined {
  const t = activeTemplate();
  if (!t) return undefined;
  const found = t.mappings.map(normalizeFillMapping).find((m) => m.templateCell === cell);
  t.mappings = t.mappings.filter((m) => normalizeFillMapping(m).templateCell !== cell);
  return found;
}

function clickColumn(column: string): void {
  const t = activeTemplate();
  if (!t) return;
  const cell = state.selectedCell;
  if (cell === "") {
    showTemplateFillStatus("请先点击模板中的单元格", "error");
    return;
  }
  const current = mappedByCell().get(cell);
  forgetHeld(t, cell);
  if (current === column) {
    removeMapping(cell);
    showTemplateFillStatus(`已取消 ${cell} ← ${column}`, "ok");
  } else {
    removeMapping(cell);
    t.mappings.push({ templateCell: cell, sourceColumn: column });
    showTemplateFillStatus(`${cell} ← ${column}`, "ok");
  }
  afterMappingChange();
}

function unmapCell(cell: string): void {
  forgetHeld(activeTemplate(), cell);
  const removed = removeMapping(cell);
  if (!removed) return;
  showTemplateFillStatus(`已取消 ${cell} ← ${removed.sourceColumn}`, "ok");
  afterMappingChange();
}

// ---- paste ----------------------------------------------------------------

function applyPaste(): void {
  const t = activeTemplate();
  const text = $<HTMLTextAreaElement>("tfill-paste-text").value;
  const { mappings, errors } = parsePastedMappings(text);
  if (mappings.length === 0) {
    showTemplateFillStatus(errors.length > 0 ? errors.join("\n") : "没有解析到有效映射", "error");
    return;
  }
  if (!t) return;
  storeManualTable();
  for (const m of mappings) forgetHeld(t, m.templateCell);
  t.mappings = mergeByCell(validMappings(t.mappings), mappings);
  dropUnknownColumns(t);
  setShown($("tfill-paste-panel"), false);
  $<HTMLTextAreaElement>("tfill-paste-text").value = "";
  let status = `已填入 ${mappings.length} 条单元格地址`;
  if (errors.length > 0) status += `，${errors.length} 行被跳过`;
  showTemplateFillStatus(status, errors.length > 0 ? "error" : "ok");
  afterMappingChange();
}

// ---- requests -------------------------------------------------------------

function singleRequest(): Record<string, unknown> {
  const t = activeTemplate();
  return {
    templatePath: (t?.templatePath ?? "").trim(),
    templateSheet: (t?.templateSheet ?? "").trim(),
    dataPath: state.dataPath.trim(),
    dataSheet: state.dataSheet.trim(),
    dataHeaderRow: headerRow(),
    dataRow: dataRow(),
    mappings: (t?.mappings ?? [])
      .map(normalizeFillMapping)
      .filter((m) => m.templateCell !== "" && m.sourceColumn !== ""),
  };
}

function batchRequest(outputs: readonly string[] = []): Record<string, unknown> {
  return {
    dataPath: state.dataPath.trim(),
    dataSheet: state.dataSheet.trim(),
    dataHeaderRow: headerRow(),
    dataRow: dataRow(),
    jobs: state.templates.map((t, i) => ({
      templatePath: t.templatePath.trim(),
      templateSheet: t.templateSheet.trim(),
      mappings: validMappings(t.mappings),
      outputPath: (outputs[i] ?? "").trim(),
    })),
  };
}

// ---- preview --------------------------------------------------------------

function resultBody(): HTMLElement {
  return $("tfill-result-body");
}

function drawSinglePreview(target: HTMLElement, reply: unknown): void {
  clear(target);
  const rows = replyField<unknown[][]>(reply, "rows") ?? [];
  if (rows.length === 0) {
    target.appendChild(make("p", { className: "preview-empty", textContent: "模板工作表无数据。" }));
    return;
  }
  const items = replyField<unknown[]>(reply, "items") ?? [];
  const grid = make("div", { className: "preview-box" });
  renderTemplateGrid(grid, {
    rows,
    rowSpans: replyField(reply, "rowSpans", "row_spans") as never,
    readOnly: true,
    filledCells: items.filter((i) => replyField(i, "ok") === true).map((i) => textOf(replyField(i, "templateCell", "template_cell")).toUpperCase()),
    truncated: replyField<boolean>(reply, "truncated") === true,
    totalRows: replyField(reply, "totalRows", "total_rows"),
  });
  target.appendChild(grid);
  const details = make("details", { className: "tfill-items" });
  details.appendChild(make("summary", { textContent: `映射明细（${items.length} 条）` }));
  const table = make("table", { className: "preview-table" });
  const head = make("tr");
  for (const h of ["数据源列", "模板单元格", "填入值", "状态"]) head.appendChild(make("th", { textContent: h }));
  table.appendChild(head);
  for (const it of items) {
    const ok = replyField(it, "ok") === true;
    const tr = make("tr");
    if (!ok) tr.classList.add("is-missing");
    tr.append(
      make("td", { textContent: textOf(replyField(it, "sourceColumn", "source_column")) }),
      make("td", { textContent: textOf(replyField(it, "templateCell", "template_cell")) }),
      make("td", { textContent: textOf(replyField(it, "value")) }),
      make("td", { textContent: ok ? "就绪" : textOf(replyField(it, "message")) || "缺失" }),
    );
    table.appendChild(tr);
  }
  details.appendChild(table);
  target.appendChild(details);
}

function jobKey(job: Record<string, unknown>): string {
  return `${textOf(job.templatePath)}\u0000${textOf(job.templateSheet)}`;
}

function drawBatchTable(): void {
  const body = resultBody();
  clear(body);
  body.appendChild(make("p", { className: "preview-section-sub", textContent: "点击某行展开该模板的填数预览" }));
  const table = make("table", { className: "preview-table tfill-batch-table" });
  const head = make("tr");
  for (const h of ["模板", "工作表", "填入", "缺失", "状态"]) head.appendChild(make("th", { textContent: h }));
  table.appendChild(head);
  const items = replyField<unknown[]>(state.batch.reply, "items") ?? [];
  items.forEach((it, i) => {
    const success = replyField(it, "success") === true;
    const tr = make("tr", { className: "tfill-batch-row" });
    tr.tabIndex = 0;
    tr.dataset.index = String(i);
    if (!success) tr.classList.add("is-missing");
    if (i === state.batch.expanded) tr.classList.add("is-expanded");
    const message = textOf(replyField(it, "message")) || (success ? "就绪" : "待完善");
    tr.append(
      make("td", { textContent: fileBaseName(textOf(replyField(it, "templatePath", "template_path"))) }),
      make("td", { textContent: textOf(replyField(it, "templateSheet", "template_sheet")) }),
      make("td", { textContent: textOf(replyField(it, "filledCount", "filled_count") ?? 0) }),
      make("td", { textContent: textOf(replyField(it, "missingCount", "missing_count") ?? 0) }),
      make("td", { textContent: message }),
    );
    const toggle = () => void expandBatchRow(i);
    tr.addEventListener("click", toggle);
    tr.addEventListener("keydown", (e) => {
      if (e.key === "Enter" || e.key === " ") {
        e.preventDefault();
        toggle();
      }
    });
    table.appendChild(tr);
  });
  body.appendChild(table);
  const detail = make("div", { className: "tfill-batch-detail" });
  detail.id = "tfill-batch-detail";
  body.appendChild(detail);
  if (state.batch.expanded >= 0) {
    if (state.batch.loading === state.batch.expanded) detail.textContent = "正在加载填数预览…";
    else {
      const job = state.batch.jobs[state.batch.expanded];
      const stored = job ? state.batch.previews.get(jobKey(job)) : undefined;
      if (stored === undefined) detail.textContent = "暂无预览数据。";
      else drawSinglePreview(detail, stored);
    }
  }
}

async function expandBatchRow(i: number): Promise<void> {
  if (state.batch.expanded === i) {
    state.batch.expanded = -1;
    drawBatchTable();
    return;
  }
  state.batch.expanded = i;
  const job = state.batch.jobs[i];
  if (job && !state.batch.previews.has(jobKey(job))) {
    state.batch.loading = i;
    drawBatchTable();
    const req = batchRequest();
    const single = {
      templatePath: job.templatePath,
      templateSheet: job.templateSheet,
      dataPath: req.dataPath,
      dataSheet: req.dataSheet,
      dataHeaderRow: req.dataHeaderRow,
      dataRow: req.dataRow,
      mappings: job.mappings,
    };
    try {
      state.batch.previews.set(jobKey(job), await invoke("template_fill_preview", { req: single }));
    } catch (err) {
      logError(err, "template-fill");
      state.batch.previews.set(jobKey(job), { rows: [] });
    }
    if (state.batch.loading === i) state.batch.loading = -1;
  }
  drawBatchTable();
}

async function runPreview(): Promise<void> {
  if (state.previewBusy) return;
  state.previewBusy = true;
  validate();
  showTemplateFillStatus("正在预览…");
  try {
    if (state.templates.length > 1) {
      const errors = wholeValidation();
      if (errors.length > 0) {
        showTemplateFillStatus(errors.join("\n"), "error");
        return;
      }
      const req = batchRequest();
      const reply = await invoke<unknown>("template_fill_batch_preview", { req });
      state.batch.reply = reply;
      state.batch.jobs = req.jobs as Array<Record<string, unknown>>;
      state.batch.expanded = -1;
      state.batch.loading = -1;
      state.batch.previews.clear();
      setShown($("tfill-result"), true);
      $("tfill-result-message").textContent = textOf(replyField(reply, "message"));
      drawBatchTable();
      const filled = Number(replyField(reply, "totalFilled", "total_filled") ?? 0);
      const missing = Number(replyField(reply, "totalMissing", "total_missing") ?? 0);
      const text =
        filled > 0
          ? `批量预览：${state.templates.length} 个模板，共 ${filled} 条有值（预览）`
          : textOf(replyField(reply, "message")) || "预览完成";
      showTemplateFillStatus(text, missing > 0 ? "error" : "ok");
      return;
    }
    const t = activeTemplate();
    const errors = t ? templateErrors(t) : ["请至少添加一个模板"];
    if (errors.length > 0) {
      showTemplateFillStatus(errors.join("\n"), "error");
      return;
    }
    const reply = await invoke<unknown>("template_fill_preview", { req: singleRequest() });
    setShown($("tfill-result"), true);
    $("tfill-result-message").textContent = textOf(replyField(reply, "message"));
    drawSinglePreview(resultBody(), reply);
    const filled = Number(replyField(reply, "filledCount", "filled_count") ?? 0);
    const missing = Number(replyField(reply, "missingCount", "missing_count") ?? 0);
    const text = filled > 0 ? "已填入 " + filled + " 个单元格，版式与模板一致（预览）" : textOf(replyField(reply, "message")) || "预览完成";
    showTemplateFillStatus(text, missing > 0 ? "error" : "ok");
  } catch (err) {
    logError(err, "template-fill");
    showTemplateFillStatus(`预览失败：${textOf(err)}`, "error");
  } finally {
    state.previewBusy = false;
    validate();
  }
}

// ---- generate -------------------------------------------------------------

async function runGenerate(): Promise<void> {
  if (state.generateBusy) return;
  state.generateBusy = true;
  validate();
  showTemplateFillStatus("正在生成…");
  try {
    const stamp = outputStamp();
    if (state.templates.length > 1) {
      const errors = wholeValidation();
      if (errors.length > 0) {
        showTemplateFillStatus(errors.join("\n"), "error");
        return;
      }
      const folder = pickedPaths(await openDialog({ directory: true, title: "选择输出文件夹" }))[0];
      if (folder === undefined) {
        showTemplateFillStatus("");
        return;
      }
      const planned = batchTemplateFillOutputPaths(folder, state.templates.map((t) => t.templatePath), stamp);
      const reply = await invoke<unknown>("template_fill_batch_apply", { req: batchRequest(planned) });
      const outputs = (replyField<unknown[]>(reply, "outputPaths", "output_paths") ?? []).map(textOf);
      const shown = outputs.length > 0 ? outputs : planned;
      setOutputLocation(shown[0] ?? folder);
      const message = textOf(replyField(reply, "message")) || `已生成 ${shown.length} 个文件`;
      showTemplateFillStatus(`${message}\n\n输出目录：${folder}`, "ok");
      return;
    }
    const t = activeTemplate();
    const errors = t ? templateErrors(t) : ["请至少添加一个模板"];
    if (errors.length > 0 || !t) {
      showTemplateFillStatus(errors.join("\n"), "error");
      return;
    }
    const req = singleRequest();
    const reply = await invoke<unknown>("template_fill_apply", { req });
    const filledField = replyField(reply, "filledCount", "filled_count");
    const filled = filledField === undefined ? templateValidMappings(t).length : Number(filledField);
    const text = filled === 0 ? "生成完成，版式与模板一致" : `已填入 ${filled} 个单元格，版式与模板一致`;
    const data = replyField<unknown[]>(reply, "fileData", "file_data");
    if (!Array.isArray(data)) {
      setOutputLocation(null);
      const message = textOf(replyField(reply, "message"));
      showTemplateFillStatus(message !== "" && filledField !== undefined && filled === 0 ? message : text, "ok");
      return;
    }
    showTemplateFillStatus(text, "ok");
    const path = await chooseSavePath(templateFillOutputName(t.templatePath, stamp), req);
    if (path === null) {
      // Nothing was written this time: the folder of an earlier fill is not this fill's output.
      setOutputLocation(null);
      return;
    }
    await invoke("write_merge_file", { path, data });
    setOutputLocation(path);
    showTemplateFillStatus(`${text}\n\n已保存到：${path}`, "ok");
  } catch (err) {
    logError(err, "template-fill");
    showTemplateFillStatus(`生成失败：${textOf(err)}`, "error");
  } finally {
    state.generateBusy = false;
    validate();
  }
}

/**
 * The save dialog, asked again while the chosen path is the template's own
 * file or the data file (the backend compares the files themselves), so a
 * fill never overwrites what it was made from. Null when cancelled.
 */
async function chooseSavePath(defaultPath: string, req: Record<string, unknown>): Promise<string | null> {
  for (;;) {
    const path = await saveDialog({ defaultPath, filters: XLSX_FILTER });
    if (path === null || path === undefined || path === "") return null;
    try {
      await invoke("template_fill_check_save_path", {
        path,
        templatePath: req.templatePath,
        dataPath: req.dataPath,
      });
      return path;
    } catch (err) {
      showTemplateFillStatus(textOf(err), "error");
    }
  }
}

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

let bound = false;

export function bindTemplateFillView(): void {
  if (bound) return;
  const section = document.getElementById("view-template-fill");
  if (!section) return;
  bound = true;
  section.innerHTML = MARKUP;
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
