// The grid editor's table in the page: built once per shape (rows, columns,
// title), then kept. A redraw writes only the cells whose shown text, look
// or style changed, and a selection move toggles only the cells that enter
// or leave the selection, so editing and dragging stay quick on a full
// 1,000 × 52 grid. Cell texts go in as text and cell styles through the
// style object; nothing here builds markup from a cell.
//
// A redraw may write the cells in and near the grid's view at once and the
// others after (a chat turn that restyles the whole grid): the browser skips
// rows out of sight (content-visibility), but a style written into one still
// costs its write, 52,000 of them for a full grid, and every cell written
// in a row it draws is styled, laid out and painted again. The rest goes in
// after the frame that draws the view, a few rows after each frame while the
// page is idle, nearest first; a row scrolled near the view is written
// before it is drawn, and the next redraw takes over what is left.

import { columnLetters } from "../../lib/address";
import { el } from "../../lib/dom";
import { drawableColor, type BorderSide, type CellBorder, type CellStyle, type StyleGrid } from "../../lib/aiGrid/style";
import type { CellPos, Rect } from "../../lib/aiGrid/refs";

const LOOK_ERROR = 1;
const LOOK_CHANGED = 2;
// How far beyond the view cells are written at once, in heights (widths) of
// the view above and below (left and right).
const NEAR_VIEWS = 0.5;
// Rows written after each frame at most.
const ROWS_PER_FRAME = 120;
// The longest wait for idle time before the next rows go in all the same.
const IDLE_WAIT_MS = 200;

/** What a cell is to show: its text, its look (bits of LOOK), its style. */
type Look = (row: number, col: number, text: string) => number;

// What to write for a change from one style to another, worked out once for
// each pair met (an AI edit gives thousands of cells one style), and the pair
// met last, known without a lookup.
type StyleWrites = {
  pairs: Map<CellStyle | null, Map<CellStyle | null, StyleWrite[]>>;
  was: CellStyle | null;
  style: CellStyle | null;
  writes: StyleWrite[];
};

// A redraw not yet written everywhere: what it shows, which rows still show
// in part what was there before (1), and the order they are written in.
type Drawing = {
  shown: readonly (readonly string[])[];
  look: Look;
  styles: StyleGrid;
  writes: StyleWrites;
  left: Uint8Array;
  order: Int32Array;
  next: number;
  view: HTMLElement;
};

/** A cell's look besides its text: the error look, the changed look (bits). */
export const LOOK = { error: LOOK_ERROR, changed: LOOK_CHANGED } as const;

export class GridTable {
  readonly table: HTMLTableElement;
  private cells: HTMLTableCellElement[][] = [];
  private lines: HTMLTableRowElement[] = [];
  private texts: string[][] = [];
  private looks: Uint8Array[] = [];
  /** 1 where the cell clips its text (is-clipped). */
  private clipped: Uint8Array[] = [];
  private styles: (CellStyle | null | undefined)[][] = [];
  private rows = 0;
  private cols = 0;
  private title: string | null = null;
  private sel: Rect | null = null;
  private active: CellPos | null = null;
  private drawing: Drawing | null = null;
  private frame = 0;
  private later = 0;
  private scrolled: HTMLElement | null = null;
  private fresh: [HTMLTableSectionElement, HTMLTableSectionElement] | null = null;
  private readonly onScroll = (): void => this.writeNearView();

  constructor(table: HTMLTableElement) {
    this.table = table;
  }

  get shape(): { rows: number; cols: number } {
    return { rows: this.rows, cols: this.cols };
  }

  /** The element of a cell, or null outside the table. */
  cell(row: number, col: number): HTMLTableCellElement | null {
    return this.cells[row]?.[col] ?? null;
  }

