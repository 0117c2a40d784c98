// The mapping view's schemes, preview and generation. A new scheme lives
// only in the local draft (mappingDraft.ts) until "保存方案"; a saved one is
// written back by the automatic save after each pause in editing. Preview and generation
// go sheet by sheet, so one failing sheet is a problem line and the others
// still count; generation ends in one result workbook that the backend puts
// in Downloads, or hands back for a save dialog.

import { deleteMappingScheme, finalizeMappingApply, loadMappingScheme, mapMappingSources, previewMappingMerge, saveMappingScheme, writeMergeFile } from "../../lib/commands";
import { logError } from "../../lib/errorLog";
import { replyBytes, replyField, textOf } from "../../lib/reply";
import { byId as $, el } from "../../lib/dom";
import { renderPreviewGrid } from "../../lib/grids";
import { confirmDialog } from "../../lib/confirm";
import { revealItemInDir, saveDialog, XLSX_FILTER_SHORT } from "../../lib/shell";
import { readJson, readText, removeKey } from "../../lib/storage";
import { writeErrorText } from "../../lib/writeError";
import { hasAnyMapping } from "./mappingModel";
import { draftReads, emptyMappingScheme, restoreScheme, validateMappingScheme, type MappingScheme } from "./mappingScheme";
import {
  KEY_DRAFT,
  KEY_LAST_SCHEME,
  letPageDraw,
  ms,
  overrideCount,
  selectedSources,
  setLastSchemeId,
  setMappingStatus,
  headerRowField,
  syncSchemeFromControls,
} from "./mappingState";
import {
  autoSave,
  cancelTimers,
  countMappedColumns,
  ensureSchemeName,
  nameField,
  payload,
  refreshSchemeList,
  scheduleDraftSave,
  selector,
  takeSaved,
  writeDraft,
} from "./mappingDraft";
import { redraw } from "./mappingDraw";
import { readSourceColumns, restoreSourceFiles } from "./mappingSources";

const PREVIEW_ROWS = 3;

async function saveScheme(): Promise<void> {
  syncSchemeFromControls();
  ensureSchemeName();
  const p = payload();
  const check = validateMappingScheme(p);
  if (!check.ok) {
    setMappingStatus(check.error, "error");
    return;
  }
  try {
    const reply = await saveMappingScheme({ scheme: p });
    takeSaved(reply);
    setLastSchemeId(ms.scheme.id);
    nameField().value = ms.scheme.name;
    await refreshSchemeList(ms.scheme.id);
    const k = overrideCount();
    setMappingStatus(
      k
        ? `已保存「${ms.scheme.name}」（${countMappedColumns()} 列对照 · ${k} 列按表分配）`
        : `已保存「${ms.scheme.name}」（${countMappedColumns()} 列对照）`,
      "ok",
    );
    redraw("buttons");
    scheduleDraftSave();
  } catch (err) {
    logError(String(err), "mapping_save");
    setMappingStatus(`保存失败：${String(err)}`, "error");
  }
}

// ---- applying, loading, deleting --------------------------------------------------------

export function applySchemeToView(value: unknown, status?: string): void {
  ms.cleared.clear();
  const s = restoreScheme(value);
  ms.scheme = s;
  // Columns the user emptied by hand stay empty: automatic matching skips them.
  const cleared = (value as { clearedColumns?: unknown })?.clearedColumns;
  if (Array.isArray(cleared)) for (const c of cleared) if (typeof c === "string" && c) ms.cleared.add(c);
  delete (s as { clearedColumns?: unknown }).clearedColumns;
  if (s.id) setLastSchemeId(s.id);
  const select = selector();
  select.value = Array.from(select.options).some((o) => o.value === s.id) ? s.id : "";
  nameField().value = s.name;
  $<HTMLInputElement>("mapping-province").checked = Boolean(s.province.enabled);
  $<HTMLInputElement>("mapping-province-column").value = s.province.targetColumn;
  const suggest = $("mapping-province-suggest");
  suggest.replaceChildren(
    ...s.target.columns.map((c) => {
      const option = el("option");
      option.value = c;
      return option;
    }),
  );
  $<HTMLInputElement>("mapping-header-row").value = String(Number(s.target.headerRow) || 1);
  const name = s.name || "未命名";
  $("mapping-template-line").textContent = s.target.templateFileName
    ? `方案「${name}」· ${s.target.columns.length} 列（原模板 ${s.target.templateFileName}）`
    : `方案「${name}」· ${s.target.columns.length} 列`;
  redraw("chips", "table", "buttons", "summaries");
  if (status !== undefined) setMappingStatus(status, "ok");
}

