// The mapping view's template and source workbooks: reading the template's
// columns, adding, ticking, removing and restoring source files, the union of
// their header names and the per-sheet column cache, and the source-name
// column. Each change asks for drawing through `redraw`.

import { listExcelSheets, listSheetColumns, listSourcesColumns, sameMappingFiles } from "../../lib/commands";
import { pickPaths, XLSX_FILTER_SHORT } from "../../lib/shell";
import { fileBaseName, isXlsxPath, pathKey } from "../../lib/paths";
import { logError } from "../../lib/errorLog";
import { replyField, textOf } from "../../lib/reply";
import { byId as $, el } from "../../lib/dom";
import { autoMatchColumns, clearSourceNameMisMatches, columnLetterMap, guessSourceNameColumn, mappingRowsFor } from "./mappingModel";
import { normalizeScheme, type ColumnMapping } from "./mappingScheme";
import type { SourceRef } from "./mappingMatch";
import {
  activeSourceNameColumn,
  headerRowField,
  letPageDraw,
  ms,
  rememberSourceFolder,
  rememberedSourceFolder,
  selectedSources,
  setMappingStatus,
  sourceKey,
  sourcesKeyOf,
  syncSchemeFromControls,
  type SourceFile,
} from "./mappingState";
import { scheduleDraftSave } from "./mappingDraft";
import { redraw } from "./mappingDraw";

const BATCH = 4;

const TICK_DELAY_MS = 450;

// ---- source-name column -----------------------------------------------------------

/** Frees the source-name column, in the scheme and every group, so it can take the source name. */
function clearSourceNameMappings(): void {
  const column = activeSourceNameColumn();
  if (!column) return;
  const lists: ColumnMapping[][] = [ms.scheme.mappings, ...ms.scheme.groups.map((g) => g.mappings)];
  for (const list of lists) {
    for (const m of list) {
      if (String(m.targetColumn ?? "").trim() !== column) continue;
      m.sourceColumn = "";
      for (const o of m.overrides ?? []) o.sourceColumn = "";
    }
  }
}

function fillProvinceSuggestions(): void {
  const list = $("mapping-province-suggest");
  list.replaceChildren(
    ...ms.scheme.target.columns.map((c) => {
      const option = el("option");
      option.value = c;
      return option;
    }),
  );
}

function chooseSourceNameColumn(): void {
  fillProvinceSuggestions();
  const field = $<HTMLInputElement>("mapping-province-column");
  const current = field.value.trim() || ms.scheme.province.targetColumn.trim();
  const columns = ms.scheme.target.columns;
  if (columns.includes(current)) return;
  const guess = guessSourceNameColumn(columns) || "来源工作表";
  field.value = guess;
  ms.scheme.province.targetColumn = guess;
}

export function sourceNameChanged(): void {
  syncSchemeFromControls();
  clearSourceNameMappings();
  redraw("table");
  redraw("buttons");
  scheduleDraftSave();
}

// ---- template ---------------------------------------------------------------------

export async function readTemplate(path: string): Promise<void> {
  const file = fileBaseName(path);
  try {
    setMappingStatus(`正在读取模板：${file}…`);
    await letPageDraw();
    const sheets = await listExcelSheets({ path });
    const names = Array.isArray(sheets) ? sheets.map(textOf) : [];
    if (!names.length) {
      setMappingStatus("模板没有工作表。");
      return;
    }
    const sheetName = names[0];
    setMappingStatus(`正在读取模板列名：${sheetName}…`);
    await letPageDraw();
    const reply = await listSheetColumns({ path, sheetName, headerRow: 1 });
    const columns = (replyField<unknown[]>(reply, "columns") ?? []).map(textOf);
    const headers = replyField<unknown[]>(reply, "outputHeaders");
    if (!columns.length) {
      setMappingStatus("模板表头为空，请检查模板第 1 行。");
      return;
    }
    const s = ms.scheme;
    s.target.columns = columns;
    s.target.outputHeaders = Array.isArray(headers) ? headers.map(textOf) : [...columns];
    s.target.headerRow = 1;
    s.target.templateFileName = file;
    s.mappings = mappingRowsFor(columns, s.mappings);
    for (const g of s.groups) g.mappings = mappingRowsFor(columns, g.mappings);
    normalizeScheme(s);
    ms.chipsExpanded = false;
    syncSchemeFromControls();
    chooseSourceNameColumn();
    syncSchemeFromControls();
    clearSourceNameMappings();
    $("mapping-template-line").textContent =
      `${file} · ${columns.length} 列（重名列显示为「列名（J）」，生成时仍用原列名）`;
    redraw("chips");
    redraw("table");
    redraw("buttons");
    redraw("summaries");
    scheduleDraftSave();
    setMappingStatus(`模板已就绪：${columns.length} 列。下一步添加原始表。`, "ok");
  } catch (err) {
    logError(String(err), "mapping_template");
    setMappingStatus(`读取模板失败：${String(err)}`, "error");
  }
}

