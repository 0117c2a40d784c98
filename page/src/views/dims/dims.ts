// The row-height and column-width view: pick one workbook, tick the sheets
// to change, choose a height and/or a width, compare a small drawing of the
// first cells before and after, and save the changed copy where the user
// chooses. The backend writes the file; nothing is kept across reloads.

import "./dims.css";
import { inspectSheetsDimensions, listExcelSheets, setSheetsDimensions } from "../../lib/commands";
import { openDialog, pickedPaths, revealItemInDir, saveDialog, XLSX_FILTER } from "../../lib/shell";
import { confirmDialog } from "../../lib/confirm";
import { fileBaseName, isXlsxPath } from "../../lib/paths";
import { replyField, textOf } from "../../lib/reply";
import { columnLetters } from "../../lib/address";
import { logError } from "../../lib/errorLog";
import { byId as $, clear, el, fillSelect, renderFileChips, renderList, setEnabled, setShown } from "../../lib/dom";
import { registerDropZone } from "../../lib/dropRouter";
import {
  HEIGHT_PRESETS,
  HEIGHT_RANGE,
  WIDTH_PRESETS,
  WIDTH_RANGE,
  clamp,
  columnPixels,
  defaultSaveName,
  digitPixels,
  fmt,
  fontFamilyName,
  fontSizePt,
  isEmptySheet,
  rangeText,
  representativeValue,
  rowPixels,
  sampledHeights,
  sampledWidths,
  sheetNote,
  type SheetDims,
} from "./dimsFigures";
import { bindViewOnce } from "../../lib/viewKit";

const HEIGHT_RANGE_TEXT = `行高需在 ${HEIGHT_RANGE.min}–${HEIGHT_RANGE.max} 之间。`;
const WIDTH_RANGE_TEXT = `列宽需在 ${WIDTH_RANGE.min}–${WIDTH_RANGE.max} 之间。`;
const ROW_HEAD_PX = 48;
const ONE_LINE_ROW_PX = 28;

type Kind = "height" | "width";
type StatusKind = "success" | "error" | "info";

const state = {
  path: null as string | null,
  sheets: [] as string[],
  dims: new Map<string, SheetDims>(),
  ticked: new Set<string>(),
  heightOn: true,
  widthOn: false,
  heightEdited: false,
  widthEdited: false,
  previewSheet: null as string | null,
  saving: false,
  savedPath: null as string | null,
  loadSeq: 0,
};

// ---- markup ---------------------------------------------------------------

function optionCard(kind: Kind, title: string, unit: string, step: number, range: { min: number; max: number }): string {
  const presets = (kind === "height" ? HEIGHT_PRESETS : WIDTH_PRESETS)
    .map((v) => `<button type="button" class="btn btn-small dims-preset" data-kind="${kind}" data-value="${v}">${v}</button>`)
    .join("");
  return (
    `<div class="dims-option" id="dims-${kind}-card">` +
    `<div class="dims-option-head"><label class="dims-switch"><input type="checkbox" id="dims-${kind}-on">` +
    `<span class="dims-switch-label">${title}</span></label><span class="dims-unit">${unit}</span></div>` +
    `<p class="dims-current" id="dims-${kind}-current"></p>` +
    `<div class="dims-option-inputs"><input type="number" class="dims-number" id="dims-${kind}" ` +
    `min="${range.min}" max="${range.max}" step="${step}">` +
    `<input type="range" class="dims-slider" id="dims-${kind}-slider" min="${range.min}" max="${range.max}" step="${step}"></div>` +
    `<div class="dims-presets">${presets}` +
    `<button type="button" class="btn btn-small" id="dims-${kind}-fill" disabled>填入当前</button></div>` +
    `</div>`
  );
}

