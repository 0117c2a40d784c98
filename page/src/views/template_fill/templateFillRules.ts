// The template-fill view's pure rules: mappings and their checks, pasted
// mapping lines, default output names and the key of a remembered mapping
// set. No DOM and no backend here, so the page tests can run them alone.

import { fileBaseName, pathKey } from "../../lib/paths";
import { textOf } from "../../lib/reply";

export type FillMapping = { templateCell: string; sourceColumn: string };

/** Cell upper-cased and trimmed, column trimmed; camelCase or snake_case keys. */
export function normalizeFillMapping(raw: unknown): FillMapping {
  const r = (raw && typeof raw === "object" ? raw : {}) as Record<string, unknown>;
  return {
    templateCell: textOf(r.templateCell ?? r.template_cell).trim().toUpperCase(),
    sourceColumn: textOf(r.sourceColumn ?? r.source_column).trim(),
  };
}

/** Letters then digits, nothing else (B5, AA10, B0 pass; B5:C6 and $B$5 do not). */
export function isTemplateCellRef(text: unknown): boolean {
  return /^[A-Z]+[0-9]+$/.test(textOf(text).trim().toUpperCase());
}

export function isValidMapping(m: FillMapping): boolean {
  return m.templateCell !== "" && m.sourceColumn !== "" && isTemplateCellRef(m.templateCell);
}

/** The valid mappings, one per cell (a later one replaces an earlier one in place). */
export function validMappings(list: readonly unknown[]): FillMapping[] {
  const out: FillMapping[] = [];
  const at = new Map<string, number>();
  for (const raw of list) {
    const m = normalizeFillMapping(raw);
    if (!isValidMapping(m)) continue;
    const i = at.get(m.templateCell);
    if (i === undefined) {
      at.set(m.templateCell, out.length);
      out.push(m);
    } else {
      out[i] = m;
    }
  }
  return out;
}

/** Whole part of a field's value, at least `min`; `fallback` when empty or not a number. */
export function wholeAtLeast(value: unknown, min: number, fallback: number): number {
  const text = textOf(value).trim();
  const n = text === "" ? Number.NaN : Math.trunc(Number(text));
  return Math.max(min, Number.isFinite(n) ? n : fallback);
}

export type PasteResult = { mappings: FillMapping[]; errors: string[] };

const SPLIT = /=|,|，|\t|←|\s+->\s+|\s{2,}/;

/** Pasted lines "B4=营业收入", "B4,营业收入", "B4 营业收入" … into mappings and error lines. */
export function parsePastedMappings(text: string): PasteResult {
  const mappings: FillMapping[] = [];
  const errors: string[] = [];
  const lines = String(text ?? "").split("\n");
  lines.forEach((rawLine, index) => {
    const n = index + 1;
    const line = rawLine.replace(/\r$/, "").trim();
    if (line === "" || line.startsWith("#") || line.startsWith("//")) return;
    let pieces = line
      .split(SPLIT)
      .map((p) => p.trim())
      .filter((p) => p !== "");
    if (pieces.length < 2) {
      // The address takes all its digits: "B12" alone is no B1 ← "2".
      const m = /^([A-Za-z]+[0-9]+)(?![0-9])\s*(\S.*)$/.exec(line);
      if (m) pieces = [m[1], m[2].trim()];
    }
    if (pieces.length < 2) {
      errors.push(`第 ${n} 行格式无效：${line}`);
      return;
    }
    const cell = pieces[0].trim().toUpperCase();
    const column = pieces.slice(1).join(" ").trim();
    if (!isTemplateCellRef(cell)) {
      errors.push(`第 ${n} 行单元格无效：${pieces[0]}`);
      return;
    }
    if (column === "") {
      errors.push(`第 ${n} 行缺少数据源列`);
      return;
    }
    mappings.push({ templateCell: cell, sourceColumn: column });
  });
  return { mappings, errors };
}

/** Merges `incoming` into `base` by cell: a known cell takes the new column in place, new cells are appended. */
export function mergeByCell(base: readonly FillMapping[], incoming: readonly FillMapping[]): FillMapping[] {
  const out = base.map((m) => ({ ...m }));
  for (const m of incoming) {
    const i = out.findIndex((o) => o.templateCell === m.templateCell);
    if (i >= 0) out[i] = { ...m };
    else out.push({ ...m });
  }
  return out;
}

/** The current UTC time as yyyyMMddHHmmss. */
export function outputStamp(now: Date = new Date()): string {
  const p = (v: number, w = 2) => String(v).padStart(w, "0");
  return (
    p(now.getUTCFullYear(), 4) +
    p(now.getUTCMonth() + 1) +
    p(now.getUTCDate()) +
    p(now.getUTCHours()) +
    p(now.getUTCMinutes()) +
    p(now.getUTCSeconds())
  );
}

export function templateFillOutputName(templatePath: string, stamp: string): string {
  const stem = fileBaseName(templatePath).replace(/\.xlsx$/i, "") || "template";
  return `${stem}-填数_${stamp}.xlsx`;
}

export function batchTemplateFillOutputPaths(folder: string, templatePaths: readonly string[], stamp: string): string[] {
  const base = String(folder ?? "").replace(/\\/g, "/").replace(/\/+$/, "");
  const seen = new Map<string, number>();
  return templatePaths.map((path) => {
    let name = templateFillOutputName(path, stamp);
    const key = name.toLowerCase();
    const count = (seen.get(key) ?? 0) + 1;
    seen.set(key, count);
    if (count > 1) name = name.replace(/\.xlsx$/, `_${count}.xlsx`);
    return base === "" ? name : `${base}/${name}`;
  });
}

/** The key of a remembered mapping set, or null when a text is missing. */
export function templateFillCacheKey(
  templatePath: string,
  templateSheet: string,
  dataPath: string,
  dataSheet: string,
  headerRow: unknown,
): string | null {
  const parts = [templatePath, templateSheet, dataPath, dataSheet].map((t) => textOf(t).trim());
  if (parts.some((t) => t === "")) return null;
  const header = wholeAtLeast(headerRow, 1, 1);
  return [pathKey(parts[0]), parts[1], pathKey(parts[2]), parts[3], String(header)].join("\u0000");
}

/** Name of a scheme saved without one. */
export function defaultSchemeName(templatePath: string, validCount: number): string {
  const path = textOf(templatePath).trim();
  if (path === "") return `填数映射（${validCount}项）`;
  return `${fileBaseName(path).replace(/\.xlsx$/i, "")}填数（${validCount}项）`;
}