export async function pickTemplate(): Promise<void> {
  const [path] = await pickPaths({ multiple: false, filters: XLSX_FILTER_SHORT }, "mapping_template");
  if (path) await readTemplate(path);
}

// ---- sources ------------------------------------------------------------------------

function drawProgress(): void {
  redraw("sources");
}

/**
 * The paths among `candidates` that name no file already in the list nor
 * one named before them: the backend tells when two spellings of a path
 * ("//", "./", a link) lead to one file. When it cannot be asked, the
 * texts alone decide.
 */
async function newSourceFiles(candidates: string[]): Promise<string[]> {
  const known = ms.sources.map((f) => f.path);
  try {
    const reply = await sameMappingFiles({ paths: [...known, ...candidates] });
    const sameAs = Array.isArray(reply?.sameAs) ? reply.sameAs : [];
    return candidates.filter((_, i) => sameAs[known.length + i] === known.length + i);
  } catch (err) {
    logError(String(err), "mapping_sources");
    return candidates;
  }
}

export async function addSourcePaths(paths: readonly string[]): Promise<void> {
  const known = new Set(ms.sources.map((f) => pathKey(f.path)));
  const candidates: string[] = [];
  for (const p of paths) {
    if (!isXlsxPath(p)) continue;
    const key = pathKey(p);
    if (known.has(key)) continue;
    known.add(key);
    candidates.push(p);
  }
  if (!candidates.length) return;
  const fresh = await newSourceFiles(candidates);
  if (!fresh.length) return;
  rememberSourceFolder(fresh[0]);
  ms.importBusy = true;
  ms.busyText = `正在读取原始表…（共 ${fresh.length} 个）`;
  setMappingStatus(ms.busyText);
  drawProgress();
  redraw("buttons");
  await letPageDraw();
  let added = 0;
  let failed = 0;
  try {
    for (let i = 0; i < fresh.length; i += BATCH) {
      const batch = fresh.slice(i, i + BATCH);
      ms.busyText = `正在读取工作表名 ${Math.min(i + BATCH, fresh.length)}/${fresh.length}…`;
      setMappingStatus(ms.busyText);
      drawProgress();
      await letPageDraw();
      const answers = await Promise.allSettled(batch.map((path) => listExcelSheets({ path })));
      answers.forEach((answer, j) => {
        const path = batch[j];
        if (answer.status === "rejected") {
          failed++;
          logError(String(answer.reason), "mapping_sources");
          setMappingStatus(`读取失败：${fileBaseName(path)}\n${String(answer.reason)}`, "error");
          return;
        }
        const sheets = Array.isArray(answer.value) ? answer.value.map(textOf) : [];
        ms.sources.push({ path, sheets, selected: [...sheets] });
        rememberSourceFolder(path);
        added++;
      });
    }
    ms.busyText = "正在读取全部勾选工作表的列名…";
    setMappingStatus("正在读取列名，用于下方对照…");
    drawProgress();
    await letPageDraw();
    await readSourceColumns();
    redraw("buttons");
    redraw("summaries");
  } finally {
    const sheets = selectedSources().length;
    setMappingStatus(
      failed
        ? `已添加 ${added} 个原始表（${failed} 个失败），当前勾选 ${sheets} 个工作表。配好后点「看预览」。`
        : `已添加 ${added} 个原始表，当前勾选 ${sheets} 个工作表。配好后点「看预览」。`,
      failed ? "error" : "ok",
    );
    ms.importBusy = false;
    ms.busyText = "";
    redraw("sources");
    redraw("buttons");
    scheduleDraftSave();
  }
}

export async function pickSources(): Promise<void> {
  const folder = rememberedSourceFolder();
  const paths = await pickPaths(
    { multiple: true, filters: XLSX_FILTER_SHORT, ...(folder ? { defaultPath: folder } : {}) },
    "mapping_sources",
  );
  if (paths.length) {
    rememberSourceFolder(paths[0]);
    await addSourcePaths(paths);
  }
}

