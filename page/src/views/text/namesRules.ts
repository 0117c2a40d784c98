// The names tool's rules: names out of pasted text, filled up with
// ideographic spaces to one width, and the clipboard forms for a word
// processor (a borderless table, or paragraphs with tab stops).

import { largest } from "../../lib/largest";
import { escapeAttr } from "../../lib/escape";

const IDEO_SPACE = "\u3000";

export function parseNames(text: string): string[] {
  const names: string[] = [];
  for (const line of text.split(/\r\n|\r|\n/)) {
    if (line.trim() === "") continue;
    for (const piece of line.split(/[\s\u3000\u00a0,，]+/)) {
      const name = piece.trim();
      if (name !== "") names.push(name);
    }
  }
  return names;
}

export function detectNameSeparator(text: string): string | null {
  if (text.includes("\t")) return "Tab";
  if (/[\r\n]/.test(text)) return "换行";
  if (/[\s\u3000\u00a0]/.test(text)) return "空格";
  if (/[,，]/.test(text)) return "逗号";
  return null;
}

const length = (s: string) => Array.from(s).length;

export function nameWidth(names: readonly string[]): number {
  return largest(names.map(length), 4);
}

/** A name filled up to w characters with ideographic spaces. */
export function fillName(name: string, w: number): string {
  const chars = Array.from(name);
  if (chars.length >= w) return name;
  if (chars.length === 2) return chars[0] + IDEO_SPACE + chars[1] + IDEO_SPACE.repeat(w - 3);
  return name + IDEO_SPACE.repeat(w - chars.length);
}

export function namesPerLine(value: unknown): number {
  const n = Number(value);
  return Number.isInteger(n) && n > 0 ? n : 8;
}

export type NamesLayout = {
  text: string;
  plain: string;
  table: string;
  paragraphs: string;
  width: number;
  fontPt: number;
  columnPt: number;
  overflow: boolean;
};

/** Escapes a text for the clipboard's HTML, line breaks included. */
export function escapeClipboardHtml(text: string): string {
  return escapeAttr(text)
    .replace(/\n/g, "&#10;")
    .replace(/\r/g, "&#13;")
    .replace(/\u2028/g, "&#8232;")
    .replace(/\u2029/g, "&#8233;");
}

function rowsOf<T>(items: readonly T[], n: number): T[][] {
  const rows: T[][] = [];
  for (let i = 0; i < items.length; i += n) rows.push(items.slice(i, i + n));
  return rows;
}

export function layoutNames(names: readonly string[], perLine: unknown): NamesLayout {
  const n = namesPerLine(perLine);
  const w = nameWidth(names);
  const cols = Math.min(n, 20);
  const e = 415 / cols;
  const f = Math.min(16, Math.max(9, Math.floor((e - 6) / w)));
  const c = Math.max(20, Math.floor(e));
  const overflow = f * w > c;
  const trimmed = names.map((x) => x.trim());
  const rows = rowsOf(trimmed, n);
  const filled = rows.map((row) => row.map((x) => fillName(x, w)));
  const text = filled.map((row) => row.join(IDEO_SPACE)).join("\n");
  const plain = filled.map((row) => row.join("\t")).join("\n");

  const font = "FangSong,仿宋,serif";
  const pad = Math.max(0, (c - f * w) / 2).toFixed(1);
  const height = Math.ceil(f * 1.35);
  const cellStyle =
    `width:${c}pt;height:${height}pt;padding:0 ${pad}pt;border:none;text-align:center;vertical-align:middle;` +
    `white-space:nowrap;word-break:keep-all;mso-char-wrap:0;line-height:1.2;font-family:${font};font-size:${f}pt`;
  const cellContent = (name: string) => {
    const chars = Array.from(name);
    const shown = chars.length === 2 ? chars[0] + IDEO_SPACE + chars[1] : name;
    return `<span style="white-space:nowrap">${escapeClipboardHtml(shown)}</span>`;
  };
  const table =
    `<table cellspacing="0" cellpadding="0" style="border-collapse:collapse;table-layout:fixed;width:${c * cols}pt;` +
    `mso-table-lspace:0pt;mso-table-rspace:0pt;border:none;font-family:${font};font-size:${f}pt">` +
    `<colgroup>${`<col style="width:${c}pt">`.repeat(cols)}</colgroup><tbody>` +
    rows
      .map((row) => {
        const cells: string[] = row.map((name) => `<td style="${cellStyle}">${cellContent(name)}</td>`);
        while (cells.length < cols) cells.push(`<td style="${cellStyle}"></td>`);
        return `<tr>${cells.join("")}</tr>`;
      })
      .join("") +
    `</tbody></table>`;

  const stops = Array.from({ length: cols }, (_, k) => `${((c / 72) * (k + 1)).toFixed(2)}in`).join(" ");
  const paraStyle =
    `margin:0;padding:0;font-family:SimSun,serif;font-size:${f}pt;line-height:1.8;white-space:pre;` +
    `word-wrap:normal;tab-stops:${stops}`;
  const spaced = (name: string) => {
    const fill = fillName(name, w);
    const run = /\u3000+$/.exec(fill);
    if (!run || fill.length === name.length) return escapeClipboardHtml(fill);
    const head = fill.slice(0, run.index);
    return `${escapeClipboardHtml(head)}<span style="mso-spacerun:yes">${run[0]}</span>`;
  };
  const paragraphs = rows.map((row) => `<p style="${paraStyle}">${row.map(spaced).join("\t")}</p>`).join("");

  return { text, plain, table, paragraphs, width: w, fontPt: f, columnPt: c, overflow };
}

export const NAMES_SAMPLE = "张三\t李四\t王小明\t欧阳娜娜\t赵六\t孙悦\t周杰伦\t司马相如";
