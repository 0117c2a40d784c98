// The grid editor's table in the page: built once per shape (rows, columns,
// title), then kept. A redraw writes only the cells whose shown text, look
// or style changed, and a selection move toggles only the cells that enter
// or leave the selection, so editing and dragging stay quick on a full
// 1,000 × 52 grid. Cell texts go in as text and cell styles through the
// style object; nothing here builds markup from a cell.

import { columnLetters } from "../lib/address";
import { el } from "../lib/dom";
import { drawableColor, type BorderSide, type CellBorder, type CellStyle, type StyleGrid } from "../lib/aiGrid/style";
import type { CellPos, Rect } from "../lib/aiGrid/refs";

const LOOK_ERROR = 1;
const LOOK_CHANGED = 2;

/** A cell's look besides its text: the error look, the changed look (bits). */
export const LOOK = { error: LOOK_ERROR, changed: LOOK_CHANGED } as const;

export class GridTable {
  readonly table: HTMLTableElement;
  private cells: HTMLTableCellElement[][] = [];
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
    this.texts = new Array(rows);
    this.looks = new Array(rows);
    this.clipped = new Array(rows);
    this.styles = new Array(rows);
    for (let r = 0; r < rows; r++) {
      const tr = document.createElement("tr");
      const head = el("th", "editor-row-head", String(r + 1));
      head.dataset.row = String(r);
      tr.append(head);
      const line: HTMLTableCellElement[] = new Array(cols);
      for (let c = 0; c < cols; c++) {
        const td = document.createElement("td");
        td.dataset.r = String(r);
        td.dataset.c = String(c);
        tr.append(td);
        line[c] = td;
      }
      this.cells[r] = line;
      this.texts[r] = new Array(cols).fill("");
      this.looks[r] = new Uint8Array(cols);
      this.clipped[r] = new Uint8Array(cols);
      this.styles[r] = new Array(cols).fill(null);
      tbody.append(tr);
    }
    this.table.replaceChildren(thead, tbody);
  }

  /** Writes every cell whose text, look or style differs from what it shows. */
  update(shown: readonly (readonly string[])[], look: (row: number, col: number, text: string) => number, styles: StyleGrid): void {
    // What to write for a change from one style to another, worked out once
    // for each pair met (an AI edit gives thousands of cells one style).
    const writes = new Map<CellStyle | null, Map<CellStyle | null, StyleWrite[]>>();
    let lastWas: CellStyle | null = null;
    let lastStyle: CellStyle | null = null;
    let lastWrites: StyleWrite[] = [];
    for (let r = 0; r < this.rows; r++) {
      const cells = this.cells[r];
      const texts = this.texts[r];
      const looks = this.looks[r];
      const clipped = this.clipped[r];
      const drawn = this.styles[r];
      const line = styles[r];
      const line2 = shown[r];
      for (let c = 0; c < this.cols; c++) {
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
          if (was !== lastWas || s !== lastStyle) {
            let byWas = writes.get(was);
            if (!byWas) {
              byWas = new Map();
              writes.set(was, byWas);
            }
            let list = byWas.get(s);
            if (!list) {
              list = sameStyle(was, s) ? [] : styleWrites(s, was);
              byWas.set(s, list);
            }
            lastWas = was;
            lastStyle = s;
            lastWrites = list;
          }
          // A style equal in value writes nothing, and then the cell's style
          // object is not even asked for: fetching it from the element costs
          // about as much as the rest of a cell's check, 52,000 times over
          // when a turn restyles the grid the same again.
          if (lastWrites.length !== 0) {
            const st = td.style;
            for (const [prop, v] of lastWrites) st[prop] = v;
          }
          drawn[c] = s;
        }
      }
    }
  }

  /** Forgets what a cell shows, so the next update writes it again (after a cell input sat in it). */
  forget(row: number, col: number): void {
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
