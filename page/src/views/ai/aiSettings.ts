// The AI settings dialog ("AI 设置", `ai-config-dialog`) and its connection
// test ("测试连接"). attachAiSettings adds the "AI 设置" button to the AI
// view's head (or binds the one already there) and the dialog to the page;
// the dialog's fields are filled from the stored settings each time it
// opens, so an unsaved edit is lost when it closes.

import "./aiSettings.css";
import { logError } from "../../lib/errorLog";
import { ESCAPE_ORDER, registerEscapeCloser } from "../../lib/escapeKey";
import { loadAiConfig, moveOlderAiKey, normalizeAiConfig, saveAiConfig, testAiConnection } from "../../lib/ai/aiConfig";

export const SAVED_TEXT = "AI 设置已保存。";
export const REQUIRED_TEXT = "请至少填写「API 基地址」和「模型名称」。";
const TESTING_LABEL = "测试中…";

const NO_SPELL = `spellcheck="false" autocomplete="off" autocapitalize="off" autocorrect="off"`;

function dialogMarkup(): string {
  return (
    `<div class="modal" id="ai-config-dialog" hidden>` +
    `<div class="modal-backdrop" data-ai-config-dialog-close></div>` +
    `<div class="modal-card ai-config-card" role="dialog" aria-modal="true" aria-labelledby="ai-config-title">` +
    `<h2 class="modal-title" id="ai-config-title">AI 设置</h2>` +
    `<p class="modal-sub">OpenAI 兼容接口</p>` +
    `<p class="ai-config-lead">填写任意 OpenAI 兼容的服务（OpenAI / DeepSeek / 本地 Ollama 等）。不填则使用演示模式。</p>` +
    `<label class="ai-config-label" for="ai-config-base-url">API 基地址</label>` +
    `<input class="ai-config-input" id="ai-config-base-url" type="url" placeholder="https://api.deepseek.com/v1" ${NO_SPELL}>` +
    `<p class="ai-config-hint">基地址需以 /v1 结尾（例如 https://api.openai.com/v1、https://api.deepseek.com/v1、http://127.0.0.1:11434/v1）</p>` +
    `<label class="ai-config-label" for="ai-config-api-key">API Key（本地服务可留空）</label>` +
    `<input class="ai-config-input" id="ai-config-api-key" type="password" placeholder="sk-..." ${NO_SPELL}>` +
    `<label class="ai-config-label" for="ai-config-model">模型名称</label>` +
    `<input class="ai-config-input" id="ai-config-model" type="text" placeholder="deepseek-chat / gpt-4o-mini / llama3.2" ${NO_SPELL}>` +
    `<div class="ai-config-row">` +
    `<div><label class="ai-config-label" for="ai-config-temperature">温度</label>` +
    `<input class="ai-config-input" id="ai-config-temperature" type="number" step="0.1" min="0" max="2" value="0.3" ${NO_SPELL}></div>` +
    `<div><label class="ai-config-label" for="ai-config-max-tokens">最大 tokens</label>` +
    `<input class="ai-config-input" id="ai-config-max-tokens" type="number" step="1" min="1" value="4096" ${NO_SPELL}></div>` +
    `</div>` +
    `<p class="ai-config-error" id="ai-config-error" hidden></p>` +
    `<p class="ai-config-status" id="ai-config-status"></p>` +
    `<div class="modal-actions">` +
    `<button type="button" class="btn" id="ai-config-cancel" data-ai-config-dialog-close>取消</button>` +
    `<button type="button" class="btn" id="ai-config-test">测试连接</button>` +
    `<button type="button" class="btn btn-primary" id="ai-config-save">保存</button>` +
    `</div></div></div>`
  );
}

function el<T extends HTMLElement = HTMLElement>(id: string): T | null {
  return document.getElementById(id) as T | null;
}

function showError(text: string): void {
  const line = el("ai-config-error");
  if (!line) return;
  line.textContent = text;
  line.hidden = text === "";
}

function setStatus(text: string): void {
  const line = el("ai-config-status");
  if (line) line.textContent = text;
}

