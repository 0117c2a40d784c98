// The split-file view "拆分表格": one sheet of one workbook into one new
// workbook per value of a chosen column, or per fixed number of data rows.
// The view never reads the workbook itself: the header texts and the plan
// of the parts come from split_preview, the files from split_excel.

import "./split.css";
import { splitExcel, splitPreview } from "../../lib/commands";
import { pickPaths } from "../../lib/shell";
import { replyField, textOf } from "../../lib/reply";
import { byId as $, clear, el, setEnabled, setNote, setShown } from "../../lib/dom";
import { bindViewOnce, revealButton, Sequence, type RevealButton } from "../../lib/viewKit";
import { headersOf, latestReply, sampleTable, showOutputLine, SplitSource } from "./splitShared";

const VIEW_ID = "split-file";
const ZONE_ID = "split-file-zone";
const NUMERIC = /^-?\d+(\.\d+)?$/;
const HEADER_READ_ROWS = 4294967295;

type Part = {
  name: string;
  rows: number;
  label: string;
  startRow: number | null;
  endRow: number | null;
  collision: boolean;
  samples: string[][];
};

const source = new SplitSource("sf", ZONE_ID);
const state = {
  parts: [] as Part[],
  previewHeaders: [] as string[],
  selected: 0,
  outputDir: "",
};

const previews = new Sequence();
const runs = new Sequence();
let revealOutput: RevealButton | null = null;

const MARKUP =
  `<div class="view-head">` +
  `<h1 class="view-title">拆分表格</h1>` +
  `<p class="view-lead">一个大表拆成多个小表：按行数分份，或按某一列的值（部门、日期、门店…）分组，每个分组单独存成一个 .xlsx。</p>` +
  `<ol class="view-steps"><li>选择 .xlsx</li><li>选拆分方式（按行数 / 按某列值）</li><li>预览分片结果</li><li>选输出文件夹 → 开始拆分</li></ol>` +
  `<details class="view-howto"><summary>怎么用</summary>` +
  `<p>第 1 行视为表头，会保留在每个分片文件里（也可取消勾选）。</p>` +
  `<p>按行数：每 N 行存成一个文件，适合绕开行数上限、分批导入。</p>` +
  `<p>按列值：按指定列（如部门、日期、门店）把同值的行归到一个文件，空值归入「未分组」。</p>` +
  `<p>每个分片都保留原单元格的值与样式，拆分时不改原文件。</p></details>` +
  `</div>` +
  `<section class="card" id="sf-file-card"><h2 class="card-title">文件</h2>` +
  `<div class="card-toolbar">` +
  `<button type="button" class="btn btn-primary" id="sf-pick">选择 Excel 文件</button>` +
  `<button type="button" class="btn" id="sf-remove" disabled>移除文件</button>` +
  `<span class="card-note">单文件 · .xlsx</span></div>` +
  `<div class="file-drop-zone is-empty" id="${ZONE_ID}">` +
  `<p class="file-drop-title">拖入 .xlsx，或点上方按钮选择</p><p class="file-drop-hint">单文件 · 拆分不改原文件</p></div>` +
  `<p class="split-file-line" id="sf-file-line" hidden></p>` +
  `<div class="field-row" id="sf-sheet-row" hidden><label class="field-label" for="sf-sheet">工作表</label>` +
  `<select id="sf-sheet"></select><span class="field-hint">多表文件可切换；拆分只处理当前选中的表</span></div>` +
  `</section>` +
  `<section class="card" id="sf-mode-card"><h2 class="card-title">拆分方式</h2>` +
  `<div class="field-row">` +
  `<label><input type="radio" name="sf-mode" id="sf-mode-column" value="column" checked> 按某列的值拆分</label>` +
  `<label><input type="radio" name="sf-mode" id="sf-mode-rows" value="rows"> 按行数拆分</label></div>` +
  `<div class="field-row" id="sf-column-row" hidden><label class="field-label" for="sf-column">按哪一列分组</label>` +
  `<select id="sf-column"></select><span class="field-hint">该列每个不同值各存一个文件，空值归入「未分组」</span></div>` +
  `<div class="field-row" id="sf-rows-row" hidden><label class="field-label" for="sf-rows">每份行数</label>` +
  `<input type="number" id="sf-rows" min="1" max="1000000" step="1" value="500">` +
  `<span class="field-hint">数据每 N 行存一个文件（表头行不算在内）</span></div>` +
  `<div class="field-row"><label><input type="checkbox" id="sf-keep-header" checked> 每个分片文件都保留第 1 行表头</label></div>` +
  `</section>` +
  `<section class="card" id="sf-preview-card" hidden><h2 class="card-title">拆分预览</h2>` +
  `<div class="card-toolbar"><button type="button" class="btn" id="sf-refresh">刷新预览</button></div>` +
  `<p class="split-message" id="sf-preview-message"></p>` +
  `<div id="sf-preview-area"></div>` +
  `</section>` +
  `<section class="card" id="sf-status" hidden><h2 class="card-title">处理状态</h2>` +
  `<pre class="status-log" id="sf-status-text"></pre>` +
  `<div class="card-toolbar"><button type="button" class="btn" id="sf-reveal" hidden>打开所在文件夹</button></div>` +
  `</section>` +
  `<div class="action-bar" id="sf-actions"><div class="action-buttons">` +
  `<button type="button" class="btn" id="sf-preview" disabled>预览拆分</button>` +
  `<button type="button" class="btn" id="sf-choose-dir" disabled>选择输出文件夹</button>` +
  `<button type="button" class="btn btn-primary" id="sf-run" disabled>开始拆分</button></div>` +
  `<p class="split-output-line" id="sf-dir-line" hidden></p>` +
  `<p class="action-hint" id="sf-hint"></p></div>`;

