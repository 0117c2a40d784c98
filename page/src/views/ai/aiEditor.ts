// The AI view's grid editor: the sheet the chat works on, edited like a
// small spreadsheet. The model (values, styles, formulas, limits) is
// lib/aiGrid; this module keeps the editor's state, draws through
// GridTable and turns presses, keys, the clipboard and the context menu
// into changes, each one undo step. The chat panel loads tables into it
// (loadGrid) and hears every change (onGridChange).

import { byId as $ } from "../../lib/dom";
import { evaluateGrid } from "../../lib/aiGrid/evaluate";
import {
  deleteColumn,
  deleteRow,
  fillRect,
  fitStyleGrid,
  insertColumn,
  insertRow,
  isNormalGrid,
  mergeStyleInto,
  newGrid,
  normalizeGrid,
  pasteText,
  shapeStyleGrid,
  MAX_COLS,
  MAX_ROWS,
  NEW_COLS,
  NEW_ROWS,
} from "../../lib/aiGrid/grid";
import { cellRefText, parseCellRef, rangeRef, spanRect, type CellPos, type Rect } from "../../lib/aiGrid/refs";
import { normalizeStyle, type CellStyle, type StyleGrid } from "../../lib/aiGrid/style";
import { cellText, isFormula, shownText, type Grid, type GridValue } from "../../lib/aiGrid/values";
import { GridTable, LOOK } from "./aiEditorTable";
import { measureLayout } from "./aiLayoutDebug";

const UNDO_LIMIT = 80;

// The grid and style rows are values (lib/aiGrid/grid): a change puts new
// rows in place of those it writes and never writes into a row, so an undo
// step keeps the grid as it was and the listener is given the grid itself,
// neither of them a copy.
type GridSnapshot = { rows: Grid; styles: StyleGrid; title: string };
/** Hears every change; the rows it is given are the editor's own and are never to be written. */
export type GridListener = (rows: GridValue[][], styles: (CellStyle | null)[][]) => void;
/**
 * `highlight` (or `highlightRefs`, by A1 reference): the cells drawn with the
 * changed look until the next load. `keepFocus`: the grid does not take the
 * focus (a chat turn gives it back to the chat's input at once). `viewFirst`:
 * the rows in and near the grid's view are drawn at once, the others over the
 * next frames (GridTable.update).
 */
export type LoadOptions = {
  title?: unknown;
  highlight?: readonly CellPos[] | null;
  highlightRefs?: Set<string> | null;
  styleGrid?: unknown;
  keepFocus?: boolean;
  viewFirst?: boolean;
};

const ed = {
  grid: newGrid() as Grid,
  styles: fitStyleGrid([], NEW_ROWS, NEW_COLS),
  title: "",
  hasTable: false,
  active: { row: 0, col: 0 } as CellPos,
  corner: { row: 0, col: 0 } as CellPos,
  dragging: false,
  anchor: { row: 0, col: 0 } as CellPos,
  input: null as HTMLInputElement | null,
  inputAt: null as CellPos | null,
  committed: false,
  highlight: null as readonly CellPos[] | null,
  // The highlighted cells by index row * cols + col, for the shape they were counted for.
  highlightMask: null as { rows: number; cols: number; cells: Uint8Array } | null,
  listener: null as GridListener | null,
  undo: [] as GridSnapshot[],
  redo: [] as GridSnapshot[],
  menuRow: 0,
  menuCol: 0,
  selectionFrame: 0,
};
let table: GridTable | null = null;

const wrap = () => $("editor-grid-wrap");
const rowsOf = () => ed.grid.length;
const colsOf = () => ed.grid[0]?.length ?? 0;

function clampPos(p: CellPos): CellPos {
  return {
    row: Math.min(Math.max(0, p.row), Math.max(0, rowsOf() - 1)),
    col: Math.min(Math.max(0, p.col), Math.max(0, colsOf() - 1)),
  };
}

export function getSelection(): Rect {
  return spanRect(ed.active, ed.corner);
}

export function hasTable(): boolean {
  return ed.hasTable;
}

export function isCellInputOpen(): boolean {
  return ed.input !== null;
}

function selectionText(): string {
  if (!ed.hasTable) return "A1";
  const r = getSelection();
  const n = (r.bottom - r.top + 1) * (r.right - r.left + 1);
  return n === 1 ? cellRefText(r.top, r.left) : `${rangeRef(ed.active, ed.corner)}（${n} 格）`;
}

