// The mapping merge view: four numbered cards (the scheme, the template, the
// source workbooks, the column table) and the status card. This file holds
// the markup and the binding; the state is in mappingState.ts, the drawing
// in mappingDraw.ts, the template and sources in mappingSources.ts, the
// draft and the scheme list in mappingDraft.ts, the schemes, the preview and
// the generation in mappingRun.ts, the three dialogs in mappingDialogs.ts.
// Every outside text (file, sheet and column names) reaches the page as text.

import "./mapping.css";
import { isXlsxPath, pointInRect } from "../../lib/paths";
import { byId as $ } from "../../lib/dom";
import { dropPointInWindow, registerDropZone } from "../../lib/dropRouter";
import type { DragDropEvent } from "../../lib/shell";
import { mappingStatus } from "./mappingModel";
import { headerRowField, ms } from "./mappingState";
import { bindColumnCombo, bindComboWindowEvents, COMBO_INPUT_CLASS } from "./mappingCombo";
import { scheduleDraftSave } from "./mappingDraft";
import { redraw, statusContext, tableRowPick } from "./mappingDraw";
import {
  addSourcePaths,
  bindSourceList,
  clearSources,
  pickSources,
  pickTemplate,
  readSourceColumns,
  readTemplate,
  sourceNameChanged,
} from "./mappingSources";
import { bindMappingDialogs, openAllocation, openCombineDialog, openTransformDialog } from "./mappingDialogs";
import { bindMappingRun, startMappingView } from "./mappingRun";

const FILTER_DELAY_MS = 120;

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
  // Each dialog ends in its own 取消 and 确定 buttons, #{id}-cancel and #{id}-ok.
  const modal = (id: string, title: string, sub: string, body: string) =>
    `<div class="modal mapping-modal" id="${id}" hidden><div class="modal-backdrop" data-close="${id}"></div>` +
    `<div class="modal-card mapping-modal-card" role="dialog" aria-modal="true" aria-labelledby="${id}-title">` +
    `<h2 class="modal-title" id="${id}-title">${title}</h2><p class="modal-sub" id="${id}-sub">${sub}</p>` +
    body +
    `<div class="modal-actions"><button type="button" class="btn" id="${id}-cancel">取消</button>` +
    `<button type="button" class="btn btn-primary" id="${id}-ok">确定</button></div></div></div>`;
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
    ) +
    modal(
      "mapping-transform",
      "转换规则",
      "",
      `<div class="mapping-transform-list" id="mapping-transform-list"></div>` +
        `<button type="button" class="btn btn-small" id="mapping-transform-add">添加一条</button>`,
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
    )
  );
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

/** Answers the table's controls that open a dialog. */
function rowAction(event: Event): void {
  const target = (event.target as HTMLElement).closest<HTMLElement>("button[data-action]");
  const index = Number(target?.closest<HTMLElement>("tr[data-index]")?.dataset.index);
  if (!target || !Number.isInteger(index)) return;
  if (target.dataset.action === "combine") openCombineDialog({ kind: "mapping", index }, ms.unionColumns, ms.unionLetters);
  else if (target.dataset.action === "allocate") void openAllocation(index);
  else if (target.dataset.action === "transforms") openTransformDialog(index);
}

function headerRowChanged(value?: number): void {
  const field = $<HTMLInputElement>("mapping-header-row");
  if (value !== undefined) field.value = String(Math.max(1, value));
  void readSourceColumns().then(() => scheduleDraftSave());
}

export function bindMappingView(): void {
  const root = $("view-mapping");
  root.innerHTML = MARKUP;
  bindComboWindowEvents();
  bindColumnCombo($("mapping-table-area"), (input) =>
    input.dataset.index === undefined
      ? null
      : { columns: ms.unionColumns, letters: ms.unionLetters, onPick: (value) => tableRowPick(input, value) },
  );
  $("mapping-table-area").addEventListener("click", rowAction);
  bindSourceList();
  $("mapping-template-pick").addEventListener("click", () => void pickTemplate());
  $("mapping-add-sources").addEventListener("click", () => void pickSources());
  $("mapping-clear-sources").addEventListener("click", clearSources);
  $("mapping-header-dec").addEventListener("click", () => headerRowChanged(headerRowField() - 1));
  $("mapping-header-inc").addEventListener("click", () => headerRowChanged(headerRowField() + 1));
  $("mapping-header-row").addEventListener("change", () => headerRowChanged());
  $("mapping-province").addEventListener("change", sourceNameChanged);
  const provinceColumn = $<HTMLInputElement>("mapping-province-column");
  provinceColumn.addEventListener("change", sourceNameChanged);
  provinceColumn.addEventListener("input", () => scheduleDraftSave());
  let filterTimer = 0;
  const filter = $<HTMLInputElement>("mapping-filter");
  filter.addEventListener("input", () => {
    window.clearTimeout(filterTimer);
    filterTimer = window.setTimeout(() => {
      ms.filter = filter.value;
      redraw("table");
    }, FILTER_DELAY_MS);
  });
  $<HTMLInputElement>("mapping-only-unmapped").addEventListener("change", (e) => {
    ms.onlyUnmapped = (e.target as HTMLInputElement).checked;
    redraw("table");
  });
  $("mapping-table-block").addEventListener("click", (e) => {
    if ((e.target as HTMLElement).closest("summary")?.id === "mapping-table-summary") ms.mappingToggled = true;
  });
  $("mapping-vis-restore").addEventListener("click", () => {
    ms.scheme.hiddenColumns = [];
    ms.onlyHidden = false;
    redraw("table");
    scheduleDraftSave();
  });
  $("mapping-vis-hide-done").addEventListener("click", () => {
    const ctx = statusContext();
    ms.scheme.hiddenColumns = ms.scheme.mappings.filter((m) => mappingStatus(m, ctx) === "full").map((m) => m.targetColumn);
    redraw("table");
    scheduleDraftSave();
  });
  $<HTMLInputElement>("mapping-vis-only-hidden").addEventListener("change", (e) => {
    ms.onlyHidden = (e.target as HTMLInputElement).checked;
    redraw("visibility");
  });
  $<HTMLInputElement>("mapping-vis-search").addEventListener("input", (e) => {
    ms.visSearch = (e.target as HTMLInputElement).value;
    redraw("visibility");
  });
  registerDropZone("mapping", { accepts: "event", onHover: dragHover, clear: clearDropMarks, onDrop: (e) => drop(e) });
  bindMappingDialogs();
  bindMappingRun();
  redraw("chips", "sources", "table", "buttons");
  void startMappingView();
}
