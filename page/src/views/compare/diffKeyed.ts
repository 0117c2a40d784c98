// The compare tool's key-matched mode: one base sheet against the sheets of
// up to nine compare files, rows matched by the key columns the user ticks
// and the check columns compared; a count panel, a list of the changed
// records and the rows aligned by key side by side, exported as a pair
// workbook or copied as comma-separated text.

import { byId as $, el, fillSelect, setEnabled, setShown } from "../../lib/dom";
import { runBusy } from "../../lib/viewKit";
import { logError } from "../../lib/errorLog";
import { fileBaseName, isXlsxPath, pathKey, pointInRect } from "../../lib/paths";
import { message } from "../../lib/shell";
import { failureMessage } from "../../lib/sheet/fileBytes";
import {
  alignRowsByKey,
  CHANGE_LABELS,
  countPairCells,
  csvLine,
  diffByKey,
  keyLabel,
  pairSize,
  type Column,
  type KeyDiff,
} from "./diffCompare";
import { openXlsxPaths, runButton, setStatus, sheetNamesOf, sheetRows } from "./diffFrame";
import { copyText, renderPairView, runExport } from "./diffPair";

const MAX_COMPARE_FILES = 9;

type FileEntry = { path: string; sheets: string[]; sheet: string };
type FileResult = { name: string; diff: KeyDiff };

const state = {
  shown: false,
  base: null as FileEntry | null,
  files: [] as FileEntry[],
  columns: [] as Column[],
  results: [] as FileResult[],
  runKeys: [] as number[],
  runMode: "exact",
  view: "table" as "table" | "detail",
  shownFile: 0,
  running: false,
  tableSeq: 0,
  baseSeq: 0,
};

const MODE_MARKUP =
  `<details class="view-howto"><summary>什么时候用这个模式？</summary>` +
  `<p>两个表的行顺序不同、但每条记录有唯一标识时用：按匹配列找到同一条记录，再比较检查列。` +
  `例如上月和本月的员工名单，用「工号」匹配，检查「工资」「部门」有没有变。</p></details>` +
  `<h3 class="diff-sub-head">文件与工作表</h3>` +
  `<p class="card-note">先选一个原来的文件（基准），再添加一个或多个要对比的文件（最多 9 个）；也可把文件拖到下方。</p>` +
  `<div class="diff-side"><span class="diff-badge">原来的文件（基准）</span>` +
  `<button type="button" class="btn" id="btn-diff-base">选择文件</button>` +
  `<span class="diff-file-label" id="diff-base-label">未选择</span>` +
  `<select id="diff-base-sheet" hidden></select>` +
  `<div class="diff-drop-zone" id="diff-drop-base">拖入 .xlsx 作为基准</div></div>` +
  `<div class="diff-side"><span class="diff-badge">要对比的文件</span>` +
  `<button type="button" class="btn" id="btn-add-diff-file">+ 添加文件</button>` +
  `<ul class="diff-compare-files" id="diff-compare-files-list"></ul>` +
  `<p class="card-note" id="diff-compare-files-empty">点击「+ 添加文件」或将 .xlsx 拖到此处</p>` +
  `<div class="diff-drop-zone" id="diff-drop-compare"><span class="diff-drop-plus">+</span> 拖入 .xlsx 添加到对比列表</div></div>`;

const OPTIONS_MARKUP =
  `<h2 class="card-title">对比设置</h2>` +
  `<p class="card-note">告诉我：用哪几列认出同一条记录，要检查哪几列有没有变。</p>` +
  `<div class="diff-option"><h3 class="diff-sub-head">🎯 匹配列（用来找同一条记录）</h3>` +
  `<p class="card-note">通常是手机号、工号、订单号、身份证等不会重复的列。</p>` +
  `<div class="diff-columns" id="diff-key-columns"></div></div>` +
  `<div class="diff-option"><h3 class="diff-sub-head">🔍 检查列（看哪些内容变了）</h3>` +
  `<p class="card-note">例如工资、部门、地址。</p>` +
  `<div class="diff-columns" id="diff-compare-columns"></div></div>` +
  `<div class="diff-option"><span class="diff-sub-head">匹配精度：</span>` +
  `<span class="card-note">大多数情况用精确匹配即可。</span>` +
  `<label><input type="radio" name="diff-match-mode" value="exact" checked> 精确匹配（推荐）</label>` +
  `<label><input type="radio" name="diff-match-mode" value="case-insensitive"> 不区分大小写</label>` +
  `<label><input type="radio" name="diff-match-mode" value="trim"> 忽略空格</label></div>`;

