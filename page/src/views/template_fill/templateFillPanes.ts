// The template-fill view's panes and the mapping made in them: the data
// and template panes with the template list and tabs, the clickable grid
// of the active template, the column buttons, the mapping list and the
// manual table; cells mapped by clicks, by the manual table or by pasted
// lines. Choosing and removing a template is the loading's to do
// (templateFillLoad.ts), handed in by the view with `setTemplateActions`.

import { fileBaseName } from "../../lib/paths";
import { renderTemplateGrid } from "../../lib/grids";
import { byId as $, clear, el, setEnabled, setShown } from "../../lib/dom";
import {
  type FillMapping,
  mergeByCell,
  normalizeFillMapping,
  parsePastedMappings,
  validMappings,
} from "./templateFillRules";
import {
  type TemplateEntry,
  activeTemplate,
  dropUnknownColumns,
  forgetHeld,
  state,
  templateValidMappings,
} from "./templateFillState";
import { refreshSchemeBar, rememberTemplateFill } from "./templateFillMemory";
import { showTemplateFillStatus, templateErrors, validate } from "./templateFillCheck";

// ---- drawing --------------------------------------------------------------

type TemplateActions = { choose: (id: string) => Promise<void>; remove: (id: string) => void };

let templateActions: TemplateActions | null = null;

/** What a click on a template's name or on its remove button does; the view hands it in once. */
export function setTemplateActions(actions: TemplateActions): void {
  templateActions = actions;
}

function templateStatus(t: TemplateEntry): string {
  if (t.templateSheet === "") return "读取工作表…";
  if (templateErrors(t).length > 0) return "待完善";
  return templateValidMappings(t).length > 0 ? "就绪" : "待映射";
}

export function drawDataPane(): void {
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

export function drawTemplatePane(): void {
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
    const li = el("li", "tfill-tpl-item");
    li.dataset.templateId = t.id;
    if (t.id === state.activeTemplateId) li.classList.add("is-active");
    if (status === "待完善" && t.id !== state.activeTemplateId) li.classList.add("is-failing");
    const name = el("button", "tfill-tpl-name", fileBaseName(t.templatePath) || "模板");
    name.type = "button";
    name.title = t.templatePath;
    name.addEventListener("click", () => void templateActions?.choose(t.id));
    const st = el("span", "tfill-tpl-status", status);
    const info = el("span", "tfill-tpl-info", `${t.templateSheet || "未选工作表"} · ${templateValidMappings(t).length} 项映射`);
    const remove = el("button", "tfill-tpl-remove", "×");
    remove.type = "button";
    remove.setAttribute("aria-label", `移除 ${fileBaseName(t.templatePath)}`);
    remove.addEventListener("click", () => templateActions?.remove(t.id));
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
      tabs.appendChild(el("span", "tfill-tab is-active", `${name} · ${templateStatus(t)} · ${templateValidMappings(t).length} 项映射`));
    } else {
      for (const entry of state.templates) {
        let name = fileBaseName(entry.templatePath).replace(/\.xlsx$/i, "") || "模板";
        if ([...name].length > 12) name = `${[...name].slice(0, 11).join("")}…`;
        const tab = el("button", "tfill-tab", `${name} ${templateValidMappings(entry).length}`);
        tab.type = "button";
        tab.setAttribute("role", "tab");
        tab.dataset.templateId = entry.id;
        tab.title = entry.templatePath;
        if (entry.id === state.activeTemplateId) tab.classList.add("is-active");
        tab.addEventListener("click", () => void templateActions?.choose(entry.id));
        tabs.appendChild(tab);
      }
    }
  }
  $("tfill-step-line").textContent =
    state.templates.length > 1
      ? "先点上方标签切换模板，再点左侧单元格 → 右侧数据列完成映射。"
      : "① 点左侧模板里的单元格 → ② 点右侧对应的数据列。配好后下方会显示映射清单。";
}

export function mappedByCell(): Map<string, string> {
  const out = new Map<string, string>();
  for (const m of templateValidMappings(activeTemplate())) out.set(m.templateCell, m.sourceColumn);
  return out;
}

export function drawSelectedLabel(): void {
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

export function drawGrid(): void {
  const box = $("tfill-grid");
  const t = activeTemplate();
  if (!state.grid) {
    if (box.dataset.state !== "loading" && box.dataset.state !== "error" && box.dataset.state !== "empty") {
      box.innerHTML = "";
      if (t && t.templatePath !== "") {
        const p = el("p", "preview-empty", "选择模板后显示可点选的预览");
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
    box.appendChild(el("p", "preview-empty", state.columnsError || "选好数据源后，先点左侧模板单元格，再在这里选列"));
    return;
  }
  const byColumn = new Map<string, string[]>();
  for (const m of templateValidMappings(activeTemplate())) {
    const cells = byColumn.get(m.sourceColumn) ?? [];
    cells.push(m.templateCell);
    byColumn.set(m.sourceColumn, cells);
  }
  for (const column of state.columns) {
    const b = el("button", "tfill-col");
    b.type = "button";
    b.dataset.column = column;
    b.appendChild(el("span", "tfill-col-name", column));
    const cells = byColumn.get(column);
    if (cells) {
      b.classList.add("is-mapped");
      const hint = state.selectedCell !== "" && cells.includes(state.selectedCell) ? " · 再点取消" : ` → ${cells.join("、")}`;
      b.appendChild(el("span", "tfill-col-hint", hint));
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
    const li = el("li");
    li.append(el("span", "", m.sourceColumn), el("span", "tfill-arrow", " → "), el("span", "", m.templateCell));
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
    box.appendChild(el("p", "preview-empty", "选好数据源后，可在此手动填写单元格地址（如 B5）。"));
    return;
  }
  const table = el("table", "preview-table tfill-manual-table");
  const head = el("tr");
  head.append(el("th", "", "数据列"), el("th", "", "填到模板哪格"));
  table.appendChild(head);
  const rows: Array<[string, string]> = [];
  const mappings = t ? t.mappings.map(normalizeFillMapping) : [];
  for (const column of state.columns) {
    const cells = mappings.filter((m) => m.sourceColumn === column).map((m) => m.templateCell);
    if (cells.length === 0) rows.push([column, ""]);
    else for (const c of cells) rows.push([column, c]);
  }
  for (const [column, cell] of rows) {
    const tr = el("tr");
    const input = el("input", "tfill-manual-cell") as HTMLInputElement;
    input.type = "text";
    input.placeholder = "B5";
    input.value = cell;
    input.dataset.column = column;
    input.addEventListener("input", () => readManualTable());
    const td = el("td");
    td.appendChild(input);
    tr.append(el("td", "", column), td);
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

export function redraw(manual = true): void {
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

// ---- mapping by clicks ----------------------------------------------------

export function selectCell(ref: string): void {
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

export function unmapCell(cell: string): void {
  forgetHeld(activeTemplate(), cell);
  const removed = removeMapping(cell);
  if (!removed) return;
  showTemplateFillStatus(`已取消 ${cell} ← ${removed.sourceColumn}`, "ok");
  afterMappingChange();
}

// ---- paste ----------------------------------------------------------------

export function applyPaste(): void {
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