async function restoreSourcesOf(scheme: unknown): Promise<{ restored: number; missing: number }> {
  const counts = await restoreSourceFiles((scheme as MappingScheme)?.sourceFiles);
  await readSourceColumns(true);
  return counts;
}

export async function loadScheme(id: string): Promise<void> {
  if (!id) return;
  try {
    const scheme = await loadMappingScheme({ id });
    const s = scheme as MappingScheme;
    applySchemeToView(scheme, `已加载方案「${s?.name || id}」。正在恢复原始表…`);
    const { restored, missing } = await restoreSourcesOf(scheme);
    if (missing) setMappingStatus(`方案已加载，恢复 ${restored} 个原始文件，${missing} 个文件无法读取。`, "error");
    else if (restored) setMappingStatus(`方案已加载，已自动恢复 ${restored} 个原始文件。`, "ok");
    else setMappingStatus(`已加载方案「${s?.name || id}」。请添加原始表后预览/生成。`, "ok");
  } catch (err) {
    logError(String(err), "mapping_load");
    removeKey(KEY_LAST_SCHEME);
    setMappingStatus(`加载方案失败：${String(err)}`, "error");
  }
}

async function schemeChosen(): Promise<void> {
  const id = selector().value;
  cancelTimers();
  writeDraft();
  if (ms.scheme.id.trim()) await autoSave(true);
  if (!id) {
    ms.scheme.id = "";
    ms.scheme.name = "";
    setLastSchemeId("");
    nameField().value = "";
    selector().value = "";
    const s = ms.scheme;
    if (s.target.columns.length) {
      $("mapping-template-line").textContent = s.target.templateFileName
        ? `新建对照 · ${s.target.columns.length} 列（模板 ${s.target.templateFileName}）`
        : `新建对照 · ${s.target.columns.length} 列`;
    }
    writeDraft();
    redraw("buttons");
    setMappingStatus("已切换为新建对照。请起名后在第 1 步点「保存方案」。", "ok");
    return;
  }
  await loadScheme(id);
}

async function deleteScheme(): Promise<void> {
  const s = ms.scheme;
  if (!s.id) return;
  if (!(await confirmDialog("删除方案", s.name || s.id, "删除后不可恢复，确定吗？"))) return;
  cancelTimers();
  try {
    await deleteMappingScheme({ id: s.id });
    removeKey(KEY_DRAFT);
    ms.cleared.clear();
    ms.scheme = emptyMappingScheme();
    setLastSchemeId("");
    nameField().value = "";
    $("mapping-template-line").textContent = "还没选 · .xlsx";
    redraw("chips", "table");
    await refreshSchemeList("");
    setMappingStatus("方案已删除。");
    redraw("buttons");
  } catch (err) {
    logError(String(err), "mapping_delete");
    setMappingStatus(`删除失败：${String(err)}`, "error");
  }
}

// ---- start-up ------------------------------------------------------------------------------

const DRAFT_DROPPED = "本地草稿无法读取，已丢弃。";

/** The stored draft when it has columns; a draft that does not read is removed and reported. */
function storedDraft(): { draft: (MappingScheme & { clearedColumns?: unknown }) | null; dropped: boolean } {
  const draft = readJson(KEY_DRAFT) as MappingScheme | undefined;
  if (draft === undefined) return { draft: null, dropped: false };
  const columns = (draft as { target?: { columns?: unknown } } | null)?.target?.columns;
  if (!Array.isArray(columns) || !columns.length) return { draft: null, dropped: false };
  if (draftReads(draft)) return { draft, dropped: false };
  removeKey(KEY_DRAFT);
  return { draft: null, dropped: true };
}