const RESULT_MARKUP =
  `<h2 class="card-title">匹配结果</h2>` +
  `<div class="diff-stats" id="diff-advanced-stats"></div>` +
  `<div class="diff-result-toolbar"><span>结果视图：</span>` +
  `<button type="button" class="btn btn-small" id="btn-advanced-view-detail">差异清单</button>` +
  `<button type="button" class="btn btn-small diff-view-btn--active" id="btn-advanced-view-table">并排表格</button>` +
  `<span id="diff-advanced-table-file-bar" hidden><label>对比文件 <select id="diff-advanced-table-file"></select></label></span>` +
  `<button type="button" class="btn" id="btn-export-diff" disabled>导出差异结果到Excel</button>` +
  `<button type="button" class="btn" id="btn-copy-diff" disabled>复制结果到剪贴板</button></div>` +
  `<div id="diff-advanced-detail-wrap" hidden><div id="diff-result-table-container"></div></div>` +
  `<div id="diff-advanced-pair-wrap"></div>`;

// ---- files and columns ---------------------------------------------------------------

function columnsFromRows(rows: string[][]): Column[] {
  const head = rows[0] ?? [];
  return head.map((name, index) => ({ index, name: name !== "" ? name : `列${index + 1}` }));
}

function drawColumns(): void {
  const boxes = (id: string, ticked: (i: number) => boolean) => {
    const container = $(id);
    container.replaceChildren(
      ...state.columns.map((c, i) => {
        const label = el("label", "diff-column");
        const box = el("input");
        box.type = "checkbox";
        box.value = String(c.index);
        box.checked = ticked(i);
        label.append(box, el("span", "", c.name));
        return label;
      }),
    );
  };
  boxes("diff-key-columns", (i) => i === 0);
  boxes("diff-compare-columns", () => true);
}

async function rebuildColumns(): Promise<void> {
  let rows: string[][] = [];
  try {
    if (state.base) rows = await sheetRows(state.base.path, state.base.sheet, false);
    else if (state.files[0]) rows = await sheetRows(state.files[0].path, state.files[0].sheets[0] ?? "", false);
  } catch (err) {
    logError(failureMessage(err), "diff");
  }
  state.columns = columnsFromRows(rows);
  drawColumns();
}

function refreshRun(): void {
  if (!state.shown) return;
  setEnabled(runButton(), state.base !== null && state.files.length > 0 && !state.running);
}

function discardResults(): void {
  state.results = [];
  setShown($("diff-advanced-result"), false);
  setEnabled($<HTMLButtonElement>("btn-export-diff"), false);
  setEnabled($<HTMLButtonElement>("btn-copy-diff"), false);
}

/**
 * Makes the workbook the base; whether it became the base. A workbook that
 * cannot be read leaves the base as it was and says why in the status line.
 */
async function loadBase(path: string): Promise<boolean> {
  if (!isXlsxPath(path)) {
    setStatus("请选择 .xlsx 文件。");
    return false;
  }
  const seq = ++state.baseSeq;
  const label = $("diff-base-label");
  const select = $<HTMLSelectElement>("diff-base-sheet");
  try {
    const sheets = await sheetNamesOf(path);
    if (seq !== state.baseSeq) return false;
    state.base = { path, sheets, sheet: sheets[0] ?? "" };
    label.textContent = fileBaseName(path);
    label.title = path;
    fillSelect(select, sheets.map((s) => ({ value: s, label: s })));
    setShown(select, true);
    await rebuildColumns();
    return true;
  } catch (err) {
    if (seq !== state.baseSeq) return false;
    const text = failureMessage(err);
    logError(text, "diff");
    setStatus(`读取失败：${text}`);
    return false;
  } finally {
    refreshRun();
  }
}

function drawFiles(): void {
  const list = $("diff-compare-files-list");
  list.replaceChildren(
    ...state.files.map((f, i) => {
      const item = el("li", "diff-compare-file");
      const name = el("span", "diff-compare-file-name", fileBaseName(f.path));
      name.title = f.path;
      const select = el("select", "diff-compare-file-sheet");
      fillSelect(select, f.sheets.map((s) => ({ value: s, label: s })), f.sheet);
      select.addEventListener("change", () => (f.sheet = select.value));
      const remove = el("button", "btn btn-small", "移除");
      remove.type = "button";
      remove.addEventListener("click", () => void removeFile(i));
      item.append(name, select, remove);
      return item;
    }),
  );
  setShown($("diff-compare-files-empty"), state.files.length === 0);
}

