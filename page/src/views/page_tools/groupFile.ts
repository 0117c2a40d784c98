// The group-file view: one sheet read through the backend, its rows grouped by
// one column with the chosen detail columns under each group, copied as
// text or exported as a new workbook. Workbook texts reach the page only
// through textContent, option labels and titles.

import { registerDropZone } from "../../lib/dropRouter";
import { byId as $, COPIED_LABEL, el, fillSelect, setEnabled } from "../../lib/dom";
import { fileBaseName, isXlsxPath } from "../../lib/paths";
import { pickPaths, revealLogged, saveDialog, XLSX_FILTER } from "../../lib/shell";
import { writeErrorText } from "../../lib/writeError";
import { failureMessage, writeFileBytes } from "../../lib/sheet/fileBytes";
import { latestSheetRead, readSheetGrid, type SheetGrid } from "../../lib/sheet/sheetGrid";
import { sheetTextColumns } from "../../lib/sheet/workbook";
import {
  buildGroupWorkbook,
  exportTable,
  exportTableHead,
  groupBadge,
  groupCopyText,
  groupDetailRows,
  groupFileName,
  headerIndex,
  headerTexts,
  type EmptyPolicy,
  type GroupOrder,
  type Grouping,
} from "./groupFileRules";

const PREVIEW_ROWS = 200;

const state = {
  path: null as string | null,
  /** The loaded workbook's sheet names. */
  workbook: null as { sheets: string[] } | null,
  /** The sheet as read; its rows are made for the columns a step reads. */
  grid: null as SheetGrid | null,
  groupCol: 0,
  ticked: new Set<number>(),
  grouping: null as Grouping | null,
  loadSeq: 0,
};
const sheetReads = latestSheetRead();

const MARKUP =
  `<div class="view-head"><h1 class="view-title">分组整理</h1>` +
  `<p class="view-lead">按任意一列分组，统计数量并整理明细。</p>` +
  `<ol class="view-steps"><li>选择 Excel 文件</li><li>选择分组列和明细列</li><li>预览并导出</li></ol></div>` +
  `<section class="card" id="gf-settings-card"><div class="text-tool-head"><h2 class="card-title">分组设置</h2>` +
  `<span class="text-badge" id="gf-badge" hidden></span></div>` +
  `<p class="card-note">先选文件，再指定“按哪一列分组、显示哪些明细”。</p>` +
  `<div class="group-file-source" id="group-file-source">` +
  `<p class="gf-file-name" id="gf-file-name">尚未选择文件</p><p class="field-hint">支持 .xlsx 文件，原文件不会被覆盖</p>` +
  `<div class="card-toolbar"><button type="button" class="btn btn-primary" id="gf-pick">选择 Excel 文件</button>` +
  `<button type="button" class="btn" id="gf-clear" disabled>清空</button></div></div>` +
  `<h3 class="gf-section">数据范围</h3><p class="field-hint">从表头开始读取数据</p>` +
  `<div class="field-row"><label class="field-label" for="gf-sheet">工作表</label><select id="gf-sheet" disabled></select>` +
  `<label class="field-label" for="gf-header">表头行</label><input type="number" id="gf-header" class="text-field" value="1" min="1" disabled></div>` +
  `<h3 class="gf-section">整理规则</h3><p class="field-hint">分组列和明细列不能相同</p>` +
  `<div class="field-row"><label class="field-label" for="gf-group-col">分组列</label><select id="gf-group-col" disabled></select>` +
  `<span class="field-hint">相同内容会归到同一组</span></div>` +
  `<div class="field-row"><span class="field-label">明细列</span><span class="gf-tag">可多选</span>` +
  `<span class="field-hint">直接勾选需要显示的字段</span></div><div class="gf-details" id="gf-details"></div>` +
  `<h3 class="gf-section">输出选项</h3>` +
  `<div class="field-row"><label class="field-label" for="gf-order">分组顺序</label><select id="gf-order">` +
  `<option value="input">按首次出现</option><option value="asc">按名称升序</option><option value="desc">按名称降序</option></select>` +
  `<label class="field-label" for="gf-empty">空分组</label><select id="gf-empty">` +
  `<option value="label">归入“未填写”</option><option value="skip">忽略该行</option><option value="keep">保留为空</option></select>` +
  `<label class="switch"><input type="checkbox" id="gf-dedupe"><span class="switch-track"></span><span class="switch-label">明细去重</span></label>` +
  `<span class="field-hint">同组中完全相同的明细只保留一条</span></div>` +
  `<p class="gf-status" id="gf-status"></p></section>` +
  `<section class="card" id="gf-preview-card"><h2 class="card-title">预览结果</h2>` +
  `<p class="card-note">点击“生成预览”后查看分组和人数。</p>` +
  `<div class="card-toolbar"><button type="button" class="btn" id="gf-run" disabled>生成预览</button>` +
  `<button type="button" class="btn" id="gf-copy" disabled>复制名单</button>` +
  `<button type="button" class="btn btn-primary" id="gf-export" disabled>导出 Excel</button></div>` +
  `<div class="preview-box" id="gf-preview" hidden></div></section>`;

