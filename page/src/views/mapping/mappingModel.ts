// The mapping view's model: how far each target column is mapped, which
// source columns match automatically, which column takes the source name,
// how sources are named and patterned, and how per-sheet choices become
// overrides. Pure functions over plain objects; none shows or calls anything.
import { fileBaseName } from "../../lib/paths";
import { fileStem, isDefaultSheetName, parentFolderName, resolveSourceForSheet, type SourceRef } from "./mappingMatch";
import {
  normalizeCombine,
  normalizeOverrides,
  type ColumnMapping,
  type CombineSpec,
  type MappingScheme,
  type ProvinceSpec,
  type SourceColumnOverride,
} from "./mappingScheme";

function text(value: unknown): string {
  return value === null || value === undefined ? "" : String(value);
}

const blank = (value: unknown) => text(value).trim() === "";

export function hasCombine(m: { combine?: unknown } | null | undefined): boolean {
  return normalizeCombine(m?.combine) !== null;
}

export function hasOwnSource(m: ColumnMapping): boolean {
  return !blank(m?.sourceColumn) || hasCombine(m);
}

export function hasOverrideSource(m: ColumnMapping): boolean {
  return (Array.isArray(m?.overrides) ? m.overrides : []).some((o) => !blank(o?.sourceColumn) || hasCombine(o));
}

export function hasAnyMapping(scheme: MappingScheme): boolean {
  const own = (list: unknown) =>
    (Array.isArray(list) ? (list as ColumnMapping[]) : []).some((m) => !blank(m?.targetColumn) && hasOwnSource(m));
  if (own(scheme?.mappings)) return true;
  if ((scheme?.mappings ?? []).some((m) => hasOverrideSource(m))) return true;
  return (Array.isArray(scheme?.groups) ? scheme.groups : []).some((g) => own(g?.mappings));
}

export function columnLetterMap(names: unknown, letters: unknown): Map<string, string> {
  const out = new Map<string, string>();
  if (!Array.isArray(names) || !Array.isArray(letters)) return out;
  const n = Math.min(names.length, letters.length);
  for (let i = 0; i < n; i++) {
    const name = text(names[i]);
    if (name && !out.has(name)) out.set(name, text(letters[i]));
  }
  return out;
}

export function columnOptionLabel(name: unknown, letters: unknown): string {
  const n = text(name);
  const l = text(letters).trim();
  if (!l || n.endsWith(`（${l}）`)) return n;
  return `${n}（${l}）`;
}

export function combineSummary(combine: unknown): string {
  const c = normalizeCombine(combine);
  if (!c) return "";
  const parts = c.parts.map((p) => (p.labeled ? `${p.column}=` : p.column)).join(" + ");
  return c.separator ? `${parts} · 间隔「${c.separator}」` : parts;
}

/** The pattern a source is known by: its sheet name, else its file's stem. */
export function sourcePattern(source: SourceRef): string {
  const sheet = text(source?.sheetName).trim();
  if (sheet && !isDefaultSheetName(sheet)) return sheet;
  return fileStem(source?.path) || sheet || "来源";
}

/** One pattern per source, made longer until no two sources share one. */
export function uniqueSourcePatterns(sources: SourceRef[]): string[] {
  const count = (list: string[]) => {
    const c = new Map<string, number>();
    for (const p of list) c.set(p, (c.get(p) ?? 0) + 1);
    return c;
  };
  let out = sources.map(sourcePattern);
  let seen = count(out);
  out = out.map((p, i) => {
    if ((seen.get(p) ?? 0) < 2) return p;
    const stem = fileStem(sources[i]?.path);
    const sheet = text(sources[i]?.sheetName).trim();
    return stem && sheet ? `${stem}·${sheet}` : p;
  });
  seen = count(out);
  return out.map((p, i) => {
    if ((seen.get(p) ?? 0) < 2) return p;
    const folder = parentFolderName(sources[i]?.path);
    const stem = fileStem(sources[i]?.path);
    const sheet = text(sources[i]?.sheetName).trim();
    if (folder && stem && sheet) return `${folder}/${stem}·${sheet}`;
    if (folder && stem) return `${folder}/${stem}`;
    return `${p}#${i + 1}`;
  });
}

export interface SourceDisplay {
  title: string;
  meta: string;
  label: string;
}

export function sourceDisplay(source: SourceRef): SourceDisplay {
  const file = fileBaseName(text(source?.path)) || "文件";
  const stem = fileStem(source?.path) || file;
  const sheet = text(source?.sheetName).trim() || "工作表";
  if (isDefaultSheetName(source?.sheetName))
    return { title: stem, meta: `工作表 ${sheet}`, label: `${file} · ${sheet}` };
  return { title: sheet, meta: file, label: `${sheet} · ${file}` };
}

