// What the template-fill view remembers: the mappings of each template and
// data sheet combination (a cache of 30 in local storage), the whole set-up
// as a session draft restored at start, and named schemes kept by the
// backend, the active one saved automatically after a change.
//
// The automatic save runs once per change: neither a save nor loading a
// scheme arms the scheme timer again, so an unchanged set-up is never
// written over and over. Mappings the view set aside only because their
// data columns are not known (templateFillState.ts) stay in the scheme.

import { deleteTemplateFillScheme, listTemplateFillSchemes, loadTemplateFillScheme, saveTemplateFillScheme } from "../../lib/commands";
import { pathKey } from "../../lib/paths";
import { replyField, textOf } from "../../lib/reply";
import { byId as $, fillSelect, setEnabled, setShown } from "../../lib/dom";
import { logError } from "../../lib/errorLog";
import { readJson, readText, removeKey, writeJson, writeText } from "../../lib/storage";
import {
  type FillMapping,
  defaultSchemeName,
  mergeByCell,
  normalizeFillMapping,
  templateFillCacheKey,
  validMappings,
  wholeAtLeast,
} from "./templateFillRules";
import {
  type TemplateEntry,
  activeTemplate,
  dropUnknownColumns,
  headerRow,
  newTemplateId,
  schemeMappingsOf,
  schemeNameField,
  state,
} from "./templateFillState";

export const CACHE_KEY = "quillvane.templateFill.mappingCache";
export const DRAFT_KEY = "quillvane.templateFill.sessionDraft";
export const LAST_SCHEME_KEY = "quillvane.templateFill.lastSchemeId";
const CACHE_LIMIT = 30;
const MEMORY_DELAY = 800;
const SCHEME_DELAY = 1200;

type Tone = "error" | "ok" | "";

export type MemoryHost = {
  redraw: () => void;
  validate: () => void;
  loadDataSheets: () => Promise<void>;
  loadTemplateSheets: () => Promise<void>;
  showStatus: (text: string, tone?: Tone) => void;
  storeManualTable: () => void;
};

let host: MemoryHost | null = null;
let memoryTimer: ReturnType<typeof setTimeout> | null = null;
let schemeTimer: ReturnType<typeof setTimeout> | null = null;

export function setMemoryHost(h: MemoryHost): void {
  host = h;
}

// ---- storage --------------------------------------------------------------

function setLastSchemeId(id: string): void {
  if (id === "") removeKey(LAST_SCHEME_KEY);
  else writeText(LAST_SCHEME_KEY, id);
}

function lastSchemeId(): string {
  return readText(LAST_SCHEME_KEY) ?? "";
}

type CacheEntry = { mappings: FillMapping[]; updatedAt: number };

function readCache(): Record<string, CacheEntry> {
  const v = readJson(CACHE_KEY);
  return v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, CacheEntry>) : {};
}

function activeCacheKey(): string | null {
  const t = activeTemplate();
  if (!t) return null;
  return templateFillCacheKey(t.templatePath, t.templateSheet, state.dataPath, state.dataSheet, headerRow());
}

function storeCacheEntry(): void {
  if (state.suspended) return;
  const key = activeCacheKey();
  if (key === null) return;
  host?.storeManualTable();
  const mappings = validMappings(activeTemplate()?.mappings ?? []);
  if (mappings.length === 0) return;
  const cache = readCache();
  cache[key] = { mappings, updatedAt: Date.now() };
  const keys = Object.keys(cache);
  if (keys.length > CACHE_LIMIT) {
    keys.sort((a, b) => Number(cache[b]?.updatedAt ?? 0) - Number(cache[a]?.updatedAt ?? 0));
    for (const k of keys.slice(CACHE_LIMIT)) delete cache[k];
  }
  writeJson(CACHE_KEY, cache);
}

