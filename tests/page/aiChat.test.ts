// The chat's edit-command protocol: the prompt and table excerpt sent to the
// model, and everything read back from its reply: the command, its checks
// and correction round, the older reply forms, the colour-word fallback and
// the text the chat shows.
import { describe, expect, it } from "vitest";
import { applyStyleEdits, type CellEdit } from "../../page/src/lib/aiGrid/edits";
import { MAX_COLS, MAX_ROWS } from "../../page/src/lib/aiGrid/grid";
import { colorWordFallback } from "../../page/src/lib/aiChat/colorWords";
import { commandToEdits, parseCommandReply } from "../../page/src/lib/aiChat/commandEdits";
import { conditionHolds } from "../../page/src/lib/aiChat/conditions";
import { buildTableExcerpt } from "../../page/src/lib/aiChat/excerpt";
import { interpretCorrection, interpretReply, type ChatTurn } from "../../page/src/lib/aiChat/interpret";
import { extractBalancedObject, findCommandJson } from "../../page/src/lib/aiChat/jsonScan";
import { findLegacyTitle, parseLegacyEdits, parseLegacyRange } from "../../page/src/lib/aiChat/legacy";
import { systemPrompt } from "../../page/src/lib/aiChat/prompt";
import { stripCommandJson } from "../../page/src/lib/aiChat/strip";
import { buildRetryMessage, validateCommand } from "../../page/src/lib/aiChat/validate";

const RED = { color: "#FF0000" };
const AMOUNTS = [["名称", "金额"], ["a", 50], ["b", 150], ["c", "1,200"], ["d", ""]];

/** A table of `rows` rows (header included) and the eight columns A to H. */
function table(rows: number): string[][] {
  const head = ["日期", "摘要", "金额", "分类", "E", "F", "G", "H"];
  return Array.from({ length: rows }, (_, r) => (r === 0 ? head : head.map((_, c) => `${r}-${c}`)));
}

/** The edits' cells as A1-like "r,c" keys, in order. */
function cells(edits: readonly CellEdit[]): string[] {
  return edits.map((e) => `${e.r},${e.c}`);
}

function formatCmd(target: object, format: object = { fontColor: "#FF0000" }): object {
  return { action: "format", target, format };
}

describe("system prompt", () => {
  const lines = systemPrompt.split("\n");

  it("is twelve lines whose examples are commands the validator accepts", () => {
    expect(lines).toHaveLength(12);
    expect(lines[0]).toMatch(/^你是 Tabulane，.*不要输出多个 JSON。Excel Command Schema \(JSON, action 必填\):$/);
    expect(lines[4]).toBe("action ∈ {format, setValue, setTitle}");
    expect(lines[5]).toBe(
      "operator ∈ {eq, neq, gt, gte, lt, lte, contains, not_contains} — AI 负责把“大于/超过/高于”统一映射为 gt",
    );
    expect(lines[6]).toBe(
      "format 可含 fontColor, bg, bold, italic, align, valign, border, numFmt，fontColor/bg 为 #RRGGBB范围要精确：",
    );
    for (const line of lines.slice(1, 4)) {
      expect(validateCommand(JSON.parse(line), ["金额"]).errors).toEqual([]);
    }
    expect(lines[11]).toBe('标题用 {"action":"setTitle","value":"标题"}。无改动则不输出 JSON。');
  });

  it("shows older forms that the older-form reader understands", () => {
    expect(parseLegacyEdits(lines[10])).toEqual([{ r: 1, c: 0, value: "x", style: RED }]);
    const ops = lines[10].slice(lines[10].indexOf('{"ops"'));
    expect(cells(parseLegacyEdits(ops))).toEqual(["1,0", "1,1", "1,2", "1,3", "1,4", "1,5", "1,6", "1,7"]);
  });
});

