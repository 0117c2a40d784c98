// 找出不同: where two tables differ. Row by row, one base sheet and one
// compare sheet are laid over each other from A1 and coloured cell by cell;
// matched by key, one base sheet is compared with the sheets of up to nine
// other files by the key and check columns the user ticks. Sheets are read
// through the backend's reader (read_sheet_grid), so their texts are those
// every other tool shows; all comparing happens here, and the backend only
// writes the coloured pair workbook.

import "./diff.css";
import { byId as $, el, fillSelect, setEnabled, setShown } from "../../lib/dom";
import { runBusy } from "../../lib/viewKit";
import { dropPointInWindow, registerDropZone } from "../../lib/dropRouter";
import { logError } from "../../lib/errorLog";
import { fileBaseName, isXlsxPath, pointInRect } from "../../lib/paths";
import { message, type DragDropEvent } from "../../lib/shell";
import { failureMessage } from "../../lib/sheet/fileBytes";
import { columnLetters } from "../../lib/address";
import { bindKeyMode, keyModeDrop, keyModeZones, runKeyMode as keyModeRun, showKeyMode } from "./diffKeyed";
import { countPairCells, csvLine, pairSize, type PairCount } from "./diffCompare";
import { copyText, MAX_DRAWN_COLUMNS, renderPairView, runExport } from "./diffPair";
import { DROP_OVER_CLASS, openXlsxPaths, runButton, setStatus, sheetNamesOf, sheetRows } from "./diffFrame";

type Side = { path: string | null; sheets: string[] };

type LastResult = {
  a: string[][];
  b: string[][];
  count: PairCount;
  height: number;
  width: number;
  leftSheet: string;
  rightSheet: string;
  leftFile: string;
  rightFile: string;
};

const state = {
  mode: "basic" as "basic" | "advanced",
  left: { path: null, sheets: [] } as Side,
  right: { path: null, sheets: [] } as Side,
  last: null as LastResult | null,
  running: false,
  loadSeq: { left: 0, right: 0 },
};

const MARKUP =
  `<div class="view-head">` +
  `<h1 class="view-title">找出不同</h1>` +
  `<p class="view-lead">左右两个表比一比，不一样的格子会标颜色。</p>` +
  `<ol class="view-steps"><li>左边放原来的表</li><li>右边放要对比的表</li><li>点「开始对比」</li></ol>` +
  `<details class="view-howto"><summary>怎么用</summary>` +
  `<p>左边放原来的表，右边放要对比的表；可点按钮选，也可拖进虚线框。放反了再选一次就行。</p>` +
  `<p>看不见的空格等小差别会忽略。</p></details>` +
  `</div>` +
  `<section class="card" id="diff-files-card"><h2 class="card-title">文件与工作表</h2>` +
  `<div class="diff-mode-bar"><span class="diff-mode-label">对比模式：</span>` +
  `<button type="button" class="btn diff-mode-btn diff-mode-btn--active" id="btn-diff-mode-basic" aria-pressed="true">基础对比 · 逐行对齐</button>` +
  `<button type="button" class="btn diff-mode-btn" id="btn-diff-mode-advanced" aria-pressed="false">按关键列匹配 · 多文件</button></div>` +
  `<div id="diff-basic-mode">` +
  `<div class="diff-sides">` +
  `<div class="diff-side"><span class="diff-badge">原来的表</span>` +
  `<button type="button" class="btn" id="btn-diff-left">选择文件</button>` +
  `<span class="diff-file-label" id="diff-left-label">未选择</span>` +
  `<div class="diff-drop-zone" id="diff-drop-left" aria-label="将原来的 Excel 拖入此处">拖入 .xlsx（原来的）</div></div>` +
  `<div class="diff-side"><span class="diff-badge">要对比的表</span>` +
  `<button type="button" class="btn" id="btn-diff-right">选择文件</button>` +
  `<span class="diff-file-label" id="diff-right-label">未选择</span>` +
  `<div class="diff-drop-zone" id="diff-drop-right" aria-label="将要对比的 Excel 拖入此处">拖入 .xlsx（要对比的）</div></div>` +
  `</div>` +
  `<div class="diff-sheet-bar" id="row-diff-sheets" hidden>` +
  `<label>原来的表 <select id="diff-sheet-left"></select></label>` +
  `<label>要对比的表 <select id="diff-sheet-right"></select></label></div>` +
  `</div>` +
  `<div id="diff-advanced-mode" hidden></div>` +
  `</section>` +
  `<section class="card" id="diff-options-panel" hidden></section>` +
  `<div class="diff-action-bar"><button type="button" class="btn btn-primary" id="btn-diff-run" disabled>开始对比</button></div>` +
  `<p class="diff-summary" id="diff-summary" hidden></p>` +
  `<div class="diff-result-actions" id="diff-basic-result-actions" hidden>` +
  `<button type="button" class="btn" id="btn-export-basic-diff" disabled>导出差异结果到Excel</button>` +
  `<button type="button" class="btn" id="btn-copy-basic-diff" disabled>复制结果到剪贴板</button></div>` +
  `<div class="diff-result-wrap" id="diff-result-wrap" hidden></div>` +
  `<section class="card" id="diff-advanced-result" hidden></section>`;

