// The mapping view's drawing: the template chips, the source list, the
// column table with its visibility settings, the buttons, the summaries and
// the counts, each drawn from the state record. Other parts ask for drawing
// through `redraw`. Edits that stay inside the table (hiding a row, a fixed
// value, dropping a combination) are made here; the controls that open a
// dialog or change the sources carry a data-action that the view's binding
// answers, so this file imports nothing above it.

import { button, byId as $, checkbox, el } from "../../lib/dom";
import { fileBaseName } from "../../lib/paths";
import {
  combineSummary,
  hasCombine,
  isAutoSourceNameRow,
  mappingRowsFor,
  mappingStatus,
  type MappingStatus,
  type StatusContext,
} from "./mappingModel";
import { resolveSourceForSheet } from "./mappingMatch";
import { combineKey, type ColumnMapping } from "./mappingScheme";
import { columnsForSource, ms, noteCleared, overrideCount, selectedSources } from "./mappingState";
import { closeColumnCombo, COMBO_INPUT_CLASS, setCommitted } from "./mappingCombo";
import { scheduleDraftSave } from "./mappingDraft";

export type DrawPart = "chips" | "sources" | "table" | "visibility" | "buttons" | "summaries" | "stats" | "rows";

const CHIP_LIMIT = 12;

const MARK_TEXT: Record<MappingStatus, string> = { unmapped: "未对照", partial: "部分对照", full: "全部对照" };

// ---- status context and counts ------------------------------------------------

export function statusContext(): StatusContext {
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

function updateMappingButtons(): void {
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

function updateMappingSummaries(): void {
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

function updateMappingStats(): void {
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

function refreshRowStatuses(): void {
  const ctx = statusContext();
  for (const row of Array.from($("mapping-table-area").querySelectorAll<HTMLElement>("tr[data-index]"))) {
    const m = ms.scheme.mappings[Number(row.dataset.index)];
    const mark = row.querySelector<HTMLElement>(".mapping-target-name");
    if (m && mark) markTarget(mark, mappingStatus(m, ctx));
  }
}

// ---- template chips -----------------------------------------------------------

function renderTemplateChips(): void {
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

// ---- the source list ----------------------------------------------------------

/** "按表" while some mapping with overrides resolves differently for this sheet, else "默认". */
function sheetRuleTag(path: string, sheetName: string): "默认" | "按表" {
  const source = { path, sheetName };
  for (const m of ms.scheme.mappings) {
    if (!Array.isArray(m.overrides) || m.overrides.length === 0) continue;
    const r = resolveSourceForSheet(m, source);
    if (r.sourceColumn !== String(m.sourceColumn ?? "") || combineKey(r.combine) !== combineKey(m.combine)) return "按表";
  }
  return "默认";
}

function renderSourceList(): void {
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
    const remove = actionButton("btn btn-small", "移除", "remove");
    const all = actionButton("btn btn-small", "全选", "all");
    const none = actionButton("btn btn-small", "全不选", "none");
    for (const b of [remove, all, none]) b.disabled = busy;
    head.append(name, remove);
    const line = el("div", "mapping-source-line");
    line.append(el("span", "", `勾选要收录的工作表（${file.selected.length}/${file.sheets.length}）`), all, none);
    const boxes = el("div", "mapping-sheet-boxes");
    if (!file.sheets.length) boxes.append(el("span", "field-hint", "无工作表"));
    for (const sheet of file.sheets) {
      const item = checkbox("mapping-sheet-box", sheet, file.selected.includes(sheet), () => undefined);
      const input = item.querySelector("input");
      if (input) {
        input.dataset.action = "tick";
        input.dataset.sheet = sheet;
        input.disabled = busy;
      }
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

// ---- the mapping table ----------------------------------------------------------------------

function rowMatchesFilter(m: ColumnMapping, filter: string): boolean {
  if (!filter) return true;
  const text = [m.targetColumn, m.sourceColumn, combineSummary(m.combine), ...(m.overrides ?? []).map((o) => o.sourceColumn)]
    .join(" ")
    .toLowerCase();
  return text.includes(filter);
}

function changed(): void {
  scheduleDraftSave();
}

/**
 * A button whose press the view's binding answers by its action (the row's
 * index or the file's path are on the row or the file group around it).
 */
function actionButton(className: string, text: string, action: string): HTMLButtonElement {
  const b = button(className, text, () => undefined);
  b.dataset.action = action;
  return b;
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
    const open = actionButton("btn btn-small mapping-combine-btn", summary, "combine");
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
  const merge = actionButton("btn btn-small", hasCombine(m) ? "编辑合并" : "合并", "combine");
  merge.title = "把多个原始列按顺序合并成一个值（如 省+市 → 省市）";
  cell.append(fixed, merge);
  const overrides = (m.overrides ?? []).length;
  if (selectedSources().length > 1 || overrides > 0) {
    const alloc = actionButton(`btn btn-small${overrides ? " is-marked" : ""}`, overrides ? `按表 ${overrides}` : "按表", "allocate");
    alloc.title = "不同文件或工作表字段不同时，给每张表单独选列";
    cell.append(alloc);
  }
  return cell;
}

function renderMappingTable(): void {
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
    rule.append(actionButton("btn btn-small", rules ? `规则·${rules}` : "设规则", "transforms"));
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

export function tableRowPick(input: HTMLInputElement, value: string): void {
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

const DRAWERS: Record<DrawPart, () => void> = {
  chips: renderTemplateChips,
  sources: renderSourceList,
  table: renderMappingTable,
  visibility: renderVisibility,
  buttons: updateMappingButtons,
  summaries: updateMappingSummaries,
  stats: updateMappingStats,
  rows: refreshRowStatuses,
};

/** Draws the named parts from the state, in the order given; without names, every part. */
export function redraw(...parts: DrawPart[]): void {
  const wanted = parts.length ? parts : (Object.keys(DRAWERS) as DrawPart[]);
  for (const part of wanted) DRAWERS[part]();
}