const MARKUP =
  `<div class="view-head">` +
  `<h1 class="view-title">行高列宽</h1>` +
  `<p class="view-lead">勾选要改的工作表，统一设行高或列宽。</p>` +
  `<ol class="view-steps dims-steps" id="dims-steps"><li>选择 .xlsx</li><li>勾选工作表</li><li>设尺寸并另存</li></ol>` +
  `<details class="view-howto"><summary>怎么用</summary>` +
  `<p>修改已用区域，并同步该表的默认尺寸。</p><p>关闭的项目不修改；未勾选的工作表保持原样。</p>` +
  `<p>空表只更新默认尺寸；固定行高会关闭自动换行行高。</p><p>结果另存为新文件，不覆盖原文件。</p></details>` +
  `</div>` +
  `<section class="card" id="dims-files-card"><h2 class="card-title">文件与工作表</h2>` +
  `<div class="card-toolbar">` +
  `<button type="button" class="btn btn-primary" id="dims-pick">选择 Excel 文件</button>` +
  `<button type="button" class="btn" id="dims-clear" disabled>清空</button>` +
  `<span class="card-note">单文件 · .xlsx</span></div>` +
  `<div class="file-drop-zone" id="dims-file-zone"></div>` +
  `<div class="dims-sheet-panel" id="dims-sheet-panel" hidden>` +
  `<div class="dims-sheet-head"><h3 class="dims-sheet-title" id="dims-sheet-title">勾选工作表</h3>` +
  `<button type="button" class="btn btn-small" id="dims-all">全选</button>` +
  `<button type="button" class="btn btn-small" id="dims-none">全不选</button></div>` +
  `<div class="dims-sheet-list" id="dims-sheet-list"></div>` +
  `</div>` +
  `</section>` +
  `<section class="card" id="dims-size-card"><h2 class="card-title">行高与列宽</h2>` +
  `<p class="card-note">可只改其中一项</p>` +
  `<div class="dims-options">` +
  optionCard("height", "改行高", "点", HEIGHT_RANGE.step, HEIGHT_RANGE) +
  optionCard("width", "改列宽", "字符", WIDTH_RANGE.step, WIDTH_RANGE) +
  `</div></section>` +
  `<section class="card" id="dims-preview" hidden><h2 class="card-title">改前 / 改后预览</h2>` +
  `<div class="dims-preview-chooser" id="dims-preview-chooser"><label class="dims-field-label" for="dims-preview-sheet">预览表</label>` +
  `<select id="dims-preview-sheet"></select></div>` +
  `<p class="card-note" id="dims-preview-caption"></p>` +
  `<div class="dims-drawings">` +
  `<div class="dims-drawing"><h3 class="dims-drawing-title">改前</h3><div id="dims-before"></div></div>` +
  `<div class="dims-drawing"><h3 class="dims-drawing-title">改后</h3><div id="dims-after"></div></div>` +
  `</div></section>` +
  `<div class="dims-action-bar" id="dims-actions">` +
  `<div class="dims-action-buttons">` +
  `<button type="button" class="btn btn-primary" id="dims-save" disabled>应用并另存</button>` +
  `<button type="button" class="btn" id="dims-reveal" hidden>打开所在文件夹</button></div>` +
  `<p class="dims-hint" id="dims-hint"></p>` +
  `<p class="dims-status" id="dims-status" hidden></p>` +
  `</div>`;

// ---- state queries ----------------------------------------------------------

function loaded(): boolean {
  return state.path !== null && state.sheets.length > 0;
}

function tickedNames(): string[] {
  return state.sheets.filter((n) => state.ticked.has(n));
}

function tickedUsed(): SheetDims[] {
  const out: SheetDims[] = [];
  for (const name of tickedNames()) {
    const d = state.dims.get(name);
    if (d && !isEmptySheet(d)) out.push(d);
  }
  return out;
}

function input(kind: Kind): HTMLInputElement {
  return $<HTMLInputElement>(`dims-${kind}`);
}