function buildDraft(): Record<string, unknown> {
  const active = activeTemplate() ?? state.templates[0];
  const templates = state.templates.map((t) => ({
    id: t.id,
    templatePath: t.templatePath,
    templateSheet: t.templateSheet.trim(),
    mappings: validMappings(t.mappings),
    schemeId: t.schemeId.trim(),
  }));
  return {
    dataPath: state.dataPath,
    dataSheet: state.dataSheet.trim(),
    dataHeaderRow: headerRow(),
    dataRow: wholeAtLeast((document.getElementById("tfill-data-row") as HTMLInputElement | null)?.value, 2, 2),
    templates,
    activeTemplateId: active?.id ?? "",
    templatePath: active?.templatePath ?? "",
    templateSheet: active?.templateSheet.trim() ?? "",
    mappings: validMappings(active?.mappings ?? []),
    schemeId: state.activeSchemeId || active?.schemeId || "",
    schemeName: schemeNameField().trim(),
    updatedAt: Date.now(),
  };
}

function storeDraft(): void {
  if (state.suspended) return;
  host?.storeManualTable();
  const draft = buildDraft();
  if (draft.dataPath === "" && state.templates.length === 0) removeKey(DRAFT_KEY);
  else writeJson(DRAFT_KEY, draft);
}

type Draft = {
  dataPath: string;
  dataSheet: string;
  dataHeaderRow: number;
  dataRow: number;
  templates: TemplateEntry[];
  activeTemplateId: string;
  schemeId: string;
  schemeName: string;
};

function pick(r: Record<string, unknown>, camel: string, snake: string): unknown {
  return r[camel] ?? r[snake];
}

/** The stored draft, or null when there is none worth restoring. */
export function readDraft(raw: unknown = readJson(DRAFT_KEY)): Draft | null {
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) return null;
  const r = raw as Record<string, unknown>;
  const mappingsOf = (v: unknown) =>
    (Array.isArray(v) ? v : []).map(normalizeFillMapping).filter((m) => m.sourceColumn !== "");
  const schemeId = textOf(pick(r, "schemeId", "scheme_id")).trim();
  let templates: TemplateEntry[] = [];
  if (Array.isArray(r.templates)) {
    for (const e of r.templates) {
      if (!e || typeof e !== "object") continue;
      const t = e as Record<string, unknown>;
      const path = textOf(pick(t, "templatePath", "template_path")).trim();
      if (path === "") continue;
      templates.push({
        id: textOf(t.id) || newTemplateId(),
        templatePath: path,
        templateSheet: textOf(pick(t, "templateSheet", "template_sheet")).trim(),
        mappings: mappingsOf(t.mappings),
        schemeId: textOf(pick(t, "schemeId", "scheme_id")).trim(),
      });
    }
  } else {
    const path = textOf(pick(r, "templatePath", "template_path")).trim();
    if (path !== "")
      templates = [
        {
          id: newTemplateId(),
          templatePath: path,
          templateSheet: textOf(pick(r, "templateSheet", "template_sheet")).trim(),
          mappings: mappingsOf(r.mappings),
          schemeId,
        },
      ];
  }
  const dataPath = textOf(pick(r, "dataPath", "data_path")).trim();
  if (dataPath === "" && templates.length === 0) return null;
  return {
    dataPath,
    dataSheet: textOf(pick(r, "dataSheet", "data_sheet")).trim(),
    dataHeaderRow: wholeAtLeast(pick(r, "dataHeaderRow", "data_header_row"), 1, 1),
    dataRow: wholeAtLeast(pick(r, "dataRow", "data_row"), 2, 2),
    templates,
    activeTemplateId: textOf(pick(r, "activeTemplateId", "active_template_id")),
    schemeId,
    schemeName: textOf(pick(r, "schemeName", "scheme_name")),
  };
}

// ---- remembering ----------------------------------------------------------

/**
 * After a change: the cache entry and the draft 800 ms after the last change,
 * and, while a scheme is active and `armScheme` holds, its automatic save
 * 1,200 ms after it. Saves and scheme loads pass `armScheme` false.
 */
export function rememberTemplateFill(armScheme = true): void {
  if (state.suspended) return;
  if (memoryTimer !== null) clearTimeout(memoryTimer);
  memoryTimer = setTimeout(() => {
    memoryTimer = null;
    storeCacheEntry();
    storeDraft();
  }, MEMORY_DELAY);
  if (armScheme && state.activeSchemeId !== "") {
    if (schemeTimer !== null) clearTimeout(schemeTimer);
    schemeTimer = setTimeout(() => {
      schemeTimer = null;
      void autoSave();
    }, SCHEME_DELAY);
  }
}