  /** Builds the table anew when the shape or the title changed. */
  ensureShape(rows: number, cols: number, title: string): void {
    const t = title.trim() !== "" ? title : null;
    if (rows === this.rows && cols === this.cols && t === this.title) return;
    this.stopDrawing();
    this.rows = rows;
    this.cols = cols;
    this.title = t;
    this.sel = null;
    this.active = null;
    const thead = el("thead");
    if (t !== null) {
      const tr = el("tr", "editor-title-row");
      const th = el("th", "editor-title", t);
      th.colSpan = cols + 1;
      th.title = t;
      tr.append(th);
      thead.append(tr);
    }
    const letters = el("tr", "editor-letters");
    const corner = el("th", "editor-corner");
    corner.dataset.corner = "1";
    letters.append(corner);
    for (let c = 0; c < cols; c++) {
      const th = el("th", "editor-col-head", columnLetters(c));
      th.dataset.col = String(c);
      letters.append(th);
    }
    thead.append(letters);
    const tbody = el("tbody");
    this.cells = new Array(rows);
    this.lines = new Array(rows);
    this.texts = new Array(rows);
    this.looks = new Array(rows);
    this.clipped = new Array(rows);
    this.styles = new Array(rows);
    // Rows are copies of one row built here: the browser copies a row's
    // cells with their column attributes at once, where building each of
    // 52,000 cells in script costs several times more.
    const model = document.createElement("tr");
    const modelHead = el("th", "editor-row-head");
    model.append(modelHead);
    for (let c = 0; c < cols; c++) {
      const td = document.createElement("td");
      td.setAttribute("data-c", String(c));
      model.append(td);
    }
    for (let r = 0; r < rows; r++) {
      const tr = model.cloneNode(true) as HTMLTableRowElement;
      const at = String(r);
      const head = tr.firstChild as HTMLTableCellElement;
      head.textContent = String(r + 1);
      head.setAttribute("data-row", at);
      const line: HTMLTableCellElement[] = new Array(cols);
      let td = head.nextSibling as HTMLTableCellElement | null;
      for (let c = 0; c < cols; c++) {
        td!.setAttribute("data-r", at);
        line[c] = td!;
        td = td!.nextSibling as HTMLTableCellElement | null;
      }
      this.cells[r] = line;
      this.lines[r] = tr;
      this.texts[r] = new Array(cols).fill("");
      this.looks[r] = new Uint8Array(cols);
      this.clipped[r] = new Uint8Array(cols);
      this.styles[r] = new Array(cols).fill(null);
      tbody.append(tr);
    }
    // A new table goes into the page with its first texts and styles
    // written (update): cells written out of the page cost the browser no
    // bookkeeping of a page that changes under it.
    this.fresh = [thead, tbody];
  }

  // Puts a table just built into the page.
  private attach(): void {
    if (this.fresh === null) return;
    this.table.replaceChildren(...this.fresh);
    this.fresh = null;
  }

  /**
   * Writes every cell whose text, look or style differs from what it shows.
   * With `view` (the grid's scroll box), only the cells in and near its view
   * are written now, the others after the frames to come.
   */
  update(shown: readonly (readonly string[])[], look: Look, styles: StyleGrid, view: HTMLElement | null = null): void {
    this.stopDrawing();
    const writes: StyleWrites = { pairs: new Map(), was: null, style: null, writes: [] };
    if (view === null || this.rows === 0 || this.cols === 0) {
      for (let r = 0; r < this.rows; r++) this.writeRow(r, shown, look, styles, writes, 0, this.cols - 1);
      this.attach();
      return;
    }
    // Finding the view's cells takes the table laid out in the page.
    this.attach();
    const { top, bottom, left, right } = this.nearView(view);
    for (let r = top; r <= bottom; r++) this.writeRow(r, shown, look, styles, writes, left, right);
    const whole = left === 0 && right === this.cols - 1;
    if (whole && top === 0 && bottom === this.rows - 1) return;
    // The rows near the view first (whole), then outward, below before above.
    const order = new Int32Array(this.rows);
    let n = 0;
    for (let r = top; r <= bottom; r++) order[n++] = r;
    for (let d = 1; n < this.rows; d++) {
      if (bottom + d < this.rows) order[n++] = bottom + d;
      if (top - d >= 0) order[n++] = top - d;
    }
    const rest = new Uint8Array(this.rows).fill(1);
    let next = 0;
    if (whole) {
      for (let r = top; r <= bottom; r++) rest[r] = 0;
      next = bottom - top + 1;
    }
    this.drawing = { shown, look, styles, writes, left: rest, order, next, view };
    if (this.scrolled !== view) {
      this.scrolled?.removeEventListener("scroll", this.onScroll);
      view.addEventListener("scroll", this.onScroll, { passive: true });
      this.scrolled = view;
    }
    this.afterFrame();
  }

