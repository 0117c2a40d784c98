// A sheet's cells as the XML of its sheetData, written character for
// character as the spreadsheet library writes cells that carry no format:
// a package the library wrote with an empty sheet takes them in place of its
// empty sheetData (styleSheetPackage). Handing tens of thousands of cells to
// the library, which builds an object for each and writes them through its
// general writer, costs several times more than writing them here.

import { columnLetters } from "../address";

/** A cell's value as it is written: a number, a boolean or a text. */
export type SheetDataValue = number | boolean | string;

// The library's limit on a text cell, with its own words when it is passed.
const MAX_TEXT = 32767;
const TOO_LONG = "Text length must not exceed 32767 characters";

const MARKUP = /[&<>'"\u0000-\u0008\u000b-\u001f]/;
const ENTITY = /[&<>'"]/g;
const CONTROL = /[\u0000-\u0008\u000b-\u001f]/g;
const ENTITIES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", "'": "&apos;", '"': "&quot;" };
// A value with space at either end or a line break is marked to keep its spaces.
const SPACED = /(^\s|\s$|\n)/;
const PRESERVE = ' xml:space="preserve"';

// A text as the library escapes it: the five markup characters as entities,
// other control characters than tab and line feed as _xHHHH_.
function escaped(text: string): string {
  if (!MARKUP.test(text)) return text;
  return text
    .replace(ENTITY, (c) => ENTITIES[c])
    .replace(CONTROL, (c) => `_x${`000${c.charCodeAt(0).toString(16)}`.slice(-4)}_`);
}

/**
 * The cells of `rows` (by row, then column, from A1; null or undefined for
 * no cell) as the inside of sheetData: a row without cells is left out.
 * Throws, as the library does, on a text longer than a cell holds.
 */
export function sheetDataXml(rows: readonly (readonly (SheetDataValue | null | undefined)[])[]): string {
  const letters: string[] = [];
  const out: string[] = [];
  for (let r = 0; r < rows.length; r++) {
    const line = rows[r];
    const at = String(r + 1);
    let cells = "";
    let breaks = false;
    for (let c = 0; c < line.length; c++) {
      const v = line[c];
      if (v === null || v === undefined) continue;
      const ref = (letters[c] ??= columnLetters(c)) + at;
      if (typeof v === "number") cells += `<c r="${ref}"><v>${v}</v></c>`;
      else if (typeof v === "boolean") cells += `<c r="${ref}" t="b"><v>${v ? 1 : 0}</v></c>`;
      else {
        if (v.length > MAX_TEXT) throw new Error(TOO_LONG);
        const text = escaped(v);
        const spaced = SPACED.test(text);
        // A line break marks the cell, and its row, the same way.
        const broken = spaced && text.includes("\n");
        if (broken) breaks = true;
        cells += `<c r="${ref}" t="str"${broken ? PRESERVE : ""}><v${spaced ? PRESERVE : ""}>${text}</v></c>`;
      }
    }
    if (cells !== "") out.push(`<row r="${at}"${breaks ? PRESERVE : ""}>${cells}</row>`);
  }
  return out.join("");
}