function value(id: string): string {
  return el<HTMLInputElement>(id)?.value ?? "";
}

/** The fields as a normalised record; an empty number field reads as 0. */
function readFields() {
  return normalizeAiConfig({
    baseUrl: value("ai-config-base-url"),
    apiKey: value("ai-config-api-key"),
    model: value("ai-config-model"),
    temperature: Number(value("ai-config-temperature")),
    maxTokens: Number(value("ai-config-max-tokens")),
  });
}

export function isAiConfigDialogOpen(): boolean {
  const dialog = el("ai-config-dialog");
  return !!dialog && !dialog.hidden;
}

export function closeAiConfigDialog(): void {
  const dialog = el("ai-config-dialog");
  if (dialog) dialog.hidden = true;
}

let openSeq = 0;

export async function openAiConfigDialog(): Promise<void> {
  const seq = ++openSeq;
  showError("");
  setStatus("");
  const config = await loadAiConfig();
  if (seq !== openSeq) return;
  const fill = (id: string, text: string) => {
    const input = el<HTMLInputElement>(id);
    if (input) input.value = text;
  };
  fill("ai-config-base-url", config.baseUrl);
  fill("ai-config-api-key", config.apiKey);
  fill("ai-config-model", config.model);
  fill("ai-config-temperature", String(config.temperature));
  fill("ai-config-max-tokens", String(config.maxTokens));
  const dialog = el("ai-config-dialog");
  if (dialog) dialog.hidden = false;
  el<HTMLInputElement>("ai-config-base-url")?.focus();
}

async function save(): Promise<void> {
  const config = readFields();
  if (config.baseUrl === "" || config.model === "") {
    showError(REQUIRED_TEXT);
    return;
  }
  const { keyNote } = await saveAiConfig(config);
  if (keyNote !== "") logError(keyNote, "ai");
  const status = el("ai-status");
  if (status) {
    status.textContent = keyNote === "" ? SAVED_TEXT : `${SAVED_TEXT}${keyNote}`;
    status.hidden = false;
  }
  closeAiConfigDialog();
}

async function test(button: HTMLButtonElement): Promise<void> {
  const config = readFields();
  showError("");
  setStatus("");
  const label = button.textContent ?? "测试连接";
  button.disabled = true;
  button.textContent = TESTING_LABEL;
  try {
    const answer = await testAiConnection(config);
    setStatus(`连接成功：${answer === "" ? "ok" : Array.from(answer).slice(0, 60).join("")}`);
  } catch (err) {
    const text = String(err);
    logError(text, "ai");
    showError(`连接失败：${text}`);
  } finally {
    button.disabled = false;
    button.textContent = label;
  }
}

let dialogBound = false;

function bindDialog(): void {
  if (dialogBound) return;
  dialogBound = true;
  document.body.insertAdjacentHTML("beforeend", dialogMarkup());
  const dialog = el("ai-config-dialog")!;
  dialog.addEventListener("click", (event) => {
    const target = event.target as HTMLElement | null;
    if (target?.closest("[data-ai-config-dialog-close]")) closeAiConfigDialog();
  });
  el("ai-config-save")?.addEventListener("click", () => void save());
  const testButton = el<HTMLButtonElement>("ai-config-test");
  testButton?.addEventListener("click", () => void test(testButton));
  registerEscapeCloser({ isOpen: isAiConfigDialogOpen, close: closeAiConfigDialog, order: ESCAPE_ORDER.aiConfig });
}

/**
 * Puts the "AI 设置" button (`ai-btn-config`) into `head` unless the view
 * has it already, and binds it and the dialog. A key an earlier version
 * left in the stored record leaves it now.
 */
export function attachAiSettings(head: HTMLElement): void {
  void moveOlderAiKey().catch((err) => logError(err, "ai"));
  bindDialog();
  let button = el<HTMLButtonElement>("ai-btn-config");
  if (!button) {
    button = document.createElement("button");
    button.type = "button";
    button.className = "btn";
    button.id = "ai-btn-config";
    button.textContent = "AI 设置";
    head.appendChild(button);
  }
  button.addEventListener("click", () => void openAiConfigDialog());
}
