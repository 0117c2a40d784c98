// The template-fill view's files: the data source and the templates
// chosen, cleared and switched, their sheet lists, the data columns and the
// active template's grid read from the backend.

import { listExcelSheets, listSheetColumns, templateFillSheetPreview } from "../../lib/commands";
import { openDialog, pickedPaths, XLSX_FILTER_SHORT as XLSX_FILTER } from "../../lib/shell";
import { fileBaseName, isXlsxPath, pathKey } from "../../lib/paths";
import { replyField, textOf } from "../../lib/reply";
import { logError } from "../../lib/errorLog";
import { byId as $, fillSelect } from "../../lib/dom";
import {
  type TemplateEntry,
  activeTemplate,
  dropUnknownColumns,
  headerRow,
  newTemplateId,
  state,
} from "./templateFillState";
import {
  refreshSchemeBar,
  rememberTemplateFill,
  restoreActiveTemplateMappings,
  storeMemoryNow,
} from "./templateFillMemory";
import { showTemplateFillStatus, validate } from "./templateFillCheck";
import {
  drawDataPane,
  drawTemplatePane,
  drawSelectedLabel,
  drawGrid,
  storeManualTable,
  redraw,
} from "./templateFillPanes";

const GRID_ROWS = 80;

// ---- loading --------------------------------------------------------------

export async function loadSheetsOf(kind: "data" | "template"): Promise<void> {
  const t = activeTemplate();
  const path = kind === "data" ? state.dataPath : t?.templatePath ?? "";
  if (path === "") return;
  const meta = $(kind === "data" ? "tfill-data-meta" : "tfill-tpl-meta");
  meta.textContent = "读取工作表…";
  const seq = ++state.listingSeq;
  try {
    const reply = await listExcelSheets({ path });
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

export async function loadColumns(): Promise<void> {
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
    const reply = await listSheetColumns({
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

export async function loadGrid(): Promise<void> {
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
    const reply = await templateFillSheetPreview({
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
      rowSpans: replyField(reply, "rowSpans") ?? [],
      truncated: replyField<boolean>(reply, "truncated") === true,
      totalRows: Number(replyField(reply, "totalRows") ?? rows.length),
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

export async function setDataSource(path: string): Promise<void> {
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

export async function pickDataSource(): Promise<void> {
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

export function clearTemplates(): void {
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

export function clearData(): void {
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

export function removeTemplate(id: string): void {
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

export async function chooseTemplate(id: string): Promise<void> {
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
