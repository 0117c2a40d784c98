// The split-rows view "按列拆行": one column's texts cut into rows by a chosen
// or detected delimiter, the other columns copied. The header texts, the
// preview and the detected delimiter come from split_rows_preview, the
// written file from split_rows_excel.

import "./split.css";
import { splitRowsExcel, splitRowsPreview } from "../../lib/commands";
import { saveDialog, XLSX_FILTER } from "../../lib/shell";
import { fileBaseName } from "../../lib/paths";
import { replyField, textOf } from "../../lib/reply";
import { logError } from "../../lib/errorLog";
import { byId as $, clear, el, fillSelect, setEnabled, setNote, setShown } from "../../lib/dom";
import { bindViewOnce, revealButton, Sequence, type RevealButton } from "../../lib/viewKit";
import { headersOf, latestReply, sampleTable, showOutputLine, SplitSource } from "./splitShared";

const VIEW_ID = "split-rows";
const ZONE_ID = "sr-file-zone";
const CUSTOM = "custom";
const DELIMITERS: ReadonlyArray<[label: string, value: string]> = [
  ["英文逗号 ,", ","],
  ["中文逗号 ，", "，"],
  ["顿号 、", "、"],
  ["分号 ;", ";"],
  ["空格", " "],
  ["Tab", "\t"],
  ["换行", "\n"],
  ["自定义…", CUSTOM],
];

const source = new SplitSource("sr", ZONE_ID);
const state = {
  preview: null as unknown,
  outputPath: "",
};

const previews = new Sequence();
const runs = new Sequence();
let revealOutput: RevealButton | null = null;

const MARKUP =
  `<div class="view-head">` +
  `<h1 class="view-title">按列拆行</h1>` +
  `<p class="view-lead">按某一列把一行拆成多条：该列含多个值（逗号、顿号等分隔）时，拆成多行，其余列照原样复制。</p>` +
  `<ol class="view-steps"><li>选择 .xlsx</li><li>选要拆分的列与分隔符</li><li>预览行数变化</li><li>选输出文件 → 开始拆行</li></ol>` +
  `<details class="view-howto"><summary>怎么用</summary>` +
  `<p>第 1 行视为表头，会保留在输出文件里。</p>` +
  `<p>「拆分列」里若一行有多个值，会按分隔符拆成多行；其它列原样复制到每一行。</p>` +
  `<p>例：房间的「412, 413, 414」按逗号拆成 3 行，院系/专业等照原样重复。</p>` +
  `<p>「去空格」「丢弃空段」可让结果更干净。</p></details>` +
  `</div>` +
  `<section class="card" id="sr-file-card"><h2 class="card-title">文件</h2>` +
  `<div class="card-toolbar">` +
  `<button type="button" class="btn btn-primary" id="sr-pick">选择 Excel 文件</button>` +
  `<button type="button" class="btn" id="sr-remove" disabled>移除文件</button>` +
  `<span class="card-note">单文件 · .xlsx</span></div>` +
  `<div class="file-drop-zone is-empty" id="${ZONE_ID}">` +
  `<p class="file-drop-title">拖入 .xlsx，或点上方按钮选择</p><p class="file-drop-hint">单文件 · 拆行不改原文件</p></div>` +
  `<p class="split-file-line" id="sr-file-line" hidden></p>` +
  `<div class="field-row" id="sr-sheet-row" hidden><label class="field-label" for="sr-sheet">工作表</label>` +
  `<select id="sr-sheet"></select><span class="field-hint">多表文件可切换；拆行只处理当前选中的表</span></div>` +
  `</section>` +
  `<section class="card" id="sr-settings" hidden><h2 class="card-title">拆分设置</h2>` +
  `<div class="field-row"><label class="field-label" for="sr-column">拆哪一列</label><select id="sr-column"></select>` +
  `<span class="field-hint">该列一行含多个值时，会按分隔符拆成多行</span></div>` +
  `<div class="field-row"><label class="field-label" for="sr-delimiter">分隔符</label><select id="sr-delimiter"></select>` +
  `<input type="text" id="sr-custom" placeholder="如 / 或 -" aria-label="自定义分隔符" hidden></div>` +
  `<div class="field-row"><label><input type="checkbox" id="sr-trim" checked> 各段去首尾空格</label>` +
  `<label><input type="checkbox" id="sr-drop" checked> 丢弃空段（避免多出空行）</label></div>` +
  `<p class="field-hint">例：拆「412, 413, 414」会得到 412 / 413 / 414 三个值。</p>` +
  `</section>` +
  `<section class="card" id="sr-preview-card" hidden><h2 class="card-title">拆行预览</h2>` +
  `<div class="card-toolbar"><button type="button" class="btn" id="sr-refresh" disabled>刷新预览</button></div>` +
  `<p class="split-message" id="sr-preview-message"></p>` +
  `<div id="sr-samples"></div>` +
  `</section>` +
  `<section class="card" id="sr-status" hidden><h2 class="card-title">处理状态</h2>` +
  `<pre class="status-log" id="sr-status-text"></pre>` +
  `<div class="card-toolbar"><button type="button" class="btn" id="sr-reveal" hidden>打开所在文件夹</button></div>` +
  `</section>` +
  `<div class="action-bar" id="sr-actions"><div class="action-buttons">` +
  `<button type="button" class="btn" id="sr-preview" disabled>预览拆行</button>` +
  `<button type="button" class="btn" id="sr-choose-output" disabled>选择输出文件</button>` +
  `<button type="button" class="btn btn-primary" id="sr-run" disabled>开始拆行</button></div>` +
  `<p class="split-output-line" id="sr-output-line" hidden></p>` +
  `<p class="action-hint" id="sr-hint"></p></div>`;

