// The split tool's rules: cutting lines at a separator into lines or into
// tab-separated columns, and the one-line example of the current rule.

export type RulePart = { text: string } | { code: string };

export type SplitSettings = {
  /** The chosen choice: a character, "__newline__", "__tab__" or "__custom__". */
  choice: string;
  custom: string;
  form: "rows" | "cols";
  trim: boolean;
  dropEmpty: boolean;
};

export function separatorText(choice: string, custom: string): string {
  if (choice === "__tab__") return "\t";
  if (choice === "__newline__") return "\n";
  if (choice === "__custom__") return custom;
  return choice;
}

export function shownSeparator(sep: string): string {
  if (sep === " ") return "空格";
  if (sep === "\t") return "Tab";
  if (sep === "\n") return "换行";
  if (sep === "") return "（空）";
  return sep;
}

export function cutLine(raw: string, sep: string, trim: boolean, dropEmpty: boolean): string[] {
  const line = raw.endsWith("\r") ? raw.slice(0, -1) : raw;
  let pieces = sep === "" ? [line] : line.split(sep);
  if (trim) pieces = pieces.map((p) => p.trim());
  if (dropEmpty) pieces = pieces.filter((p) => p !== "");
  return pieces;
}

export type SplitResult = { text: string; badge: string; warn: boolean } | { text: ""; badge: string; warn: true; empty: true };

export function splitText(input: string, s: SplitSettings): SplitResult {
  const sep = separatorText(s.choice, s.custom);
  if (s.choice === "__custom__" && s.custom === "") return { text: "", badge: "请填写自定义拆分字符", warn: true, empty: true };
  if (s.choice === "__newline__") {
    const pieces = cutLine(input.replace(/\r\n?/g, "\n"), "\n", s.trim, s.dropEmpty);
    return { text: pieces.join("\n"), badge: `已按换行拆成 ${pieces.length} 行`, warn: false };
  }
  const lines = input.split("\n");
  const nonBlank = lines.filter((l) => l.trim() !== "");
  if (s.form === "rows") {
    const out: string[] = [];
    for (const line of nonBlank) out.push(...cutLine(line, sep, s.trim, s.dropEmpty));
    if (out.length === nonBlank.length) {
      return { text: out.join("\n"), badge: `${nonBlank.length} 行均未拆出多段（未找到「${shownSeparator(sep)}」）`, warn: true };
    }
    return { text: out.join("\n"), badge: `${nonBlank.length} 行 → ${out.length} 行`, warn: false };
  }
  let widest = 0;
  let splitLines = 0;
  const out = lines.map((line) => {
    if (line.trim() === "") return "";
    const pieces = cutLine(line, sep, s.trim, s.dropEmpty);
    widest = Math.max(widest, pieces.length);
    if (pieces.length > 1) splitLines++;
    return pieces.join("\t");
  });
  if (splitLines === 0) {
    return { text: out.join("\n"), badge: `${nonBlank.length} 行均未拆出多列（未找到「${shownSeparator(sep)}」）`, warn: true };
  }
  return { text: out.join("\n"), badge: `${nonBlank.length} 行 → 最多 ${widest} 列（${splitLines} 行已拆分）`, warn: false };
}

const FIXED_EXAMPLES: Record<string, string> = {
  ",": "a,b,c",
  ";": "a;b;c",
  "|": "a|b|c",
  "/": "a/b/c",
  " ": "a b c",
  "\t": "a\tb\tc",
};

export function splitRuleLine(s: SplitSettings): RulePart[] {
  if (s.choice === "__newline__") {
    return [{ text: "按「换行」拆成多行 · 示例 " }, { code: "标题一" }, { text: " / " }, { code: "标题二" }, { text: " / " }, { code: "标题三" }];
  }
  const sep = separatorText(s.choice, s.custom);
  const example = sep === "" ? "abc" : s.choice === "__custom__" ? `a${sep}b${sep}c` : (FIXED_EXAMPLES[sep] ?? `a${sep}b${sep}c`);
  const pieces = cutLine(example, sep, s.trim, s.dropEmpty);
  const parts: RulePart[] = [{ text: `按「${shownSeparator(sep)}」${s.form === "cols" ? "拆成多列" : "拆成多行"} · 示例 ` }];
  if (pieces.length === 0) parts.push({ code: "（无）" });
  pieces.forEach((p, i) => {
    if (i > 0) parts.push({ text: s.form === "cols" ? " · " : " / " });
    parts.push({ code: p === "" ? "∅" : p });
  });
  return parts;
}

export const SPLIT_SAMPLE = "张三,李四,王五";