export function setEditorStatus(text: string): void {
  const s = $("editor-status");
  s.textContent = text;
  s.hidden = text === "";
}

// ---- drawing ----------------------------------------------------------------------

/** Redraws the grid: evaluates every formula and writes the cells that changed (`viewFirst`: see LoadOptions). */
export function draw(viewFirst = false): void {
  const tableEl = $<HTMLTableElement>("editor-table");
  table ??= new GridTable(tableEl);
  if (!ed.hasTable) {
    tableEl.hidden = true;
    $("editor-empty").hidden = false;
    setEditorStatus("");
    updateControls();
    measureLayout("empty", rowsOf(), colsOf());
    return;
  }
  const w = wrap();
  const top = w.scrollTop;
  const left = w.scrollLeft;
  tableEl.hidden = false;
  $("editor-empty").hidden = true;
  ed.active = clampPos(ed.active);
  ed.corner = clampPos(ed.corner);
  const evaluated = evaluateGrid(ed.grid);
  table.ensureShape(rowsOf(), colsOf(), ed.title);
  const cols = colsOf();
  const grid = ed.grid;
  const highlight = highlightMask();
  for (let r = 0; r < evaluated.length; r++) {
    const line = evaluated[r];
    const styles = ed.styles[r];
    for (let c = 0; c < line.length; c++) if (styles?.[c]?.numFmt) line[c] = shownText(ed.grid[r][c], line[c], styles[c]);
  }
  table.update(
    evaluated,
    (r, c, text) =>
      (text.startsWith("#") && (isFormula(grid[r][c]) || text.startsWith("#CIRC")) ? LOOK.error : 0) |
      (highlight !== null && highlight[r * cols + c] === 1 ? LOOK.changed : 0),
    ed.styles,
    viewFirst ? w : null,
  );
  table.select(getSelection(), ed.active);
  w.scrollTop = top;
  w.scrollLeft = left;
  updateControls();
  measureLayout("post-render", rowsOf(), colsOf());
}

// The changed look by cell index, counted once for the grid's shape rather
// than on every draw.
function highlightMask(): Uint8Array | null {
  if (!ed.highlight || ed.highlight.length === 0) return null;
  const rows = rowsOf();
  const cols = colsOf();
  const m = ed.highlightMask;
  if (m && m.rows === rows && m.cols === cols) return m.cells;
  const cells = new Uint8Array(rows * cols);
  for (const p of ed.highlight) if (p.row >= 0 && p.row < rows && p.col >= 0 && p.col < cols) cells[p.row * cols + p.col] = 1;
  ed.highlightMask = { rows, cols, cells };
  return cells;
}

/** Redraws only the selection marks and the controls (moves and drags). */
function drawSelection(): void {
  if (!ed.hasTable || !table) return;
  ed.active = clampPos(ed.active);
  ed.corner = clampPos(ed.corner);
  table.select(getSelection(), ed.active);
  updateControls();
}

function scheduleSelection(): void {
  if (ed.selectionFrame) return;
  ed.selectionFrame = requestAnimationFrame(() => {
    ed.selectionFrame = 0;
    drawSelection();
  });
}

function everySelected(test: (s: CellStyle | null) => boolean): boolean {
  const r = getSelection();
  for (let y = r.top; y <= r.bottom; y++) for (let x = r.left; x <= r.right; x++) if (!test(ed.styles[y]?.[x] ?? null)) return false;
  return true;
}

function updateControls(): void {
  $("editor-active-ref").textContent = selectionText();
  const formula = $<HTMLInputElement>("editor-formula-input");
  if (document.activeElement !== formula && !ed.input) {
    formula.value = ed.hasTable ? cellText(ed.grid[ed.active.row]?.[ed.active.col]) : "";
  }
  const on = ed.hasTable;
  const mark = (id: string, active: boolean) => {
    const b = $<HTMLButtonElement>(id);
    b.disabled = !on;
    b.classList.toggle("is-on", on && active);
    b.setAttribute("aria-pressed", on && active ? "true" : "false");
  };
  mark("btn-style-bold", on && everySelected((s) => s?.bold === true));
  mark("btn-style-italic", on && everySelected((s) => s?.italic === true));
  mark("btn-style-red", on && everySelected((s) => (s?.color ?? "").toUpperCase() === "#FF0000"));
  $<HTMLButtonElement>("btn-style-clear").disabled = !on;
  $<HTMLButtonElement>("btn-undo").disabled = ed.undo.length === 0;
  $<HTMLButtonElement>("btn-redo").disabled = ed.redo.length === 0;
}

