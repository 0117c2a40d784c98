// The page's copy of the source matching: which name patterns fit a source
// sheet and which override a column takes for it. Used only for what the
// mapping view shows (status marks, rule tags, allocation rows); the backend
// makes its own choice when it maps rows and its answer fills the output.
// This copy folds every letter (toLowerCase) and counts UTF-16 units; the
// shared table tests/fixtures/mapping/pattern_scores.json holds both copies'
// scores.
import { fileBaseName } from "../../lib/paths";
import { normalizeCombine, type CombineSpec } from "./mappingScheme";

export interface SourceRef {
  path: string;
  sheetName: string;
}

const MIDDLE_DOT = "\u00b7";

function text(value: unknown): string {
  return value === null || value === undefined ? "" : String(value);
}

/** Blank, "sheet" or "工作表" followed by nothing or ASCII digits only. */
export function isDefaultSheetName(name: unknown): boolean {
  const t = text(name).trim();
  if (!t) return true;
  let rest: string;
  if (t.toLowerCase().startsWith("sheet")) rest = t.slice(5);
  else if (t.startsWith("工作表")) rest = t.slice(3);
  else return false;
  return /^[0-9]*$/.test(rest);
}

/** The last path segment without its extension (a leading dot is no extension). */
export function fileStem(path: unknown): string {
  const base = fileBaseName(text(path));
  const dot = base.lastIndexOf(".");
  return dot > 0 ? base.slice(0, dot) : base;
}

/** The name of the folder holding the file; empty with fewer than two pieces. */
export function parentFolderName(path: unknown): string {
  const pieces = text(path).split(/[\\/]/).filter((p) => p !== "");
  return pieces.length < 2 ? "" : pieces[pieces.length - 2];
}

/** How well the patterns fit one source sheet; null when none fits. */
export function scoreSourcePatterns(source: SourceRef, patterns: unknown): number | null {
  const list = (Array.isArray(patterns) ? patterns : [])
    .map((p) => text(p).trim())
    .filter((p) => p !== "");
  if (!list.length) return null;
  const s = text(source?.sheetName).trim().toLowerCase();
  const f = fileBaseName(text(source?.path)).toLowerCase();
  const t = fileStem(source?.path).toLowerCase();
  const p = parentFolderName(source?.path).toLowerCase();
  const d = isDefaultSheetName(source?.sheetName);
  let best: number | null = null;
  const offer = (base: number, pattern: string) => {
    const score = base + pattern.length;
    if (best === null || score > best) best = score;
  };
  for (const pattern of list) {
    const folded = pattern.toLowerCase();
    if (folded === s) offer(10000, pattern);
    if (folded.includes(MIDDLE_DOT)) {
      const pieces = folded.split(MIDDLE_DOT);
      const a = pieces[0].trim();
      const b = (pieces[1] ?? "").trim();
      if (!a || !b || b !== s) continue;
      if (a === t || a === f) offer(9000, pattern);
      if (p && a === `${p}/${t}`) offer(9000, pattern);
      continue;
    }
    const canContain = !isDefaultSheetName(pattern) && pattern.length >= 2;
    if (d) {
      if (folded === f || folded === t) offer(8000, pattern);
      if (canContain && ((f && f.includes(folded)) || (t && t.includes(folded)))) offer(7000, pattern);
    } else if (canContain && s.includes(folded)) {
      offer(6000, pattern);
    }
  }
  return best;
}

export interface SourceOverrideLike {
  patterns?: unknown;
  sourceColumn?: unknown;
  combine?: unknown;
}

export interface MappingLike {
  sourceColumn?: unknown;
  combine?: unknown;
  overrides?: unknown;
}

/** The source column and combination that apply to one sheet. */
export function resolveSourceForSheet(
  mapping: MappingLike,
  source: SourceRef,
): { sourceColumn: string; combine: CombineSpec | null } {
  let kept: SourceOverrideLike | null = null;
  let keptScore = 0;
  const overrides = Array.isArray(mapping?.overrides) ? (mapping.overrides as SourceOverrideLike[]) : [];
  for (const o of overrides) {
    const score = scoreSourcePatterns(source, o?.patterns);
    if (score !== null && (kept === null || score > keptScore)) {
      kept = o;
      keptScore = score;
    }
  }
  const from = kept ?? mapping ?? {};
  return { sourceColumn: text(from.sourceColumn), combine: normalizeCombine(from.combine) };
}
