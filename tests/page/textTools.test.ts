import { describe, expect, it } from "vitest";
import { detectTextColumns, groupLines } from "../../page/src/views/text/groupRules";
import { fillName, layoutNames, parseNames, detectNameSeparator } from "../../page/src/views/text/namesRules";
import { insertIntoLines, insertSymbol } from "../../page/src/views/text/insertRules";
import { splitRuleLine, splitText, type SplitSettings } from "../../page/src/views/text/splitRules";
import { keepLines, keepRuleLine } from "../../page/src/views/text/keepRules";
import { dedupeLines, dedupeText } from "../../page/src/views/text/dedupeRules";
import { sumAmounts, sumText } from "../../page/src/views/text/sumRules";

const S = "\u3000";

describe("group: the automatic cut", () => {
  it.each([
    ["a\t1\nb\t1\tc", "Tab"],
    ["1,张三\n2,李四", "逗号"],
    ["1;张三\n2;李四", "分号"],
    ["1|张三\n2|李四", "竖线"],
    ["1 张三\n2 李四", "空格"],
    ["1#张三\n2#李四\n3#王五", "「#」"],
    ["张三\n李四", "Tab"],
    ["", "Tab"],
  ])("%j → %s", (text, label) => {
    expect(detectTextColumns(text).label).toBe(label);
  });

  it("a tab line with three fields joins its value with a space", () => {
    expect(groupLines("a\t1\n1\tb\tc", "auto", "|", "、", true)?.text).toBe("a\t1\n1\tb c");
  });

  it("drops lines without a separator, and gives nothing when none parses", () => {
    expect(groupLines("1\t张三\n孤行\n1\t李四", "tab", "", "、", true)).toMatchObject({ text: "1\t张三、李四", groups: 1, values: 2 });
    expect(groupLines("孤行\n另一行", "tab", "", "、", true)).toBeNull();
    expect(groupLines("1|a", "__custom__", "", "、", true)).toBeNull();
  });

  it.each([
    [true, "、", "1\ta、b"],
    [false, "、", "1\ta、a、b"],
    [true, "", "1\tab"],
    [true, "\n", "1\ta\nb"],
  ])("distinct %s, joiner %j", (distinct, joiner, out) => {
    expect(groupLines("1\ta\n1\ta\n1\tb", "tab", "", joiner, distinct)?.text).toBe(out);
  });
});

describe("names", () => {
  it.each([
    ["张三", 4, `张${S}三${S}`],
    ["欧阳娜娜", 4, "欧阳娜娜"],
    ["王小明", 4, `王小明${S}`],
    ["张三", 5, `张${S}三${S}${S}`],
  ])("%s filled to %i", (name, w, out) => expect(fillName(name, w)).toBe(out));

  it("a five-character name widens the whole list", () => {
    const got = layoutNames(["张三", "司马相如如"], 8);
    expect(got.width).toBe(5);
    expect(got.text).toBe(`张${S}三${S}${S}${S}司马相如如`);
    expect(got.plain).toBe(`张${S}三${S}${S}\t司马相如如`);
  });

  it.each([
    [["张三"], 10, 9, 41, false],
    [["张三四五六"], 10, 9, 41, true],
    [["张三"], 8, 11, 51, false],
  ] as const)("layout %j per line %i", (names, n, f, c, overflow) => {
    const got = layoutNames([...names], n);
    expect([got.fontPt, got.columnPt, got.overflow]).toEqual([f, c, overflow]);
  });

  it("reads names at white space and both commas; rows of n", () => {
    expect(parseNames("张三 李四，王五,赵六\t孙七\n\n周八")).toEqual(["张三", "李四", "王五", "赵六", "孙七", "周八"]);
    expect(layoutNames(["a", "b", "c"], 2).text.split("\n")).toHaveLength(2);
    expect(layoutNames(["a"], "x").text).toBe(`a${S}${S}${S}`);
  });

  it.each([
    ["a\tb\nc", "Tab"],
    ["a\nb", "换行"],
    ["a b", "空格"],
    ["a，b", "逗号"],
    ["ab", null],
  ])("separator of %j", (text, sep) => expect(detectNameSeparator(text)).toBe(sep));

  it("escapes a hostile name in both HTML forms", () => {
    const got = layoutNames(["<img src=x onerror=alert(1)>"], 8);
    for (const html of [got.table, got.paragraphs]) {
      expect(html).not.toContain("<img");
      expect(html).toContain("&lt;img src=x onerror=alert(1)&gt;");
    }
    expect(got.table).toContain("font-family:FangSong,仿宋,serif");
    expect(got.paragraphs).toContain("tab-stops:0.71in 1.42in");
  });
});

describe("insert", () => {
  it.each([
    ["100729896", "right", 1, "-", "10072989-6"],
    ["100729896", "left", 1, "-", "-100729896"],
    ["001317841", "right", 1, "-", "00131784-1"],
    ["123", "right", 3, "-", "-123"],
    ["12", "right", 3, "-", "12"],
    ["12345", "left", 3, "/", "12/345"],
  ] as const)("%s %s %i %s", (line, side, n, sym, out) => expect(insertSymbol(line, side, n, sym)).toBe(out));

  it("counts converted and too-short lines, passes blank lines through", () => {
    expect(insertIntoLines("100729896\r\n\n12\n", "right", 3, "-")).toEqual({
      text: "100729-896\n\n12\n",
      converted: 1,
      tooShort: 1,
      nonBlank: 2,
    });
  });
});

const split = (over: Partial<SplitSettings>): SplitSettings => ({
  choice: ",",
  custom: "|",
  form: "rows",
  trim: true,
  dropEmpty: false,
  ...over,
});

