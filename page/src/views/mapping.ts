// The mapping merge view: four numbered cards (the scheme, the template, the
// source workbooks, the column table) and the status card. This file draws
// cards 2 to 4 and owns the source list and the union of the source header
// names; the schemes, the draft, the preview and the generation are in
// mappingRun.ts, the three dialogs in mappingDialogs.ts. Every outside text
// (file, sheet and column names) reaches the page as text.

import "./mapping.css";
import { listExcelSheets, listSheetColumns, listSourcesColumns, sameMappingFiles } from "../lib/commands";
import { pickPaths, XLSX_FILTER_SHORT } from "../lib/shell";
import { fileBaseName, isXlsxPath, pathKey, pointInRect } from "../lib/paths";
import { logError } from "../lib/errorLog";
import { replyField, textOf } from "../lib/reply";
import { button, byId as $, checkbox, el } from "../lib/dom";
import { dropPointInWindow, registerDropZone } from "../lib/dropRouter";
import type { DragDropEvent } from "../lib/shell";
import {
  autoMatchColumns,
  clearSourceNameMisMatches,
  columnLetterMap,
  combineSummary,
  guessSourceNameColumn,
  hasCombine,
  isAutoSourceNameRow,
  mappingRowsFor,
  mappingStatus,
  type MappingStatus,
  type StatusContext,
} from "./mappingModel";
import { normalizeScheme, type ColumnMapping } from "./mappingScheme";
import type { SourceRef } from "./mappingMatch";
import {
  activeSourceNameColumn,
  columnsForSource,
  headerRowField,
  hooks,
  letPageDraw,
  ms,
  noteCleared,
  overrideCount,
  rememberSourceFolder,
  rememberedSourceFolder,
  selectedSources,
  setMappingStatus,
  sourceKey,
  sourcesKeyOf,
  syncSchemeFromControls,
  type SourceFile,
} from "./mappingState";
import { bindColumnCombo, bindComboWindowEvents, closeColumnCombo, COMBO_INPUT_CLASS, setCommitted } from "./mappingCombo";
import { bindMappingDialogs, openAllocation, openCombineDialog, openTransformDialog, sheetRuleTag } from "./mappingDialogs";
import { bindMappingRun, startMappingView } from "./mappingRun";

const BATCH = 4;
const TICK_DELAY_MS = 450;
const FILTER_DELAY_MS = 120;
const CHIP_LIMIT = 12;

const MARK_TEXT: Record<MappingStatus, string> = { unmapped: "未对照", partial: "部分对照", full: "全部对照" };

// ---- markup -----------------------------------------------------------------