async function afterSourcesChanged(): Promise<void> {
  redraw("sources");
  redraw("buttons");
  await readSourceColumns();
  scheduleDraftSave();
  redraw("buttons");
  redraw("summaries");
}

let tickTimer = 0;

function sheetTicked(file: SourceFile, sheet: string, on: boolean): void {
  if (ms.importBusy) return;
  const others = file.selected.filter((s) => s !== sheet);
  file.selected = on ? [...others, sheet] : others;
  window.clearTimeout(tickTimer);
  tickTimer = window.setTimeout(() => void afterSourcesChanged(), TICK_DELAY_MS);
  redraw("sources");
  redraw("buttons");
}

export function clearSources(): void {
  ms.sources = [];
  ms.unionColumns = [];
  ms.unionLetters = new Map();
  ms.lastUnionKey = "";
  void afterSourcesChanged();
}

/** Rebuilds the source list from a scheme's `sourceFiles`; gives the counts restored and missing. */
export async function restoreSourceFiles(files: unknown): Promise<{ restored: number; missing: number }> {
  ms.sources = [];
  ms.unionColumns = [];
  ms.unionLetters = new Map();
  ms.perSource.clear();
  ms.lastUnionKey = "";
  ms.lastPerSourceKey = "";
  const list = Array.isArray(files) ? files : [];
  if (!list.length) {
    redraw("sources");
    return { restored: 0, missing: 0 };
  }
  ms.importBusy = true;
  ms.busyText = `正在恢复原始表…（共 ${list.length} 个）`;
  drawProgress();
  redraw("buttons");
  let restored = 0;
  let missing = 0;
  try {
    const answers = await Promise.allSettled(
      list.map((entry) => {
        const path = textOf((entry as { path?: unknown })?.path).trim();
        return path ? listExcelSheets({ path }) : Promise.reject("路径为空");
      }),
    );
    answers.forEach((answer, i) => {
      const entry = (list[i] ?? {}) as { path?: unknown; selectedSheets?: unknown };
      const path = textOf(entry.path).trim();
      if (answer.status === "rejected") {
        missing++;
        logError(`恢复原始表失败：${path}\n${String(answer.reason)}`, "mapping_restore");
        return;
      }
      const sheets = Array.isArray(answer.value) ? answer.value.map(textOf) : [];
      const wanted = Array.isArray(entry.selectedSheets) ? entry.selectedSheets.map(textOf) : null;
      ms.sources.push({ path, sheets, selected: wanted ? sheets.filter((s) => wanted.includes(s)) : [...sheets] });
      rememberSourceFolder(path);
      restored++;
    });
  } finally {
    ms.importBusy = false;
    ms.busyText = "";
    redraw("sources");
    redraw("buttons");
  }
  return { restored, missing };
}

// ---- union columns and the per-source cache --------------------------------------------

function dropUnselectedFromCache(sources: SourceRef[]): void {
  const keep = new Set(sources.map(sourceKey));
  for (const key of [...ms.perSource.keys()]) if (!keep.has(key)) ms.perSource.delete(key);
}

async function fillPerSourceCache(): Promise<void> {
  const sources = selectedSources();
  if (!sources.length) {
    ms.perSource.clear();
    ms.lastPerSourceKey = "";
    return;
  }
  const h = headerRowField();
  const key = sourcesKeyOf(sources, h);
  if (key === ms.lastPerSourceKey && sources.every((s) => ms.perSource.has(sourceKey(s)))) return;
  const seq = ++ms.seq.perSource;
  dropUnselectedFromCache(sources);
  const wanted = key !== ms.lastPerSourceKey ? sources : sources.filter((s) => !ms.perSource.has(sourceKey(s)));
  for (let i = 0; i < wanted.length; i += BATCH) {
    if (seq !== ms.seq.perSource) return;
    const batch = wanted.slice(i, i + BATCH);
    const answers = await Promise.allSettled(
      batch.map((s) => listSheetColumns({ path: s.path, sheetName: s.sheetName, headerRow: h })),
    );
    if (seq !== ms.seq.perSource) return;
    answers.forEach((answer, j) => {
      if (answer.status !== "fulfilled") return;
      const columns = replyField<unknown[]>(answer.value, "columns");
      if (Array.isArray(columns)) ms.perSource.set(sourceKey(batch[j]), columns.map(textOf));
    });
  }
  if (seq === ms.seq.perSource) ms.lastPerSourceKey = key;
}