describe("split", () => {
  it.each([
    [{}, "a, ,b", "a\n\nb", "1 行 → 3 行"],
    [{ dropEmpty: true }, "a, ,b", "a\nb", "1 行 → 2 行"],
    [{ form: "cols" }, "a,b\n\nc,d,e", "a\tb\n\nc\td\te", "2 行 → 最多 3 列（2 行已拆分）"],
    [{ choice: "__newline__" }, "a\r\n\nb", "a\n\nb", "已按换行拆成 3 行"],
    [{ choice: "__newline__", dropEmpty: true }, "a\n\nb", "a\nb", "已按换行拆成 2 行"],
    [{}, "abc\ndef", "abc\ndef", "2 行均未拆出多段（未找到「,」）"],
    [{ choice: " ", form: "cols" }, "abc", "abc", "1 行均未拆出多列（未找到「空格」）"],
    [{ choice: "__custom__", custom: "" }, "a,b", "", "请填写自定义拆分字符"],
  ] as const)("%j on %j", (over, input, out, badge) => {
    const got = splitText(input, split(over as Partial<SplitSettings>));
    expect(got.text).toBe(out);
    expect(got.badge).toBe(badge);
  });

  it("rule line examples", () => {
    const codes = (s: SplitSettings) => splitRuleLine(s).map((p) => ("code" in p ? `[${p.code}]` : p.text)).join("");
    expect(codes(split({}))).toBe("按「,」拆成多行 · 示例 [a] / [b] / [c]");
    expect(codes(split({ form: "cols", choice: "__tab__" }))).toBe("按「Tab」拆成多列 · 示例 [a] · [b] · [c]");
    expect(codes(split({ choice: "__custom__", custom: "" }))).toBe("按「（空）」拆成多行 · 示例 [abc]");
  });
});

describe("keep", () => {
  const base = { keyword: "订单号", mode: "keep" as const, cut: false, ignoreCase: true };
  it.each([
    [{ cut: true }, "订单号: 2159270581208284155\n其他", "2159270581208284155", "2 行 → 留下 1 行（已去掉关键字）"],
    [{ keyword: "abc" }, "x ABC y\nz", "x ABC y", "2 行 → 留下 1 行"],
    [{ keyword: "abc", ignoreCase: false }, "x ABC y\nz", "", "2 行中没有含「abc」的行"],
    [{ mode: "drop" }, "订单号 1\n\n时间", "时间", "2 行 → 去掉后剩 1 行"],
    [{ mode: "drop" }, "订单号 1", "", "1 行都被去掉了（全部含「订单号」）"],
    [{ keyword: "  " }, "a", "", "请填写关键字"],
    [{ cut: true, keyword: "号" }, "订单号 ：— | x", "x", "1 行 → 留下 1 行（已去掉关键字）"],
  ] as const)("%j", (over, input, out, badge) => {
    const got = keepLines(input, { ...base, ...over });
    expect([got.text, got.badge]).toEqual([out, badge]);
  });

  it("the rule line cuts the sample's first order line", () => {
    expect(keepRuleLine({ ...base, cut: true })).toEqual([
      { text: "只留含「订单号」的行，并去掉关键字 · 示例 " },
      { code: "2159270581208284155" },
    ]);
  });
});

describe("dedupe", () => {
  it.each([
    [["a", "b", "a"], "full", 1, "\t", "first", true, ["a", "b"]],
    [["a", "b", "a"], "full", 1, "\t", "last", true, ["b", "a"]],
    [[" a", "a"], "full", 1, "\t", "first", true, [" a"]],
    [[" a", "a"], "full", 1, "\t", "first", false, [" a", "a"]],
    [["x\t1", "y\t1", "z\t2"], "col", 2, "\t", "first", true, ["x\t1", "z\t2"]],
    [["solo", "solo", "x\tsolo", "y\tz"], "col", 2, "\t", "first", true, ["solo", "y\tz"]],
  ] as const)("%j %s col %i keep %s", (lines, mode, col, sep, keep, trim, kept) => {
    expect(dedupeLines([...lines], mode, col, sep, keep, trim).kept).toEqual(kept);
  });

  it("badges", () => {
    const s = { mode: "full" as const, column: 1, choice: "__tab__", custom: "|", keep: "first" as const, trim: true };
    expect(dedupeText("a\nb\n\na", s).badge).toBe("3 行 → 2 行（去掉 1 行重复，保留第一行）");
    expect(dedupeText("a\nb", s).badge).toBe("2 行没有重复");
    expect(dedupeText("a", { ...s, mode: "col", choice: "__custom__", custom: "" }).badge).toBe("请填写自定义分隔符");
  });
});

describe("sum", () => {
  it.each([
    ["打车83元，吃饭199元，住宿150元", "83+199+150", 432],
    ["3.5 元", "3.5", 3.5],
    ["1,200元", "200", 200],
    ["0.1元0.2元", "0.1+0.2", 0.30000000000000004],
  ])("%s", (line, formula, total) => {
    expect(sumAmounts(line)).toMatchObject({ formula, total });
  });

  it("a line without 元 gives empty lines and is not counted", () => {
    expect(sumText("打车83元\n没有金额\n\n0.1元，0.2元")).toEqual({
      formulas: "83\n\n0.1+0.2",
      totals: "83\n\n0.30000000000000004",
      badge: "3 行，2 行含金额，合计 83.3 元",
    });
    expect(sumText("0.1元 0.2元").totals).toBe("0.30000000000000004");
  });
});