const MARKUP =
  `<div class="view-head">` +
  `<h1 class="view-title">映射合并</h1>` +
  `<p class="view-lead">先选已存方案（或新建），再加原始表，对照列后生成标准表。不同文件或工作表的字段不同，可在列对照里「按表分配」。</p>` +
  `<ol class="view-steps" id="mapping-steps"><li>选方案（或新建）</li><li>确认模板列</li>` +
  `<li>加原始表 → 对照（可按文件 / 工作表分配）→ 预览生成</li></ol>` +
  `<details class="view-howto"><summary>举个例子</summary>` +
  `<p>有现成方案就先选它，再加原始表即可（改对照自动保存）。</p>` +
  `<p>没有则：选模板 → 对照列 → 在第 1 步点「保存方案」。</p>` +
  `<p>不同文件或工作表的列名不同时：在第 4 步点某列旁的「按表分配」，给每张表分别选择对应的来源列即可。</p>` +
  `</details></div>` +
  // card 1
  `<section class="card mapping-card" id="mapping-card-scheme"><h2 class="card-title"><span class="mapping-step">1</span>选方案</h2>` +
  `<p class="card-note">有现成方案直接选；新建则起名后点「保存方案」，之后改对照会自动保存。</p>` +
  `<div class="card-toolbar">` +
  `<label class="field-label" for="mapping-scheme-select">方案</label>` +
  `<select id="mapping-scheme-select" title="加载已保存的对照"><option value="">新建对照…</option></select>` +
  `<input type="text" id="mapping-scheme-name" placeholder="方案名称" maxlength="80">` +
  `<button type="button" class="btn btn-primary" id="mapping-scheme-save" hidden>保存方案</button>` +
  `<button type="button" class="btn" id="mapping-scheme-delete" disabled>删除</button></div>` +
  `<p class="field-hint" id="mapping-scheme-hint"></p></section>` +
  // card 2
  `<section class="card mapping-card" id="mapping-card-template"><h2 class="card-title"><span class="mapping-step">2</span>最终要什么列</h2>` +
  `<p class="card-note">选标准模板（只读表头）。若已加载方案，这里会带出列清单，也可换模板。</p>` +
  `<div class="file-drop-zone mapping-template-zone" id="mapping-template-zone">` +
  `<div class="card-toolbar"><button type="button" class="btn btn-primary" id="mapping-template-pick">选择最终模板</button>` +
  `<span class="mapping-template-line" id="mapping-template-line">还没选 · .xlsx</span></div>` +
  `<details class="mapping-template-cols" id="mapping-template-cols"><summary id="mapping-template-summary">模板列</summary>` +
  `<div class="mapping-chips" id="mapping-chips"></div></details>` +
  `<p class="field-hint">也可把模板 .xlsx 拖到这里</p></div></section>` +
  // card 3
  `<section class="card mapping-card" id="mapping-card-sources"><h2 class="card-title"><span class="mapping-step">3</span>原始数据从哪来</h2>` +
  `<p class="card-note">添加原始表，勾选要收录的工作表。有方案时这一步最关键。</p>` +
  `<div class="card-toolbar"><button type="button" class="btn btn-primary" id="mapping-add-sources">添加原始表</button>` +
  `<button type="button" class="btn" id="mapping-clear-sources" disabled>清空</button>` +
  `<span class="card-note">可多选文件 · 勾选工作表</span></div>` +
  `<div class="file-drop-zone mapping-source-list" id="mapping-source-list"></div>` +
  `<div class="field-row"><label class="field-label" for="mapping-header-row">原始表：列名在第几行</label>` +
  `<div class="stepper"><button type="button" class="btn stepper-btn" id="mapping-header-dec" aria-label="减少">−</button>` +
  `<input type="number" class="stepper-input" id="mapping-header-row" value="1" min="1" step="1">` +
  `<button type="button" class="btn stepper-btn" id="mapping-header-inc" aria-label="增加">+</button></div>` +
  `<span class="field-suffix">行</span></div>` +
  `<p class="field-hint">一般是第 1 行；和 Excel 行号一致</p>` +
  `<div class="field-row"><label class="switch"><input type="checkbox" id="mapping-province" checked>` +
  `<span class="switch-track" aria-hidden="true"></span><span class="switch-label">自动追加来源工作表</span></label></div>` +
  `<p class="field-hint">追加一列并写入来源 Sheet 名；Sheet1 / 工作表1 则写入文件名</p>` +
  `<div class="field-row"><label class="field-label" for="mapping-province-column">追加列名</label>` +
  `<input type="text" id="mapping-province-column" placeholder="来源工作表" maxlength="80" list="mapping-province-suggest">` +
  `<datalist id="mapping-province-suggest"></datalist></div></section>` +
  // card 4
  `<section class="card mapping-card" id="mapping-card-table"><h2 class="card-title"><span class="mapping-step">4</span>列怎么对应</h2>` +
  `<p class="card-note">左边模板列 ← 右边原始列。不同文件或工作表的字段不同时：点原始列旁的「按表分配」，给每张表分别选择对应的来源列。</p>` +
  `<details class="mapping-table-block" id="mapping-table-block" open><summary id="mapping-table-summary">列对照表</summary>` +
  `<div class="card-toolbar"><input type="search" id="mapping-filter" placeholder="筛选列名…">` +
  `<label class="mapping-check"><input type="checkbox" id="mapping-only-unmapped"><span>只看未对应</span></label>` +
  `<span class="mapping-stats" id="mapping-stats"></span></div>` +
  `<div class="mapping-legend"><span>图例</span><span class="mapping-mark mapping-mark--unmapped">未对照</span>` +
  `<span class="mapping-mark mapping-mark--partial">部分对照</span><span class="mapping-mark mapping-mark--full">全部对照</span></div>` +
  `<details class="mapping-visibility" id="mapping-visibility"><summary id="mapping-visibility-summary">显示设置</summary>` +
  `<div class="card-toolbar"><button type="button" class="btn btn-small" id="mapping-vis-restore">恢复全部隐藏列</button>` +
  `<button type="button" class="btn btn-small" id="mapping-vis-hide-done">隐藏已完成</button>` +
  `<label class="mapping-check"><input type="checkbox" id="mapping-vis-only-hidden"><span>只看已隐藏</span></label>` +
  `<input type="search" id="mapping-vis-search" placeholder="搜索要显示的列…"></div>` +
  `<div class="mapping-vis-list" id="mapping-vis-list"></div>` +
  `<p class="field-hint" id="mapping-vis-note"></p></details>` +
  `<div class="mapping-table-area" id="mapping-table-area"></div></details>` +
  `<p class="mapping-flash" id="mapping-flash" hidden></p>` +
  `<div class="action-bar" id="mapping-actions"><div class="action-buttons">` +
  `<button type="button" class="btn" id="mapping-preview-btn" disabled>看预览</button>` +
  `<button type="button" class="btn btn-primary" id="mapping-run" disabled>生成标准表</button></div>` +
  `<p class="action-hint" id="mapping-action-hint">请先选方案或模板</p></div>` +
  `<section class="mapping-preview" id="mapping-preview" hidden>` +
  `<div class="mapping-preview-head"><h3 class="mapping-preview-title">预览结果</h3>` +
  `<span class="preview-section-sub">与生成结果同结构：含未对照列（为空）；每表抽几行核对</span>` +
  `<button type="button" class="btn btn-small" id="mapping-preview-full" title="全屏查看预览">全屏预览</button></div>` +
  `<p class="mapping-preview-message" id="mapping-preview-message"></p>` +
  `<details class="mapping-problems" id="mapping-problems" hidden><summary id="mapping-problems-summary"></summary>` +
  `<pre class="mapping-problem-list" id="mapping-problem-list"></pre></details>` +
  `<div class="preview-box" id="mapping-preview-grid"></div></section></section>` +
  // status
  `<section class="card" id="mapping-status-card" hidden><h2 class="card-title">处理状态</h2>` +
  `<pre class="status-log" id="mapping-status-text" hidden></pre>` +
  `<div class="card-toolbar" id="mapping-reveal-row" hidden>` +
  `<button type="button" class="btn" id="mapping-reveal">打开所在文件夹</button></div></section>` +
  dialogsMarkup();

function dialogsMarkup(): string {
  const modal = (id: string, title: string, sub: string, body: string, actions: string) =>
    `<div class="modal mapping-modal" id="${id}" hidden><div class="modal-backdrop" data-close="${id}"></div>` +
    `<div class="modal-card mapping-modal-card" role="dialog" aria-modal="true" aria-labelledby="${id}-title">` +
    `<h2 class="modal-title" id="${id}-title">${title}</h2><p class="modal-sub" id="${id}-sub">${sub}</p>` +
    body +
    `<div class="modal-actions">${actions}</div></div></div>`;
  return (
    modal(
      "mapping-alloc",
      "按表分配原始列",
      "为每张原始表单独选择对应列；未单独指定的用「其余表默认」",
      `<span class="mapping-chip mapping-alloc-chip" id="mapping-alloc-chip" hidden></span>` +
        `<div class="field-row mapping-alloc-default" id="mapping-alloc-default"><span class="field-label">其余表默认</span>` +
        `<input type="text" class="${COMBO_INPUT_CLASS}" id="mapping-alloc-default-input" placeholder="搜索或选择列…" aria-label="其余表默认的原始列">` +
        `<span id="mapping-alloc-default-combine"></span>` +
        `<button type="button" class="btn btn-small" id="mapping-alloc-default-merge" title="把多个原始列按顺序合并成一个值（如 省+市 → 省市）">合并</button>` +
        `<button type="button" class="btn btn-small" id="mapping-alloc-all-default" title="把下面每张表都改成与默认相同">全部用默认</button></div>` +
        `<div class="card-toolbar"><input type="search" id="mapping-alloc-filter" placeholder="筛选表名 / 文件名…">` +
        `<label class="mapping-check"><input type="checkbox" id="mapping-alloc-only-diff"><span>只看不同</span></label>` +
        `<span class="mapping-alloc-count" id="mapping-alloc-count"></span></div>` +
        `<div class="mapping-alloc-head"><span>原始表</span><span>对应列</span></div>` +
        `<div class="mapping-alloc-list" id="mapping-alloc-list"></div>`,
      `<button type="button" class="btn" id="mapping-alloc-cancel">取消</button>` +
        `<button type="button" class="btn btn-primary" id="mapping-alloc-ok">确定</button>`,
    ) +
    modal(
      "mapping-transform",
      "转换规则",
      "",
      `<div class="mapping-transform-list" id="mapping-transform-list"></div>` +
        `<button type="button" class="btn btn-small" id="mapping-transform-add">添加一条</button>`,
      `<button type="button" class="btn" id="mapping-transform-cancel">取消</button>` +
        `<button type="button" class="btn btn-primary" id="mapping-transform-ok">确定</button>`,
    ) +
    modal(
      "mapping-combine",
      "合并原始列",
      "",
      `<div class="field-row"><label class="field-label" for="mapping-combine-sep">列间间隔符</label>` +
        `<input type="text" id="mapping-combine-sep" placeholder="如：留空 / , / - / /"></div>` +
        `<p class="field-hint">勾选「列名=」后该项输出为：列名=值（如 语文=97.0）</p>` +
        `<div class="mapping-combine-parts" id="mapping-combine-parts"></div>` +
        `<button type="button" class="btn btn-small" id="mapping-combine-add">添加一列</button>` +
        `<p class="mapping-combine-preview" id="mapping-combine-preview"></p>`,
      `<button type="button" class="btn" id="mapping-combine-cancel">取消</button>` +
        `<button type="button" class="btn btn-primary" id="mapping-combine-ok">确定</button>`,
    )
  );
}

