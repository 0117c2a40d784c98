// The mapping view's scheme record as it is sent and kept: the payload built
// from the state and the card fields, the local draft written after each
// pause in editing, the automatic save of a saved scheme and the scheme
// list of the first card. It draws only the scheme card's own fields.

import { listMappingSchemes, saveMappingScheme } from "../../lib/commands";
import { logError } from "../../lib/errorLog";
import { replyField, textOf } from "../../lib/reply";
import { byId as $, el } from "../../lib/dom";
import { writeText } from "../../lib/storage";
import { hasCombine, hasOwnSource } from "./mappingModel";
import { buildSchemePayload, validateMappingScheme, type MappingScheme } from "./mappingScheme";
import { flashOk, headerRowField, KEY_DRAFT, ms, setLastSchemeId, syncSchemeFromControls } from "./mappingState";

const DRAFT_DELAY_MS = 400;

const AUTOSAVE_DELAY_MS = 1200;

const NEW_SCHEME = "新建对照…";

export type SchemeSummary = { id: string; name: string; updatedAt: string };

let draftTimer = 0;

let autosaveTimer = 0;

export function nameField(): HTMLInputElement {
  return $<HTMLInputElement>("mapping-scheme-name");
}

export function selector(): HTMLSelectElement {
  return $<HTMLSelectElement>("mapping-scheme-select");
}

/** The record the page sends and keeps as its draft, with the columns the user emptied by hand. */
export function payload(): MappingScheme & { clearedColumns?: string[] } {
  const p = buildSchemePayload(ms.scheme, {
    name: nameField().value,
    headerRow: headerRowField(),
    provinceEnabled: $<HTMLInputElement>("mapping-province").checked,
    provinceColumn: $<HTMLInputElement>("mapping-province-column").value,
    sourceFiles: ms.sources.map((f) => ({ path: f.path, sheets: [...f.sheets], selectedSheets: [...f.selected] })),
  }) as MappingScheme & { clearedColumns?: string[] };
  const cleared = p.target.columns.filter((c) => ms.cleared.has(c));
  if (cleared.length) p.clearedColumns = cleared;
  return p;
}

export function countMappedColumns(): number {
  return ms.scheme.mappings.filter(
    (m) =>
      hasOwnSource(m) ||
      (m.overrides ?? []).some((o) => String(o.sourceColumn ?? "").trim() !== "" || hasCombine(o)),
  ).length;
}

export function ensureSchemeName(): void {
  const typed = nameField().value.trim() || ms.scheme.name.trim();
  if (typed) {
    ms.scheme.name = typed;
    return;
  }
  const file = ms.scheme.target.templateFileName.replace(/\.xlsx$/i, "");
  const name = file ? `${file}对照（${countMappedColumns()}列）` : `列对照方案（${countMappedColumns()}列）`;
  ms.scheme.name = name;
  nameField().value = name;
}

export async function refreshSchemeList(id?: string): Promise<SchemeSummary[]> {
  const wanted = id ?? ms.scheme.id;
  let list: SchemeSummary[];
  try {
    const reply = await listMappingSchemes();
    list = (Array.isArray(reply) ? reply : []).map((e) => ({
      id: textOf((e as SchemeSummary)?.id),
      name: textOf((e as SchemeSummary)?.name),
      updatedAt: textOf((e as SchemeSummary)?.updatedAt),
    }));
  } catch (err) {
    logError(String(err), "mapping_schemes");
    return [];
  }
  const select = selector();
  const first = el("option", "", NEW_SCHEME);
  first.value = "";
  select.replaceChildren(
    first,
    ...list.map((s) => {
      const option = el("option", "", s.name);
      option.value = s.id;
      return option;
    }),
  );
  select.value = list.some((s) => s.id === wanted) ? wanted : "";
  return list;
}

export function writeDraft(): void {
  try {
    syncSchemeFromControls();
    const p = payload();
    if (p.target.columns.length) writeText(KEY_DRAFT, JSON.stringify(p));
  } catch {
    // The draft is a convenience: a failure leaves the last one in place.
  }
}

export function scheduleDraftSave(): void {
  window.clearTimeout(draftTimer);
  draftTimer = window.setTimeout(writeDraft, DRAFT_DELAY_MS);
  if (ms.scheme.id.trim()) {
    window.clearTimeout(autosaveTimer);
    autosaveTimer = window.setTimeout(() => void autoSave(false), AUTOSAVE_DELAY_MS);
  }
}

export function cancelTimers(): void {
  window.clearTimeout(draftTimer);
  window.clearTimeout(autosaveTimer);
}

export function takeSaved(reply: unknown): void {
  ms.scheme.id = textOf(replyField(reply, "id")) || ms.scheme.id;
  ms.scheme.name = textOf(replyField(reply, "name")) || ms.scheme.name;
  ms.scheme.updatedAt = textOf(replyField(reply, "updatedAt"));
}

export async function autoSave(silent: boolean): Promise<void> {
  if (!ms.scheme.id.trim() || !ms.scheme.target.columns.length) return;
  try {
    syncSchemeFromControls();
    ensureSchemeName();
    const p = payload();
    if (!validateMappingScheme(p).ok) return;
    const reply = await saveMappingScheme({ scheme: p });
    takeSaved(reply);
    setLastSchemeId(ms.scheme.id);
    if (!nameField().value.trim()) nameField().value = ms.scheme.name;
    if (silent) return;
    await refreshSchemeList(ms.scheme.id);
    flashOk(`方案「${ms.scheme.name}」已自动保存`);
  } catch {
    // The automatic save is silent by design; the next change tries again.
  }
}