function setStatus(text: string, error = false): void {
  const s = $("gf-status");
  s.textContent = text;
  s.classList.toggle("is-error", error && text !== "");
  s.classList.toggle("is-empty", text === "");
}

function dropPreview(): void {
  state.grouping = null;
  const box = $("gf-preview");
  box.hidden = true;
  box.replaceChildren();
  $("gf-badge").hidden = true;
  setEnabled($<HTMLButtonElement>("gf-copy"), false);
  setEnabled($<HTMLButtonElement>("gf-export"), false);
}

function reset(): void {
  state.loadSeq++;
  sheetReads.cancel();
  state.path = null;
  state.workbook = null;
  state.grid = null;
  state.groupCol = 0;
  state.ticked = new Set();
  $("gf-file-name").textContent = "尚未选择文件";
  $("gf-file-name").title = "";
  for (const id of ["gf-sheet", "gf-group-col"]) {
    const s = $<HTMLSelectElement>(id);
    s.replaceChildren();
    s.disabled = true;
  }
  $<HTMLInputElement>("gf-header").disabled = true;
  $("gf-details").replaceChildren();
  dropPreview();
  setEnabled($<HTMLButtonElement>("gf-run"), false);
  setEnabled($<HTMLButtonElement>("gf-clear"), false);
}

function syncDetailBoxes(): void {
  for (const box of Array.from($("gf-details").querySelectorAll<HTMLInputElement>("input[type=checkbox]"))) {
    const index = Number(box.value);
    const isGroup = index === state.groupCol;
    box.disabled = isGroup;
    if (isGroup) {
      box.checked = false;
      state.ticked.delete(index);
    }
  }
}

// The sheet's rows with the texts of `columns` and of the header row: what
// the rules read of them (a missing cell reads as ""), without a string made
// for every cell of a big sheet.
function sheetRows(columns: readonly number[], h: number): string[][] {
  return state.grid ? sheetTextColumns(state.grid, columns, h) : [];
}

function buildColumnChoices(): void {
  const h = headerIndex($<HTMLInputElement>("gf-header").value);
  const headers = headerTexts(sheetRows([], h), h);
  const options = headers.map((t, i) => ({ value: String(i), label: t }));
  if (state.groupCol >= headers.length) state.groupCol = 0;
  const groupSelect = $<HTMLSelectElement>("gf-group-col");
  fillSelect(groupSelect, options, String(state.groupCol));
  groupSelect.disabled = headers.length === 0;
  const ticked = new Set([...state.ticked].filter((i) => i < headers.length));
  if (ticked.size === 0 && headers.length > 0) ticked.add(headers.length > 1 ? 1 : 0);
  state.ticked = ticked;
  const list = $("gf-details");
  list.replaceChildren(
    ...headers.map((t, i) => {
      const label = el("label", "gf-detail");
      const box = el("input");
      box.type = "checkbox";
      box.value = String(i);
      box.checked = ticked.has(i);
      box.addEventListener("change", () => {
        if (box.checked) state.ticked.add(i);
        else state.ticked.delete(i);
        dropPreview();
      });
      const text = el("span", "", t);
      text.title = t;
      label.append(box, text);
      return label;
    }),
  );
  syncDetailBoxes();
  dropPreview();
}