function nextFrame(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

// ---- row-by-row mode -----------------------------------------------------------

function sideElements(which: "left" | "right") {
  return {
    label: $(`diff-${which}-label`),
    select: $<HTMLSelectElement>(`diff-sheet-${which}`),
  };
}

function forgetBasicResult(): void {
  state.last = null;
  const area = $("diff-result-wrap");
  area.replaceChildren();
  area.dataset.hasResult = "false";
  setShown(area, false);
  setShown($("diff-basic-result-actions"), false);
  setEnabled($<HTMLButtonElement>("btn-export-basic-diff"), false);
  setEnabled($<HTMLButtonElement>("btn-copy-basic-diff"), false);
}

function matchSheets(): void {
  if (!state.left.path || !state.right.path) return;
  const chosen = $<HTMLSelectElement>("diff-sheet-left").value;
  const right = $<HTMLSelectElement>("diff-sheet-right");
  if (chosen && state.right.sheets.includes(chosen)) right.value = chosen;
}

function refreshBasicControls(): void {
  const both = state.left.path !== null && state.right.path !== null;
  setShown($("row-diff-sheets"), both);
  if (state.mode === "basic") setEnabled(runButton(), both && !state.running);
}

async function loadSide(which: "left" | "right", path: string): Promise<void> {
  if (!isXlsxPath(path)) {
    setStatus("请选择 .xlsx 文件。");
    return;
  }
  const seq = ++state.loadSeq[which];
  const side = state[which];
  const { label, select } = sideElements(which);
  try {
    const sheets = await sheetNamesOf(path);
    if (seq !== state.loadSeq[which]) return;
    side.path = path;
    side.sheets = sheets;
    label.textContent = fileBaseName(path);
    label.title = path;
    fillSelect(select, sheets.map((s) => ({ value: s, label: s })), select.value);
    matchSheets();
    refreshBasicControls();
    setStatus("");
    forgetBasicResult();
  } catch (err) {
    if (seq !== state.loadSeq[which]) return;
    side.path = null;
    side.sheets = [];
    label.textContent = "未选择";
    label.removeAttribute("title");
    select.replaceChildren();
    refreshBasicControls();
    forgetBasicResult();
    const text = failureMessage(err);
    logError(text, "diff");
    setStatus(`读取失败：${text}`);
  }
}

async function pickSide(which: "left" | "right"): Promise<void> {
  const [path] = await openXlsxPaths(false);
  if (path !== undefined) await loadSide(which, path);
}

async function runBasic(): Promise<void> {
  const left = state.left.path;
  const right = state.right.path;
  if (!left || !right || state.running) return;
  const leftSheet = $<HTMLSelectElement>("diff-sheet-left").value;
  const rightSheet = $<HTMLSelectElement>("diff-sheet-right").value;
  if (!leftSheet || !rightSheet) {
    setStatus("请选择两侧工作表。");
    return;
  }
  await runBusy(state, runButton(), "比对中…", () => compareSheets(left, right, leftSheet, rightSheet), refreshBasicControls);
}

async function compareSheets(leftPath: string, rightPath: string, leftSheet: string, rightSheet: string): Promise<void> {
  setStatus("正在比对单元格…");
  forgetBasicResult();
  const area = $("diff-result-wrap");
  setShown(area, true);
  area.replaceChildren(el("p", "preview-empty", "正在比对，大表可能需要几秒…"));
  try {
    // Both sheets asked for at once: the backend reads the second while the
    // page lays out the first, in slices that let input in.
    const [a, b] = await Promise.all([sheetRows(leftPath, leftSheet, true), sheetRows(rightPath, rightSheet, true)]);
    await nextFrame();
    const { height, width } = pairSize(a, b);
    if (height === 0 || width === 0) {
      area.replaceChildren(el("p", "preview-empty", "无数据可对齐。"));
      setStatus(`比对范围内无单元格（${leftSheet} vs ${rightSheet}）。`);
      return;
    }
    const count = await countPairCells(a, b, height, width, (share) => setStatus(`正在比对单元格… ${share}%`));
    renderPairView(area, count, height, width, leftSheet, rightSheet);
    let summary = `比对完成：共 ${count.total} 个单元格，其中相同 ${count.same}、不同 ${count.diff}（${leftSheet} vs ${rightSheet}）。`;
    if (width > MAX_DRAWN_COLUMNS)
      summary += ` 并排表仅显示前 ${MAX_DRAWN_COLUMNS} 列（共 ${width} 列），可横向滚动查看已渲染列；完整比对请缩小表或在 Excel 中拆分。`;
    setStatus(summary);
    area.dataset.hasResult = "true";
    state.last = {
      a, b, count, height, width, leftSheet, rightSheet,
      leftFile: fileBaseName(leftPath) || leftSheet,
      rightFile: fileBaseName(rightPath) || rightSheet,
    };
    setShown($("diff-basic-result-actions"), state.mode === "basic");
    setEnabled($<HTMLButtonElement>("btn-export-basic-diff"), true);
    setEnabled($<HTMLButtonElement>("btn-copy-basic-diff"), true);
  } catch (err) {
    const text = failureMessage(err);
    logError(text, "diff");
    area.replaceChildren();
    setShown(area, false);
    setStatus(`读取失败：${text}`);
  }
}

async function exportBasic(): Promise<void> {
  const last = state.last;
  if (!last) {
    await message("没有可导出的结果。", { title: "提示", kind: "warning" });
    return;
  }
  await runExport(
    { exportButton: $<HTMLButtonElement>("btn-export-basic-diff"), copyButton: $<HTMLButtonElement>("btn-copy-basic-diff") },
    {
      a: last.a,
      b: last.b,
      nameLeft: `${last.leftFile} · ${last.leftSheet}`,
      nameRight: `${last.rightFile} · ${last.rightSheet}`,
      differing: last.count.diff,
    },
  );
}

/** The copied lines of the row-by-row result: every differing position, rows first. */
export function basicCopyText(last: LastResult): string | null {
  const { count } = last;
  const header = count.a[0] ?? [];
  let text = csvLine(["对比文件", "位置", "列", "原来的值", "对比的值"]);
  const where = `${last.rightFile} · ${last.rightSheet}`;
  let lines = 0;
  for (let r = 0; r < last.height; r++) {
    const st = count.status[r];
    for (let c = 0; c < st.length; c++) {
      if (st[c] === 0) continue;
      const name = header[c] ? header[c] : columnLetters(c);
      text += csvLine([where, `行${r + 1}`, name, count.a[r][c], count.b[r][c]]);
      lines++;
    }
  }
  return lines === 0 ? null : text;
}

async function copyBasic(): Promise<void> {
  const last = state.last;
  if (!last) {
    await message("没有可复制的结果。", { title: "提示", kind: "warning" });
    return;
  }
  const text = basicCopyText(last);
  if (text === null) {
    await message("没有发现差异。", { title: "提示", kind: "info" });
    return;
  }
  await copyText(text);
}

async function basicDrop(paths: string[], point: { x: number; y: number } | null): Promise<void> {
  const books = paths.filter(isXlsxPath);
  if (books.length === 0) {
    setStatus("未检测到 .xlsx 文件。");
    return;
  }
  if (books.length >= 2) {
    await loadSide("left", books[0]);
    await loadSide("right", books[1]);
    if (books.length > 2)
      setStatus(`已按拖入顺序将前两个填入基准与对比；另检测到 ${books.length - 2} 个多余 .xlsx，已忽略。`);
    return;
  }
  if (point && pointInRect(point.x, point.y, $("diff-drop-left"))) await loadSide("left", books[0]);
  else if (point && pointInRect(point.x, point.y, $("diff-drop-right"))) await loadSide("right", books[0]);
  else setStatus("请将 .xlsx 拖入「原来的表」或「要对比的表」虚线区域；或一次拖入两个文件（先原来的、后要对比的）。");
}

// ---- modes and drops -------------------------------------------------------------

function setMode(mode: "basic" | "advanced"): void {
  state.mode = mode;
  for (const [id, m] of [["btn-diff-mode-basic", "basic"], ["btn-diff-mode-advanced", "advanced"]] as const) {
    const b = $(id);
    b.classList.toggle("diff-mode-btn--active", m === mode);
    b.setAttribute("aria-pressed", String(m === mode));
  }
  setShown($("diff-basic-mode"), mode === "basic");
  setShown($("diff-advanced-mode"), mode === "advanced");
  setShown($("diff-options-panel"), mode === "advanced");
  setStatus("");
  const area = $("diff-result-wrap");
  const basicHasResult = state.last !== null && area.dataset.hasResult === "true";
  setShown(area, mode === "basic" && basicHasResult);
  setShown($("diff-basic-result-actions"), mode === "basic" && basicHasResult);
  showKeyMode(mode === "advanced");
  if (mode === "basic") refreshBasicControls();
}

const ZONES = ["diff-drop-left", "diff-drop-right"];

function clearDropMarks(): void {
  for (const id of [...ZONES, ...keyModeZones()]) document.getElementById(id)?.classList.remove(DROP_OVER_CLASS);
}

function hover(event: DragDropEvent): void {
  const point = dropPointInWindow(event);
  const zones = state.mode === "basic" ? ZONES : keyModeZones();
  for (const id of zones) {
    const zone = document.getElementById(id);
    zone?.classList.toggle(DROP_OVER_CLASS, point !== null && pointInRect(point.x, point.y, zone));
  }
}

async function drop(event: DragDropEvent): Promise<void> {
  const paths = Array.isArray(event.paths) ? event.paths.filter((p): p is string => typeof p === "string") : [];
  const point = dropPointInWindow(event);
  if (state.mode === "basic") await basicDrop(paths, point);
  else {
    const books = paths.filter(isXlsxPath);
    if (books.length === 0) setStatus("未检测到 .xlsx 文件。");
    else await keyModeDrop(books, point);
  }
}

export function bindDiffView(): void {
  const root = $("view-diff");
  root.innerHTML = MARKUP;
  $("btn-diff-mode-basic").addEventListener("click", () => setMode("basic"));
  $("btn-diff-mode-advanced").addEventListener("click", () => setMode("advanced"));
  $("btn-diff-left").addEventListener("click", () => void pickSide("left"));
  $("btn-diff-right").addEventListener("click", () => void pickSide("right"));
  $("diff-sheet-left").addEventListener("change", () => matchSheets());
  runButton().addEventListener("click", () => void (state.mode === "basic" ? runBasic() : keyModeRun()));
  $("btn-export-basic-diff").addEventListener("click", () => void exportBasic());
  $("btn-copy-basic-diff").addEventListener("click", () => void copyBasic());
  bindKeyMode();
  registerDropZone("diff", { accepts: "event", onDrop: (e) => drop(e), onHover: hover, hoverOn: ["over"], clear: clearDropMarks });
}