export function storeMemoryNow(): void {
  if (memoryTimer !== null) clearTimeout(memoryTimer);
  memoryTimer = null;
  storeCacheEntry();
  storeDraft();
}

function takeMergeWhenLarger(t: TemplateEntry, source: readonly FillMapping[], columns: readonly string[] | null): boolean {
  const known = columns === null ? null : new Set(columns);
  const merged = validMappings(mergeByCell(validMappings(source), validMappings(t.mappings))).filter(
    (m) => known === null || known.has(m.sourceColumn),
  );
  if (merged.length > validMappings(t.mappings).length) {
    t.mappings = merged;
    return true;
  }
  return false;
}

/** The cached mappings of the active combination, when they give more than the template has. */
export function restoreCachedMappings(): boolean {
  const t = activeTemplate();
  const key = activeCacheKey();
  if (!t || key === null || state.columns === null) return false;
  const entry = readCache()[key];
  if (!entry || !Array.isArray(entry.mappings)) return false;
  return takeMergeWhenLarger(t, entry.mappings, state.columns);
}

export async function restoreActiveTemplateMappings(): Promise<void> {
  const t = activeTemplate();
  if (!t || t.templatePath === "" || t.templateSheet === "") {
    host?.redraw();
    return;
  }
  const took = restoreCachedMappings();
  const schemeId = t.schemeId || state.activeSchemeId;
  if (!took && validMappings(t.mappings).length === 0 && schemeId !== "") {
    try {
      const scheme = await loadTemplateFillScheme({ id: schemeId });
      const path = textOf(replyField(scheme, "templatePath")).trim();
      if (path === "" || pathKey(path) === pathKey(t.templatePath)) {
        const mappings = (replyField<unknown[]>(scheme, "mappings") ?? []).map(normalizeFillMapping);
        const columns = state.columns ?? mappings.map((m) => m.sourceColumn);
        if (takeMergeWhenLarger(t, mappings, columns)) {
          if (t.schemeId === "") t.schemeId = schemeId;
          const select = $<HTMLSelectElement>("tfill-scheme-select");
          if (select.value === "" && [...select.options].some((o) => o.value === schemeId)) select.value = schemeId;
          const name = $<HTMLInputElement>("tfill-scheme-name");
          if (name.value.trim() === "") name.value = textOf(replyField(scheme, "name"));
        }
      }
    } catch {
      // a scheme that cannot be read restores nothing
    }
  }
  host?.redraw();
}

// ---- schemes --------------------------------------------------------------

function schemeRecord(id: string, name: string, t: TemplateEntry | undefined, mappings: FillMapping[]): Record<string, unknown> {
  return {
    id,
    name,
    templatePath: (t?.templatePath ?? "").trim(),
    templateSheet: (t?.templateSheet ?? "").trim(),
    dataPath: state.dataPath.trim(),
    dataSheet: state.dataSheet.trim(),
    dataHeaderRow: headerRow(),
    mappings,
  };
}

export async function listSchemes(preferred?: string): Promise<void> {
  const select = $<HTMLSelectElement>("tfill-scheme-select");
  try {
    const reply = await listTemplateFillSchemes();
    const entries = Array.isArray(reply) ? reply : [];
    const options = [{ value: "", label: "新建映射…" }];
    for (const e of entries) {
      const id = textOf(replyField(e, "id"));
      options.push({ value: id, label: textOf(replyField(e, "name")) || id });
    }
    const want = preferred ?? (state.activeSchemeId || select.value);
    const listed = options.some((o) => o.value === want && want !== "");
    fillSelect(select, options, listed ? want : "");
    if (!listed) state.activeSchemeId = "";
  } catch {
    // the select stays as it was
  }
  refreshSchemeBar();
}

export function refreshSchemeBar(): void {
  const t = activeTemplate();
  const active = state.activeSchemeId !== "";
  const valid = validMappings(t?.mappings ?? []).length;
  setShown($("tfill-scheme-new"), !active);
  setShown($("tfill-scheme-tag"), active);
  setShown($("tfill-scheme-delete"), active);
  setEnabled($<HTMLButtonElement>("tfill-scheme-save"), valid > 0 && schemeNameField().trim() !== "");
  let hint: string;
  if (active) hint = "当前方案改映射会自动保存；下拉可切换到其他方案";
  else if (state.templates.length > 1) hint = "多个模板共用一份数据源；每个模板单独配置映射，换月只需改取数行";
  else if (valid > 0) hint = "填写名称后点「保存方案」可另存；不保存也会自动记住本次映射";
  else hint = "同一模板+数据源组合的映射会自动记住；换月只需改取数行";
  $("tfill-scheme-hint").textContent = hint;
}