// ---- status context and counts ------------------------------------------------

function statusContext(): StatusContext {
  return {
    province: ms.scheme.province,
    fixedValues: ms.scheme.fixedValues,
    sources: selectedSources(),
    columnsForSource,
  };
}

function hasFixed(column: string): boolean {
  return Object.prototype.hasOwnProperty.call(ms.scheme.fixedValues, column);
}

export function updateMappingButtons(): void {
  const s = ms.scheme;
  const hasColumns = s.target.columns.length > 0;
  const hasSheets = selectedSources().length > 0;
  const hasId = s.id.trim() !== "";
  ($("mapping-preview-btn") as HTMLButtonElement).disabled = !(hasColumns && hasSheets);
  ($("mapping-run") as HTMLButtonElement).disabled = !(hasColumns && hasSheets) || ms.generating;
  const save = $<HTMLButtonElement>("mapping-scheme-save");
  save.hidden = !(hasColumns && !hasId);
  save.disabled = save.hidden;
  $<HTMLButtonElement>("mapping-scheme-delete").disabled = !hasId;
  $("mapping-scheme-hint").textContent = hasId
    ? "当前方案改对照会自动保存"
    : hasColumns
      ? "新建对照：起名后点「保存方案」，之后改动会自动保存"
      : "先选已有方案，或新建后选模板再保存";
  let hint: string;
  if (!hasColumns) hint = "请先选方案，或选最终模板";
  else if (!hasSheets) hint = "请添加原始表并勾选工作表";
  else if (hasId) hint = "改对照会自动保存";
  else hint = "新建对照请到第 1 步「保存方案」";
  $("mapping-action-hint").textContent = hint;
  const busy = ms.importBusy;
  $<HTMLButtonElement>("mapping-add-sources").disabled = busy;
  $<HTMLButtonElement>("mapping-clear-sources").disabled = busy || ms.sources.length === 0;
}

export function updateMappingSummaries(): void {
  const s = ms.scheme;
  const columns = s.target.columns.length;
  const ready = s.id.trim() !== "" && columns > 0;
  $("view-mapping").classList.toggle("is-ready", ready);
  $("mapping-card-sources").classList.toggle("is-emphasised", ready);
  const file = s.target.templateFileName;
  $("mapping-template-summary").textContent = columns
    ? `模板列 · 共 ${columns} 列${file ? `（${file}）` : ""}`
    : "模板列";
  const templateCols = $<HTMLDetailsElement>("mapping-template-cols");
  if (ready) templateCols.open = false;
  else if (columns) templateCols.open = true;

  const ctx = statusContext();
  const all = s.mappings.length;
  let full = 0;
  let partial = 0;
  for (const m of s.mappings) {
    const st = mappingStatus(m, ctx);
    if (st === "full") full++;
    else if (st === "partial") partial++;
  }
  const k = overrideCount();
  const suffix = k > 0 ? `（${k} 列按表分配）` : "";
  let text: string;
  if (all === 0) text = "列对照表";
  else if (full === all) text = `已对应 ${full} 列${suffix}`;
  else if (partial > 0) text = `已对应 ${full}/${all} · 部分 ${partial}${suffix}`;
  else text = `已对应 ${full}/${all}${suffix}`;
  $("mapping-table-summary").textContent = text;
  if (!ms.mappingToggled) $<HTMLDetailsElement>("mapping-table-block").open = true;
}

export function updateMappingStats(): void {
  const line = $("mapping-stats");
  line.classList.remove("is-warning", "is-ok");
  const list = ms.scheme.mappings;
  if (list.length === 0) {
    line.textContent = "";
  } else {
    const ctx = statusContext();
    let a = 0;
    let o = 0;
    let n = 0;
    for (const m of list) {
      const st = mappingStatus(m, ctx);
      if (st === "full") a++;
      else if (st === "partial") o++;
      else n++;
    }
    const e = overrideCount();
    const suffix = e > 0 ? ` · ${e} 列按表分配` : "";
    if (o === 0 && n === 0) line.textContent = `已全部对应 ${a} 列${suffix}`;
    else if (n === 0) line.textContent = `全部对照 ${a} · 部分对照 ${o}${suffix}`;
    else line.textContent = `全部 ${a} · 部分 ${o} · 未对照 ${n}${suffix}`;
    line.classList.add(o > 0 || n > 0 ? "is-warning" : "is-ok");
  }
  updateMappingSummaries();
}

function markTarget(cell: HTMLElement, status: MappingStatus): void {
  cell.classList.remove("mapping-mark--unmapped", "mapping-mark--partial", "mapping-mark--full");
  cell.classList.add(`mapping-mark--${status}`);
  cell.dataset.status = status;
  cell.title = MARK_TEXT[status];
}

export function refreshRowStatuses(): void {
  const ctx = statusContext();
  for (const row of Array.from($("mapping-table-area").querySelectorAll<HTMLElement>("tr[data-index]"))) {
    const m = ms.scheme.mappings[Number(row.dataset.index)];
    const mark = row.querySelector<HTMLElement>(".mapping-target-name");
    if (m && mark) markTarget(mark, mappingStatus(m, ctx));
  }
}

