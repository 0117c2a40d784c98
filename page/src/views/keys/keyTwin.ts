// The frame the twin views 匹配补列 (lookup) and 对照筛选 (keep-list) share:
// two tables (a workbook, a sheet and a header row each), key pairs paired
// by equal names, a preview through the backend and the generated workbook
// saved where the user confirms. Each view gives its texts, its extra card
// (fields or modes), its request and its preview drawing; the rest is here.
// Every workbook or file text goes in as text; nothing is kept in storage.

import "./keyTwin.css";
import { listExcelSheets, listSheetColumns, writeMergeFile } from "../../lib/commands";
import { openDialog, pickedPaths, revealLogged, saveDialog, XLSX_FILTER_SHORT } from "../../lib/shell";
import { fileBaseName, isXlsxPath, pointInRect } from "../../lib/paths";
import { replyBytes, replyField, textOf } from "../../lib/reply";
import { logError } from "../../lib/errorLog";
import { button, byId as $, clear, el, fillSelect, setEnabled, setShown } from "../../lib/dom";
import { dropPointInWindow, registerDropZone } from "../../lib/dropRouter";
import type { DragDropEvent } from "../../lib/shell";
import { autoPairKeys, fileStem, headerRowOf, normaliseKeyPairs, outputTime, type KeyPair } from "./keyTables";

export type StatusKind = "neutral" | "success" | "error";

export type TableTexts = {
  badge: string;            // 主表, 字典表, 大表, 对照表
  pick: string;             // the pick button
  zone: string;             // the drop zone's empty text
  keyPlaceholder: string;   // the key row's first option
  missingPath: string;      // the request check without a path
  missingSheet: string;     // the request check without a sheet
};

// A command of the view: its name (the error log's source for its failures)
// and its call.
export type TwinCommand = { name: string; call: (args: Record<string, unknown>) => Promise<unknown> };

export type TwinConfig = {
  viewId: string;
  prefix: string;                  // element ids start with it
  sideBySide: boolean;             // both tables in one card (keep-list) or a card each (lookup)
  head: string;                    // the header's markup (our own texts only)
  tablesCard?: { title: string; note: string };  // the one card of both tables
  tableCards?: [{ title: string; note: string }, { title: string; note: string }];
  tables: [TableTexts, TableTexts];
  fileLineName: boolean;           // the file line carries the file name (lookup)
  emptyFileLine: string;
  headerStepper: [string, string]; // the texts before and after the header-row field
  keysCard: { title: string; note: string; addKey: string; empty?: string };
  autoPairStatus: (n: number) => string;
  noKeysText: string;              // request check: no key pair left
  hints: { noFirst: string; noSecond: string; noKeys: string; ready: string; extra?: () => string | null };
  runStatus: string;               // "正在匹配…" / "正在对照…"
  fullscreenDefault: string;
  commands: { preview: TwinCommand; apply: TwinCommand };
  // The view's own parts.
  extraCardMarkup: string;         // after the keys card (fields or nothing)
  keysCardExtra?: string;          // inside the keys card, before its rows (the mode buttons)
  bindExtra: (twin: Twin) => void;
  redrawExtra: (twin: Twin) => void;
  buildRequest: (twin: Twin) => { req: Record<string, unknown> } | string;
  drawPreview: (twin: Twin, reply: unknown, box: HTMLElement) => string;  // gives the preview message
  outputName: (twin: Twin, stem: string, time: string) => string;
};

export type TableState = {
  path: string;
  sheet: string;
  sheets: string[];
  columns: string[];
  loaded: boolean;  // a column load of this file has answered
};

export type Twin = {
  config: TwinConfig;
  tables: [TableState, TableState];
  keys: KeyPair[];
  keysTouched: boolean;
  previewing: boolean;
  applying: boolean;
  columnSeq: number;
  savedPath: string | null;
  id: (name: string) => string;
  setStatus: (text: string, kind?: StatusKind) => void;
  refreshButtons: () => void;
  redrawRows: () => void;
  hidePreview: () => void;
  headerRow: (side: 0 | 1) => number;
};

function emptyTable(): TableState {
  return { path: "", sheet: "", sheets: [], columns: [], loaded: false };
}

