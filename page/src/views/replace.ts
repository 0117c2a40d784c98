// The batch replace view: add workbooks, tick sheets per file, edit an
// ordered list of find → replace rules with a match mode and a header-row
// count, preview the effect on the first rows of one sheet (simulated here in
// the page by the backend's rules), and save changed copies: one file through
// the save dialog, several into a chosen folder. The editing state is kept as
// a draft in local storage; named rule sets are kept as schemes by the
// backend.

import "./replace.css";
import { invoke } from "../lib/ipc";
import { openDialog, pickedPaths, pickPaths, revealItemInDir, saveDialog, XLSX_FILTER } from "../lib/shell";
import { fileBaseName, isXlsxPath, pathKey } from "../lib/paths";
import { columnLetters, parseHeaderRow } from "../lib/address";
import { replyField, textOf } from "../lib/reply";
import { logError } from "../lib/errorLog";
import { bringIntoSight, button, byId as $, checkbox, clear, el, fillSelect, setEnabled, setNote, setShown } from "../lib/dom";
import { registerDropZone } from "../lib/dropRouter";
import { readJson, readText, removeKey, writeText } from "../lib/storage";
import {
  batchReplaceOutputPaths,
  isValidRule,
  normalizeReplaceMode,
  normalizeReplaceRules,
  normalizeReplaceScope,
  replaceOutputName,
  simulateReplaceRows,
  type ReplaceMode,
  type ReplaceRule,
} from "./replaceRules";
import {
  DRAFT_KEY,
  LAST_SCHEME_KEY,
  draftRecord,
  forgetFileSelection,
  pickSheetsForFile,
  readReplaceDraft,
  rebuildFileSelections,
  type FileSelections,
} from "./replaceDraft";

const PREVIEW_ROWS = 200;
const STALE_TEXT = "规则已改，请重新点「预览效果」";

type PreviewState = {
  file: string | null;
  sheet: string | null;
  seq: number;
  loading: boolean;
  shown: boolean;
  stale: boolean;
  rows: string[][];
};

const state = {
  files: [] as string[],
  /** Sheet names per file key; a file not yet listed has no entry. */
  sheets: new Map<string, string[]>(),
  /** Ticked sheet names per file key. */
  ticks: new Map<string, Set<string>>(),
  rules: [{ find: "", replace: "" }] as ReplaceRule[],
  mode: "partial" as ReplaceMode,
  schemeId: "",
  schemeUpdatedAt: "",
  fileSelections: {} as FileSelections,
  preview: { file: null, sheet: null, seq: 0, loading: false, shown: false, stale: false, rows: [] } as PreviewState,
  busy: false,
  lastOutputPath: null as string | null,
  /** The listings of the last add; the next add's listings start after them. */
  listing: Promise.resolve() as Promise<void>,
  listSeq: 0,
};

// ---- markup ---------------------------------------------------------------