// ---- template chips -----------------------------------------------------------

export function renderTemplateChips(): void {
  const box = $("mapping-chips");
  const columns = ms.scheme.target.columns;
  if (!columns.length) {
    box.replaceChildren(el("p", "field-hint", "选好模板后，这里会列出最终要输出的列"));
    return;
  }
  const items: HTMLElement[] = [el("span", "mapping-chips-count", `共 ${columns.length} 列`)];
  const shown = ms.chipsExpanded ? columns : columns.slice(0, CHIP_LIMIT);
  for (const c of shown) {
    const chip = el("span", "mapping-chip", c);
    chip.title = c;
    items.push(chip);
  }
  const toggle = () => {
    ms.chipsExpanded = !ms.chipsExpanded;
    renderTemplateChips();
  };
  if (columns.length > CHIP_LIMIT) {
    if (!ms.chipsExpanded) {
      const more = button("mapping-chip mapping-chip-more", `+${columns.length - CHIP_LIMIT}`, toggle);
      more.title = "展开全部";
      items.push(more);
    }
    items.push(button("btn btn-small", ms.chipsExpanded ? "收起" : `展开全部 ${columns.length} 列`, toggle));
  }
  box.replaceChildren(...items);
}

// ---- source-name column -----------------------------------------------------------

/** Frees the source-name column, in the scheme and every group, so it can take the source name. */
function clearSourceNameMappings(): void {
  const column = activeSourceNameColumn();
  if (!column) return;
  const lists: ColumnMapping[][] = [ms.scheme.mappings, ...ms.scheme.groups.map((g) => g.mappings)];
  for (const list of lists) {
    for (const m of list) {
      if (String(m.targetColumn ?? "").trim() !== column) continue;
      m.sourceColumn = "";
      for (const o of m.overrides ?? []) o.sourceColumn = "";
    }
  }
}

function fillProvinceSuggestions(): void {
  const list = $("mapping-province-suggest");
  list.replaceChildren(
    ...ms.scheme.target.columns.map((c) => {
      const option = el("option");
      option.value = c;
      return option;
    }),
  );
}

function chooseSourceNameColumn(): void {
  fillProvinceSuggestions();
  const field = $<HTMLInputElement>("mapping-province-column");
  const current = field.value.trim() || ms.scheme.province.targetColumn.trim();
  const columns = ms.scheme.target.columns;
  if (columns.includes(current)) return;
  const guess = guessSourceNameColumn(columns) || "来源工作表";
  field.value = guess;
  ms.scheme.province.targetColumn = guess;
}

function sourceNameChanged(): void {
  syncSchemeFromControls();
  clearSourceNameMappings();
  renderMappingTable();
  updateMappingButtons();
  hooks.scheduleDraftSave();
}

// ---- template ---------------------------------------------------------------------

async function readTemplate(path: string): Promise<void> {
  const file = fileBaseName(path);
  try {
    setMappingStatus(`正在读取模板：${file}…`);
    await letPageDraw();
    const sheets = await listExcelSheets({ path });
    const names = Array.isArray(sheets) ? sheets.map(textOf) : [];
    if (!names.length) {
      setMappingStatus("模板没有工作表。");
      return;
    }
    const sheetName = names[0];
    setMappingStatus(`正在读取模板列名：${sheetName}…`);
    await letPageDraw();
    const reply = await listSheetColumns({ path, sheetName, headerRow: 1 });
    const columns = (replyField<unknown[]>(reply, "columns") ?? []).map(textOf);
    const headers = replyField<unknown[]>(reply, "outputHeaders");
    if (!columns.length) {
      setMappingStatus("模板表头为空，请检查模板第 1 行。");
      return;
    }
    const s = ms.scheme;
    s.target.columns = columns;
    s.target.outputHeaders = Array.isArray(headers) ? headers.map(textOf) : [...columns];
    s.target.headerRow = 1;
    s.target.templateFileName = file;
    s.mappings = mappingRowsFor(columns, s.mappings);
    for (const g of s.groups) g.mappings = mappingRowsFor(columns, g.mappings);
    normalizeScheme(s);
    ms.chipsExpanded = false;
    syncSchemeFromControls();
    chooseSourceNameColumn();
    syncSchemeFromControls();
    clearSourceNameMappings();
    $("mapping-template-line").textContent =
      `${file} · ${columns.length} 列（重名列显示为「列名（J）」，生成时仍用原列名）`;
    renderTemplateChips();
    renderMappingTable();
    updateMappingButtons();
    updateMappingSummaries();
    hooks.scheduleDraftSave();
    setMappingStatus(`模板已就绪：${columns.length} 列。下一步添加原始表。`, "ok");
  } catch (err) {
    logError(String(err), "mapping_template");
    setMappingStatus(`读取模板失败：${String(err)}`, "error");
  }
}

async function pickTemplate(): Promise<void> {
  const [path] = await pickPaths({ multiple: false, filters: XLSX_FILTER_SHORT }, "mapping_template");
  if (path) await readTemplate(path);
}

// ---- sources ------------------------------------------------------------------------

function drawProgress(): void {
  hooks.renderSourceList();
}

/**
 * The paths among `candidates` that name no file already in the list nor
 * one named before them: the backend tells when two spellings of a path
 * ("//", "./", a link) lead to one file. When it cannot be asked, the
 * texts alone decide.
 */
async function newSourceFiles(candidates: string[]): Promise<string[]> {
  const known = ms.sources.map((f) => f.path);
  try {
    const reply = await sameMappingFiles({ paths: [...known, ...candidates] });
    const sameAs = Array.isArray(reply?.sameAs) ? reply.sameAs : [];
    return candidates.filter((_, i) => sameAs[known.length + i] === known.length + i);
  } catch (err) {
    logError(String(err), "mapping_sources");
    return candidates;
  }
}

