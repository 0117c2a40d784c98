// The clean view: one sheet read through the backend, its invisible problems
// scanned per rule, the ticked rules applied to a preview with every changed
// cell marked, and the result saved as a new workbook. Cell texts reach the
// page only through textContent and title.

import { largest } from "../../lib/largest";
import "./clean.css";
import { registerDropZone } from "../../lib/dropRouter";
import { byId as $, el, fillSelect, setEnabled, setShown } from "../../lib/dom";
import { logError } from "../../lib/errorLog";
import { fileBaseName } from "../../lib/paths";
import { pickPaths, revealLogged, saveDialog, XLSX_FILTER_SHORT as XLSX_FILTER } from "../../lib/shell";
import { failureMessage, writeFileBytes } from "../../lib/sheet/fileBytes";
import { gridRowCount, latestSheetRead, readSheetGrid, type SheetGrid } from "../../lib/sheet/sheetGrid";
import { buildCleanWorkbook } from "./cleanBuild";
import { sheetValueRows, type CellValue } from "../../lib/sheet/workbook";
import {
  ALL_RULES,
  CATEGORIES,
  DATE_FORMATS,
  RULES,
  actionHint,
  applyCleanRules,
  cleanFileName,
  dateFormatOf,
  displayText,
  previewMessage,
  scanCleanIssues,
  scanSummary,
  type ApplyResult,
  type DateFormat,
  type RuleId,
  type ScanResult,
} from "./cleanRules";

const PREVIEW_ROWS = 200;
const NO_SHEETS_TEXT = "文件里没有可读取的工作表。";

const state = {
  path: null as string | null,
  /** The loaded workbook's sheet names. */
  workbook: null as { sheets: string[] } | null,
  sheet: "",
  /** The sheet as read; its rows of values are made when a step first needs them. */
  grid: null as SheetGrid | null,
  rowCount: 0,
  built: null as CellValue[][] | null,
  scan: null as ScanResult | null,
  preview: null as ApplyResult | null,
  selected: new Set<RuleId>(ALL_RULES),
  dateFormat: "hyphen" as DateFormat,
  savedPath: null as string | null,
  loadSeq: 0,
};
const sheetReads = latestSheetRead();

const MARKUP =
  `<div class="view-head"><h1 class="view-title">数据清洗</h1>` +
  `<p class="view-lead">扫出表格里「看不见的问题」——隐藏空格、隐形字符、文本数字、日期不统一，勾选后一键修干净。</p>` +
  `<ol class="view-steps"><li>选择 .xlsx</li><li>扫描出问题清单</li><li>勾选要修的问题 → 预览</li><li>应用并保存</li></ol>` +
  `<details class="view-howto"><summary>怎么用</summary>` +
  `<p>读取第一个工作表（多表可切换），全表参与检测。</p>` +
  `<p>检测报告列出每类问题数量；黄色是能自动修好的，红色是只能标出的（如身份证校验失败）。</p>` +
  `<p>清洗时也统一把「数字存成文本」转成真数字，方便求和与筛选。</p></details></div>` +
  `<section class="card" id="clean-file-card"><h2 class="card-title">文件</h2>` +
  `<div class="card-toolbar"><button type="button" class="btn btn-primary" id="clean-pick">选择 Excel 文件</button>` +
  `<button type="button" class="btn" id="clean-remove" disabled>移除文件</button><span class="card-note">单文件 · .xlsx</span></div>` +
  `<div class="file-drop-zone is-empty" id="clean-file-zone"><p class="file-drop-title">拖入 .xlsx，或点上方按钮选择</p>` +
  `<p class="file-drop-hint">单文件 · 另存不覆盖原文件</p></div>` +
  `<p class="clean-file-line" id="clean-file-line" hidden></p>` +
  `<div class="field-row" id="clean-sheet-row" hidden><label class="field-label" for="clean-sheet">工作表</label>` +
  `<select id="clean-sheet"></select><span class="field-hint">多表文件可切换；清洗只处理当前选中的表</span></div>` +
  `</section>` +
  `<section class="card" id="clean-scan-card" hidden><h2 class="card-title">扫描报告</h2>` +
  `<div class="card-toolbar"><button type="button" class="btn" id="clean-rescan">重新扫描</button></div>` +
  `<p class="clean-scan-summary" id="clean-scan-summary"></p>` +
  `<div class="field-row" id="clean-date-row" hidden><span class="field-label">统一成哪种日期格式</span>` +
  `<select id="clean-date-format"></select><span class="field-hint">数字形日期与带时间的日期都会按此格式重排</span></div>` +
  `<div class="clean-rules" id="clean-rules"></div></section>` +
  `<section class="card" id="clean-preview-card" hidden><h2 class="card-title">修复预览</h2>` +
  `<div class="card-toolbar"><button type="button" class="btn" id="clean-refresh">刷新预览</button></div>` +
  `<p class="clean-preview-message" id="clean-preview-message"></p>` +
  `<div class="preview-box" id="clean-preview"></div>` +
  `<p class="field-hint">黄底 = 自动修复的位置；红底 = 只标出、需手动处理</p></section>` +
  `<section class="card" id="clean-status-card" hidden><h2 class="card-title">处理状态</h2>` +
  `<p class="clean-status" id="clean-status"></p>` +
  `<div class="card-toolbar"><button type="button" class="btn" id="clean-reveal" hidden>打开所在文件夹</button></div></section>` +
  `<div class="action-bar"><div class="action-buttons">` +
  `<button type="button" class="btn" id="clean-scan" disabled>扫描问题</button>` +
  `<button type="button" class="btn" id="clean-apply" disabled>预览修复</button>` +
  `<button type="button" class="btn btn-primary" id="clean-save" disabled>应用并保存</button></div>` +
  `<p class="action-hint" id="clean-hint"></p></div>`;