describe("table excerpt", () => {
  const heading = (n: number) =>
    `表格数据（r=0 为表头，共 ${n} 行，列号 A=0,B=1...，r 为 0 起行号，数据从 r=1 开始）：`;

  it("sends the first 20 columns of a wide table, with the note and the selection", () => {
    const wide = Array.from({ length: 3 }, (_, r) => Array.from({ length: 25 }, (_, c) => `${r}.${c}`));
    const msg = buildTableExcerpt("加个标题", wide, "B2:C3");
    const lines = msg.split("\n");
    expect(lines.slice(0, 4)).toEqual(["加个标题", "", "---", heading(3)]);
    expect(lines.slice(4, 7).map((l) => l.split("\t"))).toEqual(
      [0, 1, 2].map((r) => [`r=${r}`, ...Array.from({ length: 20 }, (_, c) => `${r}.${c}`)]),
    );
    expect(lines.slice(7)).toEqual(["（仅展示前 20 列）", "当前选区：B2:C3"]);
  });

  it("writes each cell's text form on one tab-separated line per row", () => {
    const date = { kind: "date", serial: 46000.5, format: "yyyy-mm-dd", at: { y: 2025, m: 12, d: 9, H: 12, M: 0, S: 0 } };
    const rows = [["名\t称", "金额", "是否"], [null, 1.5, true], ["多\n行", 0.1 + 0.2, false], [date]];
    expect(buildTableExcerpt("看看", rows, "")).toBe(
      ["看看", "", "---", heading(4), "r=0\t名 称\t金额\t是否", "r=1\t\t1.5\ttrue",
        "r=2\t多\n行\t0.30000000000000004\tfalse", "r=3\t2025-12-09T12:00:00\t\t"].join("\n"),
    );
  });

  it("gives the heading, an empty line and the selection for an empty table, and at most 40 rows", () => {
    expect(buildTableExcerpt("hi", [], "A1")).toBe(`hi\n\n---\n${heading(0)}\n\n当前选区：A1`);
    expect(buildTableExcerpt("hi", undefined, "")).toBe(`hi\n\n---\n${heading(0)}\n`);
    const long = buildTableExcerpt("hi", table(1000), "").split("\n");
    expect(long[3]).toBe(heading(1000));
    expect(long).toHaveLength(4 + 40);
    expect(long[long.length - 1]).toMatch(/^r=39\t/);
  });
});

describe("finding the command", () => {
  const cmd = '{"action":"format","target":{"range":"C2"}}';
  it.each([
    ["plain text", "没有需要修改的地方。", null],
    ["a fenced command", "好的：\n```json\n" + cmd + "\n```\n已处理", "format"],
    ["after an object without action", '先看 {"a":1} 再改 ' + cmd, "format"],
    ["braces and quotes inside strings", '{"action":"setTitle","value":"a}\\"{b"}', "setTitle"],
    ["an action that is no text", '{"action":1} {"action":"x"}', "x"],
    ["a command nested in another object", '{"wrap":' + cmd + "}", null],
    ["a stray closing brace before the command", "注意 } 这里\n" + cmd, null],
    ["an unclosed object", '{"action":"format"', null],
  ])("%s", (_name, reply, action) => {
    expect(findCommandJson(reply)?.action ?? null).toBe(action);
  });

  it("takes the balanced object at a brace, or none when the text ends first", () => {
    expect(extractBalancedObject('x {"a":"}",b:{}} y', 2)).toBe('{"a":"}",b:{}}');
    expect(extractBalancedObject('{"a":{}', 0)).toBeNull();
    expect(extractBalancedObject("ab", 0)).toBeNull();
  });
});