async function addFiles(paths: string[]): Promise<void> {
  for (const path of paths) {
    if (!isXlsxPath(path) || state.files.some((f) => pathKey(f.path) === pathKey(path))) continue;
    if (state.files.length >= MAX_COMPARE_FILES) {
      await message("最多支持10个文件对比（1个基准+9个对比）。", { title: "数量限制", kind: "warning" });
      continue;
    }
    try {
      const sheets = await sheetNamesOf(path);
      state.files.push({ path, sheets, sheet: sheets[0] ?? "" });
      if (state.files.length === 1 && state.columns.length === 0) await rebuildColumns();
    } catch (err) {
      const text = failureMessage(err);
      logError(text, "diff");
      await message(`读取文件失败：${text}`, { title: "读取错误", kind: "error" });
    }
    drawFiles();
    refreshRun();
  }
}

async function removeFile(index: number): Promise<void> {
  state.files.splice(index, 1);
  state.results.splice(index, 1);
  drawFiles();
  refreshRun();
  if (state.files.length === 0) {
    discardResults();
    await rebuildColumns();
    return;
  }
  state.shownFile = Math.min(state.shownFile, Math.max(0, state.results.length - 1));
  drawFileSelector();
  if (!$("diff-advanced-result").hidden) {
    drawStats();
    await drawView();
  }
}

// ---- the run ---------------------------------------------------------------------------

function tickedIndexes(id: string): number[] {
  return Array.from($(id).querySelectorAll<HTMLInputElement>("input[type=checkbox]"))
    .filter((b) => b.checked)
    .map((b) => Number(b.value))
    .sort((x, y) => x - y);
}

function matchMode(): string {
  return document.querySelector<HTMLInputElement>('input[name="diff-match-mode"]:checked')?.value ?? "exact";
}

export async function runKeyMode(): Promise<void> {
  if (state.running) return;
  const base = state.base;
  if (!base || state.files.length === 0) {
    setStatus("请先选择「原来的文件」，再添加至少一个「要对比的文件」。");
    return;
  }
  let failed = false;
  await runBusy(state, runButton(), "比对中…", async () => {
    failed = !(await matchByKeys(base));
  }, () => {
    refreshRun();
    if (!failed) setStatus("");
  });
}

/** The key-matched comparison of the chosen files; false when it failed. */
async function matchByKeys(base: FileEntry): Promise<boolean> {
  setStatus("正在按关键列匹配…");
  discardResults();
  let failed = false;
  try {
    const keys = tickedIndexes("diff-key-columns");
    if (keys.length === 0) {
      await message("请至少选一列「匹配列」用来找同一条记录（如手机号、工号）。", { title: "提示", kind: "warning" });
      return true;
    }
    const checks = tickedIndexes("diff-compare-columns");
    if (checks.length === 0) {
      await message("请至少选一列「检查列」来查看哪些内容变了。", { title: "提示", kind: "warning" });
      return true;
    }
    const mode = matchMode();
    const baseRows = await sheetRows(base.path, base.sheet || base.sheets[0] || "", false);
    const results: FileResult[] = [];
    for (const f of state.files) {
      const rows = await sheetRows(f.path, f.sheet, false);
      results.push({ name: fileBaseName(f.path), diff: diffByKey(baseRows, rows, keys, checks, mode, state.columns) });
    }
    state.results = results;
    state.runKeys = keys;
    state.runMode = mode;
    state.shownFile = Math.min(state.shownFile, results.length - 1);
    drawStats();
    drawFileSelector();
    drawViewButtons();
    setShown($("diff-advanced-result"), true);
    setEnabled($<HTMLButtonElement>("btn-export-diff"), true);
    setEnabled($<HTMLButtonElement>("btn-copy-diff"), true);
    await drawView();
  } catch (err) {
    failed = true;
    const text = failureMessage(err);
    logError(text, "diff");
    setStatus(`比对出错：${text}`);
  }
  return !failed;
}

// ---- results ----------------------------------------------------------------------------