export async function startMappingView(): Promise<void> {
  const list = await refreshSchemeList("");
  const lastId = readText(KEY_LAST_SCHEME) ?? "";
  const { draft, dropped } = storedDraft();
  if (dropped) {
    logError(DRAFT_DROPPED, "mapping_draft");
    setMappingStatus(DRAFT_DROPPED, "error");
  }
  if (lastId) {
    if (list.some((s) => s.id === lastId)) {
      if (draft && textOf(draft.id) === lastId) {
        applySchemeToView(draft, `已恢复方案「${draft.name || lastId}」的本地草稿。`);
        await restoreSourcesOf(draft);
      } else {
        await loadScheme(lastId);
      }
      return;
    }
    removeKey(KEY_LAST_SCHEME);
  }
  if (draft) {
    const keepId = list.some((s) => s.id === textOf(draft.id)) ? textOf(draft.id) : "";
    const mapped = (Array.isArray(draft.mappings) ? draft.mappings : []).filter(
      (m) => textOf(m.sourceColumn).trim() !== "",
    ).length;
    applySchemeToView({ ...draft, id: keepId }, `已恢复未保存草稿（${mapped} 列已对应）。可先选方案，或继续编辑后保存。`);
    await restoreSourcesOf(draft);
  }
}

// ---- preview ----------------------------------------------------------------------------------

function afterMarker(message: string, marker: string): string {
  const at = message.indexOf(marker);
  return at < 0 ? message : message.slice(at + marker.length);
}

/**
 * The problems a successful answer still reports after its marker, as one
 * problem of that sheet (the "- " items joined); none without the marker.
 */
function sheetProblem(message: string, marker: string): string | null {
  if (!message.includes(marker)) return null;
  const items = afterMarker(message, marker)
    .split("\n")
    .map((l) => l.trim().replace(/^- /, ""))
    .filter((l) => l !== "");
  return items.length ? items.join("；") : message;
}

function showProblems(problems: string[]): void {
  const distinct = [...new Set(problems.filter((p) => p.trim() !== ""))];
  const box = $<HTMLDetailsElement>("mapping-problems");
  box.hidden = distinct.length === 0;
  box.open = false;
  $("mapping-problems-summary").textContent = `查看详细问题（${distinct.length}）`;
  $("mapping-problem-list").textContent = distinct.join("\n");
}

function failureText(head: string, problems: string[]): string {
  return problems.length ? `${head}\n${problems.map((p) => `- ${p}`).join("\n")}` : head;
}