// ---- form ------------------------------------------------------------------

function mode(): "column" | "rows" {
  return $<HTMLInputElement>("sf-mode-rows").checked ? "rows" : "column";
}

function rowsPerFile(): number {
  const n = Number($<HTMLInputElement>("sf-rows").value);
  return Number.isFinite(n) && n > 0 ? n : 1;
}

function request(outputDir: string): Record<string, unknown> {
  const column = mode() === "column" ? source.columnIndex() : null;
  return {
    path: source.path,
    sheetName: source.sheet,
    mode: mode(),
    rowsPerFile: rowsPerFile(),
    splitColumn: column !== null ? source.headers[column] : "",
    // The picked column itself: a blank or repeated header text then still
    // names the column the user chose.
    splitColumnIndex: column,
    keepHeader: $<HTMLInputElement>("sf-keep-header").checked,
    outputDir,
  };
}

// ---- controls --------------------------------------------------------------

function updateControls(): void {
  const previewable = source.loaded() && (mode() === "rows" || source.columnIndex() !== null);
  setEnabled($<HTMLButtonElement>("sf-preview"), previewable);
  setEnabled($<HTMLButtonElement>("sf-choose-dir"), source.loaded());
  setEnabled($<HTMLButtonElement>("sf-run"), previewable && state.parts.length > 0 && state.outputDir !== "");
  let hint: string;
  if (!source.path) hint = "请先选择 .xlsx";
  else if (!state.outputDir) hint = "选择输出文件夹后点「预览拆分」看分片效果";
  else if (state.parts.length === 0) hint = "点「预览拆分」看按什么拆、拆成几份";
  else hint = "预览没问题就点「开始拆分」";
  setNote($("sf-hint"), hint);
  setShown($("sf-rows-row"), mode() === "rows");
  setShown($("sf-column-row"), mode() === "column" && source.headers.length > 0);
}

function dropPreview(): void {
  previews.drop();
  state.parts = [];
  state.previewHeaders = [];
  state.selected = 0;
  setShown($("sf-preview-card"), false);
  clear($("sf-preview-area"));
  $("sf-preview-message").textContent = "";
  updateControls();
}

// ---- loading ---------------------------------------------------------------