describe("validating a command", () => {
  const headers = ["金额", "名称", ""];
  it.each<[string, unknown, string[]]>([
    ["a list", [], ["Command 必须为 JSON 对象"]],
    ["a text", "format", ["Command 必须为 JSON 对象"]],
    ["an unknown action", { action: "delete" }, ["action 不支持: delete，支持 format,setValue,setTitle"]],
    ["a missing action", {}, ["action 不支持: undefined，支持 format,setValue,setTitle"]],
    ["format without target", { action: "format", format: { bold: true } }, ["format 需 target"]],
    ["format with a list as target", { action: "format", target: [] }, ["format 需 target"]],
    [
      "every target problem, in order",
      {
        action: "format",
        target: {
          type: "cells",
          conditions: [1, { column: " ", operator: "gt", value: 1 }, { column: "金 额", operator: "bigger" }],
          range: 5,
        },
      },
      [
        "target.type 不支持: cells",
        "conditions[0] 非对象",
        "conditions[1].column 缺失",
        'column "金 额" 不存在，可用列: ["金额", "名称", ""]',
        "conditions[2].operator 不支持: bigger",
        "conditions[2].value 缺失",
        "target.range 需为字符串",
      ],
    ],
    ["format that is a list", { action: "format", target: {}, format: [] }, ["format 需为对象"]],
    [
      "unknown format keys and colours",
      { action: "format", target: {}, format: { color: "#FF0000", fontColor: "red", bg: "#12345" } },
      ["format.color 不支持", "format.fontColor 需 #RRGGBB", "format.bg 需 #RRGGBB"],
    ],
    ["setValue without a range", { action: "setValue", target: { value: "x" } }, ["setValue 需 target.range"]],
    ["setValue with nothing", { action: "setValue" }, ["setValue 需 target.range", "setValue 需 value"]],
    ["setValue with a range that is no text", { action: "setValue", target: { range: 3 }, value: "x" }, ["setValue 需 target.range"]],
    ["setTitle with a blank value", { action: "setTitle", value: "  " }, ["setTitle 需 value 非空字符串"]],
    ["setTitle with a number", { action: "setTitle", value: 5 }, ["setTitle 需 value 非空字符串"]],
  ])("%s", (_name, command, errors) => {
    expect(validateCommand(command, headers)).toEqual({ valid: false, errors, cmd: null });
  });

  it.each<[string, unknown]>([
    ["conditions on trimmed headers", formatCmd({ type: "rows", conditions: [{ column: "金额 ", operator: "gt", value: null }] })],
    ["a missing or null format", { action: "format", target: { type: "range", range: "A2" }, format: null }],
    ["setValue with the value on the target", { action: "setValue", target: { range: "A2", value: "x" } }],
    ["setValue with the value on the command", { action: "setValue", target: { range: "A2" }, value: null }],
    ["setTitle", { action: "setTitle", value: "月报" }],
  ])("accepts %s", (_name, command) => {
    expect(validateCommand(command, [" 金额 "])).toEqual({ valid: true, errors: [], cmd: command });
  });

  it("compares and lists headers as trimmed texts, empty for 0 and false", () => {
    const rows = [[" 金额", 0, false, null, 12]];
    const reply = parseCommandReply(JSON.stringify(formatCmd({ conditions: [{ column: "x", operator: "eq", value: 1 }] })), rows);
    expect(reply).toEqual({ errors: ['column "x" 不存在，可用列: ["金额", "", "", "", "12"]'] });
  });

  it("asks for a correction with the errors and the available columns", () => {
    expect(buildRetryMessage(["a", "b"], ["金额", "名称"])).toBe(
      'Validator 错误：a; b\nAvailable columns: ["金额", "名称"]\n请按 Schema 修正后重输出唯一 Command JSON。',
    );
  });
});

describe("conditions", () => {
  it.each<[string, unknown, unknown, boolean]>([
    ["eq", 100, "100", true],
    ["eq", null, "", true],
    ["eq", "1,200", 1200, false],
    ["neq", "a", "A", true],
    ["gt", "1,200", 100, true],
    ["gt", "", -1, true],
    ["gte", " 7 ", 7, true],
    ["lt", "abc", "abd", true],
    ["lt", "10", "9", false],
    ["lt", "x10", "x9", true],
    ["lte", "0x10", 16, true],
    ["contains", "餐饮费", "餐饮", true],
    ["contains", "Abc", "abc", false],
    ["contains", "任何", "", true],
    ["not_contains", "交通", "餐饮", true],
    ["between", 5, 1, false],
  ])("%s %j %j", (op, cell, value, holds) => {
    expect(conditionHolds(op, cell, value)).toBe(holds);
  });
});