async function addSourcePaths(paths: readonly string[]): Promise<void> {
  const known = new Set(ms.sources.map((f) => pathKey(f.path)));
  const candidates: string[] = [];
  for (const p of paths) {
    if (!isXlsxPath(p)) continue;
    const key = pathKey(p);
    if (known.has(key)) continue;
    known.add(key);
    candidates.push(p);
  }
  if (!candidates.length) return;
  const fresh = await newSourceFiles(candidates);
  if (!fresh.length) return;
  rememberSourceFolder(fresh[0]);
  ms.importBusy = true;
  ms.busyText = `正在读取原始表…（共 ${fresh.length} 个）`;
  setMappingStatus(ms.busyText);
  drawProgress();
  updateMappingButtons();
  await letPageDraw();
  let added = 0;
  let failed = 0;
  try {
    for (let i = 0; i < fresh.length; i += BATCH) {
      const batch = fresh.slice(i, i + BATCH);
      ms.busyText = `正在读取工作表名 ${Math.min(i + BATCH, fresh.length)}/${fresh.length}…`;
      setMappingStatus(ms.busyText);
      drawProgress();
      await letPageDraw();
      const answers = await Promise.allSettled(batch.map((path) => listExcelSheets({ path })));
      answers.forEach((answer, j) => {
        const path = batch[j];
        if (answer.status === "rejected") {
          failed++;
          logError(String(answer.reason), "mapping_sources");
          setMappingStatus(`读取失败：${fileBaseName(path)}\n${String(answer.reason)}`, "error");
          return;
        }
        const sheets = Array.isArray(answer.value) ? answer.value.map(textOf) : [];
        ms.sources.push({ path, sheets, selected: [...sheets] });
        rememberSourceFolder(path);
        added++;
      });
    }
    ms.busyText = "正在读取全部勾选工作表的列名…";
    setMappingStatus("正在读取列名，用于下方对照…");
    drawProgress();
    await letPageDraw();
    await readSourceColumns();
    updateMappingButtons();
    updateMappingSummaries();
  } finally {
    const sheets = selectedSources().length;
    setMappingStatus(
      failed
        ? `已添加 ${added} 个原始表（${failed} 个失败），当前勾选 ${sheets} 个工作表。配好后点「看预览」。`
        : `已添加 ${added} 个原始表，当前勾选 ${sheets} 个工作表。配好后点「看预览」。`,
      failed ? "error" : "ok",
    );
    ms.importBusy = false;
    ms.busyText = "";
    renderSourceList();
    updateMappingButtons();
    hooks.scheduleDraftSave();
  }
}

async function pickSources(): Promise<void> {
  const folder = rememberedSourceFolder();
  const paths = await pickPaths(
    { multiple: true, filters: XLSX_FILTER_SHORT, ...(folder ? { defaultPath: folder } : {}) },
    "mapping_sources",
  );
  if (paths.length) {
    rememberSourceFolder(paths[0]);
    await addSourcePaths(paths);
  }
}

async function afterSourcesChanged(): Promise<void> {
  renderSourceList();
  updateMappingButtons();
  await readSourceColumns();
  hooks.scheduleDraftSave();
  updateMappingButtons();
  updateMappingSummaries();
}

let tickTimer = 0;

function sheetTicked(file: SourceFile, sheet: string, on: boolean): void {
  if (ms.importBusy) return;
  const others = file.selected.filter((s) => s !== sheet);
  file.selected = on ? [...others, sheet] : others;
  window.clearTimeout(tickTimer);
  tickTimer = window.setTimeout(() => void afterSourcesChanged(), TICK_DELAY_MS);
  renderSourceList();
  updateMappingButtons();
}

export function renderSourceList(): void {
  const box = $("mapping-source-list");
  const steps = $("mapping-steps");
  const busy = ms.importBusy;
  if (!ms.sources.length && !busy) {
    box.classList.add("is-empty");
    box.replaceChildren(
      el("p", "file-drop-title", "还没有原始表 · 点上方按钮或拖进来"),
      el("p", "file-drop-hint", "将 .xlsx 拖入此区域（自动去重）"),
    );
    steps.hidden = false;
    updateMappingButtons();
    return;
  }
  box.classList.remove("is-empty");
  steps.hidden = true;
  const items: HTMLElement[] = [];
  if (busy) {
    const progress = el("div", "mapping-progress");
    const names = ms.sources.map((f) => fileBaseName(f.path));
    progress.append(
      el("p", "mapping-progress-text", ms.busyText || "正在读取原始表…"),
      el("p", "mapping-progress-files", names.length ? names.join("、") : "准备中…"),
      el("p", "field-hint", "导入完成后可勾选工作表"),
    );
    items.push(progress);
  }
  const withOverrides = overrideCount() > 0;
  for (const file of ms.sources) {
    const group = el("div", "mapping-source-file");
    group.dataset.path = file.path;
    const head = el("div", "mapping-source-head");
    const name = el("span", "mapping-source-name", fileBaseName(file.path));
    name.title = file.path;
    const remove = button("btn btn-small", "移除", () => {
      ms.sources = ms.sources.filter((f) => f !== file);
      void afterSourcesChanged();
    });
    const all = button("btn btn-small", "全选", () => {
      file.selected = [...file.sheets];
      void afterSourcesChanged();
    });
    const none = button("btn btn-small", "全不选", () => {
      file.selected = [];
      void afterSourcesChanged();
    });
    for (const b of [remove, all, none]) b.disabled = busy;
    head.append(name, remove);
    const line = el("div", "mapping-source-line");
    line.append(el("span", "", `勾选要收录的工作表（${file.selected.length}/${file.sheets.length}）`), all, none);
    const boxes = el("div", "mapping-sheet-boxes");
    if (!file.sheets.length) boxes.append(el("span", "field-hint", "无工作表"));
    for (const sheet of file.sheets) {
      const item = checkbox("mapping-sheet-box", sheet, file.selected.includes(sheet), (on) => sheetTicked(file, sheet, on));
      const input = item.querySelector("input");
      if (input && busy) input.disabled = true;
      if (withOverrides) {
        const tag = sheetRuleTag(file.path, sheet);
        const badge = el("span", `mapping-rule-tag${tag === "按表" ? " is-own" : ""}`, tag);
        badge.title = tag === "按表" ? "该表有列使用了「按表分配」" : "将使用默认对照";
        item.append(badge);
      }
      boxes.append(item);
    }
    group.append(head, line, boxes);
    items.push(group);
  }
  box.replaceChildren(...items);
  updateMappingButtons();
}

function clearSources(): void {
  ms.sources = [];
  ms.unionColumns = [];
  ms.unionLetters = new Map();
  ms.lastUnionKey = "";
  void afterSourcesChanged();
}