function tableMarkup(c: TwinConfig, side: 0 | 1): string {
  const t = c.tables[side];
  const id = (name: string) => `${c.prefix}-${name}-${side}`;
  return (
    `<div class="keytwin-table" id="${id("table")}">` +
    (c.sideBySide ? `<span class="keytwin-badge">${t.badge}</span>` : "") +
    `<div class="card-toolbar">` +
    `<button type="button" class="btn btn-primary" id="${id("pick")}">${t.pick}</button>` +
    `<button type="button" class="btn" id="${id("clear")}" disabled>清空</button></div>` +
    `<p class="keytwin-file-line" id="${id("file")}"></p>` +
    `<div class="file-drop-zone is-empty keytwin-zone" id="${id("zone")}">` +
    `<p class="keytwin-zone-name" id="${id("zone-name")}" hidden></p>` +
    `<p class="file-drop-title" id="${id("zone-empty")}">${t.zone}</p></div>` +
    `<div class="keytwin-options" id="${id("options")}" hidden>` +
    `<div class="field-row"><label class="field-label" for="${id("sheet")}">工作表</label>` +
    `<select id="${id("sheet")}"></select></div>` +
    `<div class="field-row"><span class="field-label">${c.headerStepper[0]}</span>` +
    `<span class="stepper"><button type="button" class="btn btn-small" id="${id("minus")}">−</button>` +
    `<input type="number" min="1" class="stepper-input" id="${id("header")}" value="1">` +
    `<button type="button" class="btn btn-small" id="${id("plus")}">+</button></span>` +
    (c.headerStepper[1] ? `<span class="field-label">${c.headerStepper[1]}</span>` : "") +
    `<span class="card-note">一般是第 1 行；和 Excel 行号一致</span></div>` +
    `</div></div>`
  );
}

function markup(c: TwinConfig): string {
  const p = c.prefix;
  let tables = "";
  if (c.sideBySide && c.tablesCard) {
    tables =
      `<section class="card"><h2 class="card-title">${c.tablesCard.title}</h2>` +
      `<p class="card-note">${c.tablesCard.note}</p>` +
      `<div class="keytwin-sides">${tableMarkup(c, 0)}${tableMarkup(c, 1)}</div></section>`;
  } else if (c.tableCards) {
    tables = ([0, 1] as const)
      .map(
        (side) =>
          `<section class="card"><h2 class="card-title">${c.tableCards![side].title}</h2>` +
          `<p class="card-note">${c.tableCards![side].note}</p>${tableMarkup(c, side)}</section>`,
      )
      .join("");
  }
  return (
    c.head +
    tables +
    `<section class="card"><h2 class="card-title">${c.keysCard.title}</h2>` +
    (c.keysCard.note ? `<p class="card-note">${c.keysCard.note}</p>` : "") +
    (c.keysCardExtra ?? "") +
    `<div class="keytwin-rows" id="${p}-keys"></div>` +
    (c.keysCard.empty ? `<p class="card-note" id="${p}-keys-empty">${c.keysCard.empty}</p>` : "") +
    `<button type="button" class="btn" id="${p}-add-key">${c.keysCard.addKey}</button></section>` +
    c.extraCardMarkup +
    `<section class="card"><h2 class="card-title">预览与生成</h2>` +
    `<div class="action-buttons">` +
    `<button type="button" class="btn" id="${p}-preview" disabled>预览</button>` +
    `<button type="button" class="btn btn-primary" id="${p}-apply" disabled>生成文件</button></div>` +
    `<p class="action-hint" id="${p}-hint"></p>` +
    `<p class="keytwin-flash" id="${p}-flash" data-kind="neutral" hidden></p>` +
    `<div class="keytwin-preview" id="${p}-preview-section" hidden>` +
    `<div class="keytwin-preview-bar"><p class="keytwin-preview-message" id="${p}-preview-message"></p>` +
    `<button type="button" class="btn btn-small" id="${p}-fullscreen">全屏</button></div>` +
    `<div class="preview-box keytwin-table-box" id="${p}-preview-box"></div></div></section>` +
    `<section class="card" id="${p}-status-card" hidden><h2 class="card-title">处理状态</h2>` +
    `<p class="keytwin-status" id="${p}-status" data-kind="neutral"></p>` +
    `<div class="card-toolbar"><button type="button" class="btn" id="${p}-open-folder" hidden>打开输出文件夹</button></div>` +
    `</section>`
  );
}

// ---- one view's state and its status ---------------------------------------------
//
// Both twin views run on the functions below, each call with the state of
// its own view.

/** The id of a table's element on one side. */
function sid(twin: Twin, name: string, side: 0 | 1): string {
  return twin.id(`${name}-${side}`);
}

