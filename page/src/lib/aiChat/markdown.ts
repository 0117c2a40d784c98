// The chat's light markup: the HTML of one message text. The model's text is
// outside input, so the whole text is escaped first and every tag here is
// one this module writes around escaped text; an address becomes a link only
// when it is http, https or mailto. Inline code and links are set aside as
// tokens while the emphasis marks are read, so no mark can reach into a
// code span or an address.

import { escapeHtml } from "../escape";

export type MarkdownOptions = { collapseLongCode?: boolean; collapsedMaxLines?: number };

export const COLLAPSED_MAX_LINES = 6;

const FENCE = /^\s*```/;
const HEADING = /^(#{1,6})\s+(.*)$/;
const RULE = /^\s*([*_-])\s*\1\s*\1\s*$/;
// ">" has been escaped by the time lines are tested.
const QUOTE = /^\s*&gt; ?(.*)$/;
const BULLET = /^\s*[-*+]\s+(.*)$/;
const NUMBERED = /^\s*\d+[.)]\s+(.*)$/;
const SEPARATOR_CELL = /^:?-+:?$/;
const LINK_SCHEME = /^(https?|mailto):/i;
// The text in brackets, then the address in parentheses with one level of
// parentheses inside.
const LINK = /\[([^\]]*)\]\(((?:[^()]|\([^()]*\))*)\)/g;
const TOKEN = /\u0000(\d+)\u0000/g;
const HAS_TOKEN = /\u0000\d+\u0000/;

function tableCells(line: string): string[] {
  let t = line.trim();
  if (t.startsWith("|")) t = t.slice(1);
  if (t.endsWith("|")) t = t.slice(0, -1);
  return t.split("|").map((c) => c.trim());
}

function isSeparator(line: string | undefined): boolean {
  if (line === undefined || !line.trim().startsWith("|")) return false;
  return tableCells(line).every((c) => SEPARATOR_CELL.test(c));
}

/** Inline code, links, bold, italic and struck text of an escaped text. */
export function renderInline(escaped: string): string {
  const tokens: string[] = [];
  const stash = (html: string) => `\u0000${tokens.push(html) - 1}\u0000`;
  let s = escaped.replace(/`([^`]+)`/g, (_m, code: string) => stash(`<code>${code.trim()}</code>`));
  s = s.replace(LINK, (_m, text: string, address: string) => {
    const href = address.trim();
    if (!LINK_SCHEME.test(href) || href.includes("\u0000")) return text;
    return stash(`<a class="md-link" href="${href}" rel="noopener noreferrer">${text}</a>`);
  });
  s = s
    .replace(/\*\*([\s\S]+?)\*\*/g, "<strong>$1</strong>")
    .replace(/(?<!\*)\*(?!\*)([\s\S]+?)(?<!\*)\*(?!\*)/g, "<em>$1</em>")
    .replace(/__([\s\S]+?)__/g, "<strong>$1</strong>")
    .replace(/(?<!_)_(?!_)([\s\S]+?)(?<!_)_(?!_)/g, "<em>$1</em>")
    .replace(/~~([\s\S]+?)~~/g, "<del>$1</del>");
  // A link's text may hold a code token: restore until none is left.
  while (HAS_TOKEN.test(s)) s = s.replace(TOKEN, (_m, i: string) => tokens[Number(i)]);
  return s;
}

/** Lines joined by line feeds for the inline pass, then shown as line breaks. */
function inlineLines(lines: string[]): string {
  return renderInline(lines.join("\n")).replace(/\n/g, "<br>");
}

function codeBlock(code: string[], lang: string, options: MarkdownOptions): string {
  const attr = lang ? ` data-lang="${lang}"` : "";
  const max = options.collapsedMaxLines ?? COLLAPSED_MAX_LINES;
  if (!options.collapseLongCode || code.length <= max) {
    return `<pre class="md-code"${attr}><code>${code.join("\n")}</code></pre>`;
  }
  const hidden = code.length - max;
  return (
    `<div class="md-code-wrap">` +
    `<pre class="md-code is-collapsed"${attr}><code>${code.slice(0, max).join("\n")}</code></pre>` +
    `<button type="button" class="md-code-toggle">展开剩余 ${hidden} 行</button>` +
    `<pre class="md-code md-code-rest"${attr} hidden><code>${code.slice(max).join("\n")}</code></pre>` +
    `</div>`
  );
}

/** The HTML of a message text (see the module's head). */
export function renderMarkdown(text: unknown, options: MarkdownOptions = {}): string {
  const source = (text === null || text === undefined ? "" : String(text)).replace(/\u0000/g, "\uFFFD");
  const lines = escapeHtml(source)
    .split("\n")
    .map((l) => (l.endsWith("\r") ? l.slice(0, -1) : l));
  const blocks: string[] = [];
  let paragraph: string[] = [];
  const endParagraph = () => {
    if (paragraph.length) blocks.push(`<p>${inlineLines(paragraph)}</p>`);
    paragraph = [];
  };
  // A run of lines matching `pattern`, each as its captured rest; `i` moves past it.
  const run = (pattern: RegExp): string[] => {
    const out: string[] = [];
    let m: RegExpExecArray | null;
    while (i < lines.length && (m = pattern.exec(lines[i]))) {
      out.push(m[1]);
      i++;
    }
    return out;
  };
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    let m: RegExpExecArray | null;
    if (FENCE.test(line)) {
      endParagraph();
      const lang = line.replace(FENCE, "").trim();
      const code: string[] = [];
      i++;
      while (i < lines.length && !FENCE.test(lines[i])) code.push(lines[i++]);
      i++; // the closing fence
      blocks.push(codeBlock(code, lang, options));
    } else if ((m = HEADING.exec(line))) {
      endParagraph();
      const level = m[1].length;
      blocks.push(`<h${level}>${renderInline(m[2].trim())}</h${level}>`);
      i++;
    } else if (RULE.test(line)) {
      endParagraph();
      blocks.push("<hr>");
      i++;
    } else if (QUOTE.test(line)) {
      endParagraph();
      blocks.push(`<blockquote>${inlineLines(run(QUOTE))}</blockquote>`);
    } else if (line.trim().startsWith("|") && isSeparator(lines[i + 1])) {
      endParagraph();
      const head = tableCells(line).map((c) => `<th>${renderInline(c)}</th>`).join("");
      i += 2;
      const body: string[] = [];
      while (i < lines.length && lines[i].trim() !== "" && lines[i].trim().startsWith("|")) {
        body.push(`<tr>${tableCells(lines[i]).map((c) => `<td>${renderInline(c)}</td>`).join("")}</tr>`);
        i++;
      }
      blocks.push(
        `<div class="md-table-wrap"><table><thead><tr>${head}</tr></thead><tbody>${body.join("")}</tbody></table></div>`,
      );
    } else if (BULLET.test(line)) {
      endParagraph();
      blocks.push(`<ul>${run(BULLET).map((t) => `<li>${renderInline(t)}</li>`).join("")}</ul>`);
    } else if (NUMBERED.test(line)) {
      endParagraph();
      blocks.push(`<ol>${run(NUMBERED).map((t) => `<li>${renderInline(t)}</li>`).join("")}</ol>`);
    } else if (line.trim() === "") {
      endParagraph();
      i++;
    } else {
      paragraph.push(line.trim());
      i++;
    }
  }
  endParagraph();
  return blocks.join("\n");
}