// ---- loading, listening, undo -------------------------------------------------------

/** Shows a table (or, without rows, the empty note); empties both undo stacks. */
export function loadGrid(rows: unknown, options: LoadOptions = {}): void {
  dropCellInput();
  ed.title = typeof options.title === "string" ? options.title : "";
  ed.highlight = Array.isArray(options.highlight)
    ? options.highlight
    : options.highlightRefs instanceof Set
      ? [...options.highlightRefs].map(parseCellRef).filter((p): p is CellPos => p !== null)
      : null;
  ed.highlightMask = null;
  if (Array.isArray(rows) && rows.length > 0) {
    ed.hasTable = true;
    // Rows are values: a table already in normal form is shown as it is.
    ed.grid = isNormalGrid(rows, NEW_ROWS, NEW_COLS) ? rows : normalizeGrid(rows, NEW_ROWS, NEW_COLS);
  } else {
    ed.hasTable = false;
    ed.grid = newGrid();
  }
  ed.styles = fitStyleGrid(options.styleGrid ?? [], rowsOf(), colsOf());
  ed.undo = [];
  ed.redo = [];
  ed.active = { row: 0, col: 0 };
  ed.corner = { row: 0, col: 0 };
  draw(options.viewFirst === true);
  if (!options.keepFocus) wrap().focus({ preventScroll: true });
}

export function onGridChange(listener: GridListener | null): void {
  ed.listener = listener;
}

function notify(): void {
  ed.listener?.(ed.grid, ed.styles);
}

function snapshot(): GridSnapshot {
  return { rows: ed.grid, styles: ed.styles, title: ed.title };
}

function restore(s: GridSnapshot): void {
  ed.grid = s.rows;
  ed.styles = s.styles;
  ed.title = s.title;
}

function pushUndo(): void {
  ed.undo.push(snapshot());
  if (ed.undo.length > UNDO_LIMIT) ed.undo.shift();
  ed.redo = [];
}

/** One change: the state before it goes onto the undo stack, then the grid is redrawn and the listener told. */
function change(apply: () => void): void {
  if (!ed.hasTable) return;
  pushUndo();
  apply();
  ed.styles = shapeStyleGrid(ed.styles, rowsOf(), colsOf());
  draw();
  notify();
}

export function undo(): void {
  const s = ed.undo.pop();
  if (!s) {
    setEditorStatus("没有可撤销的操作");
    return;
  }
  ed.redo.push(snapshot());
  restore(s);
  draw();
  notify();
  setEditorStatus("已撤销");
}

export function redo(): void {
  const s = ed.redo.pop();
  if (!s) {
    setEditorStatus("没有可恢复的操作");
    return;
  }
  ed.undo.push(snapshot());
  restore(s);
  draw();
  notify();
  setEditorStatus("已恢复");
}

// ---- selection ------------------------------------------------------------------------

export function selectAll(): void {
  if (!ed.hasTable) return;
  ed.active = { row: rowsOf() - 1, col: colsOf() - 1 };
  ed.corner = { row: 0, col: 0 };
  drawSelection();
}

function scrollActiveIntoView(): void {
  table?.cell(ed.active.row, ed.active.col)?.scrollIntoView({ block: "nearest", inline: "nearest" });
}

function moveActive(dr: number, dc: number, extend: boolean): void {
  if (extend) {
    ed.corner = clampPos({ row: ed.corner.row + dr, col: ed.corner.col + dc });
  } else {
    ed.active = clampPos({ row: ed.active.row + dr, col: ed.active.col + dc });
    ed.corner = { ...ed.active };
  }
  drawSelection();
  const target = extend ? ed.corner : ed.active;
  table?.cell(target.row, target.col)?.scrollIntoView({ block: "nearest", inline: "nearest" });
}

// ---- writing cells ---------------------------------------------------------------------

function writeCell(pos: CellPos, text: string): void {
  ed.grid = fillRect(ed.grid, spanRect(pos, pos), text);
}

function clearSelectedValues(): void {
  const r = getSelection();
  change(() => {
    ed.grid = fillRect(ed.grid, r, "");
  });
}

