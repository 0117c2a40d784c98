// The mapping view's one state record and the small operations every part of
// the view shares: the status line, the source references, the copy of the
// card fields into the scheme, the columns the user emptied by hand.

import { pathKey } from "../../lib/paths";
import { parseHeaderRow } from "../../lib/address";
import { byId as $ } from "../../lib/dom";
import { readText, removeKey, writeText } from "../../lib/storage";
import type { SourceRef } from "./mappingMatch";
import { hasOverrideSource, hasOwnSource } from "./mappingModel";
import { DEFAULT_SOURCE_NAME_COLUMN, emptyMappingScheme, type ColumnMapping, type MappingScheme } from "./mappingScheme";

export const KEY_LAST_SCHEME = "tabulane.mapping.lastSchemeId";
export const KEY_DRAFT = "tabulane.mapping.draftScheme";
export const KEY_SOURCE_DIR = "tabulane.mapping.lastSourceDir";

export interface SourceFile {
  path: string;
  sheets: string[];
  /** Chosen sheets in the order they were ticked (the workbook's order at first). */
  selected: string[];
}

export const ms = {
  scheme: emptyMappingScheme() as MappingScheme,
  sources: [] as SourceFile[],
  unionColumns: [] as string[],
  unionLetters: new Map<string, string>(),
  lastUnionKey: "",
  lastPerSourceKey: "",
  perSource: new Map<string, string[]>(),
  cleared: new Set<string>(),
  filter: "",
  onlyUnmapped: false,
  visSearch: "",
  onlyHidden: true,
  chipsExpanded: false,
  mappingToggled: false,
  importBusy: false,
  busyText: "",
  generating: false,
  savedPath: null as string | null,
  seq: { union: 0, perSource: 0, alloc: 0, preview: 0 },
};

/** Waits for the next display frame and one more turn, so texts set before it show. */
export function letPageDraw(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

export type StatusKind = "ok" | "error" | undefined;

export function setMappingStatus(text: string | null, kind?: StatusKind): void {
  const value = text ?? "";
  const status = $("mapping-status-text");
  status.textContent = value;
  status.hidden = value.trim() === "";
  $("mapping-status-card").hidden = value.trim() === "";
  const flash = $("mapping-flash");
  flash.classList.remove("is-error", "is-ok");
  if (value.trim() === "") {
    flash.textContent = "";
    flash.hidden = true;
    return;
  }
  flash.textContent = value.split("\n")[0];
  flash.hidden = false;
  if (kind === "error") flash.classList.add("is-error");
  if (kind === "ok") flash.classList.add("is-ok");
}

/** A short success note on the flash line only (the automatic save). */
export function flashOk(text: string): void {
  const flash = $("mapping-flash");
  flash.classList.remove("is-error");
  flash.classList.add("is-ok");
  flash.textContent = text;
  flash.hidden = false;
}

export function sourceKey(s: SourceRef): string {
  return `${pathKey(s.path)}\u0000${s.sheetName}`;
}

export function selectedSources(): SourceRef[] {
  const out: SourceRef[] = [];
  for (const f of ms.sources) for (const sheetName of f.selected) out.push({ path: f.path, sheetName });
  return out;
}

export function headerRowField(): number {
  return parseHeaderRow($<HTMLInputElement>("mapping-header-row").value);
}

export function sourcesKeyOf(sources: SourceRef[], headerRow: number): string {
  return `${headerRow}\n${sources.map(sourceKey).sort().join("\n")}`;
}

export function columnsForSource(s: SourceRef): string[] | null {
  return ms.perSource.get(sourceKey(s)) ?? null;
}

function nameField(): HTMLInputElement {
  return $<HTMLInputElement>("mapping-scheme-name");
}

export function syncSchemeFromControls(): void {
  const s = ms.scheme;
  const name = nameField().value.trim();
  if (name) s.name = name;
  s.target.headerRow = headerRowField();
  s.province = {
    enabled: $<HTMLInputElement>("mapping-province").checked,
    targetColumn: $<HTMLInputElement>("mapping-province-column").value.trim() || DEFAULT_SOURCE_NAME_COLUMN,
    source: "auto",
    stripExt: true,
  };
}

export function activeSourceNameColumn(): string {
  if (!$<HTMLInputElement>("mapping-province").checked) return "";
  return $<HTMLInputElement>("mapping-province-column").value.trim() || ms.scheme.province.targetColumn.trim();
}

/** A column leaves the hand-emptied set once it has any source, and enters it otherwise. */
export function noteCleared(m: ColumnMapping): void {
  const target = m.targetColumn;
  if (hasOwnSource(m) || hasOverrideSource(m)) ms.cleared.delete(target);
  else ms.cleared.add(target);
}

export function overrideCount(): number {
  return ms.scheme.mappings.filter((m) => Array.isArray(m.overrides) && m.overrides.length > 0).length;
}

// ---- the remembered source folder -------------------------------------------

/**
 * The folder of a source file, kept with the path's own separator so a
 * Linux path stays one the open dialog can start in. Nothing is kept for a
 * file at the root or a bare name.
 */
export function folderOf(path: string): string | null {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut <= 0 ? null : path.slice(0, cut);
}

export function rememberSourceFolder(path: string): void {
  const folder = folderOf(path);
  if (folder) writeText(KEY_SOURCE_DIR, folder);
}

export function rememberedSourceFolder(): string | null {
  return readText(KEY_SOURCE_DIR);
}

export function setLastSchemeId(id: string): void {
  if (id.trim()) writeText(KEY_LAST_SCHEME, id);
  else removeKey(KEY_LAST_SCHEME);
}