function setStatus(twin: Twin, text: string, kind: StatusKind = "neutral"): void {
  const status = $(twin.id("status"));
  status.textContent = text;
  status.dataset.kind = kind;
  setShown($(twin.id("status-card")), text.trim() !== "");
  const flash = $(twin.id("flash"));
  flash.textContent = text.split("\n")[0] ?? "";
  flash.dataset.kind = kind;
  setShown(flash, text.trim() !== "");
}

function setSavedPath(twin: Twin, path: string | null): void {
  twin.savedPath = path;
  setShown($(twin.id("open-folder")), path !== null);
}

function refreshButtons(twin: Twin): void {
  const [a, b] = twin.tables;
  const ready = a.path !== "" && b.path !== "" && a.sheet !== "" && b.sheet !== "";
  const idle = !twin.previewing && !twin.applying;
  setEnabled($<HTMLButtonElement>(twin.id("preview")), ready && idle);
  setEnabled($<HTMLButtonElement>(twin.id("apply")), ready && idle);
  const rowsShown = $(twin.id("keys")).children.length > 0;
  let hint = twin.config.hints.ready;
  if (a.path === "") hint = twin.config.hints.noFirst;
  else if (b.path === "") hint = twin.config.hints.noSecond;
  else if (twin.keys.length === 0 && !rowsShown) hint = twin.config.hints.noKeys;
  else hint = twin.config.hints.extra?.() ?? twin.config.hints.ready;
  $(twin.id("hint")).textContent = hint;
}

// ---- key rows ---------------------------------------------------------------

function columnSelect(twin: Twin, side: 0 | 1, chosen: string): HTMLSelectElement {
  const select = el("select", "keytwin-col");
  const columns = twin.tables[side].columns;
  const options = [{ value: "", label: twin.config.tables[side].keyPlaceholder }, ...columns.map((c) => ({ value: c, label: c }))];
  // A stored name the list lacks still shows as chosen.
  if (chosen !== "" && !columns.includes(chosen)) options.push({ value: chosen, label: chosen });
  fillSelect(select, options, chosen);
  return select;
}

function rowsOnScreen(twin: Twin): KeyPair[] {
  return Array.from($(twin.id("keys")).querySelectorAll<HTMLElement>(".keytwin-key-row")).map((row) => {
    const [a, b] = Array.from(row.querySelectorAll<HTMLSelectElement>("select"));
    return { a: a?.value ?? "", b: b?.value ?? "" };
  });
}

function redrawRows(twin: Twin): void {
  const box = $(twin.id("keys"));
  box.replaceChildren(
    ...twin.keys.map((pair, index) => {
      const row = el("div", "keytwin-key-row");
      const a = columnSelect(twin, 0, pair.a);
      const b = columnSelect(twin, 1, pair.b);
      const onChange = () => {
        twin.keysTouched = true;
        twin.keys = normaliseKeyPairs(rowsOnScreen(twin));
        refreshButtons(twin);
      };
      a.addEventListener("change", onChange);
      b.addEventListener("change", onChange);
      const remove = button("btn btn-small keytwin-remove", "✕", () => {
        const rows = rowsOnScreen(twin);
        rows.splice(index, 1);
        twin.keysTouched = true;
        twin.keys = rows;
        redrawRows(twin);
        refreshButtons(twin);
      });
      remove.setAttribute("aria-label", "删除这一对");
      row.append(a, el("span", "keytwin-arrow", "↔"), b, remove);
      return row;
    }),
  );
  const empty = document.getElementById(twin.id("keys-empty"));
  if (empty) setShown(empty, twin.keys.length === 0);
  twin.config.redrawExtra(twin);
}

// ---- tables -----------------------------------------------------------------

function fileLine(twin: Twin, side: 0 | 1): void {
  const t = twin.tables[side];
  const line = $(sid(twin, "file", side));
  const name = fileBaseName(t.path);
  if (t.path === "") line.textContent = twin.config.emptyFileLine;
  else if (!t.loaded) line.textContent = twin.config.fileLineName ? `${name} · 读取工作表…` : "读取工作表…";
  else {
    const parts = [t.sheet, `${t.columns.length} 列`];
    if (twin.config.fileLineName) parts.unshift(name);
    line.textContent = parts.join(" · ");
  }
  line.title = t.path;
}

function zoneHolds(twin: Twin, side: 0 | 1, path: string): void {
  const zone = $(sid(twin, "zone", side));
  zone.classList.toggle("is-empty", path === "");
  zone.classList.toggle("has-file", path !== "");
  const name = $(sid(twin, "zone-name", side));
  name.textContent = twin.config.fileLineName ? "" : fileBaseName(path);
  setShown(name, path !== "" && !twin.config.fileLineName);
  setShown($(sid(twin, "zone-empty", side)), path === "");
}