/** Sets the fields on the selection, or takes them off when every selected cell already has them. */
export function toggleStyle(fields: CellStyle): void {
  if (!ed.hasTable) return;
  const keys = Object.keys(fields) as (keyof CellStyle)[];
  const same = (a: unknown, b: unknown) =>
    typeof a === "string" && typeof b === "string" ? a.toLowerCase() === b.toLowerCase() : a === b;
  const all = everySelected((s) => s !== null && keys.every((k) => same(s[k], fields[k])));
  const rect = getSelection();
  change(() => {
    if (!all) {
      ed.styles = mergeStyleInto(ed.styles, rect, fields);
      return;
    }
    const styles = ed.styles.slice();
    for (let y = rect.top; y <= rect.bottom; y++) {
      const row = styles[y].slice();
      styles[y] = row;
      for (let x = rect.left; x <= rect.right; x++) {
        const s = row[x];
        if (!s) continue;
        const rest: Record<string, unknown> = { ...s };
        for (const k of keys) delete rest[k];
        row[x] = normalizeStyle(rest);
      }
    }
    ed.styles = styles;
  });
}

export function clearFormat(): void {
  if (!ed.hasTable) return;
  const rect = getSelection();
  change(() => {
    ed.styles = fillRect(ed.styles, rect, null);
  });
}

// ---- the cell input and the formula bar -------------------------------------------

function openCellInput(typed?: string): void {
  if (!ed.hasTable || ed.input) return;
  const at = { ...ed.active };
  const td = table?.cell(at.row, at.col);
  if (!td) return;
  const input = document.createElement("input");
  input.className = "editor-cell-input";
  input.value = typed ?? cellText(ed.grid[at.row][at.col]);
  ed.input = input;
  ed.inputAt = at;
  ed.committed = false;
  table!.forget(at.row, at.col);
  td.replaceChildren(input);
  input.focus({ preventScroll: true });
  // A typed character goes on being typed after; F2 and a double-click select the text to replace.
  if (typed === undefined) input.select();
  else input.setSelectionRange(input.value.length, input.value.length);
  input.addEventListener("keydown", (e) => {
    e.stopPropagation();
    if (e.isComposing) return;
    if (e.key === "Enter") {
      e.preventDefault();
      commitCellInput(1, 0);
    } else if (e.key === "Tab") {
      e.preventDefault();
      commitCellInput(0, e.shiftKey ? -1 : 1);
    } else if (e.key === "Escape") {
      e.preventDefault();
      dropCellInput();
      draw();
      wrap().focus({ preventScroll: true });
    }
  });
  input.addEventListener("blur", () => {
    if (ed.input === input && !ed.committed) commitCellInput(0, 0);
  });
}

/** Writes the open cell input into its cell and moves the active cell by (dr, dc). */
function commitCellInput(dr: number, dc: number): void {
  const input = ed.input;
  const at = ed.inputAt;
  if (!input || !at) return;
  ed.committed = true;
  ed.input = null;
  ed.inputAt = null;
  const text = input.value;
  releaseCaret();
  input.remove();
  if (dr !== 0 || dc !== 0) {
    ed.active = clampPos({ row: at.row + dr, col: at.col + dc });
    ed.corner = { ...ed.active };
  }
  change(() => writeCell(at, text));
  wrap().focus({ preventScroll: true });
  if (dr !== 0 || dc !== 0) scrollActiveIntoView();
}

function dropCellInput(): void {
  const input = ed.input;
  if (!input) return;
  ed.committed = true;
  ed.input = null;
  ed.inputAt = null;
  releaseCaret();
  input.remove();
}

// The cell input holds the document's caret. Left behind when the input
// goes, the caret stays in the grid, where it shows nothing (the grid is not
// editable) but makes the browser work through the rows it skips drawing
// (content-visibility) on every focus and every frame of a selection drag.
function releaseCaret(): void {
  const s = document.getSelection();
  if (s && s.rangeCount > 0 && wrap().contains(s.anchorNode)) s.removeAllRanges();
}