/** The pattern list of a new override for one sheet. */
export function overridePatternsFor(source: SourceRef, pattern: unknown): string[] {
  const out: string[] = [];
  const add = (p: string) => {
    const t = p.trim();
    if (t && !out.includes(t)) out.push(t);
  };
  const s = text(source?.sheetName).trim();
  const t = fileStem(source?.path).trim();
  const f = fileBaseName(text(source?.path)).trim();
  const m = text(pattern).trim();
  const dotted = () => {
    if (t && s) add(`${t}·${s}`);
    if (f && s && f !== t) add(`${f}·${s}`);
  };
  if (m.includes("·")) {
    add(m);
    dotted();
  } else if (s && !isDefaultSheetName(s)) {
    add(m || s);
  } else {
    dotted();
    if (m && m !== t && m !== f && !isDefaultSheetName(m)) add(m);
    if (!out.length) add(s || t);
  }
  return out;
}

export interface AllocationRow {
  path: string;
  sheetName: string;
  pattern: string;
  label: string;
  title: string;
  meta: string;
  sourceColumn: string;
  combine: CombineSpec | null;
  columns: string[];
  columnsMeta: Map<string, string>;
  columnsOk: boolean;
}

export function buildOverridesFromAllocation(
  rows: AllocationRow[],
  defaultSourceColumn: unknown,
  defaultCombine: unknown,
): { sourceColumn: string; combine: CombineSpec | null; overrides: SourceColumnOverride[]; skippedFailed: number } {
  const sourceColumn = text(defaultSourceColumn);
  const combine = normalizeCombine(defaultCombine);
  const defaultKey = JSON.stringify([sourceColumn, combine]);
  const overrides: SourceColumnOverride[] = [];
  let skippedFailed = 0;
  for (const row of rows) {
    const own = normalizeCombine(row.combine);
    if (JSON.stringify([text(row.sourceColumn), own]) === defaultKey) continue;
    if (!row.columnsOk) {
      skippedFailed++;
      continue;
    }
    overrides.push({
      label: row.title || row.label || row.pattern || "",
      patterns: overridePatternsFor(row, row.pattern),
      sourceColumn: text(row.sourceColumn),
      combine: own,
    });
  }
  return { sourceColumn, combine, overrides: normalizeOverrides(overrides), skippedFailed };
}

/**
 * The overrides of a confirmed allocation with one more for each readable
 * sheet left on the default that another sheet's override would still reach
 * through a containment match (sheet "广东分部" and an override for "广东"):
 * it holds the default and names the sheet itself, so it wins, and a sheet
 * the user left alone keeps the default.
 */
export function pinDefaultRows(
  rows: AllocationRow[],
  built: { sourceColumn: string; combine: CombineSpec | null; overrides: SourceColumnOverride[] },
): SourceColumnOverride[] {
  const defaultKey = JSON.stringify([built.sourceColumn, normalizeCombine(built.combine)]);
  const pins: SourceColumnOverride[] = [];
  for (const row of rows) {
    if (!row.columnsOk || JSON.stringify([text(row.sourceColumn), normalizeCombine(row.combine)]) !== defaultKey) continue;
    const r = resolveSourceForSheet(built, row);
    if (JSON.stringify([r.sourceColumn, r.combine]) === defaultKey) continue;
    pins.push({
      label: row.title || row.label || row.pattern || "",
      patterns: overridePatternsFor(row, row.pattern),
      sourceColumn: built.sourceColumn,
      combine: normalizeCombine(built.combine),
    });
  }
  return pins.length ? normalizeOverrides([...built.overrides, ...pins]) : built.overrides;
}

/** One mapping per target column, in the target's order. */
export function mappingRowsFor(columns: string[], mappings: unknown): ColumnMapping[] {
  const index = new Map<string, ColumnMapping>();
  for (const m of Array.isArray(mappings) ? (mappings as ColumnMapping[]) : []) {
    const key = text(m?.targetColumn).trim();
    if (key) index.set(key, m);
  }
  return columns.map((column) => {
    const found = index.get(column);
    return {
      targetColumn: column,
      sourceColumn: found ? text(found.sourceColumn) : "",
      combine: found ? normalizeCombine(found.combine) : null,
      transforms: found && Array.isArray(found.transforms)
        ? found.transforms.map((t) => ({ type: text(t?.type) || "exact_replace", from: text(t?.from), to: text(t?.to) }))
        : [],
      overrides: normalizeOverrides(found?.overrides),
    };
  });
}