  // The next rows left go in once the coming frame is drawn, in the idle
  // time before the one after it (right after it where the browser tells no
  // idle time), so they never hold up the frames that draw the view.
  private afterFrame(): void {
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.later =
        typeof window.requestIdleCallback === "function"
          ? window.requestIdleCallback(this.writeLater, { timeout: IDLE_WAIT_MS })
          : window.setTimeout(this.writeLater, 0);
    });
  }

  private readonly writeLater = (idle?: IdleDeadline): void => {
    this.later = 0;
    const d = this.drawing;
    if (!d) return;
    let n = 0;
    // A write may call a redraw back (a cell input losing its place takes
    // its text in), which takes over: then this one stops.
    while (this.drawing === d && n < ROWS_PER_FRAME && d.next < d.order.length && (n === 0 || !idle || idle.didTimeout || idle.timeRemaining() > 1)) {
      n += this.writeLeft(d, d.order[d.next++]);
    }
    if (this.drawing !== d) return;
    if (d.next < d.order.length) this.afterFrame();
    else this.drawing = null;
  };

  private writeLeft(d: Drawing, r: number): number {
    if (d.left[r] === 0) return 0;
    d.left[r] = 0;
    this.writeRow(r, d.shown, d.look, d.styles, d.writes, 0, this.cols - 1);
    return 1;
  }

  // A scroll may bring cells not yet written near the view: their rows go
  // in now, before the frame draws them.
  private writeNearView(): void {
    const d = this.drawing;
    if (!d) return;
    const { top, bottom } = this.nearView(d.view);
    for (let r = top; r <= bottom && this.drawing === d; r++) this.writeLeft(d, r);
  }

  private stopDrawing(): void {
    if (this.frame) cancelAnimationFrame(this.frame);
    if (this.later) {
      if (typeof window.cancelIdleCallback === "function") window.cancelIdleCallback(this.later);
      else clearTimeout(this.later);
    }
    this.frame = 0;
    this.later = 0;
    this.drawing = null;
  }

  // The rows and columns that meet the view widened by NEAR_VIEWS of its
  // size each way. Rows are laid out top to bottom and a row's cells left to
  // right, so searches in halves find them.
  private nearView(view: HTMLElement): Rect {
    const box = view.getBoundingClientRect();
    const dy = box.height * NEAR_VIEWS;
    const dx = box.width * NEAR_VIEWS;
    const [top, bottom] = meeting(this.rows, (r) => this.lines[r].getBoundingClientRect(), "top", "bottom", box.top - dy, box.bottom + dy);
    const first = this.cells[top];
    const [left, right] = meeting(this.cols, (c) => first[c].getBoundingClientRect(), "left", "right", box.left - dx, box.right + dx);
    return { top, bottom, left, right };
  }

  private writeRow(
    r: number,
    shown: readonly (readonly string[])[],
    look: Look,
    styles: StyleGrid,
    writes: StyleWrites,
    from: number,
    to: number,
  ): void {
    const cells = this.cells[r];
    const texts = this.texts[r];
    const looks = this.looks[r];
    const clipped = this.clipped[r];
    const drawn = this.styles[r];
    const line = styles[r];
    const line2 = shown[r];
    for (let c = from; c <= to; c++) {
      const text = line2[c];
      const flags = look(r, c, text);
      const td = cells[c];
      if (texts[c] !== text) {
        td.textContent = text;
        td.title = text;
        texts[c] = text;
        const clip = surelyFits(text) ? 0 : 1;
        if (clipped[c] !== clip) {
          td.classList.toggle("is-clipped", clip === 1);
          clipped[c] = clip;
        }
      }
      const before = looks[c];
      if (before !== flags) {
        // Only the classes whose state changes are touched.
        const error = (flags & LOOK_ERROR) !== 0;
        if (error !== ((before & LOOK_ERROR) !== 0)) td.classList.toggle("is-error", error);
        const changed = (flags & LOOK_CHANGED) !== 0 && !error;
        if (changed !== ((before & LOOK_CHANGED) !== 0 && (before & LOOK_ERROR) === 0)) td.classList.toggle("is-changed", changed);
        looks[c] = flags;
      }
      // Styles arrive as new objects on every load (a chat turn, an undo):
      // only a cell whose style differs in value is repainted, and then
      // only in the properties that differ.
      const s = line?.[c] ?? null;
      const was = drawn[c] ?? null;
      if (was !== s) {
        if (was !== writes.was || s !== writes.style) {
          let byWas = writes.pairs.get(was);
          if (!byWas) {
            byWas = new Map();
            writes.pairs.set(was, byWas);
          }
          let list = byWas.get(s);
          if (!list) {
            list = sameStyle(was, s) ? [] : styleWrites(s, was);
            byWas.set(s, list);
          }
          writes.was = was;
          writes.style = s;
          writes.writes = list;
        }
        // A style equal in value writes nothing, and then the cell's style
        // object is not even asked for: fetching it from the element costs
        // about as much as the rest of a cell's check, 52,000 times over
        // when a turn restyles the grid the same again.
        const list = writes.writes;
        if (list.length !== 0) {
          const st = td.style;
          for (const [prop, v] of list) st[prop] = v;
        }
        drawn[c] = s;
      }
    }
  }

  /**
   * Forgets what a cell shows, so the next update writes it again (after a
   * cell input sat in it). What is left of a redraw is written first: it
   * would otherwise write over the input.
   */
  forget(row: number, col: number): void {
    const d = this.drawing;
    if (d) {
      this.stopDrawing();
      for (let r = 0; r < this.rows && this.drawing === null; r++) this.writeLeft(d, r);
    }
    if (this.texts[row]) this.texts[row][col] = "\u0000";
  }

  /** Marks the selection and the active cell, touching only the cells that change. */
  select(rect: Rect, active: CellPos): void {
    const old = this.sel;
    const inRect = (x: Rect | null, r: number, c: number) =>
      x !== null && r >= x.top && r <= x.bottom && c >= x.left && c <= x.right;
    const top = Math.min(rect.top, old?.top ?? rect.top);
    const bottom = Math.max(rect.bottom, old?.bottom ?? rect.bottom);
    const left = Math.min(rect.left, old?.left ?? rect.left);
    const right = Math.max(rect.right, old?.right ?? rect.right);
    for (let r = top; r <= bottom; r++) {
      const line = this.cells[r];
      if (!line) continue;
      for (let c = left; c <= right; c++) {
        const now = inRect(rect, r, c);
        if (now !== inRect(old, r, c)) line[c]?.classList.toggle("is-selected", now);
      }
    }
    if (this.active && (this.active.row !== active.row || this.active.col !== active.col)) {
      this.cell(this.active.row, this.active.col)?.classList.remove("is-active");
    }
    this.cell(active.row, active.col)?.classList.add("is-active");
    this.sel = { ...rect };
    this.active = { ...active };
  }
}