const MARKUP =
  `<div class="view-head">` +
  `<h1 class="view-title">批量替换</h1>` +
  `<p class="view-lead">一次添加多条查找→替换规则，对多个 Excel 文件的勾选工作表批量替换。</p>` +
  `<ol class="view-steps" id="replace-steps">` +
  `<li data-step="1">选择 .xlsx</li><li data-step="2">添加规则</li><li data-step="3">预览并另存</li></ol>` +
  `<details class="view-howto"><summary>怎么用</summary>` +
  `<p>规则按列表顺序依次执行。</p><p>可按文件勾选工作表，也可跳过表头行。</p>` +
  `<p>单文件直接另存；多文件选择输出文件夹，不覆盖原文件。</p></details>` +
  `</div>` +
  `<section class="card" id="replace-files-card"><h2 class="card-title">文件与工作表</h2>` +
  `<div class="card-toolbar">` +
  `<button type="button" class="btn btn-primary" id="replace-pick">选择 Excel 文件</button>` +
  `<button type="button" class="btn" id="replace-clear" disabled>清空</button>` +
  `<span class="card-note">可多选 · .xlsx</span></div>` +
  `<div class="file-drop-zone" id="replace-files"></div>` +
  `<div class="replace-sheet-panel" id="replace-sheet-panel" hidden>` +
  `<div class="replace-sheets-head"><h3 class="replace-sheets-title" id="replace-sheets-title">勾选工作表</h3>` +
  `<button type="button" class="btn btn-small" id="replace-all">全选</button>` +
  `<button type="button" class="btn btn-small" id="replace-none">全不选</button></div>` +
  `<div id="replace-sheet-groups"></div></div>` +
  `</section>` +
  `<section class="card" id="replace-rules-card"><h2 class="card-title">替换规则</h2>` +
  `<p class="card-note">按列表顺序依次应用</p>` +
  `<div class="replace-scheme-bar"><label class="field-label" for="replace-scheme-select">规则方案</label>` +
  `<select id="replace-scheme-select"><option value="">新建规则…</option></select>` +
  `<input type="text" id="replace-scheme-name" maxlength="80" placeholder="方案名称">` +
  `<button type="button" class="btn" id="replace-scheme-save" disabled>保存方案</button>` +
  `<button type="button" class="btn" id="replace-scheme-delete" disabled>删除</button>` +
  `<p class="field-hint">方案保存规则与匹配方式、应用范围；下方编辑会实时写入本地草稿</p></div>` +
  `<div class="replace-mode-bar"><span class="field-label">匹配方式：</span>` +
  `<button type="button" class="btn replace-mode" id="replace-mode-exact" aria-pressed="false">整格匹配</button>` +
  `<button type="button" class="btn replace-mode" id="replace-mode-partial" aria-pressed="true">局部替换</button>` +
  `<span class="field-hint">局部替换会替换格内所有匹配（区分大小写）</span></div>` +
  `<div class="replace-scope"><span class="field-label">应用范围</span>` +
  `<label class="field-label" for="replace-header-row">表头行数</label>` +
  `<input type="number" id="replace-header-row" value="1" min="1" max="100" step="1">` +
  `<span class="field-hint">前 N 行不替换；数据从第 N+1 行起</span></div>` +
  `<div id="replace-rules"></div>` +
  `<button type="button" class="btn" id="replace-add-rule">添加一条</button>` +
  `</section>` +
  `<section class="card replace-gate" id="replace-gate"><h2 class="card-title">预览并另存</h2>` +
  `<p>请先选择文件、勾选工作表，并填写至少一条查找规则。</p></section>` +
  `<div id="replace-work" hidden>` +
  `<section class="card" id="replace-preview-zone"><h2 class="card-title">改前 / 改后预览</h2>` +
  `<div class="field-row">` +
  `<button type="button" class="btn" id="replace-preview-btn" disabled>预览效果</button>` +
  `<span id="replace-preview-file-wrap" hidden><label class="field-label" for="replace-preview-file">文件</label>` +
  `<select id="replace-preview-file"></select></span>` +
  `<span id="replace-preview-sheet-wrap" hidden><label class="field-label" for="replace-preview-sheet">工作表</label>` +
  `<select id="replace-preview-sheet"></select></span></div>` +
  `<div class="replace-preview" id="replace-preview" hidden>` +
  `<p class="replace-preview-label" id="replace-preview-label"></p>` +
  `<p class="replace-preview-stats" id="replace-preview-stats"></p>` +
  `<p class="replace-preview-note" id="replace-preview-note" hidden></p>` +
  `<p class="replace-preview-warning" id="replace-preview-warning" hidden></p>` +
  `<p class="replace-preview-stale" id="replace-preview-stale" hidden></p>` +
  `<div class="replace-grids"><div class="replace-side"><h3>改前</h3><div class="replace-grid" id="replace-before"></div></div>` +
  `<div class="replace-side"><h3>改后</h3><div class="replace-grid" id="replace-after"></div></div></div>` +
  `</div></section>` +
  `<div class="action-bar" id="replace-actions"><div class="action-buttons">` +
  `<button type="button" class="btn btn-primary" id="replace-run" disabled>替换并另存</button>` +
  `<button type="button" class="btn" id="replace-reveal" hidden>打开所在文件夹</button></div>` +
  `<p class="action-hint" id="replace-hint">先选文件并添加规则</p></div>` +
  `</div>` +
  `<section class="card replace-result" id="replace-result" hidden><h2 class="card-title">另存完成</h2>` +
  `<div class="replace-figures">` +
  `<div class="replace-figure"><span class="replace-figure-label">文件</span><span id="replace-result-files"></span></div>` +
  `<div class="replace-figure"><span class="replace-figure-label">工作表</span><span id="replace-result-sheets"></span></div>` +
  `<div class="replace-figure"><span class="replace-figure-label">修改单元格</span><span id="replace-result-cells"></span></div>` +
  `</div><p class="replace-result-detail" id="replace-result-detail"></p>` +
  `<button type="button" class="btn" id="replace-result-close">关闭</button></section>` +
  `<p class="replace-status" id="replace-status" hidden></p>`;

// ---- small queries --------------------------------------------------------

function sheetsOf(path: string): string[] {
  return state.sheets.get(pathKey(path)) ?? [];
}

function ticksOf(path: string): Set<string> {
  const key = pathKey(path);
  let set = state.ticks.get(key);
  if (!set) {
    set = new Set();
    state.ticks.set(key, set);
  }
  return set;
}

type Job = { path: string; sheetNames: string[] };

/** For each file in order its ticked sheets in sheet order; files without a tick left out. */
function jobs(): Job[] {
  const out: Job[] = [];
  for (const path of state.files) {
    const ticked = ticksOf(path);
    const names = sheetsOf(path).filter((s) => ticked.has(s));
    if (names.length > 0) out.push({ path, sheetNames: names });
  }
  return out;
}

function tickedCount(): number {
  return jobs().reduce((n, j) => n + j.sheetNames.length, 0);
}

function hasValidRule(): boolean {
  return state.rules.some(isValidRule);
}

function sentRules(): ReplaceRule[] {
  return state.rules.filter(isValidRule).map((r) => ({ find: r.find, replace: r.replace }));
}

function headerRow(): number {
  const field = $<HTMLInputElement>("replace-header-row");
  return normalizeReplaceScope({ headerRow: parseHeaderRow(field.value) }).headerRow;
}

function scope(): { headerRow: number; columnScope: "all"; columns: string[] } {
  return normalizeReplaceScope({ headerRow: headerRow() });
}

function setStatus(text: string, look: "ok" | "error" = "ok"): void {
  const line = $("replace-status");
  line.classList.toggle("is-error", look === "error");
  line.classList.toggle("is-ok", look === "ok");
  setNote(line, text);
}

// ---- draft ----------------------------------------------------------------

