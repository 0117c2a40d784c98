// The AI view's diagnostics: the dialog "AI 诊断" (`ai-debug-dialog`) that
// shows the document, exports it to "ai-debug.json" in the data folder and
// puts that file's path on the clipboard, and the "复制诊断" button that
// copies a fresh document. The key appears in the document only masked, and
// the backend masks every key it has seen once more before it writes the
// file.

import "./aiDiagnostics.css";
import { logError } from "../../lib/errorLog";
import { inShell } from "../../lib/ipc";
import { saveAiDebug } from "../../lib/commands";
import { registerEscapeCloser } from "../../lib/escapeKey";
import { isAiConfigured, loadAiConfig } from "../../lib/ai/aiConfig";
import { diagnosticsJson } from "../../lib/ai/aiDiagnostics";
import { copyText } from "../../lib/ai/aiTrace";
import { aiChatLog } from "./aiChatLog";
import { aiTable } from "./aiTable";

const COPIED_LABEL = "已复制 ✓";
const COPIED_MS = 1500;

export interface DiagnosticsHost {
  setStatus(text: string, kind?: "" | "error"): void;
}

let host: DiagnosticsHost | null = null;

/** The diagnostics of the AI view as it stands now, as JSON indented by two spaces. */
export async function diagnosticsText(): Promise<string> {
  const config = await loadAiConfig();
  return diagnosticsJson({
    currentPath: aiTable.path,
    sheetName: aiTable.sheet,
    tableRows: aiTable.rows,
    currentTitle: aiTable.title?.text ?? null,
    // A turn applies its edits at once, so nothing waits between turns.
    pendingEdits: [],
    pendingTitle: null,
    messages: aiChatLog.messages,
    dirty: aiTable.unsaved,
    lastAi: aiChatLog.lastAi,
    config,
    configReady: isAiConfigured(config),
    shell: inShell(),
    userAgent: typeof navigator !== "undefined" ? navigator.userAgent ?? "" : "",
    now: new Date(),
  });
}

function el<T extends HTMLElement = HTMLElement>(id: string): T | null {
  return document.getElementById(id) as T | null;
}

function dialogMarkup(): string {
  return (
    `<div class="modal" id="ai-debug-dialog" hidden>` +
    `<div class="modal-backdrop" data-ai-debug-dialog-close></div>` +
    `<div class="modal-card ai-debug-card" role="dialog" aria-modal="true" aria-labelledby="ai-debug-title">` +
    `<h2 class="modal-title" id="ai-debug-title">AI 诊断</h2>` +
    `<p class="modal-sub">复制诊断信息发给开发者</p>` +
    `<p class="ai-debug-lead">点「导出日志」会把诊断信息写入本地文件，并复制该文件的路径。把路径粘贴给开发者即可快速定位问题。</p>` +
    `<textarea class="ai-debug-json" id="ai-debug-json" readonly spellcheck="false" aria-label="诊断信息"></textarea>` +
    `<div class="modal-actions">` +
    `<button type="button" class="btn" id="ai-debug-close" data-ai-debug-dialog-close>关闭</button>` +
    `<button type="button" class="btn btn-primary" id="ai-debug-copy">导出日志 &amp; 复制路径</button>` +
    `</div></div></div>`
  );
}

export function isAiDebugDialogOpen(): boolean {
  const dialog = el("ai-debug-dialog");
  return !!dialog && !dialog.hidden;
}

export function closeAiDebugDialog(): void {
  const dialog = el("ai-debug-dialog");
  if (dialog) dialog.hidden = true;
}

function selectBox(box: HTMLTextAreaElement): void {
  box.focus();
  box.select();
}

let openSeq = 0;

export async function openAiDebugDialog(): Promise<void> {
  const seq = ++openSeq;
  const text = await diagnosticsText();
  if (seq !== openSeq) return;
  const box = el<HTMLTextAreaElement>("ai-debug-json");
  const dialog = el("ai-debug-dialog");
  if (!box || !dialog) return;
  box.value = text;
  box.scrollTop = 0;
  dialog.hidden = false;
  selectBox(box);
}

/** "导出日志 & 复制路径": the shown text (or a fresh one) to "ai-debug.json", its path to the clipboard. */
export async function exportDiagnostics(): Promise<void> {
  const box = el<HTMLTextAreaElement>("ai-debug-json");
  const content = box && box.value !== "" ? box.value : await diagnosticsText();
  let path: string;
  try {
    const reply = await saveAiDebug({ content });
    path = typeof reply === "string" ? reply : String(reply ?? "");
  } catch (err) {
    const text = String(err);
    logError(text, "ai");
    if (box) selectBox(box);
    host?.setStatus(`导出失败：${text}`, "error");
    return;
  }
  try {
    await copyText(path);
    host?.setStatus(`已导出诊断日志：${path}（路径已复制，粘贴给我分析）。`);
  } catch {
    host?.setStatus(`已导出诊断日志：${path}（路径未复制，请手动复制）。`);
  }
}

let reportLabel: string | null = null;

/** "复制诊断": a fresh document to the clipboard; the button says so for 1500 ms. */
export async function copyDiagnostics(button: HTMLButtonElement): Promise<void> {
  try {
    await copyText(await diagnosticsText());
  } catch {
    host?.setStatus("复制失败，请用诊断按钮手动复制。", "error");
    return;
  }
  if (reportLabel === null) reportLabel = button.textContent ?? "复制诊断";
  button.textContent = COPIED_LABEL;
  button.disabled = true;
  setTimeout(() => {
    button.textContent = reportLabel;
    button.disabled = false;
  }, COPIED_MS);
}

let dialogBound = false;

function bindDialog(): void {
  if (dialogBound) return;
  dialogBound = true;
  document.body.insertAdjacentHTML("beforeend", dialogMarkup());
  const dialog = el("ai-debug-dialog")!;
  dialog.addEventListener("click", (event) => {
    const target = event.target as HTMLElement | null;
    if (target?.closest("[data-ai-debug-dialog-close]")) closeAiDebugDialog();
  });
  const box = el<HTMLTextAreaElement>("ai-debug-json")!;
  box.addEventListener("click", () => box.select());
  el("ai-debug-copy")?.addEventListener("click", () => void exportDiagnostics());
  registerEscapeCloser({ isOpen: isAiDebugDialogOpen, close: closeAiDebugDialog });
}

function headButton(head: HTMLElement, id: string, text: string, tip: string): HTMLButtonElement {
  let button = el<HTMLButtonElement>(id);
  if (!button) {
    button = document.createElement("button");
    button.type = "button";
    button.className = "btn";
    button.id = id;
    button.textContent = text;
    head.prepend(button);
  }
  button.title = tip;
  return button;
}

/**
 * Puts "诊断" (`ai-btn-debug`) and "复制诊断" (`ai-btn-report`) into `head`
 * unless the view has them already, and binds them and the dialog.
 */
export function attachAiDiagnostics(head: HTMLElement, diagnosticsHost: DiagnosticsHost): void {
  host = diagnosticsHost;
  bindDialog();
  const report = headButton(head, "ai-btn-report", "复制诊断", "复制 AI 诊断信息到剪贴板，可贴给开发者定位问题");
  const debug = headButton(head, "ai-btn-debug", "诊断", "打开 AI 诊断面板");
  debug.addEventListener("click", () => void openAiDebugDialog());
  report.addEventListener("click", () => void copyDiagnostics(report));
}