// The first and last of `count` boxes laid out in order along one axis that
// reach into [low, high] (the first box when none does).
function meeting(
  count: number,
  box: (i: number) => DOMRect,
  start: "top" | "left",
  end: "bottom" | "right",
  low: number,
  high: number,
): [number, number] {
  let a = 0;
  let b = count;
  while (a < b) {
    const m = (a + b) >> 1;
    if (box(m)[end] <= low) a = m + 1;
    else b = m;
  }
  const first = Math.min(a, count - 1);
  a = first;
  b = count;
  while (a < b) {
    const m = (a + b) >> 1;
    if (box(m)[start] < high) a = m + 1;
    else b = m;
  }
  return [first, Math.max(first, a - 1)];
}

// A cell clips its text (and ends it with an ellipsis) only when the text
// may be wider than the cell: a clip of its own for each of the thousands of
// cells drawn would make every frame of the page slower, as the browser sorts
// the drawing of the whole page into layers again whenever anything on it
// changes. A text surely fits when the widest its characters can be in the
// grid's 13px font, bold included, stays within the 83px inside a cell
// (96px less 6px padding on each side and the 1px border, ai.css): digits
// and the marks of numbers at most 0.75em, other ASCII characters and CJK
// characters at most 1.1em; any other character is not counted on.
const CELL_TEXT_PX = 83;
const FONT_PX = 13;
const NUMBER_EM = 0.75;
const WIDE_EM = 1.1;

