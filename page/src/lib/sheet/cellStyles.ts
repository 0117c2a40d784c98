// Cell styles, which the spreadsheet library does not write: a package it
// wrote gets a styles part of our own (fonts, solid fills, borders,
// alignment, number formats) and every styled cell of its first sheet the
// index of its format. The library's own cell formats are replaced whole,
// so every cell that needs a format (dates included) is given one here.

import { openPackage, writePackage } from "./zipPackage";
import { freezeSheetXml } from "./freezePanes";

const SHEET = "xl/worksheets/sheet1.xml";
const STYLES = "xl/styles.xml";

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

/** The styles part for the given cell styles; `xfOf` gives each style's format index. */
export function buildStylesPart(styles: readonly XfStyle[]): { xml: string; xfOf: number[] } {
  const fonts = new Table([BASE_FONT]);
  const fills = new Table(['<fill><patternFill patternType="none"/></fill>', '<fill><patternFill patternType="gray125"/></fill>']);
  const borders = new Table(["<border><left/><right/><top/><bottom/><diagonal/></border>"]);
  const codes = new Map<string, number>();
  const xfs = new Table(['<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>']);
  const xfOf = styles.map((s) => {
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
      numFmtId = codes.get(s.numFmt) ?? 164 + codes.size;
      codes.set(s.numFmt, numFmtId);
    }
    const fontId = fonts.id(font);
    const fillId = fill ? fills.id(fill) : 0;
    const borderId = border ? borders.id(border) : 0;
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
    return xfs.id(align ? xf : xf.replace("></xf>", "/>"));
  });
  const list = (tag: string, items: string[]) => `<${tag} count="${items.length}">${items.join("")}</${tag}>`;
  const numFmts = [...codes].map(([code, id]) => `<numFmt numFmtId="${id}" formatCode="${xmlText(code)}"/>`);
  const xml =
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n' +
    '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">' +
    (numFmts.length ? list("numFmts", numFmts) : "") +
    list("fonts", fonts.all) +
    list("fills", fills.all) +
    list("borders", borders.all) +
    '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>' +
    list("cellXfs", xfs.all) +
    '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>' +
    '<dxfs count="0"/><tableStyles count="0"/></styleSheet>';
  return { xml, xfOf };
}

/** The sheet's XML with each cell's format index: the one `xfFor` gives its reference, or none. */
export function stampCellFormats(xml: string, xfFor: (ref: string) => number): string {
  return xml.replace(/<c r="([A-Z]+[0-9]+)"(?: s="[0-9]+")?/g, (_, ref: string) => {
    const xf = xfFor(ref);
    return xf > 0 ? `<c r="${ref}" s="${xf}"` : `<c r="${ref}"`;
  });
}

/**
 * The package with the first sheet's cells styled (`styleOf` gives a
 * cell's style by its reference, or undefined) and its top `frozenRows`
 * rows frozen.
 */
export async function styleSheetPackage(
  bytes: Uint8Array,
  styleOf: (ref: string) => XfStyle | undefined,
  frozenRows = 0,
): Promise<Uint8Array> {
  const zip = await openPackage(bytes);
  const sheet = zip.file(SHEET);
  if (!sheet) throw new Error(`工作簿缺少 ${SHEET}`);
  let xml = await sheet.async("string");
  const refs: string[] = [];
  const byKey = new Map<string, number>();
  const styles: XfStyle[] = [];
  const slot = new Map<string, number>();
  xml.replace(/<c r="([A-Z]+[0-9]+)"/g, (m, ref: string) => {
    refs.push(ref);
    return m;
  });
  for (const ref of refs) {
    const s = styleOf(ref);
    if (!s) continue;
    const key = JSON.stringify(s);
    let i = byKey.get(key);
    if (i === undefined) {
      i = styles.length;
      styles.push(s);
      byKey.set(key, i);
    }
    slot.set(ref, i);
  }
  const part = buildStylesPart(styles);
  xml = stampCellFormats(xml, (ref) => {
    const i = slot.get(ref);
    return i === undefined ? 0 : part.xfOf[i];
  });
  if (frozenRows > 0) xml = freezeSheetXml(xml, frozenRows, 0);
  zip.file(SHEET, xml);
  zip.file(STYLES, part.xml);
  return writePackage(zip);
}