function drawStats(): void {
  let same = 0, modified = 0, added = 0, deleted = 0;
  for (const r of state.results) {
    same += r.diff.same;
    modified += r.diff.modified;
    added += r.diff.added;
    deleted += r.diff.deleted;
  }
  const item = (badge: string, cls: string, n: number, text: string) => {
    const span = el("span", `diff-stat diff-stat--${cls}`);
    span.append(el("span", "diff-stat-badge", badge), el("b", "", String(n)), document.createTextNode(text));
    return span;
  };
  const total = el("span", "diff-stat diff-stat--total");
  total.append(document.createTextNode("共"), el("b", "", String(same + modified + added + deleted)), document.createTextNode("条记录"));
  $("diff-advanced-stats").replaceChildren(
    total,
    item("✔", "same", same, "条没变化"),
    item("✎", "modified", modified, "条有修改"),
    item("+", "added", added, "条新增"),
    item("−", "deleted", deleted, "条删除"),
  );
}

function drawFileSelector(): void {
  const select = $<HTMLSelectElement>("diff-advanced-table-file");
  fillSelect(select, state.results.map((r, i) => ({ value: String(i), label: r.name })), String(state.shownFile));
  setShown($("diff-advanced-table-file-bar"), state.view === "table" && state.results.length > 1);
}

function drawViewButtons(): void {
  $("btn-advanced-view-detail").classList.toggle("diff-view-btn--active", state.view === "detail");
  $("btn-advanced-view-table").classList.toggle("diff-view-btn--active", state.view === "table");
  setShown($("diff-advanced-detail-wrap"), state.view === "detail");
  setShown($("diff-advanced-pair-wrap"), state.view === "table");
  setShown($("diff-advanced-table-file-bar"), state.view === "table" && state.results.length > 1);
}

async function drawView(): Promise<void> {
  if (state.view === "detail") drawDetail();
  else await drawTable();
}

function changeLines(r: KeyDiff["records"][number]): string[] {
  return r.changes.map((c) => `${c.columnName}：${c.base || "(空)"} → ${c.compare || "(空)"}`);
}

function drawDetail(): void {
  const table = el("table", "diff-detail-table");
  const head = table.createTHead().insertRow();
  for (const h of ["对比文件", "匹配值（用来找同一条记录）", "变化类型", "哪些内容变了"]) head.append(el("th", "", h));
  const body = table.createTBody();
  for (const result of state.results) {
    for (const r of result.diff.records) {
      const row = body.insertRow();
      row.append(el("td", "", result.name), el("td", "", keyLabel(r.key, state.runKeys, state.columns)));
      const type = el("td");
      type.append(el("span", `change-type change-type--${r.type}`, CHANGE_LABELS[r.type]));
      const changes = el("td", "diff-detail-changes");
      if (r.type === "modified") {
        for (const line of changeLines(r)) changes.append(el("div", "", line));
      } else changes.textContent = "-";
      row.append(type, changes);
    }
  }
  $("diff-result-table-container").replaceChildren(table);
}

function pairNames(file: FileEntry): [string, string] {
  const base = state.base;
  const left = `${base?.path ? fileBaseName(base.path) : "原来的"} · ${base?.sheet ?? ""}`;
  return [left, `${fileBaseName(file.path)} · ${file.sheet}`];
}

async function alignedGrids(file: FileEntry) {
  const base = state.base!;
  const [baseRows, rows] = await Promise.all([sheetRows(base.path, base.sheet, false), sheetRows(file.path, file.sheet, false)]);
  return alignRowsByKey(baseRows, rows, state.runKeys, state.runMode);
}

async function drawTable(): Promise<void> {
  const seq = ++state.tableSeq;
  const target = $("diff-advanced-pair-wrap");
  target.replaceChildren(el("p", "preview-empty", "正在生成并排表…"));
  const index = Math.min(state.shownFile, state.files.length - 1);
  const file = state.files[index];
  if (!file || !state.base) {
    target.replaceChildren(el("p", "preview-empty", "未找到对比文件。"));
    return;
  }
  const { a, b } = await alignedGrids(file);
  if (seq !== state.tableSeq) return;
  const { height, width } = pairSize(a, b);
  if (height === 0 || width === 0) {
    target.replaceChildren(el("p", "preview-empty", "无数据可对齐。"));
    return;
  }
  const count = await countPairCells(a, b, height, width);
  if (seq !== state.tableSeq) return;
  const [left, right] = pairNames(file);
  renderPairView(target, count, height, width, left, right);
}

async function switchView(view: "table" | "detail"): Promise<void> {
  if (view === state.view || state.results.length === 0) return;
  state.view = view;
  drawViewButtons();
  await drawView();
}