async function readHeaders(): Promise<void> {
  const read = () =>
    splitPreview({
      req: {
        path: source.path,
        sheetName: source.sheet,
        mode: "rows",
        // One part for the whole sheet: the header read then answers one
        // part's samples, not one part per data row.
        rowsPerFile: HEADER_READ_ROWS,
        splitColumn: "",
        keepHeader: true,
        outputDir: "",
      },
    });
  if (await source.readHeaders(read)) updateControls();
}

function resetView(): void {
  source.clear();
  dropPreview();
}

/** Loads a workbook into the view; true when it was loaded. */
export function loadSplitFile(path: unknown): Promise<boolean> {
  return source.load({ readHeaders, resetView, updateControls }, path);
}

// ---- preview ---------------------------------------------------------------

function partsOf(reply: unknown): Part[] {
  const raw = replyField<unknown[]>(reply, "parts");
  if (!Array.isArray(raw)) return [];
  return raw.map((p) => {
    const num = (key: string) => {
      const v = replyField<unknown>(p, key);
      return typeof v === "number" && Number.isFinite(v) ? v : null;
    };
    const samples = replyField<unknown[]>(p, "samples");
    return {
      name: textOf(replyField(p, "name")),
      rows: num("rows") ?? 0,
      label: textOf(replyField(p, "label")),
      startRow: num("start_row"),
      endRow: num("end_row"),
      collision: replyField(p, "collision") === true,
      samples: Array.isArray(samples) ? samples.map((row) => (Array.isArray(row) ? row.map(textOf) : [])) : [],
    };
  });
}

async function runPreview(): Promise<void> {
  if (!source.loaded()) return;
  source.status("");
  const columnMode = mode() === "column";
  await latestReply(
    previews,
    () => splitPreview({ req: request("") }),
    (reply) => {
      let parts = partsOf(reply);
      // Largest group first; equal sizes keep the backend's order (a stable sort).
      if (columnMode) parts = parts.map((p, i) => ({ p, i })).sort((a, b) => b.p.rows - a.p.rows || a.i - b.i).map((x) => x.p);
      state.parts = parts;
      state.previewHeaders = headersOf(reply) ?? source.headers;
      state.selected = 0;
      setShown($("sf-preview-card"), true);
      drawPreview(textOf(replyField(reply, "message")));
      updateControls();
    },
    (text) => source.status(text, "error"),
  );
}

function drawPreview(message: string): void {
  $("sf-preview-message").textContent = message;
  const area = $("sf-preview-area");
  if (state.parts.length === 0) {
    area.replaceChildren(el("p", "preview-empty", "没有可拆分的数据行。"));
    return;
  }
  const total = state.parts.reduce((sum, p) => sum + p.rows, 0);
  const head = el("div", "split-head");
  head.append(
    el("strong", "", `共 ${state.parts.length} 份 · 合计 ${total} 行数据`),
    el("span", "split-head-note", "文件名前缀如下，拆出的每份都保留表头与格式"),
  );
  const list = el("ul", "split-parts");
  state.parts.forEach((part, index) => {
    const pct = total === 0 ? 0 : Math.round((part.rows / total) * 100);
    const item = el("li", "split-part");
    item.dataset.index = String(index);
    const top = el("div", "split-part-top");
    top.append(el("span", "split-part-name", `${part.name}.xlsx`));
    if (part.collision) {
      const tag = el("span", "split-tag", "同名将自动加序号");
      tag.title = "该分组值去非法字符后与其他分组同名，写入时会自动追加序号避免覆盖";
      top.append(tag);
    }
    top.append(el("span", "split-part-size", `${part.rows} 行 · ${pct}%`));
    item.append(top);
    if (part.startRow !== null && part.endRow !== null) {
      const range = el(
        "div",
        "split-part-range",
        part.startRow === part.endRow ? `第 ${part.startRow} 行` : `第 ${part.startRow}–${part.endRow} 行`,
      );
      if (part.label !== "" && part.label !== part.name) {
        const label = el("span", "split-part-label", ` ${part.label}`);
        label.title = "原始分组值";
        range.append(label);
      }
      item.append(range);
    }
    const bar = el("div", "split-bar");
    bar.style.width = `${pct}%`;
    item.append(bar);
    item.addEventListener("click", () => selectPart(index));
    list.append(item);
  });
  const detail = el("div", "split-detail");
  detail.id = "sf-detail";
  area.replaceChildren(head, list, detail);
  selectPart(state.selected);
}