describe("turning a command into edits", () => {
  const amountCmd = (operator: string) =>
    formatCmd({ type: "rows", conditions: [{ column: "金额", operator, value: 100 }] });

  it("styles only the condition column of the rows that meet the condition", () => {
    const gt = commandToEdits(amountCmd("gt"), AMOUNTS);
    expect(gt).toEqual({ edits: [{ r: 2, c: 1, style: RED }, { r: 3, c: 1, style: RED }], titleRow: null });
    expect(cells(commandToEdits(amountCmd("lt"), AMOUNTS).edits)).toEqual(["1,1", "4,1"]);
    const styles = applyStyleEdits([], gt.edits);
    expect(styles).toEqual([[], [], [null, RED], [null, RED]]);
  });

  it("styles the distinct condition columns of rows meeting every condition", () => {
    const t = [["分类", "金额", "备注"], ["餐饮", 120, ""], ["餐饮", 80, ""], ["交通", 300, ""]];
    const cmd = formatCmd({
      conditions: [
        { column: "分类", operator: "eq", value: "餐饮" },
        { column: "金额", operator: "gte", value: 100 },
        { column: "分类", operator: "neq", value: "" },
      ],
    }, { bg: "#fef08a", bold: true });
    expect(commandToEdits(cmd, t).edits).toEqual([
      { r: 1, c: 0, style: { bg: "#FEF08A", bold: true } },
      { r: 1, c: 1, style: { bg: "#FEF08A", bold: true } },
    ]);
  });

  it.each<[string, object, string[]]>([
    ["a column range cut at the last row", { range: "C2:C13" }, ["1,2", "2,2", "3,2", "4,2", "5,2"]],
    ["absolute references", { range: "$B$2" }, ["1,1"]],
    ["corners in either order", { range: "B3:A2" }, ["1,0", "1,1", "2,0", "2,1"]],
    ["a header-only range falling through to conditions", {
      range: "A1:H1", conditions: [{ column: "金额", operator: "eq", value: "3-2" }],
    }, ["3,2"]],
    ["a whole-column range falling through to conditions", {
      range: "A:H", conditions: [{ column: "金额", operator: "eq", value: "3-2" }],
    }, ["3,2"]],
    ["a range past the last row with no conditions", { range: "A7:H9" }, []],
    ["no range and no conditions", { type: "rows" }, []],
    ["a condition on a column the table lacks", { conditions: [{ column: "金 额", operator: "neq", value: "" }] }, []],
  ])("%s", (_name, target, expected) => {
    expect(cells(commandToEdits(formatCmd(target), table(6)).edits)).toEqual(expected);
  });

  it("bounds a huge range by the table's rows and the grid's columns before listing cells", () => {
    const edits = commandToEdits(formatCmd({ range: "C2:ZZ9999999" }), table(6)).edits;
    expect(edits).toHaveLength(5 * (MAX_COLS - 2));
    const full = commandToEdits(formatCmd({ range: "A1:ZZ9999999" }), table(MAX_ROWS + 500)).edits;
    expect(full).toHaveLength((MAX_ROWS - 1) * MAX_COLS);
    expect(Math.max(...full.map((e) => e.r))).toBe(MAX_ROWS - 1);
  });

  it("gives nothing for a format without a style, or a table of fewer than two rows", () => {
    expect(commandToEdits(formatCmd({ range: "A2" }, { bold: false }), table(6)).edits).toEqual([]);
    expect(commandToEdits(formatCmd({ range: "A2" }), table(1)).edits).toEqual([]);
    expect(commandToEdits({ action: "setTitle", value: "月报" }, table(1))).toEqual({ edits: [], titleRow: null });
  });

  it("maps every format key onto the cell style", () => {
    const format = { fontColor: "#00ff00", bg: "#000000", bold: 1, italic: true, align: "Center", valign: "center", border: true, numFmt: "0.00" };
    expect(commandToEdits(formatCmd({ range: "A2" }, format), table(2)).edits[0].style).toEqual({
      color: "#00FF00", bg: "#000000", bold: true, italic: true, align: "center", valign: "middle", numFmt: "0.00",
      border: Object.fromEntries(["top", "bottom", "left", "right"].map((s) => [s, { style: "thin", color: "#000000" }])),
    });
  });

  it("sets a trimmed title", () => {
    expect(commandToEdits({ action: "setTitle", value: "  月报 " }, table(2))).toEqual({ edits: [], titleRow: { text: "月报" } });
  });
});