/** Rebuilds the source list from a scheme's `sourceFiles`; gives the counts restored and missing. */
export async function restoreSourceFiles(files: unknown): Promise<{ restored: number; missing: number }> {
  ms.sources = [];
  ms.unionColumns = [];
  ms.unionLetters = new Map();
  ms.perSource.clear();
  ms.lastUnionKey = "";
  ms.lastPerSourceKey = "";
  const list = Array.isArray(files) ? files : [];
  if (!list.length) {
    renderSourceList();
    return { restored: 0, missing: 0 };
  }
  ms.importBusy = true;
  ms.busyText = `正在恢复原始表…（共 ${list.length} 个）`;
  drawProgress();
  updateMappingButtons();
  let restored = 0;
  let missing = 0;
  try {
    const answers = await Promise.allSettled(
      list.map((entry) => {
        const path = textOf((entry as { path?: unknown })?.path).trim();
        return path ? listExcelSheets({ path }) : Promise.reject("路径为空");
      }),
    );
    answers.forEach((answer, i) => {
      const entry = (list[i] ?? {}) as { path?: unknown; selectedSheets?: unknown };
      const path = textOf(entry.path).trim();
      if (answer.status === "rejected") {
        missing++;
        logError(`恢复原始表失败：${path}\n${String(answer.reason)}`, "mapping_restore");
        return;
      }
      const sheets = Array.isArray(answer.value) ? answer.value.map(textOf) : [];
      const wanted = Array.isArray(entry.selectedSheets) ? entry.selectedSheets.map(textOf) : null;
      ms.sources.push({ path, sheets, selected: wanted ? sheets.filter((s) => wanted.includes(s)) : [...sheets] });
      rememberSourceFolder(path);
      restored++;
    });
  } finally {
    ms.importBusy = false;
    ms.busyText = "";
    renderSourceList();
    updateMappingButtons();
  }
  return { restored, missing };
}

// ---- union columns and the per-source cache --------------------------------------------

function dropUnselectedFromCache(sources: SourceRef[]): void {
  const keep = new Set(sources.map(sourceKey));
  for (const key of [...ms.perSource.keys()]) if (!keep.has(key)) ms.perSource.delete(key);
}

async function fillPerSourceCache(): Promise<void> {
  const sources = selectedSources();
  if (!sources.length) {
    ms.perSource.clear();
    ms.lastPerSourceKey = "";
    return;
  }
  const h = headerRowField();
  const key = sourcesKeyOf(sources, h);
  if (key === ms.lastPerSourceKey && sources.every((s) => ms.perSource.has(sourceKey(s)))) return;
  const seq = ++ms.seq.perSource;
  dropUnselectedFromCache(sources);
  const wanted = key !== ms.lastPerSourceKey ? sources : sources.filter((s) => !ms.perSource.has(sourceKey(s)));
  for (let i = 0; i < wanted.length; i += BATCH) {
    if (seq !== ms.seq.perSource) return;
    const batch = wanted.slice(i, i + BATCH);
    const answers = await Promise.allSettled(
      batch.map((s) => listSheetColumns({ path: s.path, sheetName: s.sheetName, headerRow: h })),
    );
    if (seq !== ms.seq.perSource) return;
    answers.forEach((answer, j) => {
      if (answer.status !== "fulfilled") return;
      const columns = replyField<unknown[]>(answer.value, "columns");
      if (Array.isArray(columns)) ms.perSource.set(sourceKey(batch[j]), columns.map(textOf));
    });
  }
  if (seq === ms.seq.perSource) ms.lastPerSourceKey = key;
}

async function fillCacheThenMark(seq: number): Promise<void> {
  await fillPerSourceCache();
  if (seq === ms.seq.union && !ms.importBusy) {
    refreshRowStatuses();
    updateMappingStats();
  }
}

export async function readSourceColumns(force = false): Promise<void> {
  syncSchemeFromControls();
  const seq = ++ms.seq.union;
  const sources = selectedSources();
  const h = headerRowField();
  if (!sources.length) {
    ms.unionColumns = [];
    ms.unionLetters = new Map();
    ms.perSource.clear();
    ms.lastUnionKey = "";
    ms.lastPerSourceKey = "";
    renderMappingTable();
    return;
  }
  const key = sourcesKeyOf(sources, h);
  if (key === ms.lastUnionKey && !force) {
    renderMappingTable();
    await fillCacheThenMark(seq);
    return;
  }
  $("mapping-table-area").replaceChildren(el("p", "mapping-table-empty", "正在读取勾选工作表的列名…"));
  await letPageDraw();
  try {
    const reply = await listSourcesColumns({
      sources: sources.map((s) => ({ path: s.path, sheetName: s.sheetName })),
      headerRow: h,
    });
    if (seq !== ms.seq.union) return;
    const columns = (replyField<unknown[]>(reply, "columns") ?? []).map(textOf);
    ms.unionColumns = columns;
    ms.unionLetters = columnLetterMap(columns, replyField(reply, "columnsMeta"));
    dropUnselectedFromCache(sources);
    for (const entry of replyField<unknown[]>(reply, "sheetsColumns") ?? []) {
      const e = entry as { path?: unknown; sheetName?: unknown; ok?: unknown; columns?: unknown };
      if (e.ok === false || !Array.isArray(e.columns)) continue;
      ms.perSource.set(sourceKey({ path: textOf(e.path), sheetName: textOf(e.sheetName) }), e.columns.map(textOf));
    }
    ms.lastUnionKey = key;
    ms.lastPerSourceKey = key;
    const province = ms.scheme.province;
    const filled = autoMatchColumns(ms.scheme.mappings, columns, {
      skipTargets: [...ms.cleared, activeSourceNameColumn()],
      fixedValues: ms.scheme.fixedValues,
      province,
    });
    const cleared = clearSourceNameMisMatches(ms.scheme.mappings, province, columns);
    if ((filled || cleared) && !ms.importBusy) {
      setMappingStatus(
        cleared
          ? `已恢复「${province.targetColumn}」的自动填工作表名（清除了 ${cleared} 处误对照）。`
          : `已自动对照 ${filled} 列。可继续调整；新建请到第 1 步保存方案。`,
        "ok",
      );
    }
    if (filled || cleared) hooks.scheduleDraftSave();
  } catch (err) {
    if (seq !== ms.seq.union) return;
    logError(String(err), "mapping_columns");
    ms.unionColumns = [];
    ms.unionLetters = new Map();
    ms.lastUnionKey = "";
    setMappingStatus(`读取原始列名失败：${String(err)}`, "error");
  }
  renderMappingTable();
  await fillCacheThenMark(seq);
}

// ---- the mapping table ----------------------------------------------------------------------

function rowMatchesFilter(m: ColumnMapping, filter: string): boolean {
  if (!filter) return true;
  const text = [m.targetColumn, m.sourceColumn, combineSummary(m.combine), ...(m.overrides ?? []).map((o) => o.sourceColumn)]
    .join(" ")
    .toLowerCase();
  return text.includes(filter);
}