async function chooseScheme(id: string): Promise<void> {
  const t0 = activeTemplate();
  if (id === "") {
    state.activeSchemeId = "";
    setLastSchemeId("");
    if (t0) t0.schemeId = "";
    $<HTMLInputElement>("tfill-scheme-name").value = "";
    refreshSchemeBar();
    rememberTemplateFill();
    host?.showStatus("已切换为新建映射。填写名称后点「保存方案」可另存。", "ok");
    return;
  }
  try {
    const scheme = await loadTemplateFillScheme({ id });
    const schemeId = textOf(replyField(scheme, "id")) || id;
    state.activeSchemeId = schemeId;
    setLastSchemeId(schemeId);
    $<HTMLSelectElement>("tfill-scheme-select").value = schemeId;
    const name = textOf(replyField(scheme, "name"));
    $<HTMLInputElement>("tfill-scheme-name").value = name;
    state.suspended = true;
    let t = activeTemplate();
    if (!t) {
      t = { id: newTemplateId(), templatePath: "", templateSheet: "", mappings: [], schemeId: "" };
      state.templates.push(t);
      state.activeTemplateId = t.id;
    }
    const tplPath = textOf(replyField(scheme, "templatePath")).trim();
    const tplSheet = textOf(replyField(scheme, "templateSheet")).trim();
    const dataPath = textOf(replyField(scheme, "dataPath")).trim();
    const dataSheet = textOf(replyField(scheme, "dataSheet")).trim();
    const header = Number(replyField(scheme, "dataHeaderRow") ?? 0);
    if (tplPath !== "") t.templatePath = tplPath;
    if (tplSheet !== "") t.templateSheet = tplSheet;
    if (dataPath !== "" && dataPath !== state.dataPath) {
      state.dataPath = dataPath;
      state.columns = null;
    }
    if (dataSheet !== "") state.dataSheet = dataSheet;
    if (header > 0) $<HTMLInputElement>("tfill-header-row").value = String(Math.trunc(header));
    const mappings = validMappings((replyField<unknown[]>(scheme, "mappings") ?? []).map(normalizeFillMapping));
    t.schemeId = schemeId;
    state.held.set(schemeId, []);
    t.mappings = mappings;
    if (state.columns !== null) dropUnknownColumns(t);
    host?.redraw();
    refreshSchemeBar();
    host?.validate();
    host?.showStatus(`已加载方案「${name || schemeId}」`, "ok");
    // The sheets and columns load with remembering still suspended: what a
    // scheme load brings is stored, but it arms no automatic save.
    if (tplPath !== "") await host?.loadTemplateSheets();
    if (dataPath !== "") await host?.loadDataSheets();
    state.suspended = false;
    rememberTemplateFill(false);
  } catch (err) {
    state.suspended = false;
    logError(err, "template-fill");
    host?.showStatus(`加载方案失败：${textOf(err)}`, "error");
  }
}

async function saveScheme(): Promise<void> {
  host?.storeManualTable();
  const t = activeTemplate();
  const valid = validMappings(t?.mappings ?? []);
  let name = schemeNameField().trim();
  if (name === "") {
    name = defaultSchemeName(t?.templatePath ?? "", valid.length);
    $<HTMLInputElement>("tfill-scheme-name").value = name;
  }
  if (valid.length === 0) {
    host?.showStatus("请至少配置一条有效映射", "error");
    return;
  }
  try {
    const saved = await saveTemplateFillScheme({ scheme: schemeRecord(state.activeSchemeId, name, t, valid) });
    const id = textOf(replyField(saved, "id"));
    state.activeSchemeId = id;
    setLastSchemeId(id);
    if (t) t.schemeId = id;
    state.held.set(id, []);
    const savedName = textOf(replyField(saved, "name")) || name;
    $<HTMLInputElement>("tfill-scheme-name").value = savedName;
    await listSchemes(id);
    rememberTemplateFill(false);
    host?.showStatus(`方案「${savedName}」已保存`, "ok");
  } catch (err) {
    logError(err, "template-fill");
    host?.showStatus(`保存方案失败：${textOf(err)}`, "error");
  }
}