/** Writes the draft: the header row read into the scope, the selections rebuilt from the ticks shown. */
export function saveReplaceDraft(): void {
  const shown = state.files
    .filter((p) => state.sheets.has(pathKey(p)))
    .map((path) => ({ path, ticked: sheetsOf(path).filter((s) => ticksOf(path).has(s)) }));
  state.fileSelections = rebuildFileSelections(state.fileSelections, shown);
  const record = draftRecord({
    rules: state.rules,
    mode: state.mode,
    scope: scope(),
    fileSelections: state.fileSelections,
    schemeId: state.schemeId,
    schemeName: $<HTMLInputElement>("replace-scheme-name").value,
  });
  writeText(DRAFT_KEY, JSON.stringify(record));
}

function storeLastSchemeId(id: string): void {
  const trimmed = id.trim();
  if (trimmed === "") removeKey(LAST_SCHEME_KEY);
  else writeText(LAST_SCHEME_KEY, trimmed);
}

// ---- drawing --------------------------------------------------------------

function drawFiles(): void {
  const zone = $("replace-files");
  zone.classList.toggle("is-empty", state.files.length === 0);
  if (state.files.length === 0) {
    zone.replaceChildren(
      el("p", "file-drop-title", "拖入 .xlsx，或点上方按钮选择"),
      el("p", "file-drop-hint", "可多选 · 拖入追加 · 另存不覆盖原文件"),
    );
    return;
  }
  zone.replaceChildren(
    ...state.files.map((path) => {
      const chip = el("span", "file-chip replace-chip");
      const name = el("span", "replace-chip-name", fileBaseName(path));
      chip.title = path;
      chip.append(name, button("btn btn-small replace-chip-remove", "移除", () => removeFile(path)));
      return chip;
    }),
  );
}

function drawSheets(): void {
  const panel = $("replace-sheet-panel");
  setShown(panel, state.files.length > 0);
  const groups = $("replace-sheet-groups");
  if (state.files.length === 0) {
    clear(groups);
    drawSheetsTitle();
    return;
  }
  groups.replaceChildren(
    ...state.files.map((path) => {
      const group = el("div", "replace-sheet-group");
      group.dataset.path = path;
      const head = el("div", "replace-sheet-group-head");
      const name = el("span", "replace-sheet-file", fileBaseName(path));
      name.title = path;
      const names = sheetsOf(path);
      const set = (list: string[]) => {
        const ticks = ticksOf(path);
        ticks.clear();
        for (const s of list) ticks.add(s);
        drawSheets();
        ticksChanged();
      };
      head.append(
        name,
        button("btn btn-small replace-file-all", "本文件全选", () => set([...names])),
        button("btn btn-small replace-file-none", "本文件全不选", () => set([])),
      );
      group.appendChild(head);
      if (!state.sheets.has(pathKey(path))) {
        group.appendChild(el("p", "replace-sheet-note", "正在读取工作表…"));
      } else if (names.length === 0) {
        group.appendChild(el("p", "replace-sheet-note", "无工作表"));
      } else {
        const boxes = el("div", "replace-sheet-boxes");
        for (const sheet of names) {
          boxes.appendChild(
            checkbox("replace-sheet-box", sheet, ticksOf(path).has(sheet), (checked) => {
              if (checked) ticksOf(path).add(sheet);
              else ticksOf(path).delete(sheet);
              drawSheetsTitle();
              ticksChanged();
            }),
          );
        }
        group.appendChild(boxes);
      }
      return group;
    }),
  );
  drawSheetsTitle();
}

function drawSheetsTitle(): void {
  const total = state.files.reduce((n, p) => n + sheetsOf(p).length, 0);
  const ticked = tickedCount();
  let title = "勾选工作表";
  if (state.files.length === 1) title = `勾选工作表 · 已选 ${ticked}/${total}`;
  else if (state.files.length > 1) title = `勾选工作表 · ${state.files.length} 个文件 · 已选 ${ticked}/${total} 张表`;
  $("replace-sheets-title").textContent = title;
}

function drawRules(): void {
  const list = $("replace-rules");
  list.replaceChildren(
    ...state.rules.map((rule, index) => {
      const row = el("div", "replace-rule");
      const find = el("input", "replace-rule-find");
      find.type = "text";
      find.placeholder = "查找";
      find.value = rule.find;
      find.addEventListener("input", () => {
        rule.find = find.value;
        rulesChanged();
      });
      const repl = el("input", "replace-rule-replace");
      repl.type = "text";
      repl.placeholder = "替换为";
      repl.value = rule.replace;
      repl.addEventListener("input", () => {
        rule.replace = repl.value;
        rulesChanged();
      });
      const remove = button("btn btn-small replace-rule-remove", "删", () => {
        if (state.rules.length <= 1) return;
        state.rules.splice(index, 1);
        drawRules();
        rulesChanged();
      });
      setEnabled(remove, state.rules.length > 1);
      row.append(find, el("span", "replace-rule-arrow", "→"), repl, remove);
      return row;
    }),
  );
}

function drawMode(): void {
  $("replace-mode-exact").setAttribute("aria-pressed", String(state.mode === "exact"));
  $("replace-mode-partial").setAttribute("aria-pressed", String(state.mode === "partial"));
  $("replace-mode-exact").classList.toggle("is-pressed", state.mode === "exact");
  $("replace-mode-partial").classList.toggle("is-pressed", state.mode === "partial");
}

function currentStep(): number {
  if (state.files.length === 0) return 1;
  if (jobs().length > 0 && hasValidRule()) return 3;
  return 2;
}