describe("reading a reply's command", () => {
  const reply = (cmd: object) => `好的\n\`\`\`json\n${JSON.stringify(cmd)}\n\`\`\``;

  it.each<[string, object, CellEdit[]]>([
    ["setValue writes the target's value", { action: "setValue", target: { range: "B2:B3", value: "x" } },
      [{ r: 1, c: 1, value: "x" }, { r: 2, c: 1, value: "x" }]],
    ["setValue prefers its own value", { action: "setValue", target: { range: "A1:B1", value: "t" }, value: 7 },
      [{ r: 0, c: 0, value: "7" }, { r: 0, c: 1, value: "7" }]],
    ["a null value on the command falls back to the target's", { action: "setValue", target: { range: "C4", value: "y" }, value: null },
      [{ r: 3, c: 2, value: "y" }]],
    ["markup stays a value", { action: "setValue", target: { range: "A2" }, value: "<img src=x onerror=alert(1)>" },
      [{ r: 1, c: 0, value: "<img src=x onerror=alert(1)>" }]],
    ["an absolute reference writes nothing", { action: "setValue", target: { range: "$B$2", value: "x" } }, []],
  ])("%s", (_name, cmd, edits) => {
    expect(parseCommandReply(reply(cmd), table(6))).toEqual({ edits, titleRow: null });
  });

  it("gives none without a command and the errors of an invalid one", () => {
    expect(parseCommandReply("只是说明，没有改动。", table(6))).toBeNull();
    expect(parseCommandReply(reply({ action: "delete" }), table(6))).toEqual({
      errors: ["action 不支持: delete，支持 format,setValue,setTitle"],
    });
  });
});

describe("older reply forms", () => {
  it.each<[string, string, string[]]>([
    ["one cell", "B2", ["1,1"]],
    ["corners in either order, trimmed", " c3 : A1 ", ["0,0", "2,2"]],
    ["absolute references", "$B$2", []],
    ["row zero", "A0", []],
    ["whole columns", "A:H", []],
    ["three parts", "A1:B2:C3", []],
  ])("reads the range %s", (_name, text, corners) => {
    const r = parseLegacyRange(text);
    expect(r ? [`${r.top},${r.left}`, `${r.bottom},${r.right}`].filter((v, i, a) => a.indexOf(v) === i) : []).toEqual(corners);
  });

  it("reads edits items, skipping header styling, empty items and cells outside the grid", () => {
    const items = [
      { r: 0, c: 0, value: "标题", style: { bold: true } },
      { r: 0, c: 1, value: "名称" },
      { r: 1, c: 0 },
      { r: 1.5, c: 0, value: "x" },
      { r: MAX_ROWS, c: 0, value: "far" },
      { r: 2, c: 1, value: null, style: { color: "red" } },
      { r: 3, c: 0, style: { bogus: 1 } },
    ];
    expect(parseLegacyEdits(`改好了 ${JSON.stringify({ edits: items })}`)).toEqual([
      { r: 0, c: 1, value: "名称" },
      { r: 2, c: 1, value: "", style: RED },
    ]);
  });

  it("reads ops: styles below the header, values everywhere, bounded by the grid", () => {
    const ops = (list: object[]) => parseLegacyEdits(JSON.stringify({ ops: list }));
    expect(ops([{ op: "setValue", range: "A1:B1", value: "h" }])).toEqual([{ r: 0, c: 0, value: "h" }, { r: 0, c: 1, value: "h" }]);
    expect(cells(ops([{ op: "set_style", range: "A1:B2", style: { bold: true } }]))).toEqual(["1,0", "1,1"]);
    expect(ops([{ op: "setStyle", range: "A2", style: {} }, { op: "delete", range: "A2" }, { op: "set_value", range: "$A$2" }])).toEqual([]);
    expect(ops([{ op: "set_value", range: "A1:A99999999999" }])).toHaveLength(MAX_ROWS);
    expect(ops([{ op: "setValue", range: "ZZZZZZZZZZZZZZZZ1:ZZZZZZZZZZZZZZZZZZ9", value: 1 }])).toEqual([]);
    expect(ops([{ op: "setValue", range: "AY1000:ZZZZ99999", value: 1 }])).toEqual([{ r: 999, c: 50, value: "1" }, { r: 999, c: 51, value: "1" }]);
  });

  it("takes the first object that yields edits, nested ones too", () => {
    const reply = '先 {"x":1}，再 {"wrap":{"edits":[{"r":1,"c":0,"value":"a"}]},"edits":[]} 和 {"edits":[{"r":2,"c":0,"value":"b"}]}';
    expect(parseLegacyEdits(reply)).toEqual([{ r: 1, c: 0, value: "a" }]);
    expect(parseLegacyEdits("no json {broken")).toEqual([]);
  });

  it("reads a huge answer item by item, keeping only the edits inside the grid", () => {
    const items = Array.from({ length: 300000 }, (_, i) => ({ r: i % 3000, c: i % 60, value: `v${i}` }));
    const reply = "改好了：\n```json\n" + JSON.stringify({ title: { text: "t" }, edits: items }) + "\n```";
    const want = items.filter((e) => e.r < MAX_ROWS && e.c < MAX_COLS);
    // Every text parsed is one item or less: the whole list is never built.
    const parse = JSON.parse;
    let longest = 0;
    JSON.parse = (text: string, reviver?: Parameters<typeof parse>[1]) => {
      longest = Math.max(longest, text.length);
      return parse(text, reviver);
    };
    try {
      const edits = parseLegacyEdits(reply);
      expect(edits).toHaveLength(want.length);
      expect(edits.every((e) => e.r < MAX_ROWS && e.c < MAX_COLS)).toBe(true);
      expect(edits.slice(0, 2)).toEqual(want.slice(0, 2));
      expect(edits[edits.length - 1]).toEqual(want[want.length - 1]);
    } finally {
      JSON.parse = parse;
    }
    expect(longest).toBeLessThan(100);
  });

  it.each([
    ["a trailing comma", '{"edits":[{"r":1,"c":0,"value":"a"}],}'],
    ["a missing comma", '{"edits":[{"r":1,"c":0,"value":"a"}] "x":1}'],
    ["an item that is no JSON", '{"edits":[{"r":1,"c":0,"value":"a"},tru]}'],
    ["another member that is no JSON", '{"edits":[{"r":1,"c":0,"value":"a"}],"x":[1,}'],
    ["the list given again, empty", '{"edits":[{"r":1,"c":0,"value":"a"}],"edits":[]}'],
    ["an unclosed object", '{"edits":[{"r":1,"c":0,"value":"a"}]'],
  ])("counts an object only when it is JSON: %s gives no edits", (_name, reply) => {
    expect(parseLegacyEdits(reply)).toEqual([]);
  });

  it("reads an object with white space, escaped keys and its ops after its edits", () => {
    const reply = '{ "ops" : [ {"op":"setValue","range":"B2","value":2} ] ,\n "\u0065dits" : [ {"r":1,"c":0,"value":"a\\"}"} ] }';
    expect(parseLegacyEdits(reply)).toEqual([{ r: 1, c: 0, value: 'a"}' }, { r: 1, c: 1, value: "2" }]);
  });

  it("finds the first title that is not blank, trimmed", () => {
    expect(findLegacyTitle('{"title":{"text":"  "}} {"title":"x"} {"title":{"text":" 月报 "}}')).toEqual({ text: "月报" });
    expect(findLegacyTitle('{"title":{"text":1}}')).toBeNull();
  });
});

