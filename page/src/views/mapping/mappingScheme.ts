// The page's model of a mapping scheme: the empty scheme, the check before a
// save or a generation, the normalisers and the exact record the page sends
// (and keeps as its draft). Pure functions over plain objects.

export interface CombinePart {
  column: string;
  labeled: boolean;
}

export interface CombineSpec {
  separator: string;
  parts: CombinePart[];
}

function text(value: unknown): string {
  return value === null || value === undefined ? "" : String(value);
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** A combination with at least one named part, or null. */
export function normalizeCombine(value: unknown): CombineSpec | null {
  if (!isObject(value) || !Array.isArray(value.parts)) return null;
  const parts = value.parts
    .map((p) => ({ column: text(isObject(p) ? p.column : undefined).trim(), labeled: Boolean(isObject(p) && p.labeled) }))
    .filter((p) => p.column !== "");
  if (!parts.length) return null;
  return { separator: text(value.separator), parts };
}

/** One text per combination, equal for combinations that normalise alike. */
export function combineKey(combine: unknown): string {
  return JSON.stringify(normalizeCombine(combine));
}

export interface TransformRule {
  type: string;
  from: string;
  to: string;
}

export interface SourceColumnOverride {
  label: string;
  patterns: string[];
  sourceColumn: string;
  combine: CombineSpec | null;
}

export interface ColumnMapping {
  targetColumn: string;
  sourceColumn: string;
  combine: CombineSpec | null;
  transforms: TransformRule[];
  overrides: SourceColumnOverride[];
}

export interface MappingGroup {
  id: string;
  name: string;
  patterns: string[];
  mappings: ColumnMapping[];
}

export interface ProvinceSpec {
  enabled: boolean;
  targetColumn: string;
  source: string;
  stripExt: boolean;
}

export interface TargetSpec {
  columns: string[];
  outputHeaders: string[];
  headerRow: number;
  templateFileName: string;
}

export interface MappingSourceFile {
  path: string;
  sheets: string[];
  selectedSheets: string[];
}

export interface MappingScheme {
  id: string;
  name: string;
  updatedAt: string;
  target: TargetSpec;
  province: ProvinceSpec;
  mappings: ColumnMapping[];
  groups: MappingGroup[];
  sourceFiles?: MappingSourceFile[];
  fixedValues: Record<string, string>;
  hiddenColumns: string[];
}

export const DEFAULT_SOURCE_NAME_COLUMN = "来源工作表";
export const TRANSFORM_TYPES = ["replace_text", "contains_set", "exact_replace"] as const;

export function defaultProvince(): ProvinceSpec {
  return { enabled: true, targetColumn: DEFAULT_SOURCE_NAME_COLUMN, source: "auto", stripExt: true };
}

/** The scheme the view starts from and returns to after a delete. */
export function emptyMappingScheme(): MappingScheme {
  return {
    id: "",
    name: "",
    updatedAt: "",
    target: { columns: [], outputHeaders: [], headerRow: 1, templateFileName: "" },
    province: defaultProvince(),
    mappings: [],
    groups: [],
    fixedValues: {},
    hiddenColumns: [],
  };
}

export type Validation = { ok: true; scheme: MappingScheme } | { ok: false; error: string };

/** The check before every save and every generation. */
export function validateMappingScheme(scheme: unknown): Validation {
  if (!isObject(scheme)) return { ok: false, error: "方案无效。" };
  if (!text(scheme.name).trim()) return { ok: false, error: "请填写方案名称。" };
  const target = isObject(scheme.target) ? scheme.target : {};
  if (!Array.isArray(target.columns) || target.columns.length === 0)
    return { ok: false, error: "目标列不能为空，请先上传目标模板。" };
  if (!Array.isArray(scheme.mappings)) return { ok: false, error: "映射列表无效。" };
  if (scheme.groups !== undefined && scheme.groups !== null && !Array.isArray(scheme.groups))
    return { ok: false, error: "规则组列表无效。" };
  return { ok: true, scheme: scheme as unknown as MappingScheme };
}

/** Overrides with at least one non-blank pattern, each rebuilt whole. */
export function normalizeOverrides(value: unknown): SourceColumnOverride[] {
  if (!Array.isArray(value)) return [];
  const out: SourceColumnOverride[] = [];
  for (const o of value) {
    const r = isObject(o) ? o : {};
    const patterns = Array.isArray(r.patterns) ? r.patterns.map((p) => text(p).trim()).filter((p) => p !== "") : [];
    if (!patterns.length) continue;
    out.push({
      label: text(r.label).trim(),
      patterns,
      sourceColumn: text(r.sourceColumn),
      combine: normalizeCombine(r.combine),
    });
  }
  return out;
}

/** "g_", the time in base 36, "_", six random base-36 characters. */
export function newGroupId(): string {
  let random = "";
  for (let i = 0; i < 6; i++) random += Math.floor(Math.random() * 36).toString(36);
  return `g_${Date.now().toString(36)}_${random}`;
}

export function normalizeGroup(value: unknown): MappingGroup {
  const g = isObject(value) ? value : {};
  const name = text(g.name).trim() || "未命名";
  const patterns = Array.isArray(g.patterns) ? g.patterns.map((p) => text(p).trim()).filter((p) => p !== "") : [];
  return {
    id: text(g.id).trim() || newGroupId(),
    name,
    patterns: patterns.length ? patterns : [name],
    mappings: Array.isArray(g.mappings) ? (g.mappings as ColumnMapping[]) : [],
  };
}

export function normalizeTransformType(value: unknown): string {
  const t = text(value).trim();
  return (TRANSFORM_TYPES as readonly string[]).includes(t) ? t : "exact_replace";
}

function sortedKey(patterns: unknown): string {
  const list = Array.isArray(patterns) ? patterns.map((p) => text(p).trim()).filter((p) => p !== "") : [];
  return JSON.stringify([...list].sort());
}

/** Folds rule groups into per-column overrides, so the page keeps one list. */
export function foldGroupsIntoOverrides(scheme: MappingScheme): void {
  if (!Array.isArray(scheme.groups) || scheme.groups.length === 0) return;
  const index = new Map<string, ColumnMapping>();
  for (const m of scheme.mappings) {
    const key = text(m?.targetColumn).trim();
    if (key) index.set(key, m);
  }
  for (const group of scheme.groups) {
    const patterns = (Array.isArray(group.patterns) ? group.patterns : []).map((p) => text(p).trim()).filter((p) => p);
    if (!patterns.length) continue;
    for (const gm of Array.isArray(group.mappings) ? group.mappings : []) {
      const main = index.get(text(gm?.targetColumn).trim());
      if (!main) continue;
      const source = text(gm.sourceColumn).trim();
      const combine = normalizeCombine(gm.combine);
      if (source === text(main.sourceColumn).trim() && JSON.stringify(combine) === JSON.stringify(normalizeCombine(main.combine)))
        continue;
      if (!Array.isArray(main.overrides)) main.overrides = [];
      if (main.overrides.some((o) => sortedKey(o?.patterns) === sortedKey(patterns))) continue;
      main.overrides.push({ label: text(group.name) || patterns[0], patterns, sourceColumn: source, combine });
    }
  }
  scheme.groups = [];
}

/** Normalises a scheme in place and returns it. */
export function normalizeScheme<T>(scheme: T): T {
  if (!isObject(scheme)) return scheme;
  const s = scheme as unknown as MappingScheme;
  if (!Array.isArray(s.mappings)) s.mappings = [];
  s.groups = Array.isArray(s.groups) ? s.groups.map(normalizeGroup) : [];
  for (const m of s.mappings) if (isObject(m)) m.overrides = normalizeOverrides(m.overrides);
  foldGroupsIntoOverrides(s);
  return scheme;
}

/** What the view's own fields give the payload. */
export interface PayloadFields {
  name: string;
  headerRow: unknown;
  provinceEnabled: boolean;
  provinceColumn: string;
  sourceFiles: MappingSourceFile[];
}

function wholeAtLeastOne(value: unknown): number {
  const n = Number(value);
  return Number.isInteger(n) && n >= 1 ? n : 1;
}

/** The scheme the view sends to the backend and keeps as its draft. */
export function buildSchemePayload(scheme: MappingScheme, fields: PayloadFields): MappingScheme {
  scheme.name = fields.name.trim() || scheme.name;
  scheme.target.headerRow = wholeAtLeastOne(fields.headerRow);
  scheme.province = {
    enabled: fields.provinceEnabled,
    targetColumn: fields.provinceColumn.trim() || DEFAULT_SOURCE_NAME_COLUMN,
    source: "auto",
    stripExt: true,
  };
  normalizeScheme(scheme);
  const columns = [...(scheme.target.columns ?? [])];
  const headers = scheme.target.outputHeaders;
  const fixed = { ...(scheme.fixedValues ?? {}) };
  return {
    id: text(scheme.id),
    name: text(scheme.name),
    updatedAt: text(scheme.updatedAt),
    target: {
      columns,
      outputHeaders: Array.isArray(headers) && headers.length === columns.length ? [...headers] : [...columns],
      headerRow: Number(scheme.target.headerRow) || 1,
      templateFileName: text(scheme.target.templateFileName),
    },
    province: { ...scheme.province },
    sourceFiles: fields.sourceFiles.map((f) => ({
      path: text(f.path),
      sheets: [...f.sheets],
      selectedSheets: [...f.selectedSheets],
    })),
    fixedValues: fixed,
    hiddenColumns: [...(scheme.hiddenColumns ?? [])],
    mappings: scheme.mappings.map((m) => {
      const transforms = (Array.isArray(m.transforms) ? m.transforms : []).map((t) => ({
        type: normalizeTransformType(t?.type),
        from: text(t?.from),
        to: text(t?.to),
      }));
      if (Object.prototype.hasOwnProperty.call(fixed, text(m.targetColumn).trim()))
        return { targetColumn: m.targetColumn, sourceColumn: "", combine: null, transforms, overrides: [] };
      return {
        targetColumn: m.targetColumn,
        sourceColumn: text(m.sourceColumn),
        combine: normalizeCombine(m.combine),
        transforms,
        overrides: normalizeOverrides(m.overrides).map((o) => ({
          label: o.label,
          patterns: o.patterns,
          sourceColumn: o.sourceColumn,
          combine: o.combine,
        })),
      };
    }),
    groups: [],
  };
}

/**
 * Whether a stored draft can be applied: its columns are texts and each of
 * its mappings, where it has them, is a record. A draft that fails this was
 * not written by the view and is better dropped than half applied.
 */
export function draftReads(value: unknown): boolean {
  if (!isObject(value) || !isObject(value.target)) return false;
  const columns = value.target.columns;
  if (!Array.isArray(columns) || !columns.every((c) => typeof c === "string")) return false;
  const mappings = value.mappings;
  return mappings === undefined || (Array.isArray(mappings) && mappings.every(isObject));
}

/**
 * A scheme from the backend or from the local draft, filled from the empty
 * scheme where it lacks something and normalised.
 */
export function restoreScheme(value: unknown): MappingScheme {
  const base = emptyMappingScheme();
  const v = isObject(value) ? value : {};
  const s: MappingScheme = {
    ...base,
    ...(v as Partial<MappingScheme>),
    target: { ...base.target, ...(isObject(v.target) ? (v.target as Partial<TargetSpec>) : {}) },
    province: { ...base.province, ...(isObject(v.province) ? (v.province as Partial<ProvinceSpec>) : {}) },
    groups: Array.isArray(v.groups) ? (v.groups as MappingGroup[]) : [],
    fixedValues: isObject(v.fixedValues) ? (v.fixedValues as Record<string, string>) : {},
    hiddenColumns: Array.isArray(v.hiddenColumns) ? v.hiddenColumns.map((h) => text(h)) : [],
  };
  return normalizeScheme(s);
}
