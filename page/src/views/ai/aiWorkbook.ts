// The AI table as a new workbook: one sheet of its values with their kinds,
// the cell styles, widths fitted to the texts, an optional title row merged
// across the width, and the first row frozen. Values typed or edited are
// texts and stay texts (a formula is saved as its text); values read from
// the opened workbook keep their kind.

import { XLSX, fittedWidth, setColumnWidths } from "../../lib/sheet/workbook";
import { styleSheetPackage, type XfStyle } from "../../lib/sheet/cellStyles";
import { sheetDataXml, type SheetDataValue } from "../../lib/sheet/sheetData";
import { drawableColor, type CellStyle } from "../../lib/aiGrid/style";
import { cellText, isDateValue, type GridValue } from "../../lib/aiGrid/values";
import type { TitleRow } from "./aiTable";

const WIDTH_ROWS = 200;
const DEFAULT_DATE_FORMAT = "yyyy/m/d";
const DEFAULT_TIME_FORMAT = "h:mm:ss";

export type AiWorkbookInput = {
  rows: readonly (readonly (GridValue | null | undefined)[])[];
  styles: readonly (readonly (CellStyle | null | undefined)[])[];
  title: TitleRow | null;
  sheet: string;
};

function argb(color: string | undefined): string | undefined {
  const c = drawableColor(color);
  return c ? `FF${c.slice(1)}` : undefined;
}

/** The saved form of a grid style; colours other than "#RRGGBB" are left out. */
export function xfOfStyle(s: CellStyle): XfStyle {
  const out: XfStyle = {};
  if (s.bold) out.bold = true;
  if (s.italic) out.italic = true;
  const color = argb(s.color);
  if (color) out.color = color;
  const fill = argb(s.bg);
  if (fill) out.fill = fill;
  if (s.align) out.horizontal = s.align;
  if (s.valign) out.vertical = s.valign === "middle" ? "center" : s.valign;
  if (s.border) {
    const b: NonNullable<XfStyle["border"]> = {};
    for (const k of ["left", "right", "top", "bottom"] as const) {
      const side = s.border[k];
      if (side) b[k] = { style: side.style, color: argb(side.color) ?? "FF000000" };
    }
    out.border = b;
  }
  if (s.numFmt) out.numFmt = s.numFmt;
  return out;
}

/** Builds the workbook's bytes. */
export async function buildAiWorkbook(input: AiWorkbookInput): Promise<Uint8Array> {
  const titled = input.title !== null && input.title.text.trim() !== "";
  const body = input.rows;
  const width = Math.max(1, ...body.map((r) => r.length));
  const rows: readonly (readonly (GridValue | null | undefined)[])[] = titled
    ? [[input.title!.text, ...new Array<GridValue>(width - 1).fill("")], ...body]
    : body;
  const offset = titled ? 1 : 0;

  // The sheet goes to the library without its cells, which are written
  // beside it (sheetDataXml) as the library writes them. It goes as an
  // array, the library's dense form, which the library steps through
  // without looking each cell of the range up by its reference.
  const ws = [] as unknown as XLSX.WorkSheet;
  const styles = new Map<string, XfStyle>();
  const longest = new Array<number>(width).fill(0);
  const written: (SheetDataValue | undefined)[][] = new Array(rows.length);
  rows.forEach((row, r) => {
    const line: (SheetDataValue | undefined)[] = new Array(row.length);
    row.forEach((v, c) => {
      if (v === null || v === undefined) return;
      if (isDateValue(v)) {
        line[c] = v.serial;
        styles.set(XLSX.utils.encode_cell({ r, c }), { numFmt: v.format || (v.time !== undefined ? DEFAULT_TIME_FORMAT : DEFAULT_DATE_FORMAT) });
      } else if (typeof v === "number" || typeof v === "boolean") line[c] = v;
      else line[c] = String(v);
      if (r < WIDTH_ROWS) longest[c] = Math.max(longest[c], Array.from(cellText(v)).length);
    });
    written[r] = line;
  });
  const cells = sheetDataXml(written);
  ws["!ref"] = XLSX.utils.encode_range({ s: { r: 0, c: 0 }, e: { r: Math.max(0, rows.length - 1), c: width - 1 } });
  setColumnWidths(ws, longest.map((n) => fittedWidth(n)));

  input.styles.forEach((line, r) => {
    line.forEach((s, c) => {
      const value = input.rows[r]?.[c];
      if (!s || value === null || value === undefined) return;
      const ref = XLSX.utils.encode_cell({ r: r + offset, c });
      const xf = xfOfStyle(s);
      const before = styles.get(ref);
      styles.set(ref, before && !xf.numFmt ? { ...xf, numFmt: before.numFmt } : xf);
    });
  });
  if (titled) {
    if (width > 1) ws["!merges"] = [{ s: { r: 0, c: 0 }, e: { r: 0, c: width - 1 } }];
    styles.set("A1", { bold: true, size: 14, horizontal: "center", vertical: "center" });
  }

  const wb = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(wb, ws, input.sheet.trim() !== "" ? input.sheet : "表格");
  // Stored, not compressed: the package is compressed once, when its styles are added.
  const stored = new Uint8Array(XLSX.write(wb, { type: "array", bookType: "xlsx", compression: false }) as ArrayBuffer);
  return styleSheetPackage(stored, styles, 1, cells);
}