async function exportKeyed(): Promise<void> {
  if (state.results.length === 0 || !state.base) {
    await message("没有可导出的结果。", { title: "提示", kind: "warning" });
    return;
  }
  const file = state.files[Math.min(state.shownFile, state.files.length - 1)];
  if (!file) {
    await message("未找到当前选中的对比文件。", { title: "提示", kind: "warning" });
    return;
  }
  try {
    const { a, b } = await alignedGrids(file);
    const { height, width } = pairSize(a, b);
    const count = await countPairCells(a, b, height, width, undefined, () => Promise.resolve());
    const [nameLeft, nameRight] = pairNames(file);
    await runExport(
      { exportButton: $<HTMLButtonElement>("btn-export-diff"), copyButton: $<HTMLButtonElement>("btn-copy-diff") },
      { a, b, nameLeft, nameRight, differing: count.diff },
    );
  } catch (err) {
    const text = failureMessage(err);
    logError(text, "diff");
    await message(`导出失败：${text}`, { title: "错误", kind: "error" });
  }
}

/** The copied list of every changed record of every result. */
export function keyedCopyText(results: readonly FileResult[], keys: readonly number[], columns: readonly Column[]): string {
  let text = csvLine(["对比文件", "匹配值", "变化类型", "变化详情"]);
  for (const result of results) {
    for (const r of result.diff.records) {
      const details = r.type === "modified"
        ? r.changes.map((c) => `${c.columnName}: "${c.base}" → "${c.compare}"`).join("; ")
        : "";
      text += csvLine([result.name, keyLabel(r.key, keys, columns), CHANGE_LABELS[r.type], details]);
    }
  }
  return text;
}

async function copyKeyed(): Promise<void> {
  if (state.results.length === 0) {
    await message("没有可复制的结果。", { title: "提示", kind: "warning" });
    return;
  }
  await copyText(keyedCopyText(state.results, state.runKeys, state.columns));
}

// ---- the mode within the view -------------------------------------------------------------

export function keyModeZones(): string[] {
  return ["diff-drop-base", "diff-drop-compare"];
}

export async function keyModeDrop(books: string[], point: { x: number; y: number } | null): Promise<void> {
  const on = (id: string) => point !== null && pointInRect(point.x, point.y, $(id));
  // A base that could not be read keeps the reader's failure in the status line.
  if (on("diff-drop-base")) {
    const based = await loadBase(books[0]);
    await addFiles(books.slice(1));
    if (based) setStatus(`已将「${fileBaseName(books[0])}」设为基准文件。`);
  } else if (on("diff-drop-compare") || state.base) {
    await addFiles(books);
    setStatus(`已添加 ${books.length} 个对比文件。`);
  } else {
    const based = await loadBase(books[0]);
    await addFiles(books.slice(1));
    const rest = books.length - 1;
    if (based) setStatus(`已将「${fileBaseName(books[0])}」设为基准文件${rest > 0 ? `，${rest} 个添加到对比列表` : ""}。`);
  }
}

export function showKeyMode(shown: boolean): void {
  state.shown = shown;
  setShown($("diff-advanced-result"), shown && state.results.length > 0);
  refreshRun();
}

export function bindKeyMode(): void {
  $("diff-advanced-mode").innerHTML = MODE_MARKUP;
  $("diff-options-panel").innerHTML = OPTIONS_MARKUP;
  $("diff-advanced-result").innerHTML = RESULT_MARKUP;
  $("btn-diff-base").addEventListener("click", async () => {
    const [path] = await openXlsxPaths(false);
    if (path !== undefined) await loadBase(path);
  });
  $("diff-base-sheet").addEventListener("change", () => {
    if (!state.base) return;
    state.base.sheet = $<HTMLSelectElement>("diff-base-sheet").value;
    discardResults();
    void rebuildColumns();
  });
  $("btn-add-diff-file").addEventListener("click", async () => {
    const paths = await openXlsxPaths(true);
    if (paths.length > 0) await addFiles(paths);
  });
  $("btn-advanced-view-detail").addEventListener("click", () => void switchView("detail"));
  $("btn-advanced-view-table").addEventListener("click", () => void switchView("table"));
  $("diff-advanced-table-file").addEventListener("change", () => {
    state.shownFile = Number($<HTMLSelectElement>("diff-advanced-table-file").value) || 0;
    void drawTable();
  });
  $("btn-export-diff").addEventListener("click", () => void exportKeyed());
  $("btn-copy-diff").addEventListener("click", () => void copyKeyed());
  drawFiles();
}
