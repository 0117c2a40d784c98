// The replace view's pure rules: the normalisers used for every call, the
// draft and the schemes; the page-side simulation of the backend's rules for
// the preview; the default output names.

import { fileBaseName } from "../../lib/paths";
import { textOf } from "../../lib/reply";

export type ReplaceMode = "partial" | "exact";
export type ReplaceRule = { find: string; replace: string };
export type ReplaceScope = { headerRow: number; columnScope: "all"; columns: string[] };

/** "partial" when the trimmed text is exactly "partial", else "exact". */
export function normalizeReplaceMode(mode: unknown): ReplaceMode {
  return textOf(mode).trim() === "partial" ? "partial" : "exact";
}

/** Rules with both texts as text (missing ones empty), untrimmed; anything but a list gives []. */
export function normalizeReplaceRules(rules: unknown): ReplaceRule[] {
  if (!Array.isArray(rules)) return [];
  return rules.map((rule) => {
    const r = rule && typeof rule === "object" ? (rule as Record<string, unknown>) : {};
    return { find: textOf(r.find), replace: textOf(r.replace) };
  });
}

/** The header row (from headerRow or header_row; a finite number of at least 1, else 1), all columns. */
export function normalizeReplaceScope(scope: unknown): ReplaceScope {
  const s = scope && typeof scope === "object" ? (scope as Record<string, unknown>) : {};
  const raw = s.headerRow ?? s.header_row;
  const n = typeof raw === "number" ? raw : typeof raw === "string" && raw.trim() !== "" ? Number(raw) : Number.NaN;
  const headerRow = Number.isFinite(n) && n >= 1 ? Math.floor(n) : 1;
  return { headerRow, columnScope: "all", columns: [] };
}

/** A rule the view counts: its find text is not empty (untrimmed). */
export function isValidRule(rule: ReplaceRule): boolean {
  return rule.find !== "";
}

/** The text after every rule, in order, as the backend applies them. */
export function simulateReplaceText(text: string, rules: readonly ReplaceRule[], mode: ReplaceMode): string {
  let work = text;
  for (const rule of rules) {
    if (rule.find === "") continue;
    if (mode === "exact") {
      if (work === rule.find) work = rule.replace;
    } else if (work.includes(rule.find)) {
      work = work.split(rule.find).join(rule.replace);
    }
  }
  return work;
}

/** The rows with every cell below the header rows run through the rules. */
export function simulateReplaceRows(
  rows: readonly (readonly unknown[])[],
  rules: readonly ReplaceRule[],
  mode: ReplaceMode,
  headerRow: number,
): string[][] {
  return rows.map((row, index) => {
    const cells = Array.isArray(row) ? row.map(textOf) : [];
    return index < headerRow ? cells : cells.map((cell) => simulateReplaceText(cell, rules, mode));
  });
}

/** The file name without a final ".xlsx" (any case), "workbook" when nothing is left, then "_已替换.xlsx". */
export function replaceOutputName(path: string): string {
  let stem = fileBaseName(path);
  if (stem.toLowerCase().endsWith(".xlsx")) stem = stem.slice(0, -5);
  if (stem === "") stem = "workbook";
  return `${stem}_已替换.xlsx`;
}

/** The planned outputs in `folder`, one per source, a repeated name (ignoring case) numbered from _2. */
export function batchReplaceOutputPaths(folder: string, sources: readonly string[]): string[] {
  const base = String(folder ?? "").replace(/\\/g, "/").replace(/\/+$/, "");
  const seen = new Map<string, number>();
  return sources.map((source) => {
    let name = replaceOutputName(source);
    const key = name.toLowerCase();
    const count = (seen.get(key) ?? 0) + 1;
    seen.set(key, count);
    if (count > 1) name = `${name.slice(0, -5)}_${count}.xlsx`;
    return base === "" ? name : `${base}/${name}`;
  });
}
