// The pure rules the twin views 匹配补列 and 对照筛选 share: key pairs and
// fields as the user edits them and as they are sent, the names of new
// columns, automatic pairing by equal names, the header-row field, the
// keep-list mode and the default output names.

import { trimWhiteSpace } from "../../lib/normalizeCellText";

/** One key pair: a column of the first table and one of the second. */
export type KeyPair = { a: string; b: string };
/** One lookup field: the new column's name and the dictionary column. */
export type FieldRow = { targetName: string; dictCol: string };
export type KeepListMode = "keep" | "drop" | "mark";

/** Both names trimmed; a pair with an empty side is dropped. */
export function normaliseKeyPairs(pairs: readonly KeyPair[]): KeyPair[] {
  return pairs
    .map((p) => ({ a: trimWhiteSpace(String(p.a ?? "")), b: trimWhiteSpace(String(p.b ?? "")) }))
    .filter((p) => p.a !== "" && p.b !== "");
}

/** Both texts trimmed; a field without a new name or a column is dropped. */
export function normaliseFields(fields: readonly FieldRow[]): FieldRow[] {
  return fields
    .map((f) => ({ targetName: trimWhiteSpace(String(f.targetName ?? "")), dictCol: trimWhiteSpace(String(f.dictCol ?? "")) }))
    .filter((f) => f.targetName !== "" && f.dictCol !== "");
}

/**
 * Per field, the name its new column gets, as the backend names it: the
 * trimmed name the first time it occurs, then "{name}.{n}" (n = 2, 3, …);
 * a field without a name gives "".
 */
export function newColumnNames(fields: readonly FieldRow[]): string[] {
  const seen = new Map<string, number>();
  return fields.map((f) => {
    const name = trimWhiteSpace(String(f.targetName ?? ""));
    if (name === "") return "";
    const n = (seen.get(name) ?? 0) + 1;
    seen.set(name, n);
    return n === 1 ? name : `${name}.${n}`;
  });
}

/** Every column name the two tables share, as a pair, in the first table's column order. */
export function autoPairKeys(first: readonly string[], second: readonly string[]): KeyPair[] {
  const other = new Set(second.map((c) => trimWhiteSpace(String(c ?? ""))));
  const paired = new Set<string>();
  const out: KeyPair[] = [];
  for (const raw of first) {
    const name = trimWhiteSpace(String(raw ?? ""));
    if (name === "" || paired.has(name) || !other.has(name)) continue;
    paired.add(name);
    out.push({ a: name, b: name });
  }
  return out;
}

/** A header-row field's value: the number rounded down when it is at least 1, else 1. */
export function headerRowOf(value: unknown): number {
  const n = Math.floor(Number(value));
  return Number.isFinite(n) && n >= 1 ? n : 1;
}

/** The mode as the backend reads it: trimmed, lower-cased; "keep" or "drop", else "mark". */
export function normaliseMode(value: unknown): KeepListMode {
  const mode = trimWhiteSpace(String(value ?? "")).replace(/[A-Z]/g, (c) => c.toLowerCase());
  return mode === "keep" || mode === "drop" ? mode : "mark";
}

/** The current UTC time as yyyymmddhhmmss. */
export function outputTime(now: Date = new Date()): string {
  return now.toISOString().replace(/[^0-9]/g, "").slice(0, 14);
}

/** The file name of a path without a final ".xlsx" in any letter case. */
export function fileStem(name: string): string {
  return name.replace(/\.xlsx$/i, "");
}

const KEEP_LIST_SUFFIX: Record<KeepListMode, string> = { keep: "对照表筛选", drop: "对照表去掉", mark: "对照表标记" };

/** "{stem}-补列_{time}.xlsx"; stem "lookup" when empty. */
export function lookupOutputName(stem: string, time: string): string {
  return `${stem || "lookup"}-补列_${time}.xlsx`;
}

/** "{stem}-{suffix}_{time}.xlsx" with the mode's suffix; stem "表格" when empty. */
export function keepListOutputName(stem: string, mode: KeepListMode, time: string): string {
  return `${stem || "表格"}-${KEEP_LIST_SUFFIX[mode]}_${time}.xlsx`;
}

/**
 * The lookup preview's message from the reply's counts: "预览：{} 行，匹配 {} 行",
 * "，{} 行未匹配（标黄）" and "，{} 处同键多行（已取第一行）" when above 0, then
 * "。" and what the table rule left out, when the reply says so.
 */
export function lookupPreviewMessage(total: number, matched: number, conflicts: number, leftOut = ""): string {
  let text = `预览：${total} 行，匹配 ${matched} 行`;
  if (total - matched > 0) text += `，${total - matched} 行未匹配（标黄）`;
  if (conflicts > 0) text += `，${conflicts} 处同键多行（已取第一行）`;
  if (leftOut.trim() !== "") text += `。${leftOut}`;
  return text;
}