async function runPreview(): Promise<void> {
  const section = $("mapping-preview");
  const sources = selectedSources();
  if (!ms.scheme.target.columns.length || !sources.length) {
    section.hidden = true;
    return;
  }
  const seq = ++ms.seq.preview;
  syncSchemeFromControls();
  const p = payload();
  const h = headerRowField();
  const message = $("mapping-preview-message");
  const grid = $("mapping-preview-grid");
  $<HTMLButtonElement>("mapping-preview-btn").disabled = true;
  try {
    setMappingStatus(`预览工作表 0/${sources.length}…`);
    section.hidden = false;
    message.textContent = `预览 ${sources.length} 张表 · 每表 ${PREVIEW_ROWS} 行…`;
    showProblems([]);
    grid.hidden = false;
    grid.replaceChildren(el("p", "preview-empty", "正在生成预览，请稍候…"));
    await letPageDraw();
    const problems: string[] = [];
    let headers: string[] | null = null;
    const rows: string[][] = [];
    let ok = 0;
    for (let i = 0; i < sources.length; i++) {
      if (seq !== ms.seq.preview) return;
      const s = sources[i];
      const label = `${i + 1}/${sources.length} · ${s.sheetName}`;
      setMappingStatus(`正在预览 ${label}…`);
      message.textContent = `正在预览全部工作表：${label}（每表最多 ${PREVIEW_ROWS} 行）`;
      await letPageDraw();
      const reply = await previewMappingMerge({
        sources: [{ path: s.path, sheetName: s.sheetName }],
        scheme: p,
        sourceHeaderRow: h,
        maxRowsPerSheet: PREVIEW_ROWS,
      });
      if (seq !== ms.seq.preview) return;
      const text = textOf(replyField(reply, "message"));
      if (replyField(reply, "success") !== true) {
        problems.push(`${s.sheetName}：${text || "失败"}`);
        continue;
      }
      ok++;
      const problem = sheetProblem(text, "源表处理问题：");
      if (problem !== null) problems.push(`${s.sheetName}：${problem}`);
      if (headers === null) headers = (replyField<unknown[]>(reply, "headers") ?? []).map(textOf);
      for (const r of replyField<unknown[][]>(reply, "rows") ?? []) rows.push((Array.isArray(r) ? r : []).map(textOf));
      renderPreviewGrid(grid, [headers, ...rows], 0, null);
    }
    showProblems(problems);
    if (!ok) {
      const text = failureText("没有成功读取任何源表，无法预览。", problems);
      message.textContent = text;
      setMappingStatus(text, "error");
      grid.hidden = true;
      grid.replaceChildren();
      return;
    }
    const lines = [
      `抽样预览：共 ${headers?.length ?? 0} 列，已读取 ${ok} 个工作表；每个工作表展示前 ${PREVIEW_ROWS} 行，共展示 ${rows.length} 行。生成标准表时会处理全部数据。`,
    ];
    const column = p.province.enabled ? p.province.targetColumn.trim() : "";
    if (column) {
      lines.push(
        headers?.includes(column)
          ? `来源列：${column}（已追加）`
          : `警告：已开启自动追加来源工作表，但预览表头中没有「${column}」。请重新点击预览。`,
      );
    }
    const k = overrideCount();
    if (k) lines.push(`其中 ${k} 列启用了按表分配。`);
    if (problems.length) lines.push(`有 ${problems.length} 个工作表存在处理问题，结果可能不完整。`);
    message.textContent = lines.join("\n");
    setMappingStatus(lines.join("\n"), "ok");
    renderPreviewGrid(grid, [headers ?? [], ...rows], 0, null);
  } catch (err) {
    if (seq !== ms.seq.preview) return;
    logError(String(err), "mapping_preview");
    message.textContent = String(err);
    grid.replaceChildren(el("p", "preview-empty", `预览失败：${String(err)}`));
    setMappingStatus(`预览失败：${String(err)}`, "error");
  } finally {
    if (seq === ms.seq.preview) redraw("buttons");
  }
}

// ---- generation ----------------------------------------------------------------------------------

function setSavedPath(path: string | null): void {
  ms.savedPath = path;
  $("mapping-reveal-row").hidden = path === null;
}

function utcStamp(): string {
  const d = new Date();
  const two = (n: number) => String(n).padStart(2, "0");
  return (
    `${d.getUTCFullYear()}${two(d.getUTCMonth() + 1)}${two(d.getUTCDate())}` +
    `${two(d.getUTCHours())}${two(d.getUTCMinutes())}${two(d.getUTCSeconds())}`
  );
}

