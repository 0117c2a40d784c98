// The batch replace view's named rule sets, kept by the backend as schemes:
// listing, loading, saving and deleting them, and the start-up restore of
// the draft and of the last scheme.

import { deleteReplaceScheme, listReplaceSchemes, loadReplaceScheme, saveReplaceScheme } from "../../lib/commands";
import { replyField, textOf } from "../../lib/reply";
import { byId as $, fillSelect } from "../../lib/dom";
import { readJson, readText } from "../../lib/storage";
import { normalizeReplaceMode, normalizeReplaceRules, normalizeReplaceScope } from "./replaceRules";
import { DRAFT_KEY, LAST_SCHEME_KEY, readReplaceDraft } from "./replaceDraft";
import {
  state,
  hasValidRule,
  sentRules,
  scope,
  setStatus,
  saveReplaceDraft,
  storeLastSchemeId,
  refreshButtons,
  refreshSchemeButtons,
  markPreviewStale,
} from "./replaceState";
import { drawRules, drawMode } from "./replacePanes";
import { runPreview } from "./replacePreview";

// ---- schemes --------------------------------------------------------------------

type SchemeEntry = { id: string; name: string };

async function loadSchemeList(select: string): Promise<SchemeEntry[]> {
  let list: SchemeEntry[] = [];
  try {
    const reply = await listReplaceSchemes();
    list = (Array.isArray(reply) ? reply : []).map((s) => ({
      id: textOf(replyField(s, "id")),
      name: textOf(replyField(s, "name")),
    }));
  } catch {
    refreshSchemeButtons();
    return [];
  }
  const options = [{ value: "", label: "新建规则…" }, ...list.map((s) => ({ value: s.id, label: s.name || s.id }))];
  const target = list.some((s) => s.id === select) ? select : "";
  fillSelect($<HTMLSelectElement>("replace-scheme-select"), options, target);
  if (target === "") {
    state.schemeId = "";
    state.schemeUpdatedAt = "";
  }
  refreshSchemeButtons();
  return list;
}

function applyScheme(reply: unknown, chosenId: string): string {
  const id = textOf(replyField(reply, "id")) || chosenId;
  state.schemeId = id;
  state.schemeUpdatedAt = textOf(replyField(reply, "updatedAt"));
  storeLastSchemeId(id);
  const name = textOf(replyField(reply, "name"));
  $<HTMLInputElement>("replace-scheme-name").value = name;
  $<HTMLSelectElement>("replace-scheme-select").value = id;
  const rules = normalizeReplaceRules(replyField(reply, "rules"));
  state.rules = rules.length > 0 ? rules : [{ find: "", replace: "" }];
  state.mode = normalizeReplaceMode(replyField(reply, "mode") ?? "partial");
  $<HTMLInputElement>("replace-header-row").value = String(normalizeReplaceScope(replyField(reply, "scope")).headerRow);
  drawRules();
  drawMode();
  refreshButtons();
  saveReplaceDraft();
  return name || id;
}

export async function chooseScheme(): Promise<void> {
  const id = $<HTMLSelectElement>("replace-scheme-select").value;
  if (id === "") {
    state.schemeId = "";
    state.schemeUpdatedAt = "";
    storeLastSchemeId("");
    $<HTMLInputElement>("replace-scheme-name").value = "";
    state.rules = [{ find: "", replace: "" }];
    state.mode = "partial";
    $<HTMLInputElement>("replace-header-row").value = "1";
    drawRules();
    drawMode();
    refreshButtons();
    saveReplaceDraft();
    markPreviewStale();
    return;
  }
  try {
    const reply = await loadReplaceScheme({ id });
    const label = applyScheme(reply, id);
    void runPreview();
    setStatus(`已加载方案「${label}」。`);
  } catch (err) {
    setStatus(`加载方案失败：${String(err)}`, "error");
  }
}

export async function saveScheme(): Promise<void> {
  const name = $<HTMLInputElement>("replace-scheme-name").value.trim();
  if (name === "" || !hasValidRule()) return;
  const scheme = {
    id: state.schemeId,
    name,
    updatedAt: state.schemeUpdatedAt,
    mode: state.mode,
    rules: sentRules(),
    scope: scope(),
  };
  try {
    const reply = await saveReplaceScheme({ scheme });
    state.schemeId = textOf(replyField(reply, "id"));
    state.schemeUpdatedAt = textOf(replyField(reply, "updatedAt"));
    storeLastSchemeId(state.schemeId);
    const saved = textOf(replyField(reply, "name")) || name;
    $<HTMLInputElement>("replace-scheme-name").value = saved;
    await loadSchemeList(state.schemeId);
    saveReplaceDraft();
    setStatus(`已保存方案「${saved}」。`);
  } catch (err) {
    setStatus(`保存方案失败：${String(err)}`, "error");
  }
}

export async function deleteScheme(): Promise<void> {
  if (state.schemeId === "") return;
  try {
    await deleteReplaceScheme({ id: state.schemeId });
  } catch (err) {
    setStatus(`删除方案失败：${String(err)}`, "error");
    return;
  }
  state.schemeId = "";
  state.schemeUpdatedAt = "";
  storeLastSchemeId("");
  $<HTMLInputElement>("replace-scheme-name").value = "";
  await loadSchemeList("");
  saveReplaceDraft();
  setStatus("已删除方案。");
}

// ---- start-up ---------------------------------------------------------------------

/** Takes the draft's rules, mode, header row, selections and scheme; returns the draft's scheme id. */
export function restoreDraft(): string {
  const draft = readReplaceDraft(readJson(DRAFT_KEY) ?? readText(DRAFT_KEY));
  if (!draft) return "";
  state.rules = draft.rules;
  state.mode = draft.mode;
  state.fileSelections = draft.fileSelections;
  state.schemeId = draft.schemeId;
  $<HTMLInputElement>("replace-header-row").value = String(draft.scope.headerRow);
  if (draft.schemeName !== "") $<HTMLInputElement>("replace-scheme-name").value = draft.schemeName;
  return draft.schemeId;
}

export async function restoreSchemes(draftSchemeId: string): Promise<void> {
  const lastId = (readText(LAST_SCHEME_KEY) ?? "").trim();
  const list = await loadSchemeList(draftSchemeId || lastId);
  const nameField = $<HTMLInputElement>("replace-scheme-name");
  if (draftSchemeId !== "") {
    const listed = list.find((s) => s.id === draftSchemeId);
    if (listed) {
      state.schemeId = draftSchemeId;
      if (nameField.value.trim() === "") nameField.value = listed.name;
      storeLastSchemeId(draftSchemeId);
      $<HTMLSelectElement>("replace-scheme-select").value = draftSchemeId;
      drawRules();
      drawMode();
      refreshButtons();
      if (listed.name !== "") setStatus(`已恢复方案「${listed.name}」的编辑状态。`);
    } else {
      state.schemeId = "";
      storeLastSchemeId("");
      refreshButtons();
    }
    return;
  }
  if (lastId === "" || !list.some((s) => s.id === lastId) || hasValidRule()) return;
  try {
    const reply = await loadReplaceScheme({ id: lastId });
    const label = applyScheme(reply, lastId);
    setStatus(`已自动加载方案「${nameField.value.trim() || label}」。`);
  } catch {
    state.schemeId = "";
    state.schemeUpdatedAt = "";
    storeLastSchemeId("");
    $<HTMLSelectElement>("replace-scheme-select").value = "";
    refreshButtons();
  }
}