function refreshButtons(): void {
  const step = currentStep();
  for (const li of Array.from($("replace-steps").querySelectorAll<HTMLElement>("li"))) {
    const n = Number(li.dataset.step);
    li.classList.toggle("is-current", n === step);
    li.classList.toggle("is-done", n <= step);
  }
  setShown($("replace-gate"), step < 3);
  setShown($("replace-work"), step >= 3);

  const hasFiles = state.files.length > 0;
  const ticked = tickedCount();
  const valid = hasValidRule();
  setEnabled($<HTMLButtonElement>("replace-clear"), hasFiles);
  setEnabled($<HTMLButtonElement>("replace-preview-btn"), hasFiles && ticked > 0 && valid && !state.preview.loading);
  const runnable = hasFiles && ticked > 0 && valid && !state.busy;
  const run = $<HTMLButtonElement>("replace-run");
  setEnabled(run, runnable);
  const jobCount = jobs().length;
  run.textContent = runnable ? (jobCount > 1 ? `替换 ${jobCount} 个文件并另存` : `替换 ${ticked} 张表并另存`) : "替换并另存";

  let hint: string;
  if (state.busy) hint = "正在处理…";
  else if (!hasFiles) hint = "先选文件并勾选工作表";
  else if (ticked === 0) hint = "请至少勾选一张工作表";
  else if (!valid) hint = "请至少填写一条查找内容";
  else if (jobCount > 1) hint = "多文件：选输出文件夹 · 改完规则后点「预览效果」";
  else hint = "改完规则后点「预览效果」查看效果";
  $("replace-hint").textContent = hint;
  refreshSchemeButtons();
}

function refreshSchemeButtons(): void {
  const name = $<HTMLInputElement>("replace-scheme-name").value.trim();
  setEnabled($<HTMLButtonElement>("replace-scheme-save"), hasValidRule() && name !== "");
  setEnabled($<HTMLButtonElement>("replace-scheme-delete"), state.schemeId !== "");
}

// ---- changes ----------------------------------------------------------------

function markPreviewStale(): void {
  if (!state.preview.shown) return;
  state.preview.stale = true;
  $("replace-preview").classList.add("is-stale");
  setNote($("replace-preview-stale"), STALE_TEXT);
}

function rulesChanged(): void {
  refreshButtons();
  saveReplaceDraft();
  markPreviewStale();
}

function ticksChanged(): void {
  refreshButtons();
  saveReplaceDraft();
  markPreviewStale();
}

function forgetOutput(): void {
  state.lastOutputPath = null;
  setShown($("replace-result"), false);
  setShown($("replace-reveal"), false);
}

// ---- files ------------------------------------------------------------------

/** Adds the .xlsx paths not yet listed and reads their sheets. */
export async function addReplaceFiles(paths: readonly string[]): Promise<void> {
  const added: string[] = [];
  for (const path of paths) {
    if (typeof path !== "string" || !isXlsxPath(path)) continue;
    if (state.files.some((p) => pathKey(p) === pathKey(path)) || added.some((p) => pathKey(p) === pathKey(path))) continue;
    added.push(path);
  }
  if (added.length === 0) return;
  state.files.push(...added);
  forgetOutput();
  drawFiles();
  drawSheets();
  refreshButtons();
  setStatus("正在读取工作表…");
  const seq = state.listSeq;
  const previous = state.listing;
  const run = previous.then(() => listSheets(seq));
  state.listing = run.catch(() => undefined);
  await run;
}

async function listSheets(seq: number): Promise<void> {
  const pending = state.files.filter((p) => !state.sheets.has(pathKey(p)));
  if (pending.length === 0) return;
  let done = 0;
  try {
    await Promise.all(
      pending.map(async (path) => {
        let names: string[] = [];
        try {
          const reply = await invoke("list_excel_sheets", { path });
          names = Array.isArray(reply) ? reply.map(textOf) : [];
        } catch {
          names = [];
        }
        done++;
        if (seq !== state.listSeq || !state.files.some((p) => pathKey(p) === pathKey(path))) return;
        state.sheets.set(pathKey(path), names);
        const ticks = ticksOf(path);
        ticks.clear();
        for (const s of pickSheetsForFile(state.fileSelections, path, names)) ticks.add(s);
        if (pending.length > 1) setStatus(`正在读取工作表 (${done}/${pending.length})…`);
      }),
    );
    if (seq !== state.listSeq) return;
    drawSheets();
    refreshButtons();
    const total = state.files.reduce((n, p) => n + sheetsOf(p).length, 0);
    setStatus(state.files.length > 1 ? `已加载 ${state.files.length} 个文件、共 ${total} 张工作表。` : `已加载 ${total} 张工作表。`);
  } catch (err) {
    logError(err, "replace-list");
    setStatus(`读取失败：${String(err)}`, "error");
  }
}

function clearAll(): void {
  state.files = [];
  state.sheets.clear();
  state.ticks.clear();
  state.fileSelections = {};
  state.listSeq++;
  resetPreview();
  state.preview.file = null;
  state.preview.sheet = null;
  forgetOutput();
  drawFiles();
  drawSheets();
  refreshButtons();
  setStatus("");
  saveReplaceDraft();
}

