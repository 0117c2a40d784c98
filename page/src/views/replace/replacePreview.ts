// The batch replace view's preview: the first rows of one ticked sheet read
// by the backend, the rules simulated on them here, and the two grids,
// before and after, with the changed cells marked and their scrolling tied.

import { previewSingleExcel } from "../../lib/commands";
import { fileBaseName } from "../../lib/paths";
import { columnLetters } from "../../lib/address";
import { replyField, textOf } from "../../lib/reply";
import { logError } from "../../lib/errorLog";
import { byId as $, clear, el, fillSelect, setEnabled, setNote, setShown } from "../../lib/dom";
import { simulateReplaceRows, type ReplaceMode } from "./replaceRules";
import { state, jobs, tickedCount, hasValidRule, headerRow, setStatus, refreshButtons } from "./replaceState";

const PREVIEW_ROWS = 200;

// ---- preview ----------------------------------------------------------------

export function resetPreview(): void {
  state.preview.seq++;
  state.preview.loading = false;
  state.preview.shown = false;
  state.preview.stale = false;
  state.preview.rows = [];
  setShown($("replace-preview"), false);
  $("replace-preview").classList.remove("is-stale");
  clear($("replace-before"));
  clear($("replace-after"));
  $("replace-preview-stats").textContent = "";
  setNote($("replace-preview-stale"), "");
  setNote($("replace-preview-note"), "");
  setNote($("replace-preview-warning"), "");
  setEnabledSelectors(true);
}

function setEnabledSelectors(enabled: boolean): void {
  setEnabled($<HTMLSelectElement>("replace-preview-file"), enabled);
  setEnabled($<HTMLSelectElement>("replace-preview-sheet"), enabled);
}

function choosePreviewTarget(): { file: string; sheet: string } | null {
  const withJobs = jobs();
  if (withJobs.length === 0) return null;
  const fileOptions = withJobs.map((j) => ({ value: j.path, label: fileBaseName(j.path), title: j.path }));
  const file = fillSelect($<HTMLSelectElement>("replace-preview-file"), fileOptions, state.preview.file) ?? withJobs[0].path;
  setShown($("replace-preview-file-wrap"), withJobs.length > 1);
  const job = withJobs.find((j) => j.path === file) ?? withJobs[0];
  const sheet =
    fillSelect($<HTMLSelectElement>("replace-preview-sheet"), job.sheetNames.map((s) => ({ value: s, label: s })), state.preview.sheet) ??
    job.sheetNames[0];
  setShown($("replace-preview-sheet-wrap"), job.sheetNames.length > 1);
  state.preview.file = job.path;
  state.preview.sheet = sheet;
  return { file: job.path, sheet };
}

export async function runPreview(): Promise<void> {
  if (state.busy) return;
  if (tickedCount() === 0 || !hasValidRule()) {
    resetPreview();
    refreshButtons();
    return;
  }
  const target = choosePreviewTarget();
  if (!target) return;
  const manyFiles = jobs().length > 1;
  const header = headerRow();
  const rules = state.rules.map((r) => ({ ...r }));
  const mode = state.mode;
  const seq = ++state.preview.seq;
  state.preview.loading = true;
  setShown($("replace-preview"), true);
  $("replace-preview-label").textContent =
    `前 ${PREVIEW_ROWS} 行 · ${manyFiles ? `${fileBaseName(target.file)} · ` : ""}${target.sheet}`;
  $("replace-preview-stats").textContent = "加载中…";
  setNote($("replace-preview-note"), "");
  setNote($("replace-preview-warning"), "");
  $("replace-before").replaceChildren(el("p", "preview-empty", "正在加载预览…"));
  $("replace-after").replaceChildren(el("p", "preview-empty", "正在加载预览…"));
  setEnabledSelectors(false);
  refreshButtons();
  try {
    const reply = await previewSingleExcel({
      path: target.file,
      sheetName: target.sheet,
      headerRow: header,
      maxRows: PREVIEW_ROWS,
    });
    if (seq !== state.preview.seq) return;
    const raw = replyField<unknown[]>(reply, "rows");
    const before = (Array.isArray(raw) ? raw : []).map((row) => (Array.isArray(row) ? row.map(textOf) : []));
    const after = simulateReplaceRows(before, rules, mode, header);
    state.preview.rows = after;
    state.preview.loading = false;
    state.preview.shown = true;
    state.preview.stale = false;
    $("replace-preview").classList.remove("is-stale");
    setNote($("replace-preview-stale"), "");
    setEnabledSelectors(true);
    refreshButtons();
    await drawPreview(seq, before, after, header, mode);
  } catch (err) {
    if (seq !== state.preview.seq) return;
    state.preview.loading = false;
    state.preview.shown = false;
    setShown($("replace-preview"), false);
    setEnabledSelectors(true);
    refreshButtons();
    logError(err, "replace-preview");
    setStatus(`预览失败：${String(err)}`, "error");
  }
}