function inputNumber(kind: Kind): number {
  const text = input(kind).value.trim();
  return text === "" ? Number.NaN : Number(text);
}

function isOn(kind: Kind): boolean {
  return kind === "height" ? state.heightOn : state.widthOn;
}

function representative(kind: Kind): number | null {
  const values: number[] = [];
  for (const d of tickedUsed()) values.push(...(kind === "height" ? sampledHeights(d) : sampledWidths(d)));
  return representativeValue(values, kind === "height" ? HEIGHT_RANGE.step : WIDTH_RANGE.step);
}

function currentRange(kind: Kind): string {
  const used = tickedUsed();
  if (used.length === 0) return "";
  const mins = used.map((d) => Number(kind === "height" ? d.height_min : d.width_min));
  const maxs = used.map((d) => Number(kind === "height" ? d.height_max : d.width_max));
  return rangeText(Math.min(...mins), Math.max(...maxs));
}

// ---- status -------------------------------------------------------------------

function setStatus(text: string, kind: StatusKind = "info"): void {
  const line = $("dims-status");
  line.textContent = text;
  line.hidden = text === "";
  line.classList.toggle("is-success", kind === "success" && text !== "");
  line.classList.toggle("is-error", kind === "error" && text !== "");
}

// ---- drawing the controls -----------------------------------------------------

function renderFileZone(): void {
  renderFileChips($("dims-file-zone"), state.path ? [state.path] : [], {
    empty: ["拖入 .xlsx，或点上方按钮选择", "单文件 · 另存不覆盖原文件"],
  });
  setEnabled($<HTMLButtonElement>("dims-clear"), state.path !== null);
}

function renderSheets(): void {
  const panel = $("dims-sheet-panel");
  setShown(panel, state.sheets.length > 0);
  const total = state.sheets.length;
  const ticked = tickedNames().length;
  $("dims-sheet-title").textContent = total > 0 ? `勾选工作表 · 已选 ${ticked}/${total}` : "勾选工作表";
  renderList($("dims-sheet-list"), state.sheets, (name) => {
    const line = el("label", "dims-sheet-line");
    const box = el("input");
    box.type = "checkbox";
    box.checked = state.ticked.has(name);
    box.dataset.sheet = name;
    box.addEventListener("change", () => {
      if (box.checked) state.ticked.add(name);
      else state.ticked.delete(name);
      refresh();
    });
    line.append(box, el("span", "dims-sheet-name", name), el("span", "dims-sheet-note", sheetNote(state.dims.get(name))));
    return line;
  });
}

function renderOption(kind: Kind): void {
  const on = isOn(kind);
  $<HTMLInputElement>(`dims-${kind}-on`).checked = on;
  $(`dims-${kind}-card`).classList.toggle("is-off", !on);
  setEnabled(input(kind), on);
  const slider = $<HTMLInputElement>(`dims-${kind}-slider`);
  setEnabled(slider, on);
  const range = kind === "height" ? HEIGHT_RANGE : WIDTH_RANGE;
  slider.value = String(clamp(inputNumber(kind), range.min, range.max));
  const value = inputNumber(kind);
  for (const b of document.querySelectorAll<HTMLButtonElement>(`.dims-preset[data-kind="${kind}"]`))
    b.classList.toggle("is-active", Number.isFinite(value) && Math.abs(value - Number(b.dataset.value)) < 0.01);
  const current = currentRange(kind);
  $(`dims-${kind}-current`).textContent = current
    ? `当前 ${current} ${kind === "height" ? "点" : "字符"}`
    : kind === "height"
      ? "Excel 行高"
      : "Excel 列宽";
  setEnabled($<HTMLButtonElement>(`dims-${kind}-fill`), loaded() && tickedUsed().length > 0 && representative(kind) !== null);
}