describe("colour-word fallback", () => {
  const reply = "第 r=2 行和 r = 5 行金额偏高，另见 r=2、r=0 与 r=99。";
  it.each<[string, object | null]>([
    ["把这些行标黄", { bg: "#FEF08A" }],
    ["标红并加粗", RED],
    ["红", RED],
    ["加粗一下", { bold: true }],
    ["make it bold", { bold: true }],
    ["用斜体", { italic: true }],
    ["标一下", RED],
    ["Bold", null],
    ["看看哪些行异常", null],
  ])("%s", (text, style) => {
    const edits = colorWordFallback(text, reply, table(6));
    if (!style) return expect(edits).toEqual([]);
    expect(cells(edits)).toEqual([2, 5].flatMap((r) => Array.from({ length: 8 }, (_, c) => `${r},${c}`)));
    expect(edits.every((e) => JSON.stringify(e.style) === JSON.stringify(style))).toBe(true);
  });

  it("gives nothing without user text, without a reply, or for a table of one row", () => {
    expect(colorWordFallback("", reply, table(6))).toEqual([]);
    expect(colorWordFallback("标黄", undefined, table(6))).toEqual([]);
    expect(colorWordFallback("标黄", reply, table(1))).toEqual([]);
  });
});

describe("stripping commands for display", () => {
  it.each([
    ["a fenced command", "已处理：\n```json\n{\"action\":\"format\",\"target\":{}}\n```\n", "已处理："],
    ["a fenced block of other JSON", "示例：\n```json\n{\"a\":1}\n```", "示例：\n```json\n{\"a\":1}\n```"],
    ["a broken fenced block with command keys", "看\n```\n{\"edits\": [ oops }\n```\n完", "看\n\n完"],
    ["bare commands, one after another", '好 {"ops":[]} 和 {"title":{"text":"t"}} 了', "好  和  了"],
    ["a bare object that is no command", '数据 {"a":{"b":1}}', '数据 {"a":{"b":1}}'],
    ["a command inside a non-command object", '{"note":{"action":"x"}}', '{"note":}'],
    ["plain text", "  你好  ", "你好"],
  ])("%s", (_name, reply, shown) => {
    expect(stripCommandJson(reply)).toBe(shown);
  });
});