function changed(): void {
  hooks.scheduleDraftSave();
}

function sourceCell(m: ColumnMapping, index: number): HTMLElement {
  const cell = el("td", "mapping-source-cell");
  const column = m.targetColumn;
  if (hasFixed(column)) {
    const field = el("input", "mapping-fixed-input");
    field.type = "text";
    field.value = ms.scheme.fixedValues[column] ?? "";
    field.placeholder = "固定值";
    field.setAttribute("aria-label", `${column} 的固定值`);
    field.addEventListener("input", () => {
      ms.scheme.fixedValues[column] = field.value;
      changed();
    });
    const clearFixed = button("btn btn-small", "清除", () => {
      delete ms.scheme.fixedValues[column];
      ms.cleared.add(column);
      renderMappingTable();
      changed();
    });
    clearFixed.title = "清除固定值";
    cell.append(el("span", "mapping-badge", "固定值"), field, clearFixed);
    return cell;
  }
  if (hasCombine(m)) {
    const summary = combineSummary(m.combine);
    const open = button("btn btn-small mapping-combine-btn", summary, () => openCombineFor(index));
    open.title = `合并配置：${summary}（点击编辑）`;
    const drop = button("btn btn-small", "×", () => {
      m.combine = null;
      noteCleared(m);
      renderMappingTable();
      updateMappingStats();
      changed();
    });
    drop.title = "清除合并，改为单个原始列";
    cell.append(open, drop);
  } else {
    const input = el("input", COMBO_INPUT_CLASS);
    input.type = "text";
    input.dataset.index = String(index);
    setCommitted(input, m.sourceColumn);
    input.placeholder = m.sourceColumn ? "" : isAutoSourceNameRow(m, ms.scheme.province) ? "（自动：工作表名）" : "其余表默认…";
    input.setAttribute("aria-label", `${column} 的原始列`);
    cell.append(input);
  }
  const fixed = button("btn btn-small", "固定值", () => {
    ms.scheme.fixedValues[column] = "";
    m.sourceColumn = "";
    m.combine = null;
    ms.cleared.add(column);
    renderMappingTable();
    changed();
  });
  fixed.title = "为这一列的每行写入相同值";
  const merge = button("btn btn-small", hasCombine(m) ? "编辑合并" : "合并", () => openCombineFor(index));
  merge.title = "把多个原始列按顺序合并成一个值（如 省+市 → 省市）";
  cell.append(fixed, merge);
  const overrides = (m.overrides ?? []).length;
  if (selectedSources().length > 1 || overrides > 0) {
    const alloc = button(`btn btn-small${overrides ? " is-marked" : ""}`, overrides ? `按表 ${overrides}` : "按表", () =>
      void openAllocation(index),
    );
    alloc.title = "不同文件或工作表字段不同时，给每张表单独选列";
    cell.append(alloc);
  }
  return cell;
}

function openCombineFor(index: number): void {
  openCombineDialog({ kind: "mapping", index }, ms.unionColumns, ms.unionLetters);
}

export function renderMappingTable(): void {
  const area = $("mapping-table-area");
  closeColumnCombo();
  const s = ms.scheme;
  if (!s.target.columns.length) {
    area.replaceChildren(el("p", "mapping-table-empty", "先完成第 2 步：选择最终模板（或先在第 1 步加载方案）。"));
    updateMappingStats();
    return;
  }
  if (!ms.unionColumns.length) {
    area.replaceChildren(el("p", "mapping-table-empty", "再完成第 3 步：添加原始表并勾选工作表。"));
    updateMappingStats();
    return;
  }
  s.mappings = mappingRowsFor(s.target.columns, s.mappings);
  const ctx = statusContext();
  const filter = ms.filter.trim().toLowerCase();
  const hidden = new Set(s.hiddenColumns);
  const table = el("table", "mapping-table");
  const head = el("tr");
  for (const h of ["最终模板的列", "", "原始表的列", "规则"]) head.append(el("th", "", h));
  table.append(el("thead"));
  table.tHead!.append(head);
  const body = el("tbody");
  s.mappings.forEach((m, index) => {
    if (hidden.has(m.targetColumn)) return;
    const status = mappingStatus(m, ctx);
    if (ms.onlyUnmapped && status === "full") return;
    if (!rowMatchesFilter(m, filter)) return;
    const tr = el("tr");
    tr.dataset.index = String(index);
    const target = el("td", "mapping-target-cell");
    const name = el("span", "mapping-target-name mapping-mark", m.targetColumn);
    markTarget(name, status);
    const hide = button("btn btn-small mapping-hide", "隐藏", () => {
      const t = m.targetColumn.trim();
      if (!s.hiddenColumns.includes(t)) s.hiddenColumns.push(t);
      renderMappingTable();
      changed();
    });
    hide.title = "隐藏这一行（可在显示设置中恢复）";
    target.append(name, hide);
    const rules = (m.transforms ?? []).length;
    const rule = el("td", "mapping-rule-cell");
    rule.append(button("btn btn-small", rules ? `规则·${rules}` : "设规则", () => openTransformDialog(index)));
    tr.append(target, el("td", "mapping-arrow", "←"), sourceCell(m, index), rule);
    body.append(tr);
  });
  if (!body.children.length) {
    const tr = el("tr");
    const td = el("td", "mapping-table-empty", "没有符合筛选的列");
    td.colSpan = 4;
    tr.append(td);
    body.append(tr);
  }
  table.append(body);
  area.replaceChildren(table);
  renderVisibility();
  updateMappingStats();
}

function tableRowPick(input: HTMLInputElement, value: string): void {
  const m = ms.scheme.mappings[Number(input.dataset.index)];
  if (!m || hasFixed(m.targetColumn)) return;
  m.sourceColumn = value;
  m.combine = null;
  noteCleared(m);
  refreshRowStatuses();
  updateMappingStats();
  changed();
}

// ---- visibility settings ------------------------------------------------------------------------

