// Frozen panes, which the spreadsheet library does not write: the first
// worksheet's sheet view gets a frozen pane over the given rows and columns.

import { openPackage, writePackage } from "./zipPackage";

const SHEET = "xl/worksheets/sheet1.xml";

function paneXml(rows: number, cols: number): string {
  const topLeft = `${columnName(cols)}${rows + 1}`;
  const active = rows > 0 && cols > 0 ? "bottomRight" : rows > 0 ? "bottomLeft" : "topRight";
  return (
    `<pane${cols > 0 ? ` xSplit="${cols}"` : ""}${rows > 0 ? ` ySplit="${rows}"` : ""} topLeftCell="${topLeft}"` +
    ` activePane="${active}" state="frozen"/><selection pane="${active}" activeCell="${topLeft}" sqref="${topLeft}"/>`
  );
}

function columnName(index: number): string {
  let n = index + 1;
  let s = "";
  while (n > 0) {
    const r = (n - 1) % 26;
    s = String.fromCharCode(65 + r) + s;
    n = Math.floor((n - 1) / 26);
  }
  return s;
}

/** The sheet's XML with the pane in its (first) sheet view. */
export function freezeSheetXml(xml: string, rows: number, cols: number): string {
  if (rows <= 0 && cols <= 0) return xml;
  const pane = paneXml(rows, cols);
  const selfClosing = /<sheetView\b([^>]*?)\/>/;
  if (selfClosing.test(xml)) return xml.replace(selfClosing, (_, attrs: string) => `<sheetView${attrs}>${pane}</sheetView>`);
  const open = /<sheetView\b[^>]*>/;
  if (open.test(xml)) {
    // Drop any pane and selection already there: the new pane replaces them.
    return xml.replace(/(<sheetView\b[^>]*>)([\s\S]*?)(<\/sheetView>)/, (_, a: string, inner: string, z: string) =>
      a + pane + inner.replace(/<pane\b[^>]*\/>|<selection\b[^>]*\/>/g, "") + z,
    );
  }
  const views = `<sheetViews><sheetView workbookViewId="0">${pane}</sheetView></sheetViews>`;
  for (const next of ["<sheetFormatPr", "<cols", "<sheetData"]) {
    const at = xml.indexOf(next);
    if (at >= 0) return xml.slice(0, at) + views + xml.slice(at);
  }
  throw new Error("工作表缺少 sheetData");
}

/** The package with the first sheet's top `rows` rows and left `cols` columns frozen. */
export async function freezePanes(bytes: Uint8Array, rows: number, cols = 0): Promise<Uint8Array> {
  const zip = await openPackage(bytes);
  const entry = zip.file(SHEET);
  if (!entry) throw new Error(`工作簿缺少 ${SHEET}`);
  zip.file(SHEET, freezeSheetXml(await entry.async("string"), rows, cols));
  return writePackage(zip);
}
