// The batch replace view's state and what every part of it reads: the
// files with their sheets and ticks, the rules, the jobs they make, the
// status line, the draft written after each change, and the buttons, steps
// and hint that follow the state.

import { pathKey } from "../../lib/paths";
import { parseHeaderRow } from "../../lib/address";
import { byId as $, setEnabled, setNote, setShown } from "../../lib/dom";
import { removeKey, writeText } from "../../lib/storage";
import { isValidRule, normalizeReplaceScope, type ReplaceMode, type ReplaceRule } from "./replaceRules";
import { DRAFT_KEY, LAST_SCHEME_KEY, draftRecord, rebuildFileSelections, type FileSelections } from "./replaceDraft";

const STALE_TEXT = "规则已改，请重新点「预览效果」";

type PreviewState = {
  file: string | null;
  sheet: string | null;
  seq: number;
  loading: boolean;
  shown: boolean;
  stale: boolean;
  rows: string[][];
};

export const state = {
  files: [] as string[],
  /** Sheet names per file key; a file not yet listed has no entry. */
  sheets: new Map<string, string[]>(),
  /** Ticked sheet names per file key. */
  ticks: new Map<string, Set<string>>(),
  rules: [{ find: "", replace: "" }] as ReplaceRule[],
  mode: "partial" as ReplaceMode,
  schemeId: "",
  schemeUpdatedAt: "",
  fileSelections: {} as FileSelections,
  preview: { file: null, sheet: null, seq: 0, loading: false, shown: false, stale: false, rows: [] } as PreviewState,
  busy: false,
  lastOutputPath: null as string | null,
  /** The listings of the last add; the next add's listings start after them. */
  listing: Promise.resolve() as Promise<void>,
  listSeq: 0,
};

// ---- small queries --------------------------------------------------------

export function sheetsOf(path: string): string[] {
  return state.sheets.get(pathKey(path)) ?? [];
}

export function ticksOf(path: string): Set<string> {
  const key = pathKey(path);
  let set = state.ticks.get(key);
  if (!set) {
    set = new Set();
    state.ticks.set(key, set);
  }
  return set;
}

type Job = { path: string; sheetNames: string[] };

/** For each file in order its ticked sheets in sheet order; files without a tick left out. */
export function jobs(): Job[] {
  const out: Job[] = [];
  for (const path of state.files) {
    const ticked = ticksOf(path);
    const names = sheetsOf(path).filter((s) => ticked.has(s));
    if (names.length > 0) out.push({ path, sheetNames: names });
  }
  return out;
}

export function tickedCount(): number {
  return jobs().reduce((n, j) => n + j.sheetNames.length, 0);
}

export function hasValidRule(): boolean {
  return state.rules.some(isValidRule);
}

export function sentRules(): ReplaceRule[] {
  return state.rules.filter(isValidRule).map((r) => ({ find: r.find, replace: r.replace }));
}

export function headerRow(): number {
  const field = $<HTMLInputElement>("replace-header-row");
  return normalizeReplaceScope({ headerRow: parseHeaderRow(field.value) }).headerRow;
}

export function scope(): { headerRow: number; columnScope: "all"; columns: string[] } {
  return normalizeReplaceScope({ headerRow: headerRow() });
}

export function setStatus(text: string, look: "ok" | "error" = "ok"): void {
  const line = $("replace-status");
  line.classList.toggle("is-error", look === "error");
  line.classList.toggle("is-ok", look === "ok");
  setNote(line, text);
}

// ---- draft ----------------------------------------------------------------

/** Writes the draft: the header row read into the scope, the selections rebuilt from the ticks shown. */
export function saveReplaceDraft(): void {
  const shown = state.files
    .filter((p) => state.sheets.has(pathKey(p)))
    .map((path) => ({ path, ticked: sheetsOf(path).filter((s) => ticksOf(path).has(s)) }));
  state.fileSelections = rebuildFileSelections(state.fileSelections, shown);
  const record = draftRecord({
    rules: state.rules,
    mode: state.mode,
    scope: scope(),
    fileSelections: state.fileSelections,
    schemeId: state.schemeId,
    schemeName: $<HTMLInputElement>("replace-scheme-name").value,
  });
  writeText(DRAFT_KEY, JSON.stringify(record));
}

export function storeLastSchemeId(id: string): void {
  const trimmed = id.trim();
  if (trimmed === "") removeKey(LAST_SCHEME_KEY);
  else writeText(LAST_SCHEME_KEY, trimmed);
}

function currentStep(): number {
  if (state.files.length === 0) return 1;
  if (jobs().length > 0 && hasValidRule()) return 3;
  return 2;
}

export function refreshButtons(): void {
  const step = currentStep();
  for (const li of Array.from($("replace-steps").querySelectorAll<HTMLElement>("li"))) {
    const n = Number(li.dataset.step);
    li.classList.toggle("is-current", n === step);
    li.classList.toggle("is-done", n <= step);
  }
  setShown($("replace-gate"), step < 3);
  setShown($("replace-work"), step >= 3);

  const hasFiles = state.files.length > 0;
  const ticked = tickedCount();
  const valid = hasValidRule();
  setEnabled($<HTMLButtonElement>("replace-clear"), hasFiles);
  setEnabled($<HTMLButtonElement>("replace-preview-btn"), hasFiles && ticked > 0 && valid && !state.preview.loading);
  const runnable = hasFiles && ticked > 0 && valid && !state.busy;
  const run = $<HTMLButtonElement>("replace-run");
  setEnabled(run, runnable);
  const jobCount = jobs().length;
  run.textContent = runnable ? (jobCount > 1 ? `替换 ${jobCount} 个文件并另存` : `替换 ${ticked} 张表并另存`) : "替换并另存";

  let hint: string;
  if (state.busy) hint = "正在处理…";
  else if (!hasFiles) hint = "先选文件并勾选工作表";
  else if (ticked === 0) hint = "请至少勾选一张工作表";
  else if (!valid) hint = "请至少填写一条查找内容";
  else if (jobCount > 1) hint = "多文件：选输出文件夹 · 改完规则后点「预览效果」";
  else hint = "改完规则后点「预览效果」查看效果";
  $("replace-hint").textContent = hint;
  refreshSchemeButtons();
}

export function refreshSchemeButtons(): void {
  const name = $<HTMLInputElement>("replace-scheme-name").value.trim();
  setEnabled($<HTMLButtonElement>("replace-scheme-save"), hasValidRule() && name !== "");
  setEnabled($<HTMLButtonElement>("replace-scheme-delete"), state.schemeId !== "");
}

// ---- changes ----------------------------------------------------------------

export function markPreviewStale(): void {
  if (!state.preview.shown) return;
  state.preview.stale = true;
  $("replace-preview").classList.add("is-stale");
  setNote($("replace-preview-stale"), STALE_TEXT);
}

export function rulesChanged(): void {
  refreshButtons();
  saveReplaceDraft();
  markPreviewStale();
}

export function ticksChanged(): void {
  refreshButtons();
  saveReplaceDraft();
  markPreviewStale();
}

export function forgetOutput(): void {
  state.lastOutputPath = null;
  setShown($("replace-result"), false);
  setShown($("replace-reveal"), false);
}