/** The automatic save of the active scheme: no status line, failures silent, the timer not armed again. */
async function autoSave(): Promise<void> {
  const id = state.activeSchemeId;
  if (id === "") return;
  host?.storeManualTable();
  const t = activeTemplate();
  if (!t) return;
  const mappings = schemeMappingsOf(t);
  if (validMappings(t.mappings).length === 0) return;
  let name = schemeNameField().trim();
  if (name === "") name = defaultSchemeName(t.templatePath, mappings.length);
  try {
    const saved = await saveTemplateFillScheme({ scheme: schemeRecord(id, name, t, mappings) });
    const field = $<HTMLInputElement>("tfill-scheme-name");
    if (field.value.trim() === "") field.value = textOf(replyField(saved, "name")) || name;
    await listSchemes(textOf(replyField(saved, "id")) || id);
    rememberTemplateFill(false);
  } catch {
    // silent
  }
}

async function deleteScheme(): Promise<void> {
  const id = state.activeSchemeId;
  if (id === "") return;
  try {
    await deleteTemplateFillScheme({ id });
    state.activeSchemeId = "";
    state.held.delete(id);
    setLastSchemeId("");
    const t = activeTemplate();
    if (t) t.schemeId = "";
    $<HTMLSelectElement>("tfill-scheme-select").value = "";
    $<HTMLInputElement>("tfill-scheme-name").value = "";
    await listSchemes("");
    host?.showStatus("方案已删除", "ok");
  } catch (err) {
    logError(err, "template-fill");
    host?.showStatus(`删除方案失败：${textOf(err)}`, "error");
  }
}

export function bindSchemeBar(): void {
  $("tfill-scheme-select").addEventListener("change", () => void chooseScheme($<HTMLSelectElement>("tfill-scheme-select").value));
  $("tfill-scheme-name").addEventListener("input", refreshSchemeBar);
  $("tfill-scheme-save").addEventListener("click", () => void saveScheme());
  $("tfill-scheme-delete").addEventListener("click", () => void deleteScheme());
}

// ---- start-up -------------------------------------------------------------

export async function runStartupRestore(): Promise<void> {
  const draft = readDraft();
  const preferred = draft?.schemeId || lastSchemeId();
  await listSchemes(preferred);
  if (!draft) {
    state.activeSchemeId = "";
    refreshSchemeBar();
    host?.validate();
    return;
  }
  state.suspended = true;
  try {
    state.dataPath = draft.dataPath;
    state.dataSheet = draft.dataSheet;
    state.templates = draft.templates;
    const stored = draft.templates.find((t) => t.id === draft.activeTemplateId);
    state.activeTemplateId = (stored ?? draft.templates[0])?.id ?? "";
    const active = activeTemplate();
    if (draft.schemeId !== "" && active) active.schemeId = draft.schemeId;
    $<HTMLInputElement>("tfill-scheme-name").value = draft.schemeName;
    $<HTMLInputElement>("tfill-header-row").value = String(draft.dataHeaderRow);
    $<HTMLInputElement>("tfill-data-row").value = String(draft.dataRow);
    host?.redraw();
    const select = $<HTMLSelectElement>("tfill-scheme-select");
    // Only a scheme the listing still holds is active.
    const listed = draft.schemeId !== "" && [...select.options].some((o) => o.value === draft.schemeId);
    state.activeSchemeId = listed ? draft.schemeId : "";
    select.value = listed ? draft.schemeId : "";
    if (listed) setLastSchemeId(draft.schemeId);
    if (draft.dataPath !== "") await host?.loadDataSheets();
    if (active && active.templatePath !== "") await host?.loadTemplateSheets();
    restoreCachedMappings();
    host?.redraw();
  } catch (err) {
    logError(err, "template-fill");
  } finally {
    state.suspended = false;
  }
  refreshSchemeBar();
  host?.validate();
}