// ---- form ------------------------------------------------------------------

function customChosen(): boolean {
  return $<HTMLSelectElement>("sr-delimiter").value === CUSTOM;
}

function delimiter(): string {
  return customChosen() ? $<HTMLInputElement>("sr-custom").value : $<HTMLSelectElement>("sr-delimiter").value;
}

function request(column: number | null, delim: string, outputPath: string): Record<string, unknown> {
  return {
    path: source.path,
    sheetName: source.sheet,
    splitColumn: column !== null && column < source.headers.length ? source.headers[column] : "",
    // The picked column itself: a blank or repeated header still names it.
    splitColumnIndex: column !== null && column < source.headers.length ? column : null,
    delimiter: delim,
    trim: $<HTMLInputElement>("sr-trim").checked,
    dropEmpty: $<HTMLInputElement>("sr-drop").checked,
    outputPath,
  };
}

function resultRows(): number {
  const n = replyField<unknown>(state.preview, "result_rows");
  return typeof n === "number" && Number.isFinite(n) ? n : 0;
}

function updateControls(): void {
  const previewable =
    source.loaded() && source.headers.length > 0 && source.columnIndex() !== null && (delimiter() !== "" || customChosen());
  setEnabled($<HTMLButtonElement>("sr-preview"), previewable);
  setEnabled($<HTMLButtonElement>("sr-refresh"), previewable);
  setEnabled($<HTMLButtonElement>("sr-choose-output"), source.loaded());
  setEnabled(
    $<HTMLButtonElement>("sr-run"),
    previewable && state.preview !== null && resultRows() > 0 && state.outputPath !== "",
  );
  let hint: string;
  if (!source.path) hint = "请先选择 .xlsx";
  else if (!state.outputPath) hint = "选输出文件后点「预览拆行」看行数变化";
  else if (state.preview === null) hint = "点「预览拆行」看拆成多少行";
  else hint = "预览没问题就点「开始拆行」";
  setNote($("sr-hint"), hint);
  setShown($("sr-custom"), customChosen());
}

function dropPreview(): void {
  previews.drop();
  state.preview = null;
  setShown($("sr-preview-card"), false);
  clear($("sr-samples"));
  $("sr-preview-message").textContent = "";
  updateControls();
}

// ---- loading ---------------------------------------------------------------

// Sends, as the column, the header the select pointed at in the header list
// held until now.
async function readHeaders(): Promise<boolean> {
  const read = () => {
    const delim = delimiter();
    return splitRowsPreview({ req: request(source.columnIndex(), delim === "" ? "," : delim, "") });
  };
  if (!(await source.readHeaders(read))) return false;
  const found = source.headers.length > 0;
  setShown($("sr-settings"), found);
  updateControls();
  return found;
}

function resetView(): void {
  source.clear();
  setShown($("sr-settings"), false);
  dropPreview();
}