function lastFilledRow(rows: string[][]): number {
  for (let r = rows.length - 1; r >= 0; r--) if (rows[r].some((c) => c.trim() !== "")) return r + 1;
  return 0;
}

function lastFilledColumn(rows: string[][]): number {
  let width = 0;
  for (const row of rows)
    for (let c = row.length - 1; c >= width; c--)
      if (row[c].trim() !== "") {
        width = c + 1;
        break;
      }
  return width;
}

function drawGrid(
  container: HTMLElement,
  rows: string[][],
  height: number,
  width: number,
  changed: Set<string>,
  side: "before" | "after",
): void {
  if (height === 0 || width === 0) {
    container.replaceChildren(el("p", "preview-empty", "无内容可预览"));
    return;
  }
  const table = el("table", "preview-table replace-table");
  const head = el("tr");
  head.appendChild(el("th", "replace-corner"));
  for (let c = 0; c < width; c++) {
    const th = el("th", "", columnLetters(c));
    th.title = `列 ${columnLetters(c)}`;
    head.appendChild(th);
  }
  const thead = el("thead");
  thead.appendChild(head);
  const tbody = el("tbody");
  for (let r = 0; r < height; r++) {
    const tr = el("tr");
    tr.appendChild(el("th", "replace-row-number", String(r + 1)));
    for (let c = 0; c < width; c++) {
      const text = rows[r]?.[c] ?? "";
      const td = el("td", "", text.trim() === "" ? "" : text);
      if (changed.has(`${r}:${c}`)) {
        td.classList.add(side === "before" ? "replace-cell--pending" : "replace-cell--changed");
        const shown = text === "" ? "（空）" : text;
        td.title = side === "before" ? `即将被替换 · ${shown}` : `已变更 · ${shown}`;
      } else if (text !== "") {
        td.title = text;
      }
      tr.appendChild(td);
    }
    tbody.appendChild(tr);
  }
  table.append(thead, tbody);
  container.replaceChildren(table);
}

function nextFrame(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

async function drawPreview(seq: number, before: string[][], after: string[][], header: number, mode: ReplaceMode): Promise<void> {
  const changed = new Set<string>();
  for (let r = 0; r < Math.max(before.length, after.length); r++) {
    const a = before[r] ?? [];
    const b = after[r] ?? [];
    for (let c = 0; c < Math.max(a.length, b.length); c++) if ((a[c] ?? "") !== (b[c] ?? "")) changed.add(`${r}:${c}`);
  }
  const height = Math.max(lastFilledRow(before), lastFilledRow(after));
  const width = Math.max(lastFilledColumn(before.slice(0, height)), lastFilledColumn(after.slice(0, height)));
  const parts = [changed.size > 0 ? `${changed.size} 处变更` : "无变更", mode === "exact" ? "整格匹配" : "局部替换", `跳过 ${header} 行`];
  $("replace-preview-stats").textContent = parts.join(" · ");
  setNote($("replace-preview-note"), changed.size > 0 ? "合并单元格导出时仅修改区域左上角" : "");
  setNote(
    $("replace-preview-warning"),
    before.length <= header
      ? `表头行数（${header}）已覆盖预览区全部 ${before.length} 行，预览中看不到数据行；导出仍会处理完整工作表。`
      : "",
  );
  drawGrid($("replace-before"), before, height, width, changed, "before");
  await nextFrame();
  if (seq !== state.preview.seq) return;
  drawGrid($("replace-after"), after, height, width, changed, "after");
}

export function syncScroll(from: HTMLElement, to: HTMLElement): void {
  let syncing = false;
  from.addEventListener("scroll", () => {
    if (syncing) return;
    syncing = true;
    to.scrollTop = from.scrollTop;
    to.scrollLeft = from.scrollLeft;
    requestAnimationFrame(() => (syncing = false));
  });
}