function removeFile(path: string): void {
  const key = pathKey(path);
  state.files = state.files.filter((p) => pathKey(p) !== key);
  state.sheets.delete(key);
  state.ticks.delete(key);
  state.fileSelections = forgetFileSelection(state.fileSelections, path);
  resetPreview();
  if (state.preview.file !== null && pathKey(state.preview.file) === key) state.preview.file = null;
  forgetOutput();
  if (state.files.length === 0) {
    clearAll();
    return;
  }
  drawFiles();
  drawSheets();
  refreshButtons();
  saveReplaceDraft();
  setStatus(`已移除 ${fileBaseName(path)}。`);
}

async function pickFiles(): Promise<void> {
  await addReplaceFiles(await pickPaths({ multiple: true, filters: XLSX_FILTER }, "replace-list"));
}

// ---- preview ----------------------------------------------------------------

function resetPreview(): void {
  state.preview.seq++;
  state.preview.loading = false;
  state.preview.shown = false;
  state.preview.stale = false;
  state.preview.rows = [];
  setShown($("replace-preview"), false);
  $("replace-preview").classList.remove("is-stale");
  clear($("replace-before"));
  clear($("replace-after"));
  $("replace-preview-stats").textContent = "";
  setNote($("replace-preview-stale"), "");
  setNote($("replace-preview-note"), "");
  setNote($("replace-preview-warning"), "");
  setEnabledSelectors(true);
}

function setEnabledSelectors(enabled: boolean): void {
  setEnabled($<HTMLSelectElement>("replace-preview-file"), enabled);
  setEnabled($<HTMLSelectElement>("replace-preview-sheet"), enabled);
}

function choosePreviewTarget(): { file: string; sheet: string } | null {
  const withJobs = jobs();
  if (withJobs.length === 0) return null;
  const fileOptions = withJobs.map((j) => ({ value: j.path, label: fileBaseName(j.path), title: j.path }));
  const file = fillSelect($<HTMLSelectElement>("replace-preview-file"), fileOptions, state.preview.file) ?? withJobs[0].path;
  setShown($("replace-preview-file-wrap"), withJobs.length > 1);
  const job = withJobs.find((j) => j.path === file) ?? withJobs[0];
  const sheet =
    fillSelect($<HTMLSelectElement>("replace-preview-sheet"), job.sheetNames.map((s) => ({ value: s, label: s })), state.preview.sheet) ??
    job.sheetNames[0];
  setShown($("replace-preview-sheet-wrap"), job.sheetNames.length > 1);
  state.preview.file = job.path;
  state.preview.sheet = sheet;
  return { file: job.path, sheet };
}

async function runPreview(): Promise<void> {
  if (state.busy) return;
  if (tickedCount() === 0 || !hasValidRule()) {
    resetPreview();
    refreshButtons();
    return;
  }
  const target = choosePreviewTarget();
  if (!target) return;
  const manyFiles = jobs().length > 1;
  const header = headerRow();
  const rules = state.rules.map((r) => ({ ...r }));
  const mode = state.mode;
  const seq = ++state.preview.seq;
  state.preview.loading = true;
  setShown($("replace-preview"), true);
  $("replace-preview-label").textContent =
    `前 ${PREVIEW_ROWS} 行 · ${manyFiles ? `${fileBaseName(target.file)} · ` : ""}${target.sheet}`;
  $("replace-preview-stats").textContent = "加载中…";
  setNote($("replace-preview-note"), "");
  setNote($("replace-preview-warning"), "");
  $("replace-before").replaceChildren(el("p", "preview-empty", "正在加载预览…"));
  $("replace-after").replaceChildren(el("p", "preview-empty", "正在加载预览…"));
  setEnabledSelectors(false);
  refreshButtons();
  try {
    const reply = await invoke("preview_single_excel", {
      path: target.file,
      sheetName: target.sheet,
      headerRow: header,
      maxRows: PREVIEW_ROWS,
    });
    if (seq !== state.preview.seq) return;
    const raw = replyField<unknown[]>(reply, "rows");
    const before = (Array.isArray(raw) ? raw : []).map((row) => (Array.isArray(row) ? row.map(textOf) : []));
    const after = simulateReplaceRows(before, rules, mode, header);
    state.preview.rows = after;
    state.preview.loading = false;
    state.preview.shown = true;
    state.preview.stale = false;
    $("replace-preview").classList.remove("is-stale");
    setNote($("replace-preview-stale"), "");
    setEnabledSelectors(true);
    refreshButtons();
    await drawPreview(seq, before, after, header, mode);
  } catch (err) {
    if (seq !== state.preview.seq) return;
    state.preview.loading = false;
    state.preview.shown = false;
    setShown($("replace-preview"), false);
    setEnabledSelectors(true);
    refreshButtons();
    logError(err, "replace-preview");
    setStatus(`预览失败：${String(err)}`, "error");
  }
}

function lastFilledRow(rows: string[][]): number {
  for (let r = rows.length - 1; r >= 0; r--) if (rows[r].some((c) => c.trim() !== "")) return r + 1;
  return 0;
}

function lastFilledColumn(rows: string[][]): number {
  let width = 0;
  for (const row of rows)
    for (let c = row.length - 1; c >= width; c--)
      if (row[c].trim() !== "") {
        width = c + 1;
        break;
      }
  return width;
}

