// A rectangular table of cell texts, for a view that shows a whole sheet
// rather than a preview's first rows (the compare tool's two panes side by
// side, views/diffPair.ts): the table, its column letters, the
// rows a scrolled pane shows, and a drawing that keeps only those rows in
// the document. Spacer rows above and below the drawn ones keep the scroll
// range of the whole table, so a table of 100,000 rows costs what the few
// dozen in view cost. Every cell text goes into the document as text.
//
// lib/grids.ts draws the small preview grids as one string of markup; this
// one draws element by element because it redraws on every scroll.

import "./cellTable.css";
import { columnLetters } from "./address";
import { textOf } from "./reply";

/** Height of one drawn row in pixels. */
export const ROW_HEIGHT = 28;
/** Rows drawn beyond the visible ones, above and below, so a short scroll shows drawn rows. */
export const OVERSCAN_ROWS = 16;
/** The visible height assumed for a pane that reports none (not laid out yet, or hidden). */
export const FALLBACK_VIEW_HEIGHT = 320;

/** Rows of texts, every row as wide as the widest; what is not a text reads through `textOf`. */
export interface CellTable {
  readonly height: number;
  readonly width: number;
  readonly rows: readonly (readonly string[])[];
}

/**
 * The table of `rows`: a value that is not a list is an empty table, a row
 * that is not a list an empty row; every row is padded with empty texts to
 * the width of the longest.
 */
export function cellTable(rows: unknown): CellTable {
  const source = Array.isArray(rows) ? rows : [];
  let width = 0;
  const texts = source.map((row) => {
    const cells = Array.isArray(row) ? row.map(textOf) : [];
    if (cells.length > width) width = cells.length;
    return cells;
  });
  for (const cells of texts) while (cells.length < width) cells.push("");
  return { height: texts.length, width, rows: texts };
}

/** The text at (row, col), both 0-based; outside the table the empty text. */
export function cellText(table: CellTable, row: number, col: number): string {
  return table.rows[row]?.[col] ?? "";
}

/** The column heads A, B, … for the first `count` columns. */
export function columnHeads(count: number): string[] {
  const n = Number.isFinite(count) && count > 0 ? Math.floor(count) : 0;
  return Array.from({ length: n }, (_, i) => columnLetters(i));
}

export type RowWindow = { first: number; count: number };

export type WindowOptions = { rowHeight?: number; overscan?: number };

/**
 * The rows drawn for a pane scrolled to `scrollTop` with `viewHeight` pixels
 * in view (at least one row; FALLBACK_VIEW_HEIGHT when it reports none): from
 * the first visible row less the overscan, as many as fill the view plus the
 * overscan on both sides, cut at the table's `height`.
 */
export function visibleRows(scrollTop: number, viewHeight: number, height: number, options: WindowOptions = {}): RowWindow {
  const rowHeight = options.rowHeight ?? ROW_HEIGHT;
  const overscan = options.overscan ?? OVERSCAN_ROWS;
  const total = Number.isFinite(height) && height > 0 ? Math.floor(height) : 0;
  const offset = Number.isFinite(scrollTop) && scrollTop > 0 ? scrollTop : 0;
  const view = Number.isFinite(viewHeight) && viewHeight > 0 ? Math.max(viewHeight, rowHeight) : FALLBACK_VIEW_HEIGHT;
  const first = Math.min(Math.max(0, Math.floor(offset / rowHeight) - overscan), total);
  const count = Math.min(Math.ceil(view / rowHeight) + 2 * overscan, total - first);
  return { first, count };
}

export type CellTableDrawing = WindowOptions & {
  /** Columns drawn at the most; the table may be wider. */
  maxColumns?: number;
  /** Extra class names of a cell (0-based row and column), e.g. a compare status. */
  cellClass?: (row: number, col: number) => string | undefined;
};

/** A table drawn into its scroll pane by `drawCellTable`. */
export interface DrawnCellTable {
  readonly table: CellTable;
  /** The rows drawn now. */
  window(): RowWindow;
  /** Redraws the rows when the pane's scroll position or height asks for other rows than those drawn. */
  update(): void;
  /** Stops following the pane's scrolling; the drawing stays as it is. */
  dispose(): void;
}