function renderVisibility(): void {
  const s = ms.scheme;
  const columns = s.target.columns;
  const hidden = new Set(s.hiddenColumns.filter((h) => columns.includes(h)));
  const hiddenCount = hidden.size;
  $("mapping-visibility-summary").textContent =
    `显示 ${columns.length - hiddenCount} / ${columns.length} 列` + (hiddenCount ? ` · 已隐藏 ${hiddenCount} 列` : "");
  $<HTMLButtonElement>("mapping-vis-restore").disabled = s.hiddenColumns.length === 0;
  const onlyHidden = ms.onlyHidden && hiddenCount > 0;
  $<HTMLInputElement>("mapping-vis-only-hidden").checked = onlyHidden;
  const q = ms.visSearch.trim().toLowerCase();
  const shown = columns.filter((c) => c.toLowerCase().includes(q) && (!onlyHidden || hidden.has(c)));
  const list = $("mapping-vis-list");
  if (!shown.length) list.replaceChildren(el("p", "field-hint", "没有匹配的列"));
  else
    list.replaceChildren(
      ...shown.map((c) =>
        checkbox("mapping-vis-item", c, !hidden.has(c), (on) => {
          s.hiddenColumns = on ? s.hiddenColumns.filter((h) => h !== c) : [...s.hiddenColumns, c];
          renderMappingTable();
          changed();
        }),
      ),
    );
  $("mapping-vis-note").textContent =
    "已隐藏的列不会出现在映射编辑表中，但仍会保留在最终生成结果。" + (onlyHidden ? "取消“只看已隐藏”可查看全部列。" : "");
}

// ---- drops --------------------------------------------------------------------------------------------

let hoverFrame = 0;
let hoverEvent: DragDropEvent | null = null;

function dragHover(event: DragDropEvent): void {
  hoverEvent = event;
  if (hoverFrame) return;
  hoverFrame = requestAnimationFrame(() => {
    hoverFrame = 0;
    const point = hoverEvent ? dropPointInWindow(hoverEvent) : null;
    const template = $("mapping-template-zone");
    const list = $("mapping-source-list");
    const inTemplate = point !== null && pointInRect(point.x, point.y, template);
    template.classList.toggle("is-drag-over", inTemplate);
    list.classList.toggle("is-drag-over", !inTemplate && point !== null && pointInRect(point.x, point.y, list));
  });
}

function clearDropMarks(): void {
  hoverEvent = null;
  $("mapping-template-zone").classList.remove("is-drag-over");
  $("mapping-source-list").classList.remove("is-drag-over");
}

async function drop(event: DragDropEvent): Promise<void> {
  const paths = (Array.isArray(event.paths) ? event.paths : []).filter((p) => typeof p === "string" && isXlsxPath(p));
  if (!paths.length) return;
  const point = dropPointInWindow(event);
  const onTemplate = point !== null && pointInRect(point.x, point.y, $("mapping-template-zone"));
  const onList = point !== null && pointInRect(point.x, point.y, $("mapping-source-list"));
  if (onTemplate) {
    await readTemplate(paths[0]);
    return;
  }
  if (!onList && ms.scheme.target.columns.length === 0) {
    await readTemplate(paths[0]);
    await addSourcePaths(paths.slice(1));
    return;
  }
  await addSourcePaths(paths);
}

// ---- binding ----------------------------------------------------------------------------------------------

function headerRowChanged(value?: number): void {
  const field = $<HTMLInputElement>("mapping-header-row");
  if (value !== undefined) field.value = String(Math.max(1, value));
  void readSourceColumns().then(() => hooks.scheduleDraftSave());
}

export function bindMappingView(): void {
  const root = $("view-mapping");
  root.innerHTML = MARKUP;
  Object.assign(hooks, {
    renderMappingTable,
    renderSourceList,
    renderTemplateChips,
    updateMappingButtons,
    updateMappingSummaries,
    updateMappingStats,
    refreshRowStatuses,
    readSourceColumns,
    restoreSourceFiles,
  });
  bindComboWindowEvents();
  bindColumnCombo($("mapping-table-area"), (input) =>
    input.dataset.index === undefined
      ? null
      : { columns: ms.unionColumns, letters: ms.unionLetters, onPick: (value) => tableRowPick(input, value) },
  );
  $("mapping-template-pick").addEventListener("click", () => void pickTemplate());
  $("mapping-add-sources").addEventListener("click", () => void pickSources());
  $("mapping-clear-sources").addEventListener("click", clearSources);
  $("mapping-header-dec").addEventListener("click", () => headerRowChanged(headerRowField() - 1));
  $("mapping-header-inc").addEventListener("click", () => headerRowChanged(headerRowField() + 1));
  $("mapping-header-row").addEventListener("change", () => headerRowChanged());
  $("mapping-province").addEventListener("change", sourceNameChanged);
  const provinceColumn = $<HTMLInputElement>("mapping-province-column");
  provinceColumn.addEventListener("change", sourceNameChanged);
  provinceColumn.addEventListener("input", () => hooks.scheduleDraftSave());
  let filterTimer = 0;
  const filter = $<HTMLInputElement>("mapping-filter");
  filter.addEventListener("input", () => {
    window.clearTimeout(filterTimer);
    filterTimer = window.setTimeout(() => {
      ms.filter = filter.value;
      renderMappingTable();
    }, FILTER_DELAY_MS);
  });
  $<HTMLInputElement>("mapping-only-unmapped").addEventListener("change", (e) => {
    ms.onlyUnmapped = (e.target as HTMLInputElement).checked;
    renderMappingTable();
  });
  $("mapping-table-block").addEventListener("click", (e) => {
    if ((e.target as HTMLElement).closest("summary")?.id === "mapping-table-summary") ms.mappingToggled = true;
  });
  $("mapping-vis-restore").addEventListener("click", () => {
    ms.scheme.hiddenColumns = [];
    ms.onlyHidden = false;
    renderMappingTable();
    changed();
  });
  $("mapping-vis-hide-done").addEventListener("click", () => {
    const ctx = statusContext();
    ms.scheme.hiddenColumns = ms.scheme.mappings.filter((m) => mappingStatus(m, ctx) === "full").map((m) => m.targetColumn);
    renderMappingTable();
    changed();
  });
  $<HTMLInputElement>("mapping-vis-only-hidden").addEventListener("change", (e) => {
    ms.onlyHidden = (e.target as HTMLInputElement).checked;
    renderVisibility();
  });
  $<HTMLInputElement>("mapping-vis-search").addEventListener("input", (e) => {
    ms.visSearch = (e.target as HTMLInputElement).value;
    renderVisibility();
  });
  registerDropZone("mapping", { accepts: "event", onHover: dragHover, clear: clearDropMarks, onDrop: (e) => drop(e) });
  bindMappingDialogs();
  bindMappingRun();
  renderTemplateChips();
  renderSourceList();
  renderMappingTable();
  updateMappingButtons();
  void startMappingView();
}