function drawGrid(
  container: HTMLElement,
  rows: string[][],
  height: number,
  width: number,
  changed: Set<string>,
  side: "before" | "after",
): void {
  if (height === 0 || width === 0) {
    container.replaceChildren(el("p", "preview-empty", "无内容可预览"));
    return;
  }
  const table = el("table", "preview-table replace-table");
  const head = el("tr");
  head.appendChild(el("th", "replace-corner"));
  for (let c = 0; c < width; c++) {
    const th = el("th", "", columnLetters(c));
    th.title = `列 ${columnLetters(c)}`;
    head.appendChild(th);
  }
  const thead = el("thead");
  thead.appendChild(head);
  const tbody = el("tbody");
  for (let r = 0; r < height; r++) {
    const tr = el("tr");
    tr.appendChild(el("th", "replace-row-number", String(r + 1)));
    for (let c = 0; c < width; c++) {
      const text = rows[r]?.[c] ?? "";
      const td = el("td", "", text.trim() === "" ? "" : text);
      if (changed.has(`${r}:${c}`)) {
        td.classList.add(side === "before" ? "replace-cell--pending" : "replace-cell--changed");
        const shown = text === "" ? "（空）" : text;
        td.title = side === "before" ? `即将被替换 · ${shown}` : `已变更 · ${shown}`;
      } else if (text !== "") {
        td.title = text;
      }
      tr.appendChild(td);
    }
    tbody.appendChild(tr);
  }
  table.append(thead, tbody);
  container.replaceChildren(table);
}

