// The chat panel's pure parts: the light markup of a message (built from
// escaped text only, links only for http, https and mailto) and the local
// answers of demo mode.
import { describe, expect, it } from "vitest";
import { demoIntent, demoReply, DEMO_INTRO } from "../../page/src/lib/aiChat/demo";
import { renderMarkdown } from "../../page/src/lib/aiChat/markdown";

const code = (n: number) => Array.from({ length: n }, (_, i) => `line${i + 1}`).join("\n");

describe("renderMarkdown", () => {
  it.each([
    ["paragraph lines joined by breaks", "a\nb\n\nc", "<p>a<br>b</p>\n<p>c</p>"],
    ["heading with inline", "## 标题 **粗**", "<h2>标题 <strong>粗</strong></h2>"],
    ["seven marks is no heading", "####### x", "<p>####### x</p>"],
    ["rules", "---\n* * *\n_ _ _", "<hr>\n<hr>\n<hr>"],
    ["quote run, one space dropped", "> a\n>b\nc", "<blockquote>a<br>b</blockquote>\n<p>c</p>"],
    ["lists", "- a\n* b\n1. c\n2) d", "<ul><li>a</li><li>b</li></ul>\n<ol><li>c</li><li>d</li></ol>"],
    [
      "table in a wrapper",
      "| 名称 | 金额 |\n|:--|--:|\n| a | 1 |\nafter",
      '<div class="md-table-wrap"><table><thead><tr><th>名称</th><th>金额</th></tr></thead>' +
        "<tbody><tr><td>a</td><td>1</td></tr></tbody></table></div>\n<p>after</p>",
    ],
    ["a bar line without separator is text", "| a |\nb", "<p>| a |<br>b</p>"],
    ["inline marks", "`x*y*` **b** *i* __B__ _i_ ~~s~~", "<p><code>x*y*</code> <strong>b</strong> <em>i</em> <strong>B</strong> <em>i</em> <del>s</del></p>"],
    ["a span across a line break", "**a\nb**", "<p><strong>a<br>b</strong></p>"],
    ["code fence with language, no inline marks", "```json\n{\"a\": *1*}\n```\nx", '<pre class="md-code" data-lang="json"><code>{&quot;a&quot;: *1*}</code></pre>\n<p>x</p>'],
    ["unclosed fence runs to the end", "```\na\nb", '<pre class="md-code"><code>a\nb</code></pre>'],
  ])("%s", (_name, text, html) => {
    expect(renderMarkdown(text)).toBe(html);
  });

  it.each([
    ["https", "[文档](https://example.org/a_(b)_c)", '<a class="md-link" href="https://example.org/a_(b)_c" rel="noopener noreferrer">文档</a>'],
    ["mailto in any case", "[信]( MAILTO:a@b.c )", '<a class="md-link" href="MAILTO:a@b.c" rel="noopener noreferrer">信</a>'],
    ["an address with marks keeps them", "[x](http://h/**y**)", '<a class="md-link" href="http://h/**y**" rel="noopener noreferrer">x</a>'],
    ["javascript is text only", "[点我](javascript:alert(1))", "点我"],
    ["data is text only", "[x](data:text/html,<b>)", "x"],
    ["a relative address is text only", "[x](/etc/passwd)", "x"],
    ["an escaped scheme is no scheme", "[x](java&#115;cript:alert(1))", "x"],
  ])("link: %s", (_name, text, inner) => {
    expect(renderMarkdown(text)).toBe(`<p>${inner}</p>`);
  });

  it("hostile text stays text everywhere", () => {
    const hostile = `<img src=x onerror="alert(1)"> <style>*{}</style> [a](https://x/"onmouseover="alert(1))`;
    for (const text of [hostile, `# ${hostile}`, `> ${hostile}`, `- ${hostile}`, `| ${hostile} |\n|-|`, "```\n" + hostile + "\n```"]) {
      const html = renderMarkdown(text);
      expect(html).not.toMatch(/<(img|style|script)/i);
      // Every double quote of the text is escaped: an attribute can only be one this module wrote.
      expect(html.replace(/ (class|href|rel|data-lang)="[^"]*"/g, "")).not.toContain('"');
    }
  });

  it("collapses long code of AI messages to six lines with its own toggle", () => {
    const html = renderMarkdown("```\n" + code(10) + "\n```", { collapseLongCode: true });
    expect(html).toBe(
      '<div class="md-code-wrap"><pre class="md-code is-collapsed"><code>' + code(6) + "</code></pre>" +
        '<button type="button" class="md-code-toggle">展开剩余 4 行</button>' +
        '<pre class="md-code md-code-rest" hidden><code>line7\nline8\nline9\nline10</code></pre></div>',
    );
    expect(renderMarkdown("```\n" + code(6) + "\n```", { collapseLongCode: true })).not.toContain("md-code-toggle");
    expect(renderMarkdown("```\n" + code(10) + "\n```")).not.toContain("md-code-toggle");
  });
});

describe("demoReply", () => {
  const rows = [["分类", "名称"], ["餐饮", " a  b "], ["交通", "CD"], ["餐饮", 12], ["娱乐", true]];

  it.each([
    ["去空格", "trim"], ["帮我 TRIM 一下", "trim"], ["转大写", "upper"], ["Lower", "lower"],
    ["标红", "red"], ["大写再变红", "upper"], ["你好", null],
  ])("intent of %s", (text, intent) => {
    expect(demoIntent(text)).toBe(intent);
  });

  it("转大写 on ab and CD changes ab only", () => {
    expect(demoReply({ text: "转大写", rows: [["名称"], ["ab"], ["CD"]], selection: "A1" })).toEqual({
      reply: "已经帮你把文字改成大写，共改写 1 格。",
      edits: [{ r: 1, c: 0, value: "AB" }],
    });
  });

  it.each([
    ["去空格", [{ r: 1, c: 1, value: "a b" }], "已经帮你去掉了表里的头尾空格和多余空格，共改写 1 格。"],
    ["转小写", [{ r: 2, c: 1, value: "cd" }], "已经帮你把文字改成小写，共改写 1 格。"],
  ])("%s leaves numbers and truth values alone", (text, edits, reply) => {
    expect(demoReply({ text, rows, selection: "" })).toEqual({ reply, edits });
  });

  it("says so when nothing changes, and introduces itself without an intent", () => {
    expect(demoReply({ text: "转大写", rows: [["A"], ["B"]], selection: "" })).toEqual({ reply: "表里没有可转大写的文字。", edits: [] });
    expect(demoReply({ text: "去空格", rows: [], selection: "" }).reply).toBe("表里没有需要去掉的头尾空格。");
    expect(demoReply({ text: "随便聊聊", rows, selection: "" })).toEqual({ reply: DEMO_INTRO, edits: [] });
  });

  it.each([
    ["标红餐饮", "B2", ["1,0", "1,1", "3,0", "3,1"], "已把选区 B24 格标为红色，已自动应用，可撤销。"],
    ["变红", "B2:C3", ["1,1", "2,1"], "已把选区 B2:C32 格标为红色，已自动应用，可撤销。"],
    ["变红", "A1", ["1,0", "1,1", "2,0", "2,1", "3,0", "3,1", "4,0", "4,1"], "已把选区 A18 格标为红色，已自动应用，可撤销。"],
    ["变红", "", ["1,0", "1,1", "2,0", "2,1", "3,0", "3,1", "4,0", "4,1"], "已把8 格标为红色，已自动应用，可撤销。"],
  ])("%s with selection %s", (text, selection, cells, reply) => {
    const got = demoReply({ text, rows, selection });
    expect(got.edits.map((e) => `${e.r},${e.c}`)).toEqual(cells);
    expect(got.edits.every((e) => (e.style as { color: string }).color === "#FF0000")).toBe(true);
    expect(got.reply).toBe(reply);
  });

  it("has nothing to colour in an empty table", () => {
    expect(demoReply({ text: "red", rows: [], selection: "" })).toEqual({ reply: "没有可标红的单元格，请先选中区域。", edits: [] });
  });
});