// Date cells arrive with their calendar day and a 1900-system serial, so no
// date system is left to apply.
function options() {
  return { dateFormat: state.dateFormat, date1904: false };
}

function setStatus(text: string, error = false): void {
  const status = $("clean-status");
  status.textContent = text;
  status.classList.toggle("is-error", error);
  setShown($("clean-status-card"), text.trim() !== "");
  if (text.trim() === "" || error) $("clean-reveal").hidden = true;
}

// The sheet's rows of values, made once per sheet read.
function sheetRows(): CellValue[][] {
  if (!state.built) state.built = state.grid ? sheetValueRows(state.grid) : [];
  return state.built;
}

function refreshButtons(): void {
  const hasRows = state.workbook !== null && state.rowCount > 0;
  setEnabled($<HTMLButtonElement>("clean-remove"), state.path !== null);
  setEnabled($<HTMLButtonElement>("clean-scan"), hasRows);
  const canApply = hasRows && state.scan !== null && state.scan.total > 0 && state.selected.size > 0;
  setEnabled($<HTMLButtonElement>("clean-apply"), canApply);
  setEnabled($<HTMLButtonElement>("clean-save"), state.preview !== null && state.preview.rows.length > 0);
  $("clean-hint").textContent = actionHint({
    hasRows,
    scan: state.scan,
    selected: state.selected.size,
    preview: state.preview !== null,
  });
  $("clean-date-row").hidden = !state.selected.has("date") || state.scan === null;
}

function fileLine(): void {
  const line = $("clean-file-line");
  const zone = $("clean-file-zone");
  if (!state.path || !state.workbook) {
    line.hidden = true;
    zone.hidden = false;
    return;
  }
  const name = fileBaseName(state.path);
  line.textContent = `${name} · ${state.sheet} · ${state.rowCount} 行`;
  line.title = state.path;
  line.hidden = false;
  zone.hidden = true;
}

function dropResults(): void {
  state.scan = null;
  state.preview = null;
  $("clean-scan-card").hidden = true;
  $("clean-preview-card").hidden = true;
  $("clean-preview").replaceChildren();
}

function reset(): void {
  state.loadSeq++;
  sheetReads.cancel();
  state.path = null;
  state.workbook = null;
  state.sheet = "";
  state.grid = null;
  state.rowCount = 0;
  state.built = null;
  dropResults();
  $("clean-sheet-row").hidden = true;
  fileLine();
  refreshButtons();
}

