// The pivot tool's rules: reading numbers out of untidy records, guessing
// the delimiter and the columns, and summarising by category.

import { largest } from "../../lib/largest";

export type Delimiter = "\t" | "," | ";" | "|" | "ws";
export type Aggregation = "sum" | "count" | "avg" | "max" | "min";

const NUMBER_NOISE = /[,，、\s￥¥$元]/g;
const DECIMAL = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

/** The number a cell denotes, or null. */
export function readPivotNumber(text: string): number | null {
  const t = String(text ?? "").replace(NUMBER_NOISE, "").trim();
  if (t === "" || t === "-" || t === "." || t === "+") return null;
  if (!DECIMAL.test(t)) return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

export function splitByDelimiter(line: string, d: Delimiter): string[] {
  return d === "ws" ? line.split(/\s+/) : line.split(d);
}

export function detectPivotDelimiter(lines: readonly string[]): Delimiter {
  const taken = lines.filter((l) => l.trim() !== "").slice(0, 60);
  if (taken.length === 0) return "\t";
  const need = Math.max(1, Math.ceil(taken.length / 2));
  let best: Delimiter = "\t";
  let bestScore = -1;
  for (const d of ["\t", ",", ";", "|", "ws"] as const) {
    let splitting = 0;
    const byCount = new Map<number, number>();
    for (const line of taken) {
      const n = splitByDelimiter(line, d).length;
      if (n >= 2) splitting++;
      byCount.set(n, (byCount.get(n) ?? 0) + 1);
    }
    if (splitting < need) continue;
    const score = largest(byCount.values());
    if (score > bestScore) {
      best = d;
      bestScore = score;
    }
  }
  return best;
}

export function parsePivotRows(text: string): { rows: string[][]; delimiter: Delimiter } {
  const lines = text.split(/\r\n|\r|\n/);
  const delimiter = detectPivotDelimiter(lines);
  const rows = lines
    .map((l) => splitByDelimiter(l, delimiter).map((f) => f.trim()))
    .filter((fields) => fields.some((f) => f !== ""));
  return { rows, delimiter };
}

export function pivotWidth(rows: readonly string[][]): number {
  return largest(rows.map((r) => r.length), 1);
}

export function columnNames(rows: readonly string[][], header: boolean): string[] {
  const width = pivotWidth(rows);
  return Array.from({ length: width }, (_, i) => {
    const h = header ? (rows[0]?.[i] ?? "").trim() : "";
    return h !== "" ? h : `第 ${i + 1} 列`;
  });
}

export type PivotGuess = { value: number; category: number; header: boolean };

export function guessPivot(rows: readonly string[][]): PivotGuess {
  const width = pivotWidth(rows);
  const body = rows.slice(1);
  const filled = new Array<number>(width).fill(0);
  const numeric = new Array<number>(width).fill(0);
  const distinct = Array.from({ length: width }, () => new Set<string>());
  for (const row of body) {
    for (let c = 0; c < width; c++) {
      const cell = (row[c] ?? "").trim();
      if (cell === "") continue;
      filled[c]++;
      if (readPivotNumber(cell) !== null) numeric[c]++;
      distinct[c].add(cell);
    }
  }
  let value = -1;
  for (let c = 0; c < width; c++) {
    if (filled[c] === 0 || numeric[c] * 2 < filled[c]) continue;
    if (value < 0 || numeric[c] >= numeric[value]) value = c;
  }
  if (value < 0) value = 1;
  let category = -1;
  for (let c = 0; c < width; c++) {
    if (c === value || filled[c] === 0) continue;
    if (numeric[c] > filled[c] * 0.6) continue;
    if (distinct[c].size <= 1) continue;
    if (category < 0 || distinct[c].size < distinct[category].size) category = c;
  }
  if (category < 0) category = 0;
  const first = rows[0]?.[value] ?? "";
  const header = rows.length > 1 && (first.trim() === "" || readPivotNumber(first) === null);
  return { value, category, header };
}

export type PivotGroup = { key: string; sum: number; count: number; avg: number; min?: number; max?: number };

export function aggregatePivot(
  rows: readonly string[][],
  category: number,
  value: number,
  aggregation: Aggregation,
  header: boolean,
): { groups: PivotGroup[]; total: number; count: number } {
  const groups = new Map<string, PivotGroup>();
  let total = 0;
  for (const row of header ? rows.slice(1) : rows) {
    const key = (row[category] ?? "").trim();
    if (key === "") continue;
    let g = groups.get(key);
    if (!g) groups.set(key, (g = { key, sum: 0, count: 0, avg: 0 }));
    g.count++;
    if (aggregation === "count") {
      g.sum += 1;
      continue;
    }
    const n = readPivotNumber(row[value] ?? "");
    if (n === null) continue;
    g.sum += n;
    total += n;
    g.min = g.min === undefined ? n : Math.min(g.min, n);
    g.max = g.max === undefined ? n : Math.max(g.max, n);
  }
  const list = [...groups.values()];
  for (const g of list) g.avg = g.sum / g.count;
  return { groups: list, total, count: list.reduce((s, g) => s + g.count, 0) };
}

/** The group's value under the aggregation; undefined for an absent minimum or maximum. */
export function groupValue(g: PivotGroup, aggregation: Aggregation): number | undefined {
  switch (aggregation) {
    case "sum":
    case "count":
      return g.sum;
    case "avg":
      return g.avg;
    case "max":
      return g.max;
    case "min":
      return g.min;
  }
}

const NUMBER_DISPLAY = new Intl.NumberFormat("zh-CN", { maximumFractionDigits: 2, minimumFractionDigits: 0 });

export function displayNumber(n: number | undefined): string {
  if (n === undefined || !Number.isFinite(n)) return "0";
  return NUMBER_DISPLAY.format(n);
}

export function valueHeading(aggregation: Aggregation, valueName: string): string {
  const suffix = { sum: "合计", avg: "平均", max: "最大", min: "最小", count: "" }[aggregation];
  return aggregation === "count" ? "条数" : valueName + suffix;
}

export function sharePercent(part: number, whole: number): string {
  return whole > 0 ? `${((part / whole) * 100).toFixed(1)}%` : "0.0%";
}

/** The summary as copied text: a heading line and one line per group. */
export function pivotCopyText(groups: readonly PivotGroup[], aggregation: Aggregation, heading: string): string {
  return [`分类\t${heading}`, ...groups.map((g) => `${g.key}\t${displayNumber(groupValue(g, aggregation))}`)].join("\n");
}

/** The rows of the saved sheet and its total T. */
export function pivotSheetRows(
  groups: readonly PivotGroup[],
  aggregation: Aggregation,
  categoryName: string,
  heading: string,
): { rows: (string | number | null)[][]; total: number } {
  let total = 0;
  for (const g of groups) {
    const v = groupValue(g, aggregation);
    if (v !== undefined && Number.isFinite(v)) total += v;
  }
  const rows: (string | number | null)[][] = [[categoryName, heading, "占比"]];
  for (const g of groups) {
    const v = groupValue(g, aggregation);
    rows.push([g.key, v === undefined ? null : v, sharePercent(v ?? 0, total)]);
  }
  rows.push(["合计", total, "100%"]);
  return { rows, total };
}

export const PIVOT_SAMPLE = [
  "2-13 吃晚饭 89",
  "2-13 打车 23",
  "2-14 电影票 158",
  "2-14 奶茶 18",
  "2-15 地铁 6",
  "2-15 超市 132.5",
  "2-16 打车 31",
].join("\n");