function bindFormulaBar(): void {
  const input = $<HTMLInputElement>("editor-formula-input");
  input.addEventListener("keydown", (e) => {
    e.stopPropagation();
    if (!ed.hasTable || e.isComposing) return;
    if (e.key === "Enter") {
      e.preventDefault();
      const at = { ...ed.active };
      const text = input.value;
      ed.active = clampPos({ row: at.row + 1, col: at.col });
      ed.corner = { ...ed.active };
      input.blur();
      change(() => writeCell(at, text));
      wrap().focus({ preventScroll: true });
    } else if (e.key === "Escape") {
      e.preventDefault();
      input.value = cellText(ed.grid[ed.active.row]?.[ed.active.col]);
      wrap().focus({ preventScroll: true });
    }
  });
}

// ---- mouse -----------------------------------------------------------------------------

type HitTarget = { kind: "cell"; pos: CellPos } | { kind: "col"; col: number } | { kind: "row"; row: number } | { kind: "corner" };

function hit(target: EventTarget | null): HitTarget | null {
  const node = (target as Element | null)?.closest?.("td, th");
  if (!(node instanceof HTMLElement)) return null;
  const d = node.dataset;
  if (d.r !== undefined && d.c !== undefined) return { kind: "cell", pos: { row: Number(d.r), col: Number(d.c) } };
  if (d.col !== undefined) return { kind: "col", col: Number(d.col) };
  if (d.row !== undefined) return { kind: "row", row: Number(d.row) };
  if (d.corner !== undefined) return { kind: "corner" };
  return null;
}

function press(e: MouseEvent): void {
  if (e.button !== 0 || !ed.hasTable) return;
  if (ed.input && e.target === ed.input) return;
  const h = hit(e.target);
  if (!h) return;
  e.preventDefault();
  if (ed.input) commitCellInput(0, 0);
  const last = { row: rowsOf() - 1, col: colsOf() - 1 };
  if (h.kind === "corner") {
    ed.active = { ...last };
    ed.corner = { row: 0, col: 0 };
    ed.anchor = { row: 0, col: 0 };
    ed.dragging = true;
  } else if (h.kind === "col") {
    if (e.shiftKey) ed.corner = { row: ed.corner.row, col: h.col };
    else {
      ed.active = { row: last.row, col: h.col };
      ed.corner = { row: 0, col: h.col };
      ed.anchor = { ...ed.corner };
      ed.dragging = true;
    }
  } else if (h.kind === "row") {
    if (e.shiftKey) ed.corner = { row: h.row, col: ed.corner.col };
    else {
      ed.active = { row: h.row, col: last.col };
      ed.corner = { row: h.row, col: 0 };
      ed.anchor = { ...ed.corner };
      ed.dragging = true;
    }
  } else if (e.shiftKey) {
    ed.corner = { ...h.pos };
  } else {
    ed.active = { ...h.pos };
    ed.corner = { ...h.pos };
    ed.anchor = { ...h.pos };
    ed.dragging = true;
  }
  drawSelection();
  wrap().focus({ preventScroll: true });
}

function dragOver(e: MouseEvent): void {
  if (!ed.dragging || !ed.hasTable) return;
  const h = hit(e.target);
  if (!h || h.kind === "corner") return;
  if (h.kind === "col") ed.active = { row: ed.active.row, col: h.col };
  else if (h.kind === "row") ed.active = { row: h.row, col: ed.active.col };
  else ed.active = { ...h.pos };
  ed.corner = { ...ed.anchor };
  scheduleSelection();
}

// ---- keys --------------------------------------------------------------------------------

function isTextField(t: EventTarget | null): boolean {
  if (!(t instanceof HTMLElement)) return false;
  return t.isContentEditable || t instanceof HTMLTextAreaElement || t instanceof HTMLSelectElement ||
    (t instanceof HTMLInputElement && !["button", "checkbox", "radio", "color", "range", "submit", "reset", "file"].includes(t.type));
}

function aiViewShown(): boolean {
  return document.body.classList.contains("is-ai-view");
}

