// Cell styles, which the spreadsheet library does not write: a package it
// wrote gets a styles part of our own (fonts, solid fills, borders,
// alignment, number formats) and every styled cell of its first sheet the
// index of its format. The library's own cell formats are replaced whole,
// so every cell that needs a format (dates included) is given one here.

import { canPackParts, openPackage, packPartsNow, storedParts, writePackage } from "./zipPackage";
import { freezeSheetXml } from "./freezePanes";

const SHEET = "xl/worksheets/sheet1.xml";
const STYLES = "xl/styles.xml";
const EMPTY_DATA = "<sheetData/>";

/** An ARGB colour: "FF" and six upper-case hexadecimal digits. */
export type Argb = string;
export type XfBorderSide = { style: string; color: Argb };
export type XfStyle = {
  bold?: boolean;
  italic?: boolean;
  /** Font size in points (11 when not given). */
  size?: number;
  color?: Argb;
  fill?: Argb;
  border?: { left?: XfBorderSide; right?: XfBorderSide; top?: XfBorderSide; bottom?: XfBorderSide };
  horizontal?: "left" | "center" | "right";
  vertical?: "top" | "center" | "bottom";
  numFmt?: string;
};

const ARGB = /^[0-9A-F]{8}$/;
const LINE = /^(thin|medium|thick|dotted|dashed|double|hair|slantDashDot|dashDot|dashDotDot|mediumDashed|mediumDashDot)$/;

