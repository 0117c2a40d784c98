// The group tool's rules: how a pasted line is cut into a group and a value,
// the automatic choice of that cut, and the grouping itself.

import { largest } from "../../lib/largest";
export type LineSplit = {
  /** Cuts one trimmed line into its fields. */
  cut: (line: string) => string[];
  /** What the fields after the first are joined with again. */
  rejoin: string;
  label: string;
};

const byString = (sep: string, rejoin: string, label: string): LineSplit => ({
  cut: (line) => line.split(sep),
  rejoin,
  label,
});

const WHITE_RUNS = /\s+/;
export const TAB_SPLIT = byString("\t", " ", "Tab");
const COMMA_SPLIT = byString(",", " ", "逗号");
const SPACE_SPLIT: LineSplit = { cut: (line) => line.split(WHITE_RUNS), rejoin: " ", label: "空格" };

export type GroupFormat = "auto" | "tab" | "comma" | "space" | "__custom__";

/** Group and value of a line under a split, or null when the line does not give both. */
export function parseGroupLine(line: string, split: LineSplit): { group: string; value: string } | null {
  const fields = split.cut(line);
  if (fields.length < 2) return null;
  const group = fields[0].trim();
  const value = fields.slice(1).join(split.rejoin).trim();
  if (group === "" || value === "") return null;
  return { group, value };
}

function nonBlankTrimmed(text: string): string[] {
  return text
    .split(/\r\n|\r|\n/)
    .map((l) => l.trim())
    .filter((l) => l !== "");
}

function isSeparatorCandidate(ch: string): boolean {
  return !/[A-Za-z0-9_\s]/.test(ch) && !(ch >= "\u4e00" && ch <= "\u9fff");
}

/** The split the `auto` format uses for this input. */
export function detectTextColumns(text: string): LineSplit {
  const lines = nonBlankTrimmed(text).slice(0, 50);
  if (lines.length === 0) return TAB_SPLIT;
  const need = Math.max(1, Math.ceil(lines.length * 0.4));
  const score = (split: LineSplit) => {
    let ok = 0;
    const byCount = new Map<number, number>();
    for (const line of lines) {
      if (!parseGroupLine(line, split)) continue;
      ok++;
      const n = split.cut(line).length;
      byCount.set(n, (byCount.get(n) ?? 0) + 1);
    }
    return { ok, consistency: largest(byCount.values(), 0) };
  };
  if (score(TAB_SPLIT).ok >= need) return TAB_SPLIT;

  let best: LineSplit | null = null;
  let bestScore = -1;
  for (const split of [COMMA_SPLIT, byString(";", ";", "分号"), byString("|", "|", "竖线"), SPACE_SPLIT]) {
    const s = score(split);
    if (s.ok <= 0) continue;
    const total = s.ok * 100 + s.consistency;
    if (total > bestScore) {
      best = split;
      bestScore = total;
    }
  }
  if (best) return best;

  const counts = new Map<string, number>();
  for (const line of lines) {
    for (const ch of new Set(Array.from(line))) {
      if (!isSeparatorCandidate(ch)) continue;
      if (parseGroupLine(line, byString(ch, ch, ""))) counts.set(ch, (counts.get(ch) ?? 0) + 1);
    }
  }
  let bestChar = "";
  let bestCount = 0;
  for (const [ch, n] of counts) {
    if (n > bestCount) {
      bestChar = ch;
      bestCount = n;
    }
  }
  if (bestChar !== "" && bestCount >= need) return byString(bestChar, bestChar, `「${bestChar}」`);
  return TAB_SPLIT;
}

/** The split of a chosen format; null for a custom separator left empty (no data). */
export function splitOfFormat(format: GroupFormat, custom: string, text: string): LineSplit | null {
  switch (format) {
    case "tab":
      return TAB_SPLIT;
    case "comma":
      return COMMA_SPLIT;
    case "space":
      return SPACE_SPLIT;
    case "__custom__":
      return custom === "" ? null : byString(custom, custom, custom);
    default:
      return detectTextColumns(text);
  }
}

export type GroupResult = { text: string; groups: number; values: number; label: string };

/** Joins the values of each group onto one line; null when no line parses. */
export function groupLines(
  text: string,
  format: GroupFormat,
  custom: string,
  joiner: string,
  distinct: boolean,
): GroupResult | null {
  const split = splitOfFormat(format, custom, text);
  if (!split) return null;
  const groups = new Map<string, string[]>();
  let parsed = 0;
  for (const line of nonBlankTrimmed(text)) {
    const got = parseGroupLine(line, split);
    if (!got) continue;
    parsed++;
    let values = groups.get(got.group);
    if (!values) groups.set(got.group, (values = []));
    if (distinct && values.includes(got.value)) continue;
    values.push(got.value);
  }
  if (parsed === 0) return null;
  let count = 0;
  const out: string[] = [];
  for (const [group, values] of groups) {
    count += values.length;
    out.push(`${group}\t${values.join(joiner)}`);
  }
  return { text: out.join("\n"), groups: groups.size, values: count, label: split.label };
}

export const GROUP_SAMPLE = "1\t张三\n1\t李四\n2\t王五\n2\t赵六";
