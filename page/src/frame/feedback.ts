// The feedback form ("提想法 / 报问题"): posts the user's text, the version and,
// when ticked, the error log the user sees to the maker's feedback endpoint.
// Nothing else about the user is sent.

import { formatErrorLog, logError } from "../lib/errorLog";
import { appVersion } from "../lib/shell";
import { feedbackUrl } from "./buildSettings";
import { ESCAPE_ORDER, registerEscapeCloser } from "../lib/escapeKey";

export const MESSAGE_LIMIT = 2000;
export const LOG_LIMIT = 8000;
const CLOSE_AFTER_MS = 900;

function byIdOrNull<T extends HTMLElement = HTMLElement>(id: string): T | null {
  return document.getElementById(id) as T | null;
}

export function feedbackDialogMarkup(): string {
  return (
    `<div class="modal" id="feedback-dialog" hidden>` +
    `<div class="modal-backdrop" data-feedback-close></div>` +
    `<div class="modal-card" role="dialog" aria-modal="true" aria-labelledby="feedback-title">` +
    `<h2 class="modal-title" id="feedback-title">提想法 / 报问题</h2>` +
    `<p class="modal-sub">功能不够用、想加新功能，或遇到问题，都可以写这里</p>` +
    `<label class="feedback-label" for="feedback-text">内容</label>` +
    `<textarea class="feedback-text" id="feedback-text" rows="5" maxlength="${MESSAGE_LIMIT}" ` +
    `placeholder="例如：我想要××功能；或描述遇到的问题…"></textarea>` +
    `<label class="feedback-attach"><input type="checkbox" id="feedback-attach-log" checked> 附带最近错误日志（便于排查）</label>` +
    `<p class="feedback-note feedback-note--error" id="feedback-error" hidden></p>` +
    `<p class="feedback-note feedback-note--ok" id="feedback-ok" hidden></p>` +
    `<div class="modal-actions">` +
    `<button type="button" class="btn" id="feedback-cancel">取消</button>` +
    `<button type="button" class="btn btn-primary" id="feedback-send">发送</button>` +
    `</div></div></div>`
  );
}

function note(id: string, text: string): void {
  const el = byIdOrNull(id);
  if (!el) return;
  el.textContent = text;
  el.hidden = text === "";
}

export function isFeedbackDialogOpen(): boolean {
  const dialog = byIdOrNull("feedback-dialog");
  return !!dialog && !dialog.hidden;
}

export function openFeedbackDialog(): void {
  note("feedback-error", "");
  note("feedback-ok", "");
  const dialog = byIdOrNull("feedback-dialog");
  if (dialog) dialog.hidden = false;
  byIdOrNull<HTMLTextAreaElement>("feedback-text")?.focus();
}

export function closeFeedbackDialog(): void {
  const dialog = byIdOrNull("feedback-dialog");
  if (dialog) dialog.hidden = true;
}

function cut(text: string, limit: number): string {
  const points = Array.from(text);
  return points.length > limit ? points.slice(0, limit).join("") : text;
}

/** The payload, keys in this order: version, kind, message, error_log. */
export function feedbackPayload(version: string, message: string, attachLog: boolean, log: string) {
  return {
    version,
    kind: "feedback",
    message: cut(message.trim(), MESSAGE_LIMIT),
    error_log: attachLog ? cut(log, LOG_LIMIT) : "",
  };
}

let sending = false;

export async function sendFeedback(): Promise<void> {
  if (sending) return;
  const box = byIdOrNull<HTMLTextAreaElement>("feedback-text");
  const send = byIdOrNull<HTMLButtonElement>("feedback-send");
  const text = (box?.value ?? "").trim();
  if (text === "") {
    note("feedback-error", "请填写反馈内容。");
    return;
  }
  note("feedback-error", "");
  note("feedback-ok", "");
  sending = true;
  if (send) send.disabled = true;
  try {
    let version = "unknown";
    try {
      const got = await appVersion();
      if (typeof got === "string" && got !== "") version = got;
    } catch {
      version = "unknown";
    }
    const attach = byIdOrNull<HTMLInputElement>("feedback-attach-log")?.checked ?? false;
    const payload = feedbackPayload(version, text, attach, formatErrorLog());
    const response = await fetch(feedbackUrl(), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(payload),
    });
    if (!response.ok) throw new Error(`发送失败 (${response.status})`);
    if (box) box.value = "";
    note("feedback-ok", "已发送，感谢反馈！");
    window.setTimeout(() => closeFeedbackDialog(), CLOSE_AFTER_MS);
  } catch (err) {
    logError(err, "feedback");
    note("feedback-error", "发送失败，请检查网络后重试，或通过微信联系作者。");
  } finally {
    sending = false;
    if (send) send.disabled = false;
  }
}

export function bindFeedbackForm(): void {
  byIdOrNull("feedback-send")?.addEventListener("click", () => void sendFeedback());
  byIdOrNull("feedback-cancel")?.addEventListener("click", () => closeFeedbackDialog());
  document.querySelector("[data-feedback-close]")?.addEventListener("click", () => closeFeedbackDialog());
  registerEscapeCloser({ isOpen: isFeedbackDialogOpen, close: closeFeedbackDialog, order: ESCAPE_ORDER.feedback });
}