function showSheet(name: string, grid: SheetGrid | null): void {
  state.sheet = name;
  state.grid = grid;
  state.rowCount = grid ? gridRowCount(grid) : 0;
  state.built = null;
  dropResults();
  fileLine();
  refreshButtons();
}

// Another sheet of the loaded file; only the latest choice counts.
async function readSheet(name: string): Promise<void> {
  if (!state.path) return;
  try {
    const grid = await sheetReads.read(state.path, name);
    if (grid) showSheet(name, grid);
  } catch (err) {
    const message = `读取文件失败：${failureMessage(err)}`;
    showSheet(name, null);
    logError(message, "error");
    setStatus(message, true);
  }
}

/** Reads the workbook at `path` and shows its first sheet. */
export async function loadCleanFile(path: string, clearStatus = true): Promise<void> {
  reset();
  const seq = state.loadSeq;
  state.path = path;
  $("clean-file-line").textContent = fileBaseName(path);
  try {
    const grid = await readSheetGrid(path);
    if (seq !== state.loadSeq) return;
    if (grid.sheets.length === 0) {
      reset();
      setStatus(NO_SHEETS_TEXT, true);
      return;
    }
    state.workbook = { sheets: grid.sheets };
    const line = $("clean-file-line");
    line.textContent = `${fileBaseName(path)} · ${grid.sheets.length} 张工作表`;
    const select = $<HTMLSelectElement>("clean-sheet");
    fillSelect(select, grid.sheets.map((n) => ({ value: n, label: n })), grid.sheets[0]);
    $("clean-sheet-row").hidden = grid.sheets.length <= 1;
    showSheet(grid.sheet ?? grid.sheets[0], grid);
    if (clearStatus) setStatus("");
  } catch (err) {
    if (seq !== state.loadSeq) return;
    const message = failureMessage(err);
    reset();
    logError(`读取文件失败：${message}`, "error");
    setStatus(`读取文件失败：${message}`, true);
    throw err;
  }
}

function renderRules(): void {
  const counts = state.scan?.counts ?? {};
  const box = $("clean-rules");
  box.replaceChildren(
    ...CATEGORIES.map((cat) => {
      const group = el("div", "clean-rule-group");
      group.append(el("h3", "clean-rule-group-title", cat.title));
      for (const rule of RULES.filter((r) => r.category === cat.id)) {
        const count = counts[rule.id] ?? 0;
        const label = el("label", "clean-rule");
        label.dataset.rule = rule.id;
        const box = el("input");
        box.type = "checkbox";
        box.checked = state.selected.has(rule.id);
        box.disabled = count === 0;
        box.addEventListener("change", () => {
          if (box.checked) state.selected.add(rule.id);
          else state.selected.delete(rule.id);
          refreshButtons();
        });
        const countEl = el("span", count === 0 ? "clean-rule-count is-zero" : "clean-rule-count", String(count));
        label.append(box, el("span", "clean-rule-label", rule.label), countEl, el("span", "clean-rule-hint", rule.hint));
        label.classList.toggle("is-disabled", count === 0);
        group.append(label);
      }
      return group;
    }),
  );
}

function runScan(): void {
  if (!state.workbook || state.rowCount === 0) return;
  const scan = scanCleanIssues(sheetRows(), options());
  state.scan = scan;
  for (const id of [...state.selected]) if (!scan.counts[id]) state.selected.delete(id);
  const summary = $("clean-scan-summary");
  summary.textContent = scanSummary(scan);
  summary.classList.toggle("is-success", scan.total === 0);
  renderRules();
  $("clean-scan-card").hidden = false;
  refreshButtons();
}