describe("interpreting a turn's reply", () => {
  const turn: ChatTurn = { text: "把金额大于 100 的标红", rows: AMOUNTS, selection: "B2" };
  const valid = '{"action":"format","target":{"conditions":[{"column":"金额","operator":"gt","value":100}]},"format":{"fontColor":"#FF0000"}}';
  const invalid = valid.replace('"金额"', '"金 额"');

  it("applies a valid command alone, with a title found anywhere", () => {
    const reply = `${valid}\n{"edits":[{"r":1,"c":0,"value":"x"}]} {"title":{"text":"汇总"}}`;
    expect(interpretReply(turn, reply)).toEqual({
      apply: { reply, edits: [{ r: 2, c: 1, style: RED }, { r: 3, c: 1, style: RED }], titleRow: { text: "汇总" } },
    });
  });

  it("asks one correction with the first exchange, the reply and the validator's errors", () => {
    const reply = `好的 ${invalid}`;
    const decision = interpretReply(turn, reply);
    expect("correct" in decision).toBe(true);
    if (!("correct" in decision)) return;
    const messages = decision.correct;
    expect(messages.map((m) => m.role)).toEqual(["system", "user", "assistant", "user"]);
    expect(messages[0].content).toBe(systemPrompt);
    expect(messages[1].content).toBe(buildTableExcerpt(turn.text, turn.rows, "B2"));
    expect(messages[2].content).toBe(reply);
    expect(messages[3].content).toBe(
      'Validator 错误：column "金 额" 不存在，可用列: ["名称", "金额"]\nAvailable columns: ["名称", "金额"]\n请按 Schema 修正后重输出唯一 Command JSON。',
    );
  });

  it.each<[string, string | null, string[]]>([
    ["a corrected format command", valid, ["2,1", "3,1"]],
    ["a corrected setValue command", '{"action":"setValue","target":{"range":"A2"},"value":"x"}', ["1,0"]],
    ["a correction that fails again, read for older forms only", `${invalid} {"edits":[{"r":4,"c":0,"value":"y"}]}`, ["4,0"]],
    ["a correction without any edit, and no colour words", "抱歉，r=2 无法处理。", []],
    ["a failed correction request: the first reply by the colour words", null, ["1,0", "1,1"]],
  ])("settles on %s", (_name, corrected, expected) => {
    const first = `r=1 金额有误 ${invalid}`;
    const reading = interpretCorrection(turn, first, corrected);
    expect(reading.reply).toBe(corrected ?? first);
    expect(cells(reading.edits)).toEqual(expected);
  });

  it("reads the older forms without a command, then the user's colour words", () => {
    expect(interpretReply(turn, '{"ops":[{"op":"setValue","range":"A2","value":"z"}]} {"title":{"text":"T"}}')).toEqual({
      apply: { reply: expect.any(String), edits: [{ r: 1, c: 0, value: "z" }], titleRow: { text: "T" } },
    });
    const byWords = interpretReply({ ...turn, text: "标黄" }, "r=3 的金额最大");
    expect(byWords).toEqual({ apply: { reply: "r=3 的金额最大", edits: [{ r: 3, c: 0, style: { bg: "#FEF08A" } }, { r: 3, c: 1, style: { bg: "#FEF08A" } }], titleRow: null } });
    expect(interpretReply({ ...turn, text: "看看" }, "r=3 的金额最大")).toEqual({ apply: { reply: "r=3 的金额最大", edits: [], titleRow: null } });
  });
});