function renderSteps(): void {
  const current = loaded() && tickedNames().length > 0 && (state.heightOn || state.widthOn) ? 3 : loaded() ? 2 : 1;
  $("dims-steps").querySelectorAll("li").forEach((li, i) => {
    li.classList.toggle("is-current", i + 1 === current);
    li.classList.toggle("is-done", i + 1 < current);
  });
}

function renderActions(): void {
  const ticked = tickedNames();
  const enabled = loaded() && ticked.length > 0 && (state.heightOn || state.widthOn) && !state.saving;
  const save = $<HTMLButtonElement>("dims-save");
  setEnabled(save, enabled);
  save.textContent = enabled ? `应用到 ${ticked.length} 张表并另存` : "应用并另存";
  setShown($("dims-reveal"), state.savedPath !== null);
  let hint: string;
  if (state.saving) hint = "正在处理…";
  else if (!loaded()) hint = "先选文件并勾选工作表";
  else if (ticked.length === 0) hint = "请至少勾选一张工作表";
  else if (!state.heightOn && !state.widthOn) hint = "请至少开启行高或列宽";
  else {
    const empty = ticked.filter((n) => isEmptySheet(state.dims.get(n))).length;
    hint =
      empty === ticked.length
        ? "所选均为空表，将只更新默认行高/列宽"
        : empty > 0
          ? `含 ${empty} 张空表（仅改默认尺寸）`
          : "可以开始另存";
  }
  $("dims-hint").textContent = hint;
}

// ---- the before/after drawing ---------------------------------------------------

let measureCanvas: HTMLCanvasElement | null = null;

function measureDigitPixels(family: string, sizePt: number): number {
  try {
    measureCanvas ??= document.createElement("canvas");
    const ctx = measureCanvas.getContext("2d");
    if (!ctx) return 7;
    ctx.font = `${sizePt}pt "${family}", SimSun`;
    const widths: number[] = [];
    for (let d = 0; d <= 9; d++) widths.push(ctx.measureText(String(d)).width);
    return digitPixels(widths);
  } catch {
    return 7;
  }
}

function eligibleSheets(): SheetDims[] {
  const out: SheetDims[] = [];
  for (const name of tickedNames()) {
    const d = state.dims.get(name);
    if (d && Number(d.rows) > 0 && Array.isArray(d.sample_rows) && d.sample_rows.length > 0) out.push(d);
  }
  return out;
}

function drawSheet(container: HTMLElement, d: SheetDims, heights: number[], widths: number[]): void {
  clear(container);
  const rows = Array.isArray(d.sample_rows) ? d.sample_rows : [];
  if (rows.length === 0) {
    container.append(el("p", "preview-empty", "无内容可预览"));
    return;
  }
  const family = fontFamilyName(d.preview_font_name);
  const size = fontSizePt(d.preview_font_size_pt);
  const digit = measureDigitPixels(family, size);
  const colCount = Math.max(widths.length, ...rows.map((r) => (Array.isArray(r) ? r.length : 0)));

  const table = el("table", "dims-grid");
  const colgroup = el("colgroup");
  const head = el("col");
  head.style.width = `${ROW_HEAD_PX}px`;
  colgroup.append(head);
  let total = ROW_HEAD_PX;
  for (let c = 0; c < colCount; c++) {
    const col = el("col");
    const px = columnPixels(widths[c], digit);
    total += px;
    col.style.width = `${px}px`;
    colgroup.append(col);
  }
  table.style.width = `${total}px`;
  table.append(colgroup);

  const headRow = el("tr", "dims-grid-head");
  headRow.append(el("th", "dims-grid-corner", ""));
  for (let c = 0; c < colCount; c++) {
    const letters = columnLetters(c);
    const w = widths[c];
    const th = el("th", "dims-grid-colhead");
    th.append(el("span", "dims-grid-letters", letters), el("span", "dims-grid-size", fmt(w)));
    th.title = `列${letters} · 列宽 ${fmt(w)} 字符`;
    headRow.append(th);
  }
  table.append(headRow);

  rows.forEach((cells, r) => {
    const h = heights[r];
    const px = rowPixels(h);
    const tr = el("tr", "dims-grid-row");
    tr.style.height = `${px}px`;
    const th = el("th", "dims-grid-rowhead");
    th.classList.toggle("is-one-line", px < ONE_LINE_ROW_PX);
    th.append(el("span", "dims-grid-number", String(r + 1)), el("span", "dims-grid-size", fmt(h, 1)));
    th.title = `第 ${r + 1} 行 · 行高 ${fmt(h, 1)} 点`;
    tr.append(th);
    for (let c = 0; c < colCount; c++) {
      const text = textOf(Array.isArray(cells) ? cells[c] : "");
      const td = el("td", "dims-grid-cell", text);
      td.title = text === "" ? "（空）" : text;
      td.style.fontFamily = `"${family}", SimSun`;
      td.style.fontSize = `${size}pt`;
      tr.append(td);
    }
    table.append(tr);
  });

  const box = el("div", "dims-grid-box");
  box.append(table);
  container.append(box, ...sizeLines(heights, widths, family, size));
}