async function loadColumns(twin: Twin, side: 0 | 1): Promise<void> {
  const seq = ++twin.columnSeq;
  const t = twin.tables[side];
  const headerRow = twin.headerRow(side);
  if (t.path === "" || t.sheet === "") {
    t.columns = [];
    t.loaded = t.path !== "";
    fileLine(twin, side);
    $(sid(twin, "file", side)).dataset.load = String(seq);
    redrawRows(twin);
    refreshButtons(twin);
    return;
  }
  let columns: string[] = [];
  try {
    const reply = await listSheetColumns({ path: t.path, sheetName: t.sheet, headerRow });
    const list = replyField<unknown[]>(reply, "columns");
    columns = Array.isArray(list) ? list.map(textOf) : [];
  } catch (err) {
    logError(err, `${twin.config.viewId}_columns`);
    setStatus(twin, `读取列名失败：${String(err)}`, "error");
  }
  if (seq !== twin.columnSeq) return;
  t.columns = columns;
  t.loaded = true;
  fileLine(twin, side);
  // Which column load the line shows, so that a reader can tell a new one.
  $(sid(twin, "file", side)).dataset.load = String(seq);
  redrawRows(twin);
  refreshButtons(twin);
  const [a, b] = twin.tables;
  if (a.columns.length > 0 && b.columns.length > 0) {
    const has = (list: string[], name: string) => list.some((c) => c.trim() === name.trim());
    const kept = twin.keys.filter((k) => k.a === "" || k.b === "" || (has(a.columns, k.a) && has(b.columns, k.b)));
    if (kept.length !== twin.keys.length) {
      twin.keys = kept;
      redrawRows(twin);
      refreshButtons(twin);
    }
    if (!twin.keysTouched && twin.keys.length === 0 && $(twin.id("keys")).children.length === 0) {
      const pairs = autoPairKeys(a.columns, b.columns);
      if (pairs.length > 0) {
        twin.keys = pairs;
        redrawRows(twin);
        refreshButtons(twin);
        setStatus(twin, twin.config.autoPairStatus(pairs.length), "success");
      }
    }
  }
}

async function pickTable(twin: Twin, side: 0 | 1, path: string): Promise<void> {
  twin.keysTouched = false;
  const t = twin.tables[side];
  t.path = path;
  t.sheet = "";
  t.sheets = [];
  t.columns = [];
  t.loaded = false;
  fileLine(twin, side);
  zoneHolds(twin, side, path);
  setEnabled($<HTMLButtonElement>(sid(twin, "clear", side)), true);
  let sheets: string[] = [];
  try {
    const reply = await listExcelSheets({ path });
    sheets = Array.isArray(reply) ? reply.map(textOf) : [];
  } catch (err) {
    logError(err, `${twin.config.viewId}_sheets`);
    setStatus(twin, `读取工作表失败：${String(err)}`, "error");
  }
  if (t.path !== path) return;  // another file was picked meanwhile
  t.sheets = sheets;
  t.sheet = sheets[0] ?? "";
  fillSelect(
    $<HTMLSelectElement>(sid(twin, "sheet", side)),
    sheets.map((s) => ({ value: s, label: s })),
    t.sheet,
  );
  setShown($(sid(twin, "options", side)), true);
  await loadColumns(twin, side);
  refreshButtons(twin);
}

async function pickWithDialog(twin: Twin, side: 0 | 1): Promise<void> {
  let answer: unknown;
  try {
    answer = await openDialog({ multiple: false, filters: XLSX_FILTER_SHORT });
  } catch (err) {
    logError(err, `${twin.config.viewId}_pick`);
    setStatus(twin, `选择文件失败：${String(err)}`, "error");
    return;
  }
  const [path] = pickedPaths(answer);
  if (path !== undefined) await pickTable(twin, side, path);
}

function clearTable(twin: Twin, side: 0 | 1): void {
  twin.tables[side] = emptyTable();
  fileLine(twin, side);
  zoneHolds(twin, side, "");
  clear($(sid(twin, "sheet", side)));
  setShown($(sid(twin, "options", side)), false);
  setEnabled($<HTMLButtonElement>(sid(twin, "clear", side)), false);
  hidePreview(twin);
  redrawRows(twin);
  refreshButtons(twin);
}