function showSheet(grid: SheetGrid | null): void {
  state.grid = grid;
  buildColumnChoices();
}

// Another sheet of the loaded file; only the latest choice counts.
async function readSheet(name: string): Promise<void> {
  if (!state.path) return;
  try {
    const grid = await sheetReads.read(state.path, name);
    if (grid) showSheet(grid);
  } catch (err) {
    showSheet(null);
    setStatus(`读取文件失败：${failureMessage(err)}`, true);
  }
}

/** Reads the workbook at `path` and builds the column choices. */
export async function loadGroupFile(path: string): Promise<void> {
  if (!isXlsxPath(String(path ?? "").trim())) {
    setStatus("只支持 .xlsx 文件。", true);
    return;
  }
  reset();
  const seq = state.loadSeq;
  setStatus("正在读取文件…");
  try {
    const grid = await readSheetGrid(path);
    if (seq !== state.loadSeq) return;
    if (grid.sheets.length === 0) throw new Error("文件中没有可读取的工作表。");
    state.path = path;
    state.workbook = { sheets: grid.sheets };
    $("gf-file-name").textContent = fileBaseName(path);
    $("gf-file-name").title = path;
    const sheet = $<HTMLSelectElement>("gf-sheet");
    fillSelect(sheet, grid.sheets.map((n) => ({ value: n, label: n })), grid.sheets[0]);
    sheet.disabled = false;
    $<HTMLInputElement>("gf-header").disabled = false;
    showSheet(grid);
    setEnabled($<HTMLButtonElement>("gf-run"), true);
    setEnabled($<HTMLButtonElement>("gf-clear"), true);
    setStatus("");
  } catch (err) {
    if (seq !== state.loadSeq) return;
    reset();
    setStatus(`读取文件失败：${failureMessage(err)}`, true);
    throw err;
  }
}

function renderPreview(g: Grouping): void {
  const box = $("gf-preview");
  box.hidden = false;
  if (g.groups.length === 0) {
    box.replaceChildren(el("p", "preview-empty", "没有可分组的数据。"));
    return;
  }
  // The preview draws the first rows only (a label spans what is drawn of
  // its group); the export holds them all.
  const table = exportTableHead(g, PREVIEW_ROWS);
  const drawn = Math.min(table.rows.length - 1, PREVIEW_ROWS);
  const spans = new Map(table.labelRows.filter((l) => l.row <= drawn).map((l) => [l.row, Math.min(l.span, drawn - l.row + 1)]));
  const grid = el("table", "preview-table gf-table");
  const thead = el("thead");
  const head = el("tr", "preview-header-row");
  for (const t of table.rows[0]) head.append(el("th", "", t));
  thead.append(head);
  const tbody = el("tbody");
  table.rows.slice(1, drawn + 1).forEach((row, i) => {
    const r = i + 1;
    const tr = el("tr", "preview-data-row");
    row.forEach((t, c) => {
      if (c === 0) {
        const span = spans.get(r);
        if (span === undefined) return;
        const td = el("td", "gf-label", t);
        td.rowSpan = span;
        tr.append(td);
        return;
      }
      const td = el("td", "", t);
      td.title = t;
      tr.append(td);
    });
    tbody.append(tr);
  });
  if (table.total > drawn) {
    const tr = el("tr", "preview-meta-row");
    const td = el("td", "", `仅展示前 ${PREVIEW_ROWS} 行，共 ${table.total} 行`);
    td.colSpan = table.rows[0].length;
    tr.append(td);
    tbody.append(tr);
  }
  grid.append(thead, tbody);
  box.replaceChildren(grid);
}

