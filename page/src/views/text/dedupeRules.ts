// The dedupe tool's rules: repeated lines removed, keyed by the whole line
// or by one column.

import type { RulePart } from "./splitRules";

export type DedupeMode = "full" | "col";
export type KeepChoice = "first" | "last";

export function columnNumber(value: unknown): number {
  const n = Math.trunc(Number(value));
  return Number.isFinite(n) && n >= 1 ? n : 1;
}

export function lineKey(line: string, mode: DedupeMode, column: number, sep: string, trim: boolean): string {
  const whole = trim ? line.trim() : line;
  if (mode === "full") return whole;
  const fields = line.split(sep);
  if (fields.length < column) return whole;
  return trim ? fields[column - 1].trim() : fields[column - 1];
}

/** The kept lines, in input order, and how many were removed. */
export function dedupeLines(
  lines: readonly string[],
  mode: DedupeMode,
  column: number,
  sep: string,
  keep: KeepChoice,
  trim: boolean,
): { kept: string[]; removed: number } {
  const keys = lines.map((l) => lineKey(l, mode, column, sep, trim));
  const chosen = new Map<string, number>();
  keys.forEach((k, i) => {
    if (keep === "last" || !chosen.has(k)) chosen.set(k, i);
  });
  const keepIndex = new Set(chosen.values());
  const kept = lines.filter((_, i) => keepIndex.has(i));
  return { kept, removed: lines.length - kept.length };
}

export type DedupeSettings = { mode: DedupeMode; column: unknown; choice: string; custom: string; keep: KeepChoice; trim: boolean };

export function dedupeSeparator(s: DedupeSettings): string {
  if (s.choice === "__tab__") return "\t";
  if (s.choice === "__custom__") return s.custom;
  return s.choice;
}

const keepLabel = (k: KeepChoice) => (k === "first" ? "保留第一行" : "保留最后一行");

export function dedupeText(input: string, s: DedupeSettings): { text: string; badge: string; warn: boolean } {
  if (s.mode === "col" && s.choice === "__custom__" && s.custom === "") {
    return { text: "", badge: "请填写自定义分隔符", warn: true };
  }
  const lines = input.replace(/\r\n?/g, "\n").split("\n").filter((l) => l.trim() !== "");
  const { kept, removed } = dedupeLines(lines, s.mode, columnNumber(s.column), dedupeSeparator(s), s.keep, s.trim);
  if (removed === 0) return { text: kept.join("\n"), badge: `${lines.length} 行没有重复`, warn: true };
  return {
    text: kept.join("\n"),
    badge: `${lines.length} 行 → ${kept.length} 行（去掉 ${removed} 行重复，${keepLabel(s.keep)}）`,
    warn: false,
  };
}

function shownColumnSeparator(sep: string): string {
  if (sep === "\t") return "Tab";
  if (sep === " ") return "空格";
  if (sep === "") return "（空）";
  return sep;
}

export function dedupeRuleLine(s: DedupeSettings): RulePart[] {
  const trimText = s.trim ? " · 忽略首尾空格" : "";
  if (s.mode === "full") {
    return [
      { text: `整行完全相同只留一次（${keepLabel(s.keep)}）${trimText} · 示例 ` },
      { code: "张三 / 李四 / 张三" },
      { text: " → " },
      { code: "张三 / 李四" },
    ];
  }
  return [
    {
      text: `按第 ${columnNumber(s.column)} 列去重（${keepLabel(s.keep)}）${trimText} · 用「${shownColumnSeparator(dedupeSeparator(s))}」分隔列`,
    },
  ];
}

export const DEDUPE_SAMPLE = "张三\t语文\t90\n张三\t语文\t90\n李四\t数学\t85\n张三\t语文\t95";
