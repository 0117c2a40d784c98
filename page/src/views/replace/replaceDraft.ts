// The replace view's memory: the draft kept in local storage, the file
// selections it carries and the initial ticks they give a file.

import { fileBaseName, pathKey } from "../../lib/paths";
import { textOf } from "../../lib/reply";
import {
  normalizeReplaceMode,
  normalizeReplaceRules,
  normalizeReplaceScope,
  type ReplaceMode,
  type ReplaceRule,
  type ReplaceScope,
} from "./replaceRules";

export const DRAFT_KEY = "tabulane.replaceDraft";
export const LAST_SCHEME_KEY = "tabulane.replaceLastSchemeId";
export const LEGACY_KEY = "__legacy__";

export type FileSelections = Record<string, string[]>;

export type ReplaceDraft = {
  rules: ReplaceRule[];
  mode: ReplaceMode;
  scope: ReplaceScope;
  fileSelections: FileSelections;
  schemeId: string;
  schemeName: string;
};

const EMPTY_RULE: ReplaceRule = { find: "", replace: "" };

function namesOf(list: unknown[]): string[] {
  return list.map((n) => textOf(n).trim()).filter((n) => n !== "");
}

/** A draft from its JSON text or object; undefined when it is not JSON or not an object. */
export function readReplaceDraft(value: unknown): ReplaceDraft | undefined {
  let data: unknown = value;
  if (typeof value === "string") {
    try {
      data = JSON.parse(value);
    } catch {
      return undefined;
    }
  }
  if (!data || typeof data !== "object" || Array.isArray(data)) return undefined;
  const d = data as Record<string, unknown>;
  const rules = normalizeReplaceRules(d.rules);
  const fileSelections: FileSelections = {};
  const raw = d.fileSelections;
  if (raw && typeof raw === "object" && !Array.isArray(raw)) {
    for (const [key, names] of Object.entries(raw as Record<string, unknown>)) {
      const k = key.trim();
      if (k === "" || !Array.isArray(names)) continue;
      fileSelections[k] = namesOf(names);
    }
  }
  if (Object.keys(fileSelections).length === 0 && Array.isArray(d.selectedSheets)) {
    fileSelections[LEGACY_KEY] = namesOf(d.selectedSheets);
  }
  return {
    rules: rules.length > 0 ? rules : [{ ...EMPTY_RULE }],
    mode: normalizeReplaceMode(d.mode),
    scope: normalizeReplaceScope(d.scope),
    fileSelections,
    schemeId: textOf(d.schemeId ?? d.scheme_id).trim(),
    schemeName: textOf(d.schemeName ?? d.scheme_name).trim(),
  };
}

/** The draft as stored: normalised, one empty rule when there are none. */
export function draftRecord(draft: ReplaceDraft): Record<string, unknown> {
  const rules = normalizeReplaceRules(draft.rules);
  return {
    rules: rules.length > 0 ? rules : [{ ...EMPTY_RULE }],
    mode: normalizeReplaceMode(draft.mode),
    scope: normalizeReplaceScope(draft.scope),
    fileSelections: draft.fileSelections,
    schemeId: draft.schemeId.trim(),
    schemeName: draft.schemeName.trim(),
  };
}

function tickFrom(entry: string[], sheets: readonly string[]): string[] {
  const picked = sheets.filter((s) => entry.includes(s));
  return picked.length > 0 ? picked : sheets.slice(0, 1);
}

/** The initial ticks of a file: its own entry, then its file name's, then the older form's, else the first sheet. */
export function pickSheetsForFile(selections: FileSelections, path: string, sheets: readonly string[]): string[] {
  if (sheets.length === 0) return [];
  const own = selections[pathKey(path)];
  if (Array.isArray(own)) return own.length === 0 ? [] : tickFrom(own, sheets);
  const byName = selections[fileBaseName(path)];
  if (Array.isArray(byName) && byName.length > 0) return tickFrom(byName, sheets);
  const legacy = selections[LEGACY_KEY];
  if (Array.isArray(legacy) && legacy.length > 0) return tickFrom(legacy, sheets);
  return sheets.slice(0, 1);
}

/**
 * The selections after the ticks shown: every listed file's entry written
 * anew under its key, every other remembered entry kept (a file not added
 * since the start keeps its ticks for when it is).
 */
export function rebuildFileSelections(
  remembered: FileSelections,
  shown: ReadonlyArray<{ path: string; ticked: string[] }>,
): FileSelections {
  const next: FileSelections = { ...remembered };
  for (const { path, ticked } of shown) next[pathKey(path)] = [...ticked];
  return next;
}

/** The selections without the entries of a removed file (under its key and its file name). */
export function forgetFileSelection(remembered: FileSelections, path: string): FileSelections {
  const next: FileSelections = { ...remembered };
  delete next[pathKey(path)];
  delete next[fileBaseName(path)];
  return next;
}