function selectPart(index: number): void {
  state.selected = index;
  const items = Array.from($("sf-preview-area").querySelectorAll<HTMLElement>(".split-part"));
  items.forEach((item, i) => {
    const active = i === index;
    item.classList.toggle("is-active", active);
    item.querySelector(".split-tag--active")?.remove();
    if (active) {
      const tag = el("span", "split-tag split-tag--active", "正在预览");
      tag.title = "当前表格预览的是这份";
      item.querySelector(".split-part-top")?.append(tag);
      item.scrollIntoView?.({ block: "nearest" });
    }
  });
  const part = state.parts[index];
  const detail = document.getElementById("sf-detail");
  if (detail && part) drawDetail(detail, part);
}

function drawDetail(container: HTMLElement, part: Part): void {
  const headers = state.previewHeaders;
  if (headers.length === 0) {
    clear(container);
    return;
  }
  const numeric = headers.map((_, c) => {
    const cells = part.samples.map((row) => (row[c] ?? "").trim()).filter((t) => t !== "");
    return cells.length > 0 && cells.every((t) => NUMERIC.test(t));
  });
  const count = part.samples.length;
  let scope: string;
  if (count === 0) scope = "无数据";
  else if (count >= part.rows) scope = `共 ${part.rows} 行`;
  else scope = `前 ${count} 行 / 共 ${part.rows} 行`;
  const title = el("h3", "split-detail-title", `${part.name}.xlsx 内容预览 · ${scope}`);
  container.replaceChildren(title, sampleTable(headers, part.samples, "该份没有样例数据", numeric));
}

// ---- output and run ----------------------------------------------------------

async function chooseFolder(): Promise<void> {
  const [folder] = await pickPaths({ directory: true, multiple: false, title: "选择输出文件夹" });
  if (folder === undefined) return;
  state.outputDir = folder;
  showOutputLine("sf-dir-line", folder);
  updateControls();
}

async function runSplit(): Promise<void> {
  if (!source.loaded()) return;
  source.status("正在拆分…");
  await latestReply(
    runs,
    () => splitExcel({ req: request(state.outputDir) }),
    (reply) => {
      revealOutput?.show(textOf(replyField(reply, "output_dir")) || state.outputDir);
      const files = replyField<unknown[]>(reply, "files");
      const lines = (Array.isArray(files) ? files : []).map(
        (f) => `- ${textOf(replyField(f, "name"))}（${textOf(replyField(f, "rows")) || "0"} 行）`,
      );
      const message = textOf(replyField(reply, "message")) || "拆分完成。";
      source.status([message, ...lines].join("\n"), "success");
    },
    (text) => source.status(`拆分失败：${text}`, "error"),
  );
}

/** Draws the split-file view into #view-split-file and wires it. Runs once. */
export function bindSplitFileView(): void {
  if (!bindViewOnce(VIEW_ID, MARKUP)) return;
  revealOutput = revealButton(`sf-reveal`);
  source.wire(VIEW_ID, loadSplitFile, resetView);
  $("sf-sheet").addEventListener("change", () => {
    source.sheet = $<HTMLSelectElement>("sf-sheet").value;
    dropPreview();
    void readHeaders();
  });
  for (const id of ["sf-mode-column", "sf-mode-rows"]) $(id).addEventListener("change", dropPreview);
  $("sf-rows").addEventListener("input", dropPreview);
  $("sf-column").addEventListener("change", dropPreview);
  $("sf-preview").addEventListener("click", () => void runPreview());
  $("sf-refresh").addEventListener("click", () => void runPreview());
  $("sf-choose-dir").addEventListener("click", () => void chooseFolder());
  $("sf-run").addEventListener("click", () => void runSplit());
  updateControls();
}
