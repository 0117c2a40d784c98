// The frame the twin views 匹配补列 (lookup) and 对照筛选 (keep-list) share:
// two tables (a workbook, a sheet and a header row each), key pairs paired
// by equal names, a preview through the backend and the generated workbook
// saved where the user confirms. Each view gives its texts, its extra card
// (fields or modes), its request and its preview drawing; the rest is here.
// Every workbook or file text goes in as text; nothing is kept in storage.

import "./keyTwin.css";
import { listExcelSheets, listSheetColumns, writeMergeFile } from "../lib/commands";
import { openDialog, pickedPaths, revealLogged, saveDialog, XLSX_FILTER_SHORT } from "../lib/shell";
import { fileBaseName, isXlsxPath, pointInRect } from "../lib/paths";
import { replyField, textOf } from "../lib/reply";
import { logError } from "../lib/errorLog";
import { button, byId as $, clear, el, fillSelect, setEnabled, setShown } from "../lib/dom";
import { dropPointInWindow, registerDropZone } from "../lib/dropRouter";
import type { DragDropEvent } from "../lib/shell";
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

// A command of the view, named where it is called so that every command the
// page invokes stands in the source as its literal name.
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

/** Builds one twin view into #view-{viewId} and wires it; gives its state. */
export function bindKeyTwinView(config: TwinConfig): Twin | null {
  const section = document.getElementById(`view-${config.viewId}`);
  if (!section) return null;
  section.innerHTML = markup(config);
  const p = config.prefix;
  const sid = (name: string, side: 0 | 1) => `${p}-${name}-${side}`;

  const twin: Twin = {
    config,
    tables: [emptyTable(), emptyTable()],
    keys: [],
    keysTouched: false,
    previewing: false,
    applying: false,
    columnSeq: 0,
    savedPath: null,
    id: (name) => `${p}-${name}`,
    setStatus,
    refreshButtons,
    redrawRows,
    hidePreview,
    headerRow: (side) => headerRowOf($<HTMLInputElement>(sid("header", side)).value),
  };

  function setStatus(text: string, kind: StatusKind = "neutral"): void {
    const status = $(`${p}-status`);
    status.textContent = text;
    status.dataset.kind = kind;
    setShown($(`${p}-status-card`), text.trim() !== "");
    const flash = $(`${p}-flash`);
    flash.textContent = text.split("\n")[0] ?? "";
    flash.dataset.kind = kind;
    setShown(flash, text.trim() !== "");
  }

  function setSavedPath(path: string | null): void {
    twin.savedPath = path;
    setShown($(`${p}-open-folder`), path !== null);
  }

  function refreshButtons(): void {
    const [a, b] = twin.tables;
    const ready = a.path !== "" && b.path !== "" && a.sheet !== "" && b.sheet !== "";
    const idle = !twin.previewing && !twin.applying;
    setEnabled($<HTMLButtonElement>(`${p}-preview`), ready && idle);
    setEnabled($<HTMLButtonElement>(`${p}-apply`), ready && idle);
    const rowsShown = $(`${p}-keys`).children.length > 0;
    let hint = config.hints.ready;
    if (a.path === "") hint = config.hints.noFirst;
    else if (b.path === "") hint = config.hints.noSecond;
    else if (twin.keys.length === 0 && !rowsShown) hint = config.hints.noKeys;
    else hint = config.hints.extra?.() ?? config.hints.ready;
    $(`${p}-hint`).textContent = hint;
  }

  // ---- key rows ---------------------------------------------------------------

  function columnSelect(side: 0 | 1, chosen: string): HTMLSelectElement {
    const select = el("select", "keytwin-col");
    const columns = twin.tables[side].columns;
    const options = [{ value: "", label: config.tables[side].keyPlaceholder }, ...columns.map((c) => ({ value: c, label: c }))];
    // A stored name the list lacks still shows as chosen.
    if (chosen !== "" && !columns.includes(chosen)) options.push({ value: chosen, label: chosen });
    fillSelect(select, options, chosen);
    return select;
  }

  function rowsOnScreen(): KeyPair[] {
    return Array.from($(`${p}-keys`).querySelectorAll<HTMLElement>(".keytwin-key-row")).map((row) => {
      const [a, b] = Array.from(row.querySelectorAll<HTMLSelectElement>("select"));
      return { a: a?.value ?? "", b: b?.value ?? "" };
    });
  }

  function redrawRows(): void {
    const box = $(`${p}-keys`);
    box.replaceChildren(
      ...twin.keys.map((pair, index) => {
        const row = el("div", "keytwin-key-row");
        const a = columnSelect(0, pair.a);
        const b = columnSelect(1, pair.b);
        const onChange = () => {
          twin.keysTouched = true;
          twin.keys = normaliseKeyPairs(rowsOnScreen());
          refreshButtons();
        };
        a.addEventListener("change", onChange);
        b.addEventListener("change", onChange);
        const remove = button("btn btn-small keytwin-remove", "✕", () => {
          const rows = rowsOnScreen();
          rows.splice(index, 1);
          twin.keysTouched = true;
          twin.keys = rows;
          redrawRows();
          refreshButtons();
        });
        remove.setAttribute("aria-label", "删除这一对");
        row.append(a, el("span", "keytwin-arrow", "↔"), b, remove);
        return row;
      }),
    );
    const empty = document.getElementById(`${p}-keys-empty`);
    if (empty) setShown(empty, twin.keys.length === 0);
    config.redrawExtra(twin);
  }

  // ---- tables -----------------------------------------------------------------

  function fileLine(side: 0 | 1): void {
    const t = twin.tables[side];
    const line = $(sid("file", side));
    const name = fileBaseName(t.path);
    if (t.path === "") line.textContent = config.emptyFileLine;
    else if (!t.loaded) line.textContent = config.fileLineName ? `${name} · 读取工作表…` : "读取工作表…";
    else {
      const parts = [t.sheet, `${t.columns.length} 列`];
      if (config.fileLineName) parts.unshift(name);
      line.textContent = parts.join(" · ");
    }
    line.title = t.path;
  }

  function zoneHolds(side: 0 | 1, path: string): void {
    const zone = $(sid("zone", side));
    zone.classList.toggle("is-empty", path === "");
    zone.classList.toggle("has-file", path !== "");
    const name = $(sid("zone-name", side));
    name.textContent = config.fileLineName ? "" : fileBaseName(path);
    setShown(name, path !== "" && !config.fileLineName);
    setShown($(sid("zone-empty", side)), path === "");
  }

  async function loadColumns(side: 0 | 1): Promise<void> {
    const seq = ++twin.columnSeq;
    const t = twin.tables[side];
    const headerRow = twin.headerRow(side);
    if (t.path === "" || t.sheet === "") {
      t.columns = [];
      t.loaded = t.path !== "";
      fileLine(side);
      $(sid("file", side)).dataset.load = String(seq);
      redrawRows();
      refreshButtons();
      return;
    }
    let columns: string[] = [];
    try {
      const reply = await listSheetColumns({ path: t.path, sheetName: t.sheet, headerRow });
      const list = replyField<unknown[]>(reply, "columns");
      columns = Array.isArray(list) ? list.map(textOf) : [];
    } catch (err) {
      logError(err, `${config.viewId}_columns`);
      setStatus(`读取列名失败：${String(err)}`, "error");
    }
    if (seq !== twin.columnSeq) return;
    t.columns = columns;
    t.loaded = true;
    fileLine(side);
    // Which column load the line shows, so that a reader can tell a new one.
    $(sid("file", side)).dataset.load = String(seq);
    redrawRows();
    refreshButtons();
    const [a, b] = twin.tables;
    if (a.columns.length > 0 && b.columns.length > 0) {
      const has = (list: string[], name: string) => list.some((c) => c.trim() === name.trim());
      const kept = twin.keys.filter((k) => k.a === "" || k.b === "" || (has(a.columns, k.a) && has(b.columns, k.b)));
      if (kept.length !== twin.keys.length) {
        twin.keys = kept;
        redrawRows();
        refreshButtons();
      }
      if (!twin.keysTouched && twin.keys.length === 0 && $(`${p}-keys`).children.length === 0) {
        const pairs = autoPairKeys(a.columns, b.columns);
        if (pairs.length > 0) {
          twin.keys = pairs;
          redrawRows();
          refreshButtons();
          setStatus(config.autoPairStatus(pairs.length), "success");
        }
      }
    }
  }

  async function pickTable(side: 0 | 1, path: string): Promise<void> {
    twin.keysTouched = false;
    const t = twin.tables[side];
    t.path = path;
    t.sheet = "";
    t.sheets = [];
    t.columns = [];
    t.loaded = false;
    fileLine(side);
    zoneHolds(side, path);
    setEnabled($<HTMLButtonElement>(sid("clear", side)), true);
    let sheets: string[] = [];
    try {
      const reply = await listExcelSheets({ path });
      sheets = Array.isArray(reply) ? reply.map(textOf) : [];
    } catch (err) {
      logError(err, `${config.viewId}_sheets`);
      setStatus(`读取工作表失败：${String(err)}`, "error");
    }
    if (t.path !== path) return;  // another file was picked meanwhile
    t.sheets = sheets;
    t.sheet = sheets[0] ?? "";
    fillSelect(
      $<HTMLSelectElement>(sid("sheet", side)),
      sheets.map((s) => ({ value: s, label: s })),
      t.sheet,
    );
    setShown($(sid("options", side)), true);
    await loadColumns(side);
    refreshButtons();
  }

  async function pickWithDialog(side: 0 | 1): Promise<void> {
    let answer: unknown;
    try {
      answer = await openDialog({ multiple: false, filters: XLSX_FILTER_SHORT });
    } catch (err) {
      logError(err, `${config.viewId}_pick`);
      setStatus(`选择文件失败：${String(err)}`, "error");
      return;
    }
    const [path] = pickedPaths(answer);
    if (path !== undefined) await pickTable(side, path);
  }

  function clearTable(side: 0 | 1): void {
    twin.tables[side] = emptyTable();
    fileLine(side);
    zoneHolds(side, "");
    clear($(sid("sheet", side)));
    setShown($(sid("options", side)), false);
    setEnabled($<HTMLButtonElement>(sid("clear", side)), false);
    hidePreview();
    redrawRows();
    refreshButtons();
  }

  // ---- preview and apply ---------------------------------------------------------

  function hidePreview(): void {
    closeFullscreen();
    setShown($(`${p}-preview-section`), false);
    clear($(`${p}-preview-box`));
    $(`${p}-preview-message`).textContent = "";
  }

  function request(): { req: Record<string, unknown> } | null {
    const [a, b] = twin.tables;
    const checks: [boolean, string][] = [
      [a.path === "", config.tables[0].missingPath],
      [a.sheet === "", config.tables[0].missingSheet],
      [b.path === "", config.tables[1].missingPath],
      [b.sheet === "", config.tables[1].missingSheet],
    ];
    for (const [failed, text] of checks) {
      if (failed) {
        setStatus(text, "error");
        return null;
      }
    }
    const keys = normaliseKeyPairs(twin.keys);
    if (keys.length === 0) {
      setStatus(config.noKeysText, "error");
      return null;
    }
    twin.keys = keys;
    const built = config.buildRequest(twin);
    if (typeof built === "string") {
      setStatus(built, "error");
      return null;
    }
    redrawRows();
    return built;
  }

  async function runPreview(): Promise<void> {
    if (twin.previewing) return;
    const args = request();
    if (!args) return;
    twin.previewing = true;
    refreshButtons();
    setStatus(config.runStatus);
    try {
      const reply = await config.commands.preview.call(args);
      const box = $(`${p}-preview-box`);
      const message = config.drawPreview(twin, reply, box);
      $(`${p}-preview-message`).textContent = message;
      setShown($(`${p}-preview-section`), true);
      setStatus("预览完成。", "success");
    } catch (err) {
      logError(err, config.commands.preview.name);
      setStatus(`预览失败：${String(err)}`, "error");
    } finally {
      twin.previewing = false;
      refreshButtons();
    }
  }

  async function runApply(): Promise<void> {
    if (twin.applying) return;
    const args = request();
    if (!args) return;
    twin.applying = true;
    refreshButtons();
    setStatus("正在生成…");
    try {
      const reply = await config.commands.apply.call(args);
      const message = textOf(replyField(reply, "message")) || "完成";
      setStatus(message, "success");
      const data = replyField<unknown[]>(reply, "fileData");
      if (!Array.isArray(data)) {
        setSavedPath(null);
        return;
      }
      const stem = fileStem(fileBaseName(twin.tables[0].path));
      const path = await saveDialog({ defaultPath: config.outputName(twin, stem, outputTime()), filters: XLSX_FILTER_SHORT });
      if (path === null || path === undefined || path === "") {
        setSavedPath(null);
        setStatus(`${message}\n\n已取消保存，文件没有写入。`);
        return;
      }
      await writeMergeFile({ path, data });
      setSavedPath(path);
      setStatus(`${message}\n\n已保存到：${path}`, "success");
    } catch (err) {
      logError(err, config.commands.apply.name);
      setStatus(`生成失败：${String(err)}`, "error");
    } finally {
      twin.applying = false;
      refreshButtons();
    }
  }

  // ---- full screen --------------------------------------------------------------

  function openFullscreen(): void {
    if (document.getElementById(`${p}-fullscreen-layer`)) return;
    const layer = el("div", "keytwin-fullscreen");
    layer.id = `${p}-fullscreen-layer`;
    const bar = el("div", "keytwin-fullscreen-bar");
    const text = $(`${p}-preview-message`).textContent || config.fullscreenDefault;
    bar.append(el("span", "keytwin-fullscreen-title", text), button("btn", "关闭全屏", closeFullscreen));
    const body = el("div", "keytwin-fullscreen-body");
    body.append(...Array.from($(`${p}-preview-box`).childNodes));
    layer.append(bar, body);
    document.body.appendChild(layer);
  }

  function closeFullscreen(): void {
    const layer = document.getElementById(`${p}-fullscreen-layer`);
    if (!layer) return;
    const body = layer.querySelector(".keytwin-fullscreen-body");
    if (body) $(`${p}-preview-box`).append(...Array.from(body.childNodes));
    layer.remove();
  }

  // ---- drops ----------------------------------------------------------------------

  function clearDropMarks(): void {
    for (const side of [0, 1] as const) $(sid("zone", side)).classList.remove("file-drop-zone--drag-over");
  }

  function dragHover(event: DragDropEvent): void {
    const paths = Array.isArray(event.paths) ? event.paths : [];
    if (event.type === "enter" && !paths.some((x) => typeof x === "string" && isXlsxPath(x))) return;
    const point = event.type === "over" ? dropPointInWindow(event) : null;
    for (const side of [0, 1] as const) {
      const zone = $(sid("zone", side));
      const on = point === null || pointInRect(point.x, point.y, zone);
      zone.classList.toggle("file-drop-zone--drag-over", on);
    }
  }

  async function drop(event: DragDropEvent): Promise<void> {
    clearDropMarks();
    const paths = (Array.isArray(event.paths) ? event.paths : []).filter(
      (x): x is string => typeof x === "string" && isXlsxPath(x),
    );
    if (paths.length === 0) return;
    const point = dropPointInWindow(event);
    const onSecond = point !== null && pointInRect(point.x, point.y, $(sid("zone", 1)));
    const [first, second] = onSecond ? ([1, 0] as const) : ([0, 1] as const);
    await pickTable(first, paths[0]);
    if (paths.length > 1) await pickTable(second, paths[1]);
  }

  // ---- wiring -----------------------------------------------------------------------

  for (const side of [0, 1] as const) {
    $(sid("pick", side)).addEventListener("click", () => void pickWithDialog(side));
    $(sid("clear", side)).addEventListener("click", () => clearTable(side));
    $(sid("sheet", side)).addEventListener("change", () => {
      twin.tables[side].sheet = $<HTMLSelectElement>(sid("sheet", side)).value;
      void loadColumns(side);
    });
    const header = $<HTMLInputElement>(sid("header", side));
    header.addEventListener("change", () => void loadColumns(side));
    $(sid("minus", side)).addEventListener("click", () => {
      header.value = String(Math.max(1, twin.headerRow(side) - 1));
      void loadColumns(side);
    });
    $(sid("plus", side)).addEventListener("click", () => {
      header.value = String(twin.headerRow(side) + 1);
      void loadColumns(side);
    });
    fileLine(side);
  }
  $(`${p}-add-key`).addEventListener("click", () => {
    twin.keysTouched = true;
    twin.keys = [...rowsOnScreen(), { a: "", b: "" }];
    redrawRows();
    refreshButtons();
  });
  $(`${p}-preview`).addEventListener("click", () => void runPreview());
  $(`${p}-apply`).addEventListener("click", () => void runApply());
  $(`${p}-fullscreen`).addEventListener("click", openFullscreen);
  $(`${p}-open-folder`).addEventListener("click", () => {
    if (twin.savedPath) void revealLogged(twin.savedPath, `${config.viewId}_open_folder`);
  });
  registerDropZone(config.viewId, {
    accepts: "event",
    onHover: dragHover,
    clear: clearDropMarks,
    onDrop: (event) => drop(event),
  });
  config.bindExtra(twin);
  redrawRows();
  refreshButtons();
  return twin;
}