function allEqual(values: readonly number[]): boolean {
  return values.every((v) => v === values[0]);
}

function sizeLines(heights: number[], widths: number[], family: string, size: number): HTMLElement[] {
  const h = (v: number) => (Number.isFinite(v) && v > 0 ? fmt(v, 1) : "—");
  const heightLine =
    heights.length > 0 && allEqual(heights)
      ? `行高 ${h(heights[0])} 点（各行相同）`
      : `行高 ${heights.map((v, i) => `${i + 1}行 ${h(v)}`).join(" · ")} 点`;
  const widthLine =
    widths.length > 0 && allEqual(widths)
      ? `列宽 ${fmt(widths[0])} 字符（各列相同）`
      : `列宽 ${widths.map((v, i) => `${columnLetters(i)} ${fmt(v)}`).join(" · ")} 字符`;
  return [
    el("p", "dims-size-line", heightLine),
    el("p", "dims-size-line", widthLine),
    el("p", "dims-size-line", `字体 ${family} ${fmt(size)}pt`),
  ];
}

function renderPreview(): void {
  const panel = $("dims-preview");
  const eligible = eligibleSheets();
  if (eligible.length === 0) {
    state.previewSheet = null;
    setShown(panel, false);
    return;
  }
  setShown(panel, true);
  const select = $<HTMLSelectElement>("dims-preview-sheet");
  const names = eligible.map((d) => d.name);
  const keep = state.previewSheet !== null && names.includes(state.previewSheet) ? state.previewSheet : select.value;
  state.previewSheet = fillSelect(select, names.map((n) => ({ value: n, label: n })), keep) ?? null;
  setShown($("dims-preview-chooser"), eligible.length >= 2);
  const d = eligible.find((s) => s.name === state.previewSheet) ?? eligible[0];
  const rows = d.sample_rows.length;
  const cols = Math.max(d.sample_widths?.length ?? 0, ...d.sample_rows.map((r) => (Array.isArray(r) ? r.length : 0)));
  $("dims-preview-caption").textContent = `抽样自「${d.name}」前 ${rows}×${cols} · 按 WPS/Excel 100% 比例`;

  const beforeHeights = (d.sample_heights ?? []).map(Number);
  const beforeWidths = (d.sample_widths ?? []).map(Number);
  let afterHeights = beforeHeights;
  let afterWidths = beforeWidths;
  if (state.heightOn) {
    const v = clamp(inputNumber("height"), HEIGHT_RANGE.min, HEIGHT_RANGE.max);
    afterHeights = beforeHeights.map(() => v);
  }
  if (state.widthOn) {
    const v = clamp(inputNumber("width"), WIDTH_RANGE.min, WIDTH_RANGE.max);
    afterWidths = beforeWidths.map(() => v);
  }
  drawSheet($("dims-before"), d, beforeHeights, beforeWidths);
  drawSheet($("dims-after"), d, afterHeights, afterWidths);
}