// ---- preview and apply ---------------------------------------------------------

function hidePreview(twin: Twin): void {
  closeFullscreen(twin);
  setShown($(twin.id("preview-section")), false);
  clear($(twin.id("preview-box")));
  $(twin.id("preview-message")).textContent = "";
}

function request(twin: Twin): { req: Record<string, unknown> } | null {
  const [a, b] = twin.tables;
  const checks: [boolean, string][] = [
    [a.path === "", twin.config.tables[0].missingPath],
    [a.sheet === "", twin.config.tables[0].missingSheet],
    [b.path === "", twin.config.tables[1].missingPath],
    [b.sheet === "", twin.config.tables[1].missingSheet],
  ];
  for (const [failed, text] of checks) {
    if (failed) {
      setStatus(twin, text, "error");
      return null;
    }
  }
  const keys = normaliseKeyPairs(twin.keys);
  if (keys.length === 0) {
    setStatus(twin, twin.config.noKeysText, "error");
    return null;
  }
  twin.keys = keys;
  const built = twin.config.buildRequest(twin);
  if (typeof built === "string") {
    setStatus(twin, built, "error");
    return null;
  }
  redrawRows(twin);
  return built;
}

async function runPreview(twin: Twin): Promise<void> {
  if (twin.previewing) return;
  const args = request(twin);
  if (!args) return;
  twin.previewing = true;
  refreshButtons(twin);
  setStatus(twin, twin.config.runStatus);
  try {
    const reply = await twin.config.commands.preview.call(args);
    const box = $(twin.id("preview-box"));
    const message = twin.config.drawPreview(twin, reply, box);
    $(twin.id("preview-message")).textContent = message;
    setShown($(twin.id("preview-section")), true);
    setStatus(twin, "预览完成。", "success");
  } catch (err) {
    logError(err, twin.config.commands.preview.name);
    setStatus(twin, `预览失败：${String(err)}`, "error");
  } finally {
    twin.previewing = false;
    refreshButtons(twin);
  }
}

async function runApply(twin: Twin): Promise<void> {
  if (twin.applying) return;
  const args = request(twin);
  if (!args) return;
  twin.applying = true;
  refreshButtons(twin);
  setStatus(twin, "正在生成…");
  try {
    const reply = await twin.config.commands.apply.call(args);
    const message = textOf(replyField(reply, "message")) || "完成";
    setStatus(twin, message, "success");
    const data = replyBytes(reply, "fileData");
    if (data === undefined) {
      setSavedPath(twin, null);
      return;
    }
    const stem = fileStem(fileBaseName(twin.tables[0].path));
    const path = await saveDialog({ defaultPath: twin.config.outputName(twin, stem, outputTime()), filters: XLSX_FILTER_SHORT });
    if (path === null || path === undefined || path === "") {
      setSavedPath(twin, null);
      setStatus(twin, `${message}\n\n已取消保存，文件没有写入。`);
      return;
    }
    await writeMergeFile({ path, data });
    setSavedPath(twin, path);
    setStatus(twin, `${message}\n\n已保存到：${path}`, "success");
  } catch (err) {
    logError(err, twin.config.commands.apply.name);
    setStatus(twin, `生成失败：${String(err)}`, "error");
  } finally {
    twin.applying = false;
    refreshButtons(twin);
  }
}

// ---- full screen --------------------------------------------------------------

function openFullscreen(twin: Twin): void {
  if (document.getElementById(twin.id("fullscreen-layer"))) return;
  const layer = el("div", "keytwin-fullscreen");
  layer.id = twin.id("fullscreen-layer");
  const bar = el("div", "keytwin-fullscreen-bar");
  const text = $(twin.id("preview-message")).textContent || twin.config.fullscreenDefault;
  bar.append(el("span", "keytwin-fullscreen-title", text), button("btn", "关闭全屏", () => closeFullscreen(twin)));
  const body = el("div", "keytwin-fullscreen-body");
  body.append(...Array.from($(twin.id("preview-box")).childNodes));
  layer.append(bar, body);
  document.body.appendChild(layer);
}

function closeFullscreen(twin: Twin): void {
  const layer = document.getElementById(twin.id("fullscreen-layer"));
  if (!layer) return;
  const body = layer.querySelector(".keytwin-fullscreen-body");
  if (body) $(twin.id("preview-box")).append(...Array.from(body.childNodes));
  layer.remove();
}

// ---- drops ----------------------------------------------------------------------