function xmlText(s: string): string {
  return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

// Colours and line styles are checked once more here, so no text that is
// not one of them can reach the part's markup.
function color(tag: string, argb: Argb | undefined): string {
  return argb && ARGB.test(argb) ? `<${tag} rgb="${argb}"/>` : "";
}

class Table {
  private readonly items: string[];
  private readonly index = new Map<string, number>();
  constructor(first: string[]) {
    this.items = [...first];
    first.forEach((x, i) => this.index.set(x, i));
  }
  id(xml: string): number {
    let i = this.index.get(xml);
    if (i === undefined) {
      i = this.items.length;
      this.items.push(xml);
      this.index.set(xml, i);
    }
    return i;
  }
  get all(): string[] {
    return this.items;
  }
}

const BASE_FONT = '<font><sz val="11"/><name val="Calibri"/><family val="2"/></font>';

// The styles part built up one cell style at a time: each style gets its
// format index when it is added, so the sheet's cells can be given theirs
// in the same pass that finds them.
class StylesPart {
  private readonly fonts = new Table([BASE_FONT]);
  private readonly fills = new Table(['<fill><patternFill patternType="none"/></fill>', '<fill><patternFill patternType="gray125"/></fill>']);
  private readonly borders = new Table(["<border><left/><right/><top/><bottom/><diagonal/></border>"]);
  private readonly codes = new Map<string, number>();
  private readonly xfs = new Table(['<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>']);

  /** The format index of a cell style. */
  add(s: XfStyle): number {
    const font =
      s.bold || s.italic || s.color || s.size
        ? `<font>${s.bold ? "<b/>" : ""}${s.italic ? "<i/>" : ""}<sz val="${Number(s.size) > 0 ? Number(s.size) : 11}"/>` +
          `${color("color", s.color)}<name val="Calibri"/><family val="2"/></font>`
        : BASE_FONT;
    const fill =
      s.fill && ARGB.test(s.fill)
        ? `<fill><patternFill patternType="solid">${color("fgColor", s.fill)}<bgColor indexed="64"/></patternFill></fill>`
        : null;
    const side = (tag: string, x?: XfBorderSide) =>
      x && LINE.test(x.style) ? `<${tag} style="${x.style}">${color("color", x.color)}</${tag}>` : `<${tag}/>`;
    const b = s.border;
    const border = b ? `<border>${side("left", b.left)}${side("right", b.right)}${side("top", b.top)}${side("bottom", b.bottom)}<diagonal/></border>` : null;
    let numFmtId = 0;
    if (s.numFmt && s.numFmt !== "General") {
      numFmtId = this.codes.get(s.numFmt) ?? 164 + this.codes.size;
      this.codes.set(s.numFmt, numFmtId);
    }
    const fontId = this.fonts.id(font);
    const fillId = fill ? this.fills.id(fill) : 0;
    const borderId = border ? this.borders.id(border) : 0;
    const align =
      s.horizontal || s.vertical
        ? `<alignment${s.horizontal ? ` horizontal="${s.horizontal}"` : ""}${s.vertical ? ` vertical="${s.vertical}"` : ""}/>`
        : "";
    const applied =
      (numFmtId ? ' applyNumberFormat="1"' : "") +
      (fontId ? ' applyFont="1"' : "") +
      (fillId ? ' applyFill="1"' : "") +
      (borderId ? ' applyBorder="1"' : "") +
      (align ? ' applyAlignment="1"' : "");
    const xf = `<xf numFmtId="${numFmtId}" fontId="${fontId}" fillId="${fillId}" borderId="${borderId}" xfId="0"${applied}>${align}</xf>`;
    return this.xfs.id(align ? xf : xf.replace("></xf>", "/>"));
  }

  get xml(): string {
    const list = (tag: string, items: string[]) => `<${tag} count="${items.length}">${items.join("")}</${tag}>`;
    const numFmts = [...this.codes].map(([code, id]) => `<numFmt numFmtId="${id}" formatCode="${xmlText(code)}"/>`);
    return (
      '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n' +
      '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">' +
      (numFmts.length ? list("numFmts", numFmts) : "") +
      list("fonts", this.fonts.all) +
      list("fills", this.fills.all) +
      list("borders", this.borders.all) +
      '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>' +
      list("cellXfs", this.xfs.all) +
      '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>' +
      '<dxfs count="0"/><tableStyles count="0"/></styleSheet>'
    );
  }
}

/** The styles part for the given cell styles; `xfOf` gives each style's format index. */
export function buildStylesPart(styles: readonly XfStyle[]): { xml: string; xfOf: number[] } {
  const part = new StylesPart();
  const xfOf = styles.map((s) => part.add(s));
  return { xml: part.xml, xfOf };
}

/** The sheet's XML with each cell's format index: the one `xfFor` gives its reference, or none. */
export function stampCellFormats(xml: string, xfFor: (ref: string) => number): string {
  return xml.replace(/<c r="([A-Z]+[0-9]+)"(?: s="[0-9]+")?/g, (_, ref: string) => {
    const xf = xfFor(ref);
    return xf > 0 ? `<c r="${ref}" s="${xf}"` : `<c r="${ref}"`;
  });
}

/**
 * The package with the first sheet's cells styled (`styles` holds a
 * cell's style under its reference; a cell not in it has none) and its top `frozenRows`
 * rows frozen. With `cells` (sheetDataXml), the sheet, which the package
 * holds without cells, is given those cells first.
 */
export async function styleSheetPackage(
  bytes: Uint8Array,
  styles: ReadonlyMap<string, XfStyle>,
  frozenRows = 0,
  cells?: string,
): Promise<Uint8Array> {
  const parts = canPackParts() ? storedParts(bytes) : null;
  const sheetPart = parts?.find((p) => p.name === SHEET);
  if (!parts || !sheetPart) {
    const zip = await openPackage(bytes);
    const sheet = zip.file(SHEET);
    if (!sheet) throw new Error(`工作簿缺少 ${SHEET}`);
    const styled = styledSheet(withCells(await sheet.async("string"), cells), styles, frozenRows);
    zip.file(SHEET, styled.sheet);
    zip.file(STYLES, styled.styles);
    return writePackage(zip);
  }
  const styled = styledSheet(withCells(new TextDecoder().decode(sheetPart.data), cells), styles, frozenRows);
  const encoder = new TextEncoder();
  sheetPart.data = encoder.encode(styled.sheet);
  const stylesPart = parts.find((p) => p.name === STYLES);
  if (stylesPart) stylesPart.data = encoder.encode(styled.styles);
  else parts.push({ name: STYLES, data: encoder.encode(styled.styles) });
  return packPartsNow(parts);
}

// The sheet's XML with `cells` in place of the empty sheetData the library
// writes for a sheet without cells (which stays as it is for no cells).
function withCells(xml: string, cells: string | undefined): string {
  if (cells === undefined || cells === "") return xml;
  const at = xml.indexOf(EMPTY_DATA);
  if (at < 0) throw new Error("工作表缺少 sheetData");
  return `${xml.slice(0, at)}<sheetData>${cells}</sheetData>${xml.slice(at + EMPTY_DATA.length)}`;
}

// The first sheet's XML with its cells' format indexes and frozen rows, and
// the styles part they index. Styles equal in value share one format; the
// formats are numbered in the order their first cells come in the sheet.
function styledSheet(xml: string, styles: ReadonlyMap<string, XfStyle>, frozenRows: number): { sheet: string; styles: string } {
  const part = new StylesPart();
  const byKey = new Map<string, number>();
  const byStyle = new Map<XfStyle, number>();
  const xfOf = (s: XfStyle): number => {
    let xf = byStyle.get(s);
    if (xf === undefined) {
      const key = JSON.stringify(s);
      xf = byKey.get(key);
      if (xf === undefined) {
        xf = part.add(s);
        byKey.set(key, xf);
      }
      byStyle.set(s, xf);
    }
    return xf;
  };
  const sparse = /<c r="[A-Z]+[0-9]+" s="/.test(xml) ? null : stampStyledCells(xml, styles, xfOf);
  xml = sparse ?? stampCellFormats(xml, (ref) => {
    const s = styles.get(ref);
    return s ? xfOf(s) : 0;
  });
  if (frozenRows > 0) xml = freezeSheetXml(xml, frozenRows, 0);
  return { sheet: xml, styles: part.xml };
}

const REF = /^([A-Z]+)([0-9]+)$/;

// A sheet whose cells carry no format index yet needs only its styled cells
// given one: they are found by their references, in the order the sheet
// holds its cells (by row, then by column), without a look at the tens of
// thousands of others. Null when a styled cell is not found where that
// order puts it: then every cell is looked at.
function stampStyledCells(xml: string, styles: ReadonlyMap<string, XfStyle>, xfOf: (s: XfStyle) => number): string | null {
  const cells: { ref: string; row: number; col: string; style: XfStyle }[] = [];
  for (const [ref, style] of styles) {
    const m = REF.exec(ref);
    if (!m) return null;
    cells.push({ ref, row: Number(m[2]), col: m[1], style });
  }
  cells.sort((a, b) => a.row - b.row || a.col.length - b.col.length || (a.col < b.col ? -1 : a.col > b.col ? 1 : 0));
  const ends = new Array<number>(cells.length);
  let at = 0;
  for (let n = 0; n < cells.length; n++) {
    const tag = `<c r="${cells[n].ref}"`;
    const i = xml.indexOf(tag, at);
    if (i < 0) return null;
    at = ends[n] = i + tag.length;
  }
  const out: string[] = [];
  at = 0;
  cells.forEach((cell, n) => {
    const xf = xfOf(cell.style);
    out.push(xml.slice(at, ends[n]));
    if (xf > 0) out.push(` s="${xf}"`);
    at = ends[n];
  });
  out.push(xml.slice(at));
  return out.join("");
}