function keydown(e: KeyboardEvent): void {
  if (!aiViewShown() || ed.input) return;
  const onGrid = e.target === wrap();
  if (!onGrid && (isTextField(e.target) || !ed.hasTable)) return;
  const mod = e.ctrlKey || e.metaKey;
  const key = e.key.toLowerCase();
  if (mod && key === "z" && !e.shiftKey) {
    e.preventDefault();
    undo();
    return;
  }
  if (mod && (key === "y" || (key === "z" && e.shiftKey))) {
    e.preventDefault();
    redo();
    return;
  }
  if (mod && key === "a") {
    if (!ed.hasTable) return;
    e.preventDefault();
    selectAll();
    return;
  }
  // The shortcuts the bold and italic buttons name in their tooltips.
  if (mod && (key === "b" || key === "i") && !e.shiftKey && ed.hasTable) {
    e.preventDefault();
    toggleStyle(key === "b" ? { bold: true } : { italic: true });
    return;
  }
  if (!onGrid || !ed.hasTable || mod || e.altKey) return;
  const moves: Record<string, [number, number]> = { ArrowUp: [-1, 0], ArrowDown: [1, 0], ArrowLeft: [0, -1], ArrowRight: [0, 1] };
  if (moves[e.key]) {
    e.preventDefault();
    moveActive(moves[e.key][0], moves[e.key][1], e.shiftKey);
  } else if (e.key === "Enter") {
    e.preventDefault();
    moveActive(1, 0, false);
  } else if (e.key === "Tab") {
    e.preventDefault();
    moveActive(0, e.shiftKey ? -1 : 1, false);
  } else if (e.key === "F2") {
    e.preventDefault();
    openCellInput();
  } else if (e.key === "Delete" || e.key === "Backspace") {
    e.preventDefault();
    clearSelectedValues();
  } else if (e.key.length === 1 && !e.isComposing) {
    e.preventDefault();
    openCellInput(e.key);
  }
}

// ---- clipboard ---------------------------------------------------------------------------

function clipboardReady(e: ClipboardEvent): boolean {
  return aiViewShown() && ed.hasTable && !ed.input && !isTextField(e.target);
}

function selectionTsv(): string {
  const r = getSelection();
  const lines: string[] = [];
  for (let y = r.top; y <= r.bottom; y++) {
    const cells: string[] = [];
    for (let x = r.left; x <= r.right; x++) cells.push(cellText(ed.grid[y]?.[x]));
    lines.push(cells.join("\t"));
  }
  return lines.join("\n");
}

function onCopy(e: ClipboardEvent, cut: boolean): void {
  if (!clipboardReady(e) || !e.clipboardData) return;
  e.preventDefault();
  e.clipboardData.setData("text/plain", selectionTsv());
  if (cut) clearSelectedValues();
}

function onPaste(e: ClipboardEvent): void {
  if (!clipboardReady(e)) return;
  const text = e.clipboardData?.getData("text/plain") ?? "";
  if (text.trim() === "") return;
  e.preventDefault();
  pasteAt(text);
}

/** Pastes tab-separated text at the active cell (one undo step) and says what was pasted. */
export function pasteAt(text: string): void {
  if (!ed.hasTable) return;
  let result = { rows: 0, cols: 0, clipped: false };
  change(() => {
    const r = pasteText(ed.grid, ed.active.row, ed.active.col, text);
    ed.grid = r.grid;
    result = r;
  });
  const extra = result.clipped ? `（超出上限，已截断到 ${MAX_ROWS} 行 × ${MAX_COLS} 列）` : "";
  setEditorStatus(`已粘贴 ${result.rows} 行 × ${result.cols} 列${extra}`);
}

// ---- the context menu -------------------------------------------------------------------

const ROW_COMMANDS = ["insert-row-above", "insert-row-below", "delete-row"];
const COL_COMMANDS = ["insert-col-left", "insert-col-right", "delete-col"];

function menu(): HTMLElement {
  return $("editor-context-menu");
}

export function hideContextMenu(): void {
  menu().hidden = true;
}

function openContextMenu(e: MouseEvent): void {
  const h = hit(e.target);
  if (!h || h.kind === "cell" || h.kind === "corner") return;
  e.preventDefault();
  if (!ed.hasTable) return;
  if (ed.input) commitCellInput(0, 0);
  const sel = getSelection();
  if (h.kind === "col") {
    ed.menuCol = h.col;
    if (h.col < sel.left || h.col > sel.right) {
      ed.active = { row: rowsOf() - 1, col: h.col };
      ed.corner = { row: 0, col: h.col };
    }
  } else {
    ed.menuRow = h.row;
    if (h.row < sel.top || h.row > sel.bottom) {
      ed.active = { row: h.row, col: colsOf() - 1 };
      ed.corner = { row: h.row, col: 0 };
    }
  }
  drawSelection();
  const m = menu();
  const shown = h.kind === "col" ? COL_COMMANDS : ROW_COMMANDS;
  for (const b of m.querySelectorAll<HTMLElement>("[data-cmd]")) b.hidden = !shown.includes(b.dataset.cmd ?? "");
  m.hidden = false;
  m.style.left = "0px";
  m.style.top = "0px";
  const box = m.getBoundingClientRect();
  const x = Math.max(8, Math.min(e.clientX, window.innerWidth - box.width - 8));
  const y = Math.max(8, Math.min(e.clientY, window.innerHeight - box.height - 8));
  m.style.left = `${x}px`;
  m.style.top = `${y}px`;
}