function renderPreview(result: ApplyResult): void {
  $("clean-preview-message").textContent = previewMessage(result);
  const box = $("clean-preview");
  if (result.rows.length === 0) {
    box.replaceChildren(el("p", "preview-empty", "清洗后没有数据了。"));
    return;
  }
  const o = options();
  const width = largest(result.rows.slice(0, PREVIEW_ROWS + 1).map((r) => r.length), 1);
  const key = (r: number, c: number) => `${r},${c}`;
  const changed = new Set(result.changed.map(([r, c]) => key(r, c)));
  const flagged = new Set((result.flags.samples["id-card"] ?? []).map(([r, c]) => key(r, c)));
  const table = el("table", "preview-table clean-preview-table");
  const thead = el("thead");
  const headRow = el("tr", "preview-header-row");
  for (let c = 0; c < width; c++) {
    const text = displayText(result.rows[0][c], o.date1904);
    const th = el("th", "", text);
    th.title = text;
    headRow.append(th);
  }
  thead.append(headRow);
  const tbody = el("tbody");
  const shown = result.rows.slice(1, PREVIEW_ROWS + 1);
  shown.forEach((row, i) => {
    const r = i + 1;
    const tr = el("tr", "preview-data-row");
    for (let c = 0; c < width; c++) {
      const text = displayText(row[c], o.date1904);
      const td = el("td", "", text);
      td.title = text;
      if (flagged.has(key(r, c))) td.classList.add("clean-cell--flag");
      else if (changed.has(key(r, c))) td.classList.add("clean-cell--changed");
      tr.append(td);
    }
    tbody.append(tr);
  });
  if (result.rows.length > PREVIEW_ROWS + 1) {
    const tr = el("tr", "preview-meta-row");
    const td = el("td", "", `仅展示前 200 行，共 ${result.rows.length} 行`);
    td.colSpan = width;
    tr.append(td);
    tbody.append(tr);
  }
  table.append(thead, tbody);
  box.replaceChildren(table);
}

function runApply(): void {
  if (!state.workbook) return;
  if (state.selected.size === 0) {
    setStatus("请至少勾选一条要修的规则。", true);
    return;
  }
  state.preview = applyCleanRules(sheetRows(), state.selected, options());
  renderPreview(state.preview);
  $("clean-preview-card").hidden = false;
  refreshButtons();
}

async function save(): Promise<void> {
  const preview = state.preview;
  if (!preview || preview.rows.length === 0 || !state.path) return;
  const target = await saveDialog({
    defaultPath: cleanFileName(fileBaseName(state.path), new Date()),
    filters: XLSX_FILTER,
  });
  if (!target) return;
  setStatus("正在生成…");
  try {
    const bytes = await buildCleanWorkbook(preview.rows, options().date1904);
    await writeFileBytes(target, bytes);
  } catch (err) {
    const text = `保存失败：${failureMessage(err)}`;
    logError(text, "error");
    setStatus(text, true);
    return;
  }
  state.savedPath = target;
  setStatus(`已保存到：${target}`);
  $("clean-reveal").hidden = false;
}

export function bindCleanView(): void {
  const section = document.getElementById("view-clean");
  if (!section) return;
  section.innerHTML = MARKUP;
  fillSelect($<HTMLSelectElement>("clean-date-format"), DATE_FORMATS.map((f) => ({ value: f.id, label: f.label })), "hyphen");
  $("clean-pick").addEventListener("click", async () => {
    const picked = await pickPaths({ multiple: false, filters: XLSX_FILTER });
    if (picked[0]) await loadCleanFile(picked[0], false).catch(() => undefined);
  });
  $("clean-remove").addEventListener("click", () => {
    reset();
    setStatus("");
  });
  $<HTMLSelectElement>("clean-sheet").addEventListener("change", (e) => {
    if (state.workbook) void readSheet((e.target as HTMLSelectElement).value);
  });
  $<HTMLSelectElement>("clean-date-format").addEventListener("change", (e) => {
    state.dateFormat = dateFormatOf((e.target as HTMLSelectElement).value);
    if (state.scan) runScan();
  });
  $("clean-scan").addEventListener("click", runScan);
  $("clean-rescan").addEventListener("click", runScan);
  $("clean-apply").addEventListener("click", runApply);
  $("clean-refresh").addEventListener("click", runApply);
  $("clean-save").addEventListener("click", () => void save());
  $("clean-reveal").addEventListener("click", () => {
    if (state.savedPath) void revealLogged(state.savedPath, "error");
  });
  registerDropZone("clean", {
    accepts: "first-workbook",
    highlight: "clean-file-zone",
    onDrop: (path) => loadCleanFile(path, true),
  });
  refreshButtons();
}