const drawings = new WeakMap<HTMLElement, DrawnCellTable>();

function spacerRow(columns: number): HTMLTableRowElement {
  const row = document.createElement("tr");
  row.className = "cell-grid-spacer";
  row.setAttribute("aria-hidden", "true");
  const cell = document.createElement("td");
  cell.colSpan = columns + 1;
  row.append(cell);
  return row;
}

// Heights through the style object: the page's style policy refuses inline
// style attributes. The height is the row's, so the empty cell's padding
// adds nothing to it.
function setSpacer(spacer: HTMLTableRowElement, rows: number, rowHeight: number): void {
  spacer.hidden = rows === 0;
  spacer.style.height = `${rows * rowHeight}px`;
}

/**
 * Draws `table` into `pane`, the element that scrolls (its content is
 * replaced): a head row with a corner cell and the column letters, then,
 * between two spacer rows, only the rows `visibleRows` gives for the pane,
 * each with its 1-based row number as row head and each cell's text as its
 * text and tooltip. The pane's scrolling redraws the rows, and only when
 * other rows are due. Drawing again into the same pane replaces the earlier
 * drawing and its scroll listener.
 */
export function drawCellTable(pane: HTMLElement, table: CellTable, options: CellTableDrawing = {}): DrawnCellTable {
  drawings.get(pane)?.dispose();
  const rowHeight = options.rowHeight ?? ROW_HEIGHT;
  const maxColumns = options.maxColumns ?? Number.POSITIVE_INFINITY;
  const columns = Math.max(0, Math.min(table.width, maxColumns));

  const grid = document.createElement("table");
  grid.className = "cell-grid";
  grid.setAttribute("role", "grid");
  grid.setAttribute("aria-rowcount", String(table.height + 1));
  grid.setAttribute("aria-colcount", String(columns + 1));
  const head = grid.createTHead().insertRow();
  head.setAttribute("aria-rowindex", "1");
  const corner = document.createElement("th");
  corner.className = "cell-grid-corner";
  head.append(corner);
  for (const letters of columnHeads(columns)) {
    const th = document.createElement("th");
    th.scope = "col";
    th.textContent = letters;
    head.append(th);
  }
  const body = grid.createTBody();
  const above = spacerRow(columns);
  const below = spacerRow(columns);
  pane.replaceChildren(grid);

  let drawn: RowWindow = { first: -1, count: -1 };
  const draw = (wanted: RowWindow): void => {
    const rows: HTMLTableRowElement[] = [];
    for (let r = wanted.first; r < wanted.first + wanted.count; r++) {
      const tr = document.createElement("tr");
      tr.setAttribute("aria-rowindex", String(r + 2));
      tr.style.height = `${rowHeight}px`;
      const number = document.createElement("th");
      number.scope = "row";
      number.textContent = String(r + 1);
      tr.append(number);
      for (let c = 0; c < columns; c++) {
        const td = document.createElement("td");
        const text = cellText(table, r, c);
        td.textContent = text;
        td.title = text;
        const extra = options.cellClass?.(r, c);
        if (extra) td.className = extra;
        tr.append(td);
      }
      rows.push(tr);
    }
    setSpacer(above, wanted.first, rowHeight);
    setSpacer(below, table.height - wanted.first - wanted.count, rowHeight);
    body.replaceChildren(above, ...rows, below);
    drawn = wanted;
  };

  const update = (): void => {
    const wanted = visibleRows(pane.scrollTop, pane.clientHeight, table.height, options);
    if (wanted.first !== drawn.first || wanted.count !== drawn.count) draw(wanted);
  };
  const onScroll = (): void => update();
  pane.addEventListener("scroll", onScroll, { passive: true });
  update();

  const drawing: DrawnCellTable = {
    table,
    window: () => ({ ...drawn }),
    update,
    dispose: () => {
      pane.removeEventListener("scroll", onScroll);
      if (drawings.get(pane) === drawing) drawings.delete(pane);
    },
  };
  drawings.set(pane, drawing);
  return drawing;
}