function runPreview(): void {
  if (!state.workbook) return;
  try {
    const h = headerIndex($<HTMLInputElement>("gf-header").value);
    const ticked = [...state.ticked].sort((a, b) => a - b);
    const g = groupDetailRows(
      sheetRows([state.groupCol, ...ticked], h),
      h,
      state.groupCol,
      ticked,
      $<HTMLSelectElement>("gf-order").value as GroupOrder,
      $<HTMLSelectElement>("gf-empty").value as EmptyPolicy,
      $<HTMLInputElement>("gf-dedupe").checked,
    );
    state.grouping = g;
    renderPreview(g);
    const badge = $("gf-badge");
    badge.textContent = groupBadge(g);
    badge.hidden = false;
    const any = g.groups.length > 0;
    setEnabled($<HTMLButtonElement>("gf-copy"), any);
    setEnabled($<HTMLButtonElement>("gf-export"), any);
    setStatus("");
  } catch (err) {
    dropPreview();
    setStatus(failureMessage(err), true);
  }
}

let copiedTimer = 0;

async function copyList(): Promise<void> {
  if (!state.grouping) return;
  const button = $<HTMLButtonElement>("gf-copy");
  try {
    await navigator.clipboard.writeText(groupCopyText(state.grouping));
  } catch {
    setStatus("复制失败，请手动选择结果。", true);
    return;
  }
  window.clearTimeout(copiedTimer);
  button.textContent = COPIED_LABEL;
  copiedTimer = window.setTimeout(() => (button.textContent = "复制名单"), 1500);
}

async function exportWorkbook(): Promise<void> {
  if (!state.grouping || !state.path || state.grouping.groups.length === 0) return;
  const target = await saveDialog({ defaultPath: groupFileName(fileBaseName(state.path)), filters: XLSX_FILTER });
  if (!target) return;
  setStatus("正在导出…");
  try {
    const bytes = await buildGroupWorkbook(exportTable(state.grouping));
    await writeFileBytes(target, bytes);
  } catch (err) {
    setStatus(writeErrorText(failureMessage(err)), true);
    return;
  }
  setStatus(`已保存至：${target}`);
  void revealLogged(target);
}

export function bindGroupFileView(): void {
  const section = document.getElementById("view-group-file");
  if (!section) return;
  section.innerHTML = MARKUP;
  reset();
  setStatus("");
  $("gf-pick").addEventListener("click", async () => {
    const picked = await pickPaths({ multiple: false, filters: XLSX_FILTER });
    if (picked[0]) await loadGroupFile(picked[0]).catch(() => undefined);
  });
  $("gf-clear").addEventListener("click", () => {
    reset();
    setStatus("");
  });
  $<HTMLSelectElement>("gf-sheet").addEventListener("change", (e) => void readSheet((e.target as HTMLSelectElement).value));
  $<HTMLInputElement>("gf-header").addEventListener("change", () => buildColumnChoices());
  $<HTMLSelectElement>("gf-group-col").addEventListener("change", (e) => {
    state.groupCol = Number((e.target as HTMLSelectElement).value);
    syncDetailBoxes();
    dropPreview();
  });
  for (const id of ["gf-order", "gf-empty", "gf-dedupe"]) $(id).addEventListener("change", dropPreview);
  $("gf-run").addEventListener("click", runPreview);
  $("gf-copy").addEventListener("click", () => void copyList());
  $("gf-export").addEventListener("click", () => void exportWorkbook());
  registerDropZone("group-file", {
    accepts: "first-workbook",
    highlight: "group-file-source",
    highlightClass: "group-file-source--drag-over",
    onDrop: (path) => loadGroupFile(path),
  });
}