/** Whether the text is sure to fit a cell's width in every font the grid may draw it with. */
export function surelyFits(text: string): boolean {
  let em = 0;
  const most = CELL_TEXT_PX / FONT_PX;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if ((code >= 0x30 && code <= 0x39) || code === 0x2e || code === 0x2c || code === 0x2d || code === 0x20) em += NUMBER_EM;
    else if ((code > 0x20 && code < 0x7f) || (code >= 0x4e00 && code <= 0x9fff) || (code >= 0x3000 && code <= 0x303f) || (code >= 0xff01 && code <= 0xff5e)) em += WIDE_EM;
    else return false;
    if (em > most) return false;
  }
  return true;
}

function sameSide(a: BorderSide | undefined, b: BorderSide | undefined): boolean {
  return a === b || (a !== undefined && b !== undefined && a.style === b.style && a.color === b.color);
}

function sameBorder(a: CellBorder | undefined, b: CellBorder | undefined): boolean {
  if (a === b) return true;
  if (a === undefined || b === undefined) return false;
  return sameSide(a.top, b.top) && sameSide(a.bottom, b.bottom) && sameSide(a.left, b.left) && sameSide(a.right, b.right);
}

/** Whether two styles draw alike and show numbers alike. */
export function sameStyle(a: CellStyle | null, b: CellStyle | null): boolean {
  if (a === b) return true;
  if (a === null || b === null) return false;
  return (
    a.color === b.color &&
    a.bg === b.bg &&
    a.bold === b.bold &&
    a.italic === b.italic &&
    a.align === b.align &&
    a.valign === b.valign &&
    a.numFmt === b.numFmt &&
    sameBorder(a.border, b.border)
  );
}

function borderCss(side: { style: string; color: string } | undefined): string {
  if (!side) return "";
  const color = drawableColor(side.color) ?? "#000000";
  const width = side.style === "medium" || side.style === "thick" ? 2 : 1;
  const line =
    side.style === "dotted" ? "dotted" : /dash/i.test(side.style) ? "dashed" : side.style === "double" ? "double" : "solid";
  return `${width}px ${line} ${color}`;
}

type StyleProp =
  | "color"
  | "backgroundColor"
  | "fontWeight"
  | "fontStyle"
  | "textAlign"
  | "alignContent"
  | "borderTop"
  | "borderBottom"
  | "borderLeft"
  | "borderRight";

// Each drawn property and its value for a style ("" for none).
const STYLE_PROPS: readonly [StyleProp, (s: CellStyle | null) => string][] = [
  ["color", (s) => drawableColor(s?.color) ?? ""],
  ["backgroundColor", (s) => drawableColor(s?.bg) ?? ""],
  ["fontWeight", (s) => (s?.bold ? "700" : "")],
  ["fontStyle", (s) => (s?.italic ? "italic" : "")],
  ["textAlign", (s) => s?.align ?? ""],
  // Cells are blocks of one line: vertical alignment places that line.
  ["alignContent", (s) => (s?.valign === "top" ? "start" : s?.valign === "bottom" ? "end" : s?.valign === "middle" ? "center" : "")],
  ["borderTop", (s) => borderCss(s?.border?.top)],
  ["borderBottom", (s) => borderCss(s?.border?.bottom)],
  ["borderLeft", (s) => borderCss(s?.border?.left)],
  ["borderRight", (s) => borderCss(s?.border?.right)],
];

type StyleWrite = readonly [StyleProp, string];

// The properties to set for a cell to go from the style it shows to `s`:
// only those that differ, so restyling many cells costs no more than what
// changed.
function styleWrites(s: CellStyle | null, shown: CellStyle | null): StyleWrite[] {
  const out: StyleWrite[] = [];
  for (const [prop, value] of STYLE_PROPS) {
    const v = value(s);
    if (v !== value(shown)) out.push([prop, v]);
  }
  return out;
}