async function fillCacheThenMark(seq: number): Promise<void> {
  await fillPerSourceCache();
  if (seq === ms.seq.union && !ms.importBusy) {
    redraw("rows");
    redraw("stats");
  }
}

export async function readSourceColumns(force = false): Promise<void> {
  syncSchemeFromControls();
  const seq = ++ms.seq.union;
  const sources = selectedSources();
  const h = headerRowField();
  if (!sources.length) {
    ms.unionColumns = [];
    ms.unionLetters = new Map();
    ms.perSource.clear();
    ms.lastUnionKey = "";
    ms.lastPerSourceKey = "";
    redraw("table");
    return;
  }
  const key = sourcesKeyOf(sources, h);
  if (key === ms.lastUnionKey && !force) {
    redraw("table");
    await fillCacheThenMark(seq);
    return;
  }
  $("mapping-table-area").replaceChildren(el("p", "mapping-table-empty", "正在读取勾选工作表的列名…"));
  await letPageDraw();
  try {
    const reply = await listSourcesColumns({
      sources: sources.map((s) => ({ path: s.path, sheetName: s.sheetName })),
      headerRow: h,
    });
    if (seq !== ms.seq.union) return;
    const columns = (replyField<unknown[]>(reply, "columns") ?? []).map(textOf);
    ms.unionColumns = columns;
    ms.unionLetters = columnLetterMap(columns, replyField(reply, "columnsMeta"));
    dropUnselectedFromCache(sources);
    for (const entry of replyField<unknown[]>(reply, "sheetsColumns") ?? []) {
      const e = entry as { path?: unknown; sheetName?: unknown; ok?: unknown; columns?: unknown };
      if (e.ok === false || !Array.isArray(e.columns)) continue;
      ms.perSource.set(sourceKey({ path: textOf(e.path), sheetName: textOf(e.sheetName) }), e.columns.map(textOf));
    }
    ms.lastUnionKey = key;
    ms.lastPerSourceKey = key;
    const province = ms.scheme.province;
    const filled = autoMatchColumns(ms.scheme.mappings, columns, {
      skipTargets: [...ms.cleared, activeSourceNameColumn()],
      fixedValues: ms.scheme.fixedValues,
      province,
    });
    const cleared = clearSourceNameMisMatches(ms.scheme.mappings, province, columns);
    if ((filled || cleared) && !ms.importBusy) {
      setMappingStatus(
        cleared
          ? `已恢复「${province.targetColumn}」的自动填工作表名（清除了 ${cleared} 处误对照）。`
          : `已自动对照 ${filled} 列。可继续调整；新建请到第 1 步保存方案。`,
        "ok",
      );
    }
    if (filled || cleared) scheduleDraftSave();
  } catch (err) {
    if (seq !== ms.seq.union) return;
    logError(String(err), "mapping_columns");
    ms.unionColumns = [];
    ms.unionLetters = new Map();
    ms.lastUnionKey = "";
    setMappingStatus(`读取原始列名失败：${String(err)}`, "error");
  }
  redraw("table");
  await fillCacheThenMark(seq);
}

/** Answers the controls of the source list: removing a file, ticking all, none or one of its sheets. */
export function bindSourceList(): void {
  const list = $("mapping-source-list");
  const fileOf = (target: HTMLElement): SourceFile | undefined => {
    const path = target.closest<HTMLElement>(".mapping-source-file")?.dataset.path;
    return ms.sources.find((f) => f.path === path);
  };
  list.addEventListener("click", (event) => {
    const target = (event.target as HTMLElement).closest<HTMLElement>("button[data-action]");
    const file = target ? fileOf(target) : undefined;
    if (!target || !file) return;
    if (target.dataset.action === "remove") ms.sources = ms.sources.filter((f) => f !== file);
    else if (target.dataset.action === "all") file.selected = [...file.sheets];
    else if (target.dataset.action === "none") file.selected = [];
    else return;
    void afterSourcesChanged();
  });
  list.addEventListener("change", (event) => {
    const input = event.target as HTMLInputElement;
    const file = input.dataset.action === "tick" ? fileOf(input) : undefined;
    if (file && input.dataset.sheet !== undefined) sheetTicked(file, input.dataset.sheet, input.checked);
  });
}
