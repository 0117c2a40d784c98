// Adds one PNG picture to the first worksheet of an xlsx package written by
// the spreadsheet library (which writes no drawings): the picture, a drawing
// part with one two-cell anchor, the relationships and the content types.

import { openPackage, writePackage } from "./zipPackage";

export type Anchor = { fromCol: number; fromRow: number; toCol: number; toRow: number };

const NS_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const NS_PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships";
const REL_IMAGE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
const REL_DRAWING = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing";
const DECL = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n`;

const SHEET = "xl/worksheets/sheet1.xml";
const SHEET_RELS = "xl/worksheets/_rels/sheet1.xml.rels";

function escapeXml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

export function drawingXml(name: string, a: Anchor): string {
  return (
    DECL +
    `<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" ` +
    `xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="${NS_REL}">` +
    `<xdr:twoCellAnchor editAs="oneCell">` +
    `<xdr:from><xdr:col>${a.fromCol}</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>${a.fromRow}</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>` +
    `<xdr:to><xdr:col>${a.toCol}</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>${a.toRow}</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>` +
    `<xdr:pic><xdr:nvPicPr><xdr:cNvPr id="2" name="${escapeXml(name)}"/><xdr:cNvPicPr><a:picLocks noChangeAspect="1"/></xdr:cNvPicPr></xdr:nvPicPr>` +
    `<xdr:blipFill><a:blip r:embed="rId1"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill>` +
    `<xdr:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="2743200" cy="685800"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr>` +
    `</xdr:pic><xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>`
  );
}

/** The first "rIdN" that no relationship of the list uses. */
export function freeRelationshipId(relsXml: string): string {
  const used = new Set<string>();
  for (const m of relsXml.matchAll(/\bId\s*=\s*"([^"]*)"/g)) used.add(m[1]);
  let n = 1;
  while (used.has(`rId${n}`)) n++;
  return `rId${n}`;
}

function existingDrawingId(relsXml: string): string | null {
  for (const m of relsXml.matchAll(/<Relationship\b[^>]*>/g)) {
    if (!m[0].includes(`Type="${REL_DRAWING}"`)) continue;
    const id = /\bId="([^"]*)"/.exec(m[0]);
    if (id) return id[1];
  }
  return null;
}

export async function injectChartImage(xlsx: Uint8Array, png: Uint8Array, name: string, anchor: Anchor): Promise<Uint8Array> {
  const zip = await openPackage(xlsx);
  const sheetEntry = zip.file(SHEET);
  if (!sheetEntry) throw new Error(`工作簿缺少 ${SHEET}`);

  const part = { createFolders: false };
  zip.file("xl/media/image1.png", png, part);
  zip.file("xl/drawings/drawing1.xml", drawingXml(name, anchor), part);
  zip.file(
    "xl/drawings/_rels/drawing1.xml.rels",
    DECL + `<Relationships xmlns="${NS_PKG_REL}"><Relationship Id="rId1" Type="${REL_IMAGE}" Target="../media/image1.png"/></Relationships>`,
    part,
  );

  // The sheet's relationship to the drawing takes an id that is free in the
  // sheet's own list (the library may already have used rId1 there).
  const relsEntry = zip.file(SHEET_RELS);
  let drawingId: string;
  if (relsEntry) {
    const rels = await relsEntry.async("string");
    const existing = existingDrawingId(rels);
    if (existing) drawingId = existing;
    else {
      drawingId = freeRelationshipId(rels);
      const rel = `<Relationship Id="${drawingId}" Type="${REL_DRAWING}" Target="../drawings/drawing1.xml"/>`;
      const at = rels.lastIndexOf("</Relationships>");
      if (at < 0) throw new Error(`${SHEET_RELS} 无法识别`);
      zip.file(SHEET_RELS, rels.slice(0, at) + rel + rels.slice(at));
    }
  } else {
    drawingId = "rId1";
    zip.file(
      SHEET_RELS,
      DECL + `<Relationships xmlns="${NS_PKG_REL}"><Relationship Id="rId1" Type="${REL_DRAWING}" Target="../drawings/drawing1.xml"/></Relationships>`,
      part,
    );
  }

  let sheet = await sheetEntry.async("string");
  if (!/<drawing\b/.test(sheet)) {
    if (!/xmlns:r="/.test(sheet)) sheet = sheet.replace(/<worksheet\b/, `<worksheet xmlns:r="${NS_REL}"`);
    const at = sheet.lastIndexOf("</worksheet>");
    if (at < 0) throw new Error(`${SHEET} 无法识别`);
    sheet = sheet.slice(0, at) + `<drawing r:id="${drawingId}"/>` + sheet.slice(at);
    zip.file(SHEET, sheet);
  }

  const typesEntry = zip.file("[Content_Types].xml");
  if (typesEntry) {
    const types = await typesEntry.async("string");
    let add = "";
    if (!/<Default\b[^>]*Extension="png"/i.test(types)) add += `<Default Extension="png" ContentType="image/png"/>`;
    if (!types.includes("drawing1.xml")) {
      add += `<Override PartName="/xl/drawings/drawing1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>`;
    }
    if (add !== "") {
      const at = types.lastIndexOf("</Types>");
      zip.file("[Content_Types].xml", types.slice(0, at) + add + types.slice(at));
    }
  }
  return writePackage(zip);
}