async function runGeneration(): Promise<void> {
  if (ms.generating) return;
  syncSchemeFromControls();
  const p = payload();
  const check = validateMappingScheme(p);
  if (!check.ok) {
    setMappingStatus(check.error, "error");
    return;
  }
  if (!hasAnyMapping(p) && !p.province.enabled) {
    setMappingStatus("请至少配置一列映射，或开启「自动填工作表名」。", "error");
    return;
  }
  const sources = selectedSources();
  if (!sources.length) {
    setMappingStatus("请先添加原始表并勾选工作表。", "error");
    return;
  }
  ms.generating = true;
  redraw("buttons");
  const h = headerRowField();
  try {
    const problems: string[] = [];
    let headers: string[] | null = null;
    const rows: string[][] = [];
    let counted = 0;
    for (let i = 0; i < sources.length; i++) {
      const s = sources[i];
      setMappingStatus(`正在生成 ${i + 1}/${sources.length} · ${s.sheetName}…`);
      await letPageDraw();
      const reply = await mapMappingSources({
        sources: [{ path: s.path, sheetName: s.sheetName }],
        scheme: p,
        sourceHeaderRow: h,
      });
      const text = textOf(replyField(reply, "message"));
      if (replyField(reply, "success") !== true) {
        problems.push(`${s.sheetName}：${text || "失败"}`);
        continue;
      }
      // A sheet that was read may still report problems (a missing column):
      // they belong in the result's list as the preview shows them.
      const problem = sheetProblem(text, "部分未参与：");
      if (problem !== null) problems.push(`${s.sheetName}：${problem}`);
      if (headers === null) headers = (replyField<unknown[]>(reply, "headers") ?? []).map(textOf);
      for (const r of replyField<unknown[][]>(reply, "rows") ?? []) rows.push((Array.isArray(r) ? r : []).map(textOf));
      counted++;
    }
    if (!counted || !headers || !headers.length) {
      setMappingStatus(failureText("没有成功读取任何源表，无法生成。", problems), "error");
      return;
    }
    setMappingStatus(`正在写出文件（${rows.length} 行）…`);
    await letPageDraw();
    const reply = await finalizeMappingApply({ headers, rows, okCount: counted, errors: problems });
    const text = textOf(replyField(reply, "message"));
    const savedPath = replyField<string>(reply, "savedPath");
    const data = replyBytes(reply, "fileData");
    if (typeof savedPath === "string" && savedPath) {
      setSavedPath(savedPath);
      setMappingStatus(text || "完成", "ok");
      return;
    }
    if (data === undefined) {
      // No workbook came back: the message says why (busy, no rows, ...).
      setSavedPath(null);
      logError(text || "生成失败", "mapping_generate");
      setMappingStatus(`生成失败：${text || "未生成文件"}`, "error");
      return;
    }
    setMappingStatus(text || "完成", "ok");
    const path = await saveDialog({ defaultPath: `mapped_${utcStamp()}.xlsx`, filters: XLSX_FILTER_SHORT });
    if (!path) {
      setSavedPath(null);
      setMappingStatus(`${text || "完成"}\n\n已取消保存，文件未写出。`, "ok");
      return;
    }
    try {
      await writeMergeFile({ path, data });
    } catch (err) {
      throw writeErrorText(err);
    }
    setSavedPath(path);
    setMappingStatus(`${text || "完成"}\n\n已保存到：${path}`, "ok");
  } catch (err) {
    logError(String(err), "mapping_generate");
    setMappingStatus(`生成失败：${String(err)}`, "error");
  } finally {
    ms.generating = false;
    redraw("buttons");
  }
}

// ---- binding ---------------------------------------------------------------------------------------

function setFullScreen(on: boolean): void {
  const section = $("mapping-preview");
  section.classList.toggle("is-fullscreen", on);
  const b = $("mapping-preview-full");
  b.textContent = on ? "退出全屏" : "全屏预览";
  b.title = on ? "退出全屏预览" : "全屏查看预览";
}

export function bindMappingRun(): void {
  selector().addEventListener("change", () => void schemeChosen());
  nameField().addEventListener("input", () => scheduleDraftSave());
  $("mapping-scheme-save").addEventListener("click", () => void saveScheme());
  $("mapping-scheme-delete").addEventListener("click", () => void deleteScheme());
  $("mapping-preview-btn").addEventListener("click", () => void runPreview());
  $("mapping-run").addEventListener("click", () => void runGeneration());
  $("mapping-preview-full").addEventListener("click", () =>
    setFullScreen(!$("mapping-preview").classList.contains("is-fullscreen")),
  );
  $("mapping-reveal").addEventListener("click", async () => {
    if (!ms.savedPath) return;
    try {
      await revealItemInDir(ms.savedPath);
    } catch (err) {
      logError(String(err), "mapping_reveal");
      setMappingStatus(`无法打开文件夹：${String(err)}`, "error");
    }
  });
  document.addEventListener("keydown", (event) => {
    if (event.key !== "Escape" || !$("mapping-preview").classList.contains("is-fullscreen")) return;
    if (event.defaultPrevented) return;
    setFullScreen(false);
  });
}