function refresh(): void {
  renderFileZone();
  renderSheets();
  renderOption("height");
  renderOption("width");
  renderSteps();
  renderActions();
  renderPreview();
}

// ---- inputs ---------------------------------------------------------------------

function setOn(kind: Kind, on: boolean): void {
  if (kind === "height") state.heightOn = on;
  else state.widthOn = on;
  if (kind === "width" && on && input("width").value.trim() === "") input("width").value = "12";
}

function markEdited(kind: Kind, edited: boolean): void {
  if (kind === "height") state.heightEdited = edited;
  else state.widthEdited = edited;
}

function fillCurrent(kind: Kind, switchOn: boolean): void {
  const v = representative(kind);
  if (v === null) return;
  if (switchOn) setOn(kind, true);
  input(kind).value = v.toFixed(kind === "height" ? 1 : 2);
  markEdited(kind, false);
}

function bindOption(kind: Kind): void {
  const range = kind === "height" ? HEIGHT_RANGE : WIDTH_RANGE;
  $<HTMLInputElement>(`dims-${kind}-on`).addEventListener("change", (e) => {
    setOn(kind, (e.target as HTMLInputElement).checked);
    refresh();
  });
  input(kind).addEventListener("input", () => {
    markEdited(kind, true);
    refresh();
  });
  const slider = $<HTMLInputElement>(`dims-${kind}-slider`);
  slider.addEventListener("input", () => {
    const per = Math.round(1 / range.step);
    const v = Math.round(Number(slider.value) * per) / per;
    input(kind).value = String(v);
    markEdited(kind, true);
    refresh();
  });
  $(`dims-${kind}-fill`).addEventListener("click", () => {
    fillCurrent(kind, true);
    refresh();
  });
}

// ---- loading -----------------------------------------------------------------------

/** Opens a workbook; no path, or one that is not an .xlsx, clears the view. */
export async function openDimsWorkbook(path: string | null): Promise<void> {
  const chosen = typeof path === "string" && isXlsxPath(path) ? path : null;
  const seq = ++state.loadSeq;
  state.path = chosen;
  state.savedPath = null;
  state.heightEdited = state.widthEdited = false;
  state.dims = new Map();
  state.sheets = [];
  state.ticked = new Set();
  if (chosen === null) {
    setStatus("");
    refresh();
    return;
  }
  setStatus("正在读取工作表与尺寸…");
  refresh();
  try {
    const [names, entries] = await Promise.all([
      listExcelSheets({ path: chosen }),
      inspectSheetsDimensions({ path: chosen }),
    ]);
    if (seq !== state.loadSeq) return;
    const sheetNames = Array.isArray(names) ? names.map((n) => textOf(n)) : [];
    const dims = new Map<string, SheetDims>();
    if (Array.isArray(entries))
      for (const entry of entries) {
        const name = replyField<unknown>(entry, "name");
        if (typeof name === "string") dims.set(name, entry as SheetDims);
      }
    state.dims = dims;
    state.sheets = sheetNames;
    if (sheetNames.length === 0) {
      refresh();
      setStatus("该文件没有工作表。", "error");
      return;
    }
    state.ticked = new Set([sheetNames[0]]);
    if (!state.heightEdited) fillCurrent("height", false);
    if (!state.widthEdited) fillCurrent("width", false);
    refresh();
    setStatus(`已加载 ${sheetNames.length} 张工作表，已读取原行高/列宽。`, "success");
  } catch (err) {
    if (seq !== state.loadSeq) return;
    state.sheets = [];
    state.dims = new Map();
    state.ticked = new Set();
    refresh();
    const text = textOf(err);
    setStatus(`读取失败：${text}`, "error");
    logError(text, "dims-list");
  }
}

