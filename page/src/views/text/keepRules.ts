// The keep tool's rules: lines that hold a keyword kept or dropped,
// optionally cut down to what follows the keyword.

import type { RulePart } from "./splitRules";

export type KeepSettings = { keyword: string; mode: "keep" | "drop"; cut: boolean; ignoreCase: boolean };

const LEADING_MARKS = /^[\s:：\-–—|｜]+/;

/** What follows the first occurrence of the keyword, without leading marks; null when it is not there. */
export function cutAfterKeyword(line: string, keyword: string, ignoreCase: boolean): string | null {
  const at = ignoreCase ? line.toLowerCase().indexOf(keyword.toLowerCase()) : line.indexOf(keyword);
  if (at < 0) return null;
  return line.slice(at + keyword.length).replace(LEADING_MARKS, "");
}

export type KeepResult = { text: string; badge: string; warn: boolean; copy: boolean };

export function keepLines(input: string, s: KeepSettings): KeepResult {
  const keyword = s.keyword.trim();
  if (keyword === "") return { text: "", badge: "请填写关键字", warn: true, copy: false };
  const lines = input.replace(/\r\n?/g, "\n").split("\n").filter((l) => l.trim() !== "");
  const needle = s.ignoreCase ? keyword.toLowerCase() : keyword;
  const matches = (l: string) => (s.ignoreCase ? l.toLowerCase() : l).includes(needle);
  const cut = s.mode === "keep" && s.cut;
  let kept = lines.filter((l) => (s.mode === "keep" ? matches(l) : !matches(l)));
  if (cut) kept = kept.map((l) => cutAfterKeyword(l, keyword, s.ignoreCase) ?? l);
  if (kept.length === 0) {
    const badge =
      s.mode === "keep" ? `${lines.length} 行中没有含「${keyword}」的行` : `${lines.length} 行都被去掉了（全部含「${keyword}」）`;
    return { text: "", badge, warn: true, copy: false };
  }
  const badge =
    (s.mode === "keep" ? `${lines.length} 行 → 留下 ${kept.length} 行` : `${lines.length} 行 → 去掉后剩 ${kept.length} 行`) +
    (cut ? "（已去掉关键字）" : "");
  return { text: kept.join("\n"), badge, warn: false, copy: true };
}

export const KEEP_SAMPLE = [
  "订单号: 2159270581208284155",
  "共1件商品，合计¥1999.00",
  "交易时间: 2024-03-02 10:15:32",
  "共2件商品，合计¥58.00",
  "交易时间: 2024-03-03 18:40:05",
  "订单号: 2160385729104837261",
  "共3件商品，合计¥126.50",
  "交易时间: 2024-03-05 09:02:47",
  "订单号: 2161940385617204938",
  "共1件商品，合计¥39.90",
  "交易时间: 2024-03-08 21:33:10",
  "订单号: 2163058172946310572",
  "共2件商品，合计¥268.00",
  "交易时间: 2024-03-11 14:26:59",
].join("\n");

export function keepRuleLine(s: KeepSettings): RulePart[] {
  const keyword = s.keyword.trim();
  const shown = keyword === "" ? "（空）" : keyword;
  if (s.mode === "drop") return [{ text: `去掉含「${shown}」的行 · 示例会丢掉订单号行` }];
  if (!s.cut) return [{ text: `只留含「${shown}」的行 · 示例保留完整行` }];
  const first = KEEP_SAMPLE.split("\n")[0];
  const cut = cutAfterKeyword(first, keyword === "" ? "订单号" : keyword, s.ignoreCase) ?? first;
  return [{ text: `只留含「${shown}」的行，并去掉关键字 · 示例 ` }, { code: cut === "" ? "（空）" : cut }];
}