function runMenuCommand(cmd: string): void {
  hideContextMenu();
  if (!ed.hasTable) return;
  const row = ed.menuRow;
  const col = ed.menuCol;
  change(() => {
    switch (cmd) {
      case "insert-row-above":
      case "insert-row-below": {
        const at = cmd === "insert-row-above" ? row : row + 1;
        ed.grid = insertRow(ed.grid, at, "");
        ed.styles = insertRow(ed.styles, at, null);
        break;
      }
      case "delete-row":
        ed.grid = deleteRow(ed.grid, row, "");
        ed.styles = deleteRow(ed.styles, row, null);
        break;
      case "insert-col-left":
      case "insert-col-right": {
        const at = cmd === "insert-col-left" ? col : col + 1;
        ed.grid = insertColumn(ed.grid, at, "");
        ed.styles = insertColumn(ed.styles, at, null);
        break;
      }
      case "delete-col":
        ed.grid = deleteColumn(ed.grid, col);
        if (ed.styles[0]?.length > 1) ed.styles = deleteColumn(ed.styles, col);
        break;
    }
    ed.active = clampPos(ed.active);
    ed.corner = clampPos(ed.corner);
  });
}

// ---- binding -------------------------------------------------------------------------------

/** Attaches the editor's handlers to the view's markup; once, from the view's binding. */
export function bindGridEditor(): void {
  const tableEl = $<HTMLTableElement>("editor-table");
  table = new GridTable(tableEl);
  tableEl.addEventListener("mousedown", press);
  tableEl.addEventListener("mouseover", dragOver);
  tableEl.addEventListener("dblclick", (e) => {
    const h = hit(e.target);
    if (!ed.hasTable || !h || h.kind !== "cell") return;
    ed.active = { ...h.pos };
    ed.corner = { ...h.pos };
    drawSelection();
    openCellInput();
  });
  tableEl.addEventListener("contextmenu", openContextMenu);
  document.addEventListener("mouseup", () => {
    ed.dragging = false;
  });
  document.addEventListener("keydown", keydown);
  document.addEventListener("copy", (e) => onCopy(e, false));
  document.addEventListener("cut", (e) => onCopy(e, true));
  document.addEventListener("paste", onPaste);
  document.addEventListener("mousedown", (e) => {
    if (!menu().hidden && !menu().contains(e.target as Node)) hideContextMenu();
  });
  document.addEventListener("keydown", (e) => {
    if (e.key === "Escape") hideContextMenu();
  });
  let scrolledX = 0;
  wrap().addEventListener("scroll", () => {
    hideContextMenu();
    const x = wrap().scrollLeft;
    if (x !== scrolledX) {
      scrolledX = x;
      tableEl.style.setProperty("--editor-scroll-x", `${x}px`);
    }
  });
  menu().addEventListener("click", (e) => {
    const cmd = (e.target as HTMLElement).closest<HTMLElement>("[data-cmd]")?.dataset.cmd;
    if (cmd) runMenuCommand(cmd);
  });
  bindFormulaBar();
  $("btn-undo").addEventListener("click", undo);
  $("btn-redo").addEventListener("click", redo);
  $("btn-style-bold").addEventListener("click", () => toggleStyle({ bold: true }));
  $("btn-style-italic").addEventListener("click", () => toggleStyle({ italic: true }));
  $("btn-style-red").addEventListener("click", () => toggleStyle({ color: "#FF0000" }));
  $<HTMLInputElement>("input-color").addEventListener("change", (e) => toggleStyle({ color: (e.target as HTMLInputElement).value }));
  $<HTMLInputElement>("input-bg").addEventListener("change", (e) => toggleStyle({ bg: (e.target as HTMLInputElement).value }));
  $("btn-style-clear").addEventListener("click", clearFormat);
  draw();
}