async function pickWorkbook(): Promise<void> {
  const answer = await openDialog({ multiple: false, filters: XLSX_FILTER });
  const path = pickedPaths(answer)[0];
  if (path !== undefined) await openDimsWorkbook(path);
}

// ---- saving --------------------------------------------------------------------------

async function save(): Promise<void> {
  if (state.saving || state.path === null) return;
  const ticked = tickedNames();
  if (ticked.length === 0) return setStatus("请至少勾选一张工作表。", "error");
  if (!state.heightOn && !state.widthOn) return setStatus("请至少启用行高或列宽其中一项。", "error");
  const height = inputNumber("height");
  const width = inputNumber("width");
  if (state.heightOn && !(height >= HEIGHT_RANGE.min && height <= HEIGHT_RANGE.max))
    return setStatus(HEIGHT_RANGE_TEXT, "error");
  if (state.widthOn && !(width >= WIDTH_RANGE.min && width <= WIDTH_RANGE.max))
    return setStatus(WIDTH_RANGE_TEXT, "error");

  if (ticked.length > 1) {
    const body = `将统一改动：${ticked.map((n) => `「${n}」`).join("、")}。未勾选的表保持原样。确认继续另存吗？`;
    const yes = await confirmDialog("应用到多张工作表？", `已选 ${ticked.length} 张`, body);
    if (!yes) return setStatus("已取消。");
  }
  const source = state.path;
  const output = await saveDialog({ defaultPath: defaultSaveName(fileBaseName(source)), filters: XLSX_FILTER });
  if (typeof output !== "string" || output === "") return setStatus("已取消保存。");

  state.saving = true;
  setStatus("正在应用…");
  refresh();
  try {
    const reply = await setSheetsDimensions({
      path: source,
      sheetNames: ticked,
      height: state.heightOn ? height : null,
      width: state.widthOn ? width : null,
      outputPath: output,
    });
    state.savedPath = output;
    const message = textOf(replyField(reply, "message"));
    setStatus(message !== "" ? message : "已保存。", "success");
  } catch (err) {
    const text = textOf(err);
    setStatus(`失败：${text}`, "error");
    logError(text, "dims-apply");
  } finally {
    state.saving = false;
    refresh();
  }
}

async function reveal(): Promise<void> {
  if (state.savedPath === null) return;
  try {
    await revealItemInDir(state.savedPath);
  } catch (err) {
    setStatus(`无法打开文件夹：${textOf(err)}`, "error");
  }
}

// ---- binding ---------------------------------------------------------------------------

export function bindDimsView(): void {
  if (!bindViewOnce("dims", MARKUP)) return;
  input("height").value = "18";
  input("width").value = "12";
  bindOption("height");
  bindOption("width");
  for (const b of $("view-dims").querySelectorAll<HTMLButtonElement>(".dims-preset"))
    b.addEventListener("click", () => {
      const kind = b.dataset.kind as Kind;
      setOn(kind, true);
      input(kind).value = String(b.dataset.value);
      markEdited(kind, true);
      refresh();
    });
  $("dims-pick").addEventListener("click", () => void pickWorkbook());
  $("dims-clear").addEventListener("click", () => void openDimsWorkbook(null));
  $("dims-all").addEventListener("click", () => {
    state.ticked = new Set(state.sheets);
    refresh();
  });
  $("dims-none").addEventListener("click", () => {
    state.ticked = new Set();
    refresh();
  });
  $("dims-preview-sheet").addEventListener("change", () => {
    state.previewSheet = $<HTMLSelectElement>("dims-preview-sheet").value;
    renderPreview();
  });
  $("dims-save").addEventListener("click", () => void save());
  $("dims-reveal").addEventListener("click", () => void reveal());
  registerDropZone("dims", {
    accepts: "first-workbook",
    highlight: "dims-file-zone",
    onDrop: (path) => void openDimsWorkbook(path),
  });
  refresh();
}