function nextFrame(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

async function drawPreview(seq: number, before: string[][], after: string[][], header: number, mode: ReplaceMode): Promise<void> {
  const changed = new Set<string>();
  for (let r = 0; r < Math.max(before.length, after.length); r++) {
    const a = before[r] ?? [];
    const b = after[r] ?? [];
    for (let c = 0; c < Math.max(a.length, b.length); c++) if ((a[c] ?? "") !== (b[c] ?? "")) changed.add(`${r}:${c}`);
  }
  const height = Math.max(lastFilledRow(before), lastFilledRow(after));
  const width = Math.max(lastFilledColumn(before.slice(0, height)), lastFilledColumn(after.slice(0, height)));
  const parts = [changed.size > 0 ? `${changed.size} 处变更` : "无变更", mode === "exact" ? "整格匹配" : "局部替换", `跳过 ${header} 行`];
  $("replace-preview-stats").textContent = parts.join(" · ");
  setNote($("replace-preview-note"), changed.size > 0 ? "合并单元格导出时仅修改区域左上角" : "");
  setNote(
    $("replace-preview-warning"),
    before.length <= header
      ? `表头行数（${header}）已覆盖预览区全部 ${before.length} 行，预览中看不到数据行；导出仍会处理完整工作表。`
      : "",
  );
  drawGrid($("replace-before"), before, height, width, changed, "before");
  await nextFrame();
  if (seq !== state.preview.seq) return;
  drawGrid($("replace-after"), after, height, width, changed, "after");
}

function syncScroll(from: HTMLElement, to: HTMLElement): void {
  let syncing = false;
  from.addEventListener("scroll", () => {
    if (syncing) return;
    syncing = true;
    to.scrollTop = from.scrollTop;
    to.scrollLeft = from.scrollLeft;
    requestAnimationFrame(() => (syncing = false));
  });
}

// ---- saving -------------------------------------------------------------------

async function runSave(): Promise<void> {
  const work = jobs();
  if (state.files.length === 0 || state.busy || work.length === 0 || !hasValidRule()) return;
  state.busy = true;
  refreshButtons();
  setShown($("replace-result"), false);
  setStatus("正在替换并另存…");
  const rules = sentRules();
  const args = { rules, mode: state.mode, scope: scope() };
  try {
    if (work.length === 1) {
      const job = work[0];
      const chosen = await saveDialog({ defaultPath: replaceOutputName(job.path), filters: XLSX_FILTER });
      if (chosen === null || chosen === undefined || chosen === "") {
        setStatus("");
        return;
      }
      if (pathKey(chosen) === pathKey(job.path)) {
        setStatus("不能覆盖原文件，请选择其他保存路径。", "error");
        return;
      }
      const reply = await invoke("apply_batch_replace", {
        path: job.path,
        sheetNames: job.sheetNames,
        ...args,
        outputPath: chosen,
      });
      state.lastOutputPath = chosen;
      setShown($("replace-reveal"), true);
      setStatus("");
      showResult(reply, 1, job.sheetNames.length, [chosen], false);
      return;
    }
    const answer = await openDialog({ directory: true, multiple: false, title: "选择输出文件夹" });
    const folder = pickedPaths(answer)[0];
    if (folder === undefined) {
      setStatus("");
      return;
    }
    setStatus(`正在替换 ${work.length} 个文件…`);
    const planned = batchReplaceOutputPaths(
      folder,
      work.map((j) => j.path),
    );
    const reply = await invoke("apply_batch_replace_batch", {
      jobs: work.map((j, i) => ({ path: j.path, sheetNames: j.sheetNames, outputPath: planned[i] })),
      ...args,
    });
    const written = replyField<unknown[]>(reply, "outputPaths", "output_paths");
    const outputs = Array.isArray(written) && written.length > 0 ? written.map(textOf) : planned;
    // The folder to open is where the first copy really went: a taken name
    // makes the backend write beside it under a numbered one.
    state.lastOutputPath = outputs[0];
    setShown($("replace-reveal"), true);
    setStatus("");
    showResult(reply, work.length, work.reduce((n, j) => n + j.sheetNames.length, 0), outputs, true, folder, Array.isArray(written) && written.length > 0);
  } catch (err) {
    logError(err, "replace-apply");
    setStatus(`另存失败：${String(err)}`, "error");
  } finally {
    state.busy = false;
    refreshButtons();
  }
}

function countOf(reply: unknown, keys: string[], fallback: number): number {
  const n = Number(replyField(reply, ...keys));
  return Number.isFinite(n) ? n : fallback;
}

function showResult(
  reply: unknown,
  files: number,
  sheets: number,
  outputs: string[],
  many: boolean,
  folder = "",
  named = true,
): void {
  $("replace-result-files").textContent = `${countOf(reply, ["files"], files)} 个`;
  $("replace-result-sheets").textContent = `${countOf(reply, ["sheets"], sheets)} 张`;
  $("replace-result-cells").textContent = `${countOf(reply, ["cellsChanged", "cells_changed"], 0)} 个`;
  const detail = $("replace-result-detail");
  if (many) {
    const names = outputs.slice(0, 3).map(fileBaseName).join("、");
    const written = named
      ? `已写入：${names}${outputs.length > 3 ? ` 等 ${outputs.length} 个` : ""}`
      : "各文件已另存为「原名_已替换.xlsx」";
    detail.textContent = `输出文件夹：${folder} · ${written}`;
  } else {
    detail.textContent = `输出文件：${outputs[0] ?? ""}`;
  }
  setShown($("replace-result"), true);
  bringIntoSight($("replace-result"));
}

async function revealOutput(): Promise<void> {
  if (!state.lastOutputPath) return;
  try {
    await revealItemInDir(state.lastOutputPath);
  } catch (err) {
    setStatus(`打开文件夹失败：${String(err)}`, "error");
  }
}

// ---- schemes --------------------------------------------------------------------

type SchemeEntry = { id: string; name: string };

async function loadSchemeList(select: string): Promise<SchemeEntry[]> {
  let list: SchemeEntry[] = [];
  try {
    const reply = await invoke("list_replace_schemes");
    list = (Array.isArray(reply) ? reply : []).map((s) => ({
      id: textOf(replyField(s, "id")),
      name: textOf(replyField(s, "name")),
    }));
  } catch {
    refreshSchemeButtons();
    return [];
  }
  const options = [{ value: "", label: "新建规则…" }, ...list.map((s) => ({ value: s.id, label: s.name || s.id }))];
  const target = list.some((s) => s.id === select) ? select : "";
  fillSelect($<HTMLSelectElement>("replace-scheme-select"), options, target);
  if (target === "") {
    state.schemeId = "";
    state.schemeUpdatedAt = "";
  }
  refreshSchemeButtons();
  return list;
}

function applyScheme(reply: unknown, chosenId: string): string {
  const id = textOf(replyField(reply, "id")) || chosenId;
  state.schemeId = id;
  state.schemeUpdatedAt = textOf(replyField(reply, "updatedAt", "updated_at"));
  storeLastSchemeId(id);
  const name = textOf(replyField(reply, "name"));
  $<HTMLInputElement>("replace-scheme-name").value = name;
  $<HTMLSelectElement>("replace-scheme-select").value = id;
  const rules = normalizeReplaceRules(replyField(reply, "rules"));
  state.rules = rules.length > 0 ? rules : [{ find: "", replace: "" }];
  state.mode = normalizeReplaceMode(replyField(reply, "mode") ?? "partial");
  $<HTMLInputElement>("replace-header-row").value = String(normalizeReplaceScope(replyField(reply, "scope")).headerRow);
  drawRules();
  drawMode();
  refreshButtons();
  saveReplaceDraft();
  return name || id;
}

async function chooseScheme(): Promise<void> {
  const id = $<HTMLSelectElement>("replace-scheme-select").value;
  if (id === "") {
    state.schemeId = "";
    state.schemeUpdatedAt = "";
    storeLastSchemeId("");
    $<HTMLInputElement>("replace-scheme-name").value = "";
    state.rules = [{ find: "", replace: "" }];
    state.mode = "partial";
    $<HTMLInputElement>("replace-header-row").value = "1";
    drawRules();
    drawMode();
    refreshButtons();
    saveReplaceDraft();
    markPreviewStale();
    return;
  }
  try {
    const reply = await invoke("load_replace_scheme", { id });
    const label = applyScheme(reply, id);
    void runPreview();
    setStatus(`已加载方案「${label}」。`);
  } catch (err) {
    setStatus(`加载方案失败：${String(err)}`, "error");
  }
}

async function saveScheme(): Promise<void> {
  const name = $<HTMLInputElement>("replace-scheme-name").value.trim();
  if (name === "" || !hasValidRule()) return;
  const scheme = {
    id: state.schemeId,
    name,
    updatedAt: state.schemeUpdatedAt,
    mode: state.mode,
    rules: sentRules(),
    scope: scope(),
  };
  try {
    const reply = await invoke("save_replace_scheme", { scheme });
    state.schemeId = textOf(replyField(reply, "id"));
    state.schemeUpdatedAt = textOf(replyField(reply, "updatedAt", "updated_at"));
    storeLastSchemeId(state.schemeId);
    const saved = textOf(replyField(reply, "name")) || name;
    $<HTMLInputElement>("replace-scheme-name").value = saved;
    await loadSchemeList(state.schemeId);
    saveReplaceDraft();
    setStatus(`已保存方案「${saved}」。`);
  } catch (err) {
    setStatus(`保存方案失败：${String(err)}`, "error");
  }
}

async function deleteScheme(): Promise<void> {
  if (state.schemeId === "") return;
  try {
    await invoke("delete_replace_scheme", { id: state.schemeId });
  } catch (err) {
    setStatus(`删除方案失败：${String(err)}`, "error");
    return;
  }
  state.schemeId = "";
  state.schemeUpdatedAt = "";
  storeLastSchemeId("");
  $<HTMLInputElement>("replace-scheme-name").value = "";
  await loadSchemeList("");
  saveReplaceDraft();
  setStatus("已删除方案。");
}

// ---- start-up ---------------------------------------------------------------------

/** Takes the draft's rules, mode, header row, selections and scheme; returns the draft's scheme id. */
function restoreDraft(): string {
  const draft = readReplaceDraft(readJson(DRAFT_KEY) ?? readText(DRAFT_KEY));
  if (!draft) return "";
  state.rules = draft.rules;
  state.mode = draft.mode;
  state.fileSelections = draft.fileSelections;
  state.schemeId = draft.schemeId;
  $<HTMLInputElement>("replace-header-row").value = String(draft.scope.headerRow);
  if (draft.schemeName !== "") $<HTMLInputElement>("replace-scheme-name").value = draft.schemeName;
  return draft.schemeId;
}

async function restoreSchemes(draftSchemeId: string): Promise<void> {
  const lastId = (readText(LAST_SCHEME_KEY) ?? "").trim();
  const list = await loadSchemeList(draftSchemeId || lastId);
  const nameField = $<HTMLInputElement>("replace-scheme-name");
  if (draftSchemeId !== "") {
    const listed = list.find((s) => s.id === draftSchemeId);
    if (listed) {
      state.schemeId = draftSchemeId;
      if (nameField.value.trim() === "") nameField.value = listed.name;
      storeLastSchemeId(draftSchemeId);
      $<HTMLSelectElement>("replace-scheme-select").value = draftSchemeId;
      drawRules();
      drawMode();
      refreshButtons();
      if (listed.name !== "") setStatus(`已恢复方案「${listed.name}」的编辑状态。`);
    } else {
      state.schemeId = "";
      storeLastSchemeId("");
      refreshButtons();
    }
    return;
  }
  if (lastId === "" || !list.some((s) => s.id === lastId) || hasValidRule()) return;
  try {
    const reply = await invoke("load_replace_scheme", { id: lastId });
    const label = applyScheme(reply, lastId);
    setStatus(`已自动加载方案「${nameField.value.trim() || label}」。`);
  } catch {
    state.schemeId = "";
    state.schemeUpdatedAt = "";
    storeLastSchemeId("");
    $<HTMLSelectElement>("replace-scheme-select").value = "";
    refreshButtons();
  }
}

function headerRowChanged(): void {
  rulesChanged();
}

let bound = false;

/** Draws the replace view into #view-replace, restores its draft and wires its controls. Runs once. */
export function bindReplaceView(): void {
  if (bound) return;
  const section = document.getElementById("view-replace");
  if (!section) return;
  bound = true;
  section.innerHTML = MARKUP;
  const draftSchemeId = restoreDraft();
  drawFiles();
  drawSheets();
  drawRules();
  drawMode();
  refreshButtons();

  $("replace-pick").addEventListener("click", () => void pickFiles());
  $("replace-clear").addEventListener("click", clearAll);
  const setAll = (on: boolean) => {
    for (const path of state.files) {
      const ticks = ticksOf(path);
      ticks.clear();
      if (on) for (const s of sheetsOf(path)) ticks.add(s);
    }
    drawSheets();
    ticksChanged();
  };
  $("replace-all").addEventListener("click", () => setAll(true));
  $("replace-none").addEventListener("click", () => setAll(false));
  $("replace-add-rule").addEventListener("click", () => {
    state.rules.push({ find: "", replace: "" });
    drawRules();
    refreshButtons();
    saveReplaceDraft();
  });
  const setMode = (mode: ReplaceMode) => {
    if (state.mode === mode) return;
    state.mode = mode;
    drawMode();
    rulesChanged();
  };
  $("replace-mode-exact").addEventListener("click", () => setMode("exact"));
  $("replace-mode-partial").addEventListener("click", () => setMode("partial"));
  $("replace-header-row").addEventListener("input", headerRowChanged);
  $("replace-header-row").addEventListener("change", headerRowChanged);
  $("replace-preview-btn").addEventListener("click", () => void runPreview());
  $("replace-preview-file").addEventListener("change", () => {
    state.preview.file = $<HTMLSelectElement>("replace-preview-file").value;
    state.preview.sheet = null;
    void runPreview();
  });
  $("replace-preview-sheet").addEventListener("change", () => {
    state.preview.sheet = $<HTMLSelectElement>("replace-preview-sheet").value;
    void runPreview();
  });
  syncScroll($("replace-before"), $("replace-after"));
  syncScroll($("replace-after"), $("replace-before"));
  $("replace-run").addEventListener("click", () => void runSave());
  $("replace-reveal").addEventListener("click", () => void revealOutput());
  $("replace-result-close").addEventListener("click", () => setShown($("replace-result"), false));
  $("replace-scheme-select").addEventListener("change", () => void chooseScheme());
  $("replace-scheme-name").addEventListener("input", refreshSchemeButtons);
  $("replace-scheme-save").addEventListener("click", () => void saveScheme());
  $("replace-scheme-delete").addEventListener("click", () => void deleteScheme());
  registerDropZone("replace", {
    accepts: "workbooks",
    highlight: "replace-files",
    onDrop: (paths) => void addReplaceFiles(paths),
  });
  void restoreSchemes(draftSchemeId);
}