/** Loads a workbook into the view; true when it was loaded. */
export function loadSplitRowsFile(path: unknown): Promise<boolean> {
  return source.load({ readHeaders, resetView, updateControls }, path);
}

// ---- preview ---------------------------------------------------------------

async function runPreview(): Promise<void> {
  if (!source.loaded() || source.headers.length === 0) return;
  const column = source.columnIndex();
  if (column === null) return;
  source.status("");
  const delim = delimiter();
  await latestReply(
    previews,
    () => splitRowsPreview({ req: request(column, delim, "") }),
    (reply) => {
      const detected = replyField<unknown>(reply, "auto_detected_delimiter");
      const select = $<HTMLSelectElement>("sr-delimiter");
      if (
        typeof detected === "string" &&
        detected !== delim &&
        detected !== "\t" &&
        detected !== "\n" &&
        Array.from(select.options).some((o) => o.value === detected)
      ) {
        // The select follows the detection; the preview shown stays the one
        // made with the delimiter sent.
        select.value = detected;
      }
      state.preview = reply;
      setShown($("sr-preview-card"), true);
      $("sr-preview-message").textContent = textOf(replyField(reply, "message"));
      drawSamples();
      updateControls();
    },
    (text) => {
      state.preview = null;
      setShown($("sr-preview-card"), false);
      source.status(text, "error");
      updateControls();
    },
  );
}

function drawSamples(): void {
  const area = $("sr-samples");
  const headers = headersOf(state.preview);
  if (!headers) {
    clear(area);
    return;
  }
  const raw = replyField<unknown[]>(state.preview, "samples");
  const samples = Array.isArray(raw) ? raw.map((row) => (Array.isArray(row) ? row.map(textOf) : [])) : [];
  const title = el("h3", "split-detail-title", `拆行结果预览 · 前 ${samples.length} 行 / 共 ${resultRows()} 行`);
  area.replaceChildren(title, sampleTable(headers, samples, "该结果没有样例数据"));
}

// ---- output and run ----------------------------------------------------------

async function chooseOutput(): Promise<void> {
  const base = fileBaseName(source.path).replace(/\.xlsx$/i, "");
  let path: string | null;
  try {
    path = await saveDialog({ defaultPath: `${base}_拆行.xlsx`, filters: XLSX_FILTER });
  } catch (err) {
    logError(err);
    return;
  }
  if (typeof path !== "string" || path === "") return;
  state.outputPath = path;
  showOutputLine("sr-output-line", path);
  updateControls();
}

async function runSplitRows(): Promise<void> {
  if (!source.loaded()) return;
  source.status("正在拆行…");
  await latestReply(
    runs,
    () => splitRowsExcel({ req: request(source.columnIndex(), delimiter(), state.outputPath) }),
    (reply) => {
      revealOutput?.show(textOf(replyField(reply, "path")) || state.outputPath);
      source.status(textOf(replyField(reply, "message")) || "拆行完成。", "success");
    },
    (text) => source.status(`拆行失败：${text}`, "error"),
  );
}

/** Draws the split-rows view into #view-split-rows and wires it. Runs once. */
export function bindSplitRowsView(): void {
  if (!bindViewOnce(VIEW_ID, MARKUP)) return;
  revealOutput = revealButton(`sr-reveal`);
  fillSelect(
    $<HTMLSelectElement>("sr-delimiter"),
    DELIMITERS.map(([label, value]) => ({ value, label })),
  );
  source.wire(VIEW_ID, loadSplitRowsFile, resetView);
  $("sr-sheet").addEventListener("change", async () => {
    source.sheet = $<HTMLSelectElement>("sr-sheet").value;
    dropPreview();
    if (await readHeaders()) await runPreview();
  });
  $("sr-column").addEventListener("change", () => {
    dropPreview();
    void runPreview();
  });
  for (const id of ["sr-delimiter", "sr-custom", "sr-trim", "sr-drop"]) {
    $(id).addEventListener(id === "sr-custom" ? "input" : "change", dropPreview);
  }
  $("sr-preview").addEventListener("click", () => void runPreview());
  $("sr-refresh").addEventListener("click", () => void runPreview());
  $("sr-choose-output").addEventListener("click", () => void chooseOutput());
  $("sr-run").addEventListener("click", () => void runSplitRows());
  updateControls();
}