function clearDropMarks(twin: Twin): void {
  for (const side of [0, 1] as const) $(sid(twin, "zone", side)).classList.remove("file-drop-zone--drag-over");
}

function dragHover(twin: Twin, event: DragDropEvent): void {
  const paths = Array.isArray(event.paths) ? event.paths : [];
  if (event.type === "enter" && !paths.some((x) => typeof x === "string" && isXlsxPath(x))) return;
  const point = event.type === "over" ? dropPointInWindow(event) : null;
  for (const side of [0, 1] as const) {
    const zone = $(sid(twin, "zone", side));
    const on = point === null || pointInRect(point.x, point.y, zone);
    zone.classList.toggle("file-drop-zone--drag-over", on);
  }
}

async function drop(twin: Twin, event: DragDropEvent): Promise<void> {
  clearDropMarks(twin);
  const paths = (Array.isArray(event.paths) ? event.paths : []).filter(
    (x): x is string => typeof x === "string" && isXlsxPath(x),
  );
  if (paths.length === 0) return;
  const point = dropPointInWindow(event);
  const onSecond = point !== null && pointInRect(point.x, point.y, $(sid(twin, "zone", 1)));
  const [first, second] = onSecond ? ([1, 0] as const) : ([0, 1] as const);
  await pickTable(twin, first, paths[0]);
  if (paths.length > 1) await pickTable(twin, second, paths[1]);
}

// The controls of a twin view, each answered by the functions above with
// that view's state.
function wireTwin(twin: Twin): void {
  for (const side of [0, 1] as const) {
    $(sid(twin, "pick", side)).addEventListener("click", () => void pickWithDialog(twin, side));
    $(sid(twin, "clear", side)).addEventListener("click", () => clearTable(twin, side));
    $(sid(twin, "sheet", side)).addEventListener("change", () => {
      twin.tables[side].sheet = $<HTMLSelectElement>(sid(twin, "sheet", side)).value;
      void loadColumns(twin, side);
    });
    const header = $<HTMLInputElement>(sid(twin, "header", side));
    header.addEventListener("change", () => void loadColumns(twin, side));
    $(sid(twin, "minus", side)).addEventListener("click", () => {
      header.value = String(Math.max(1, twin.headerRow(side) - 1));
      void loadColumns(twin, side);
    });
    $(sid(twin, "plus", side)).addEventListener("click", () => {
      header.value = String(twin.headerRow(side) + 1);
      void loadColumns(twin, side);
    });
    fileLine(twin, side);
  }
  $(twin.id("add-key")).addEventListener("click", () => {
    twin.keysTouched = true;
    twin.keys = [...rowsOnScreen(twin), { a: "", b: "" }];
    redrawRows(twin);
    refreshButtons(twin);
  });
  $(twin.id("preview")).addEventListener("click", () => void runPreview(twin));
  $(twin.id("apply")).addEventListener("click", () => void runApply(twin));
  $(twin.id("fullscreen")).addEventListener("click", () => openFullscreen(twin));
  $(twin.id("open-folder")).addEventListener("click", () => {
    if (twin.savedPath) void revealLogged(twin.savedPath, `${twin.config.viewId}_open_folder`);
  });
  registerDropZone(twin.config.viewId, {
    accepts: "event",
    onHover: (event) => dragHover(twin, event),
    clear: () => clearDropMarks(twin),
    onDrop: (event) => drop(twin, event),
  });
}

function newTwin(config: TwinConfig): Twin {
  const twin: Twin = {
    config,
    tables: [emptyTable(), emptyTable()],
    keys: [],
    keysTouched: false,
    previewing: false,
    applying: false,
    columnSeq: 0,
    savedPath: null,
    id: (name) => `${config.prefix}-${name}`,
    setStatus: (text, kind) => setStatus(twin, text, kind),
    refreshButtons: () => refreshButtons(twin),
    redrawRows: () => redrawRows(twin),
    hidePreview: () => hidePreview(twin),
    headerRow: (side) => headerRowOf($<HTMLInputElement>(sid(twin, "header", side)).value),
  };
  return twin;
}

/** Builds one twin view into #view-{viewId} and wires it; gives its state. */
export function bindKeyTwinView(config: TwinConfig): Twin | null {
  const section = document.getElementById(`view-${config.viewId}`);
  if (!section) return null;
  section.innerHTML = markup(config);
  const twin = newTwin(config);
  wireTwin(twin);
  config.bindExtra(twin);
  redrawRows(twin);
  refreshButtons(twin);
  return twin;
}