export function findColumnIgnoreCase(name: unknown, columns: unknown): string {
  if (!Array.isArray(columns)) return "";
  const wanted = text(name).trim().toLowerCase();
  if (!wanted) return "";
  for (const c of columns) if (text(c).trim().toLowerCase() === wanted) return text(c);
  return "";
}

export interface AutoMatchOptions {
  skipTargets?: unknown;
  fixedValues?: Record<string, string> | null;
  province?: ProvinceSpec | null;
}

/**
 * Fills the columns left without a source from a source column of the same
 * name (ignoring case). A column listed in `skipTargets` (such as one the
 * user set to "（不填这列）") is never filled.
 */
export function autoMatchColumns(mappings: ColumnMapping[], columns: unknown, options: AutoMatchOptions = {}): number {
  const skip = new Set<string>();
  for (const t of Array.isArray(options.skipTargets) ? options.skipTargets : []) if (!blank(t)) skip.add(text(t).trim());
  for (const k of Object.keys(options.fixedValues ?? {})) skip.add(k.trim());
  if (options.province?.enabled) skip.add(text(options.province.targetColumn).trim());
  let filled = 0;
  for (const m of mappings) {
    if (!blank(m.sourceColumn) || hasCombine(m)) continue;
    const target = text(m.targetColumn).trim();
    if (!target || skip.has(target)) continue;
    const found = findColumnIgnoreCase(target, columns);
    if (found) {
      m.sourceColumn = found;
      filled++;
    }
  }
  return filled;
}

export function clearSourceNameMisMatches(mappings: ColumnMapping[], province: ProvinceSpec, columns: unknown): number {
  const column = text(province?.targetColumn).trim();
  if (!province?.enabled || !column) return 0;
  const match = findColumnIgnoreCase(column, columns);
  let cleared = 0;
  for (const m of mappings) {
    if (text(m.targetColumn).trim() !== column || hasOverrideSource(m) || blank(m.sourceColumn) || hasCombine(m)) continue;
    if (text(m.sourceColumn).trim() === match) {
      m.sourceColumn = "";
      cleared++;
    }
  }
  return cleared;
}

const SOURCE_NAME_CANDIDATES = ["生源省份", "生源省市", "生源省", "省份", "省市", "工作表", "sheet", "来源表"];

export function guessSourceNameColumn(columns: unknown): string {
  if (!Array.isArray(columns) || !columns.length) return "";
  for (const candidate of SOURCE_NAME_CANDIDATES) {
    let found = "";
    for (const c of columns) if (text(c).trim().toLowerCase() === candidate) found = text(c).trim();
    if (found) return found;
  }
  return "";
}

function isSourceNameColumn(m: ColumnMapping, province: ProvinceSpec | null | undefined): boolean {
  const column = text(province?.targetColumn).trim();
  return Boolean(province?.enabled) && column !== "" && column === text(m?.targetColumn).trim();
}

export function isMappedForSource(
  m: ColumnMapping,
  source: SourceRef,
  province: ProvinceSpec,
  headers: string[] | null,
): boolean {
  const resolved = resolveSourceForSheet(m, source);
  if (resolved.combine) return headers === null || resolved.combine.parts.every((p) => headers.includes(p.column));
  if (!blank(resolved.sourceColumn)) return headers === null || headers.includes(resolved.sourceColumn.trim());
  return isSourceNameColumn(m, province);
}

export interface StatusContext {
  province: ProvinceSpec;
  fixedValues: Record<string, string>;
  sources: SourceRef[];
  columnsForSource: (source: SourceRef) => string[] | null;
}

export type MappingStatus = "full" | "partial" | "unmapped";

export function mappingStatus(m: ColumnMapping, ctx: StatusContext): MappingStatus {
  if (Object.prototype.hasOwnProperty.call(ctx.fixedValues ?? {}, text(m.targetColumn))) return "full";
  if (ctx.sources.length) {
    const mapped = ctx.sources.filter((s) => isMappedForSource(m, s, ctx.province, ctx.columnsForSource(s))).length;
    return mapped === 0 ? "unmapped" : mapped === ctx.sources.length ? "full" : "partial";
  }
  if (hasOwnSource(m)) return "full";
  if (hasOverrideSource(m)) return "partial";
  return isSourceNameColumn(m, ctx.province) ? "full" : "unmapped";
}

export function isAutoSourceNameRow(m: ColumnMapping, province: ProvinceSpec): boolean {
  return isSourceNameColumn(m, province) && blank(m.sourceColumn) && !hasCombine(m) && !hasOverrideSource(m);
}
