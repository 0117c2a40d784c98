// The update prompt: the automatic check after start-up and the manual one of
// the about box ask the shell's updater; a found update shows the bar under
// the header with "稍后" and "立即更新", which downloads and installs it with
// its progress on the button and then restarts the program. "稍后" keeps the
// automatic check quiet about that version for seven days.

import { logError } from "../lib/errorLog";
import { invoke, listenShellEvent, type Unlisten } from "../lib/ipc";
import { appVersion, restart } from "../lib/shell";
import { showMessage, errorText } from "./messages";
import { KEYS, readText, removeKey, writeJson } from "../lib/storage";

export const SNOOZE_MS = 7 * 24 * 60 * 60 * 1000;
const NOTE_LIMIT = 80;
const CHECK_TITLE = "检查更新";
const NOW_LABEL = "立即更新";
const ABOUT_CHECK_LABEL = "检查更新";
// How long the bar waits for the download's last events after the install
// answered (the events travel apart from the answer).
const FINISH_WAIT_MS = 2000;

type FoundUpdate = { rid: number; version: string; body: string | null };
type DownloadEvent = { event?: unknown; data?: { contentLength?: unknown; chunkLength?: unknown } };

const state = {
  checking: false,
  installing: false,
  found: null as FoundUpdate | null,
  downloads: 0,
};

function bar(): HTMLElement | null {
  return document.getElementById("update-bar");
}
function barText(text: string): void {
  const el = document.getElementById("update-bar-text");
  if (el) el.textContent = text;
}
function laterButton(): HTMLButtonElement | null {
  return document.getElementById("update-later") as HTMLButtonElement | null;
}
function nowButton(): HTMLButtonElement | null {
  return document.getElementById("update-now") as HTMLButtonElement | null;
}
function aboutCheckButton(): HTMLButtonElement | null {
  return document.getElementById("about-check-update") as HTMLButtonElement | null;
}

/** The stored snooze, or null; a record whose time has passed is removed. */
export function readSnooze(now = Date.now()): { version: string; until: unknown } | null {
  const text = readText(KEYS.updateDismissed);
  if (text === null) return null;
  let record: unknown;
  try {
    record = JSON.parse(text);
  } catch {
    return null;
  }
  if (!record || typeof record !== "object" || Array.isArray(record)) return null;
  const { version, until } = record as { version?: unknown; until?: unknown };
  if (typeof version !== "string") return null;
  if (typeof until === "number" && until < now) {
    removeKey(KEYS.updateDismissed);
    return null;
  }
  return { version, until };
}

/** "发现新版本 v{}" and, when there is a note, "：" and its first 80 characters. */
export function updateBarText(version: string, body: unknown): string {
  const note = typeof body === "string" ? body.trim() : "";
  const cut = Array.from(note).slice(0, NOTE_LIMIT).join("");
  return `发现新版本 v${version}${cut !== "" ? `：${cut}` : ""}`;
}

function readUpdate(value: unknown): FoundUpdate | null {
  if (!value || typeof value !== "object") return null;
  const v = value as { rid?: unknown; version?: unknown; body?: unknown };
  if (typeof v.version !== "string") return null;
  return { rid: Number(v.rid), version: v.version, body: typeof v.body === "string" ? v.body : null };
}

function showBar(update: FoundUpdate): void {
  const el = bar();
  if (!el) return;
  barText(updateBarText(update.version, update.body));
  const later = laterButton();
  const now = nowButton();
  if (later) later.hidden = false;
  if (now) {
    now.disabled = false;
    now.textContent = NOW_LABEL;
  }
  el.hidden = false;
}

export async function checkForUpdate(options: { manual?: boolean } = {}): Promise<void> {
  const manual = options.manual === true;
  if (state.checking || state.installing) {
    if (manual) {
      await showMessage(state.installing ? "正在安装更新，请稍候…" : "正在检查更新，请稍候…", CHECK_TITLE, "info");
    }
    return;
  }
  state.checking = true;
  const aboutButton = aboutCheckButton();
  if (manual && aboutButton) {
    aboutButton.disabled = true;
    aboutButton.textContent = "正在检查…";
  }
  try {
    let answer: unknown;
    try {
      answer = await invoke("plugin:updater|check");
    } catch (err) {
      if (manual) await showMessage(`检查更新失败：${errorText(err, "请检查网络后重试")}`, CHECK_TITLE, "error");
      return;
    }
    const update = readUpdate(answer);
    if (!update) {
      if (manual) {
        let version = "";
        try {
          version = String((await appVersion()) ?? "");
        } catch {
          version = "";
        }
        await showMessage(version !== "" ? `已是最新版本（当前 v${version}）` : "已是最新版本", CHECK_TITLE, "info");
      }
      return;
    }
    if (manual) {
      removeKey(KEYS.updateDismissed);
    } else {
      const snooze = readSnooze();
      if (snooze && snooze.version === update.version) return;
    }
    state.found = update;
    showBar(update);
  } finally {
    state.checking = false;
    const button = aboutCheckButton();
    if (button) {
      button.disabled = false;
      button.textContent = ABOUT_CHECK_LABEL;
    }
  }
}

export async function installUpdate(): Promise<void> {
  const update = state.found;
  if (!update || state.installing) return;
  state.installing = true;
  const later = laterButton();
  const now = nowButton();
  if (later) later.hidden = true;
  const label = (text: string) => {
    if (now) now.textContent = text;
  };
  if (now) now.disabled = true;
  label("下载中…");

  let total = 0;
  let received = 0;
  let finished = false;
  let installed = false;
  let onFinished: () => void = () => undefined;
  const finishedSeen = new Promise<void>((resolve) => (onFinished = resolve));
  const handle = (payload: DownloadEvent) => {
    if (installed || !payload || typeof payload !== "object") return;
    switch (payload.event) {
      case "Started": {
        const length = Number(payload.data?.contentLength);
        total = Number.isFinite(length) && length > 0 ? length : 0;
        received = 0;
        label(total > 0 ? "下载中 0%" : "下载中…");
        break;
      }
      case "Progress": {
        const chunk = Number(payload.data?.chunkLength);
        received += Number.isFinite(chunk) && chunk > 0 ? chunk : 0;
        label(total > 0 ? `下载中 ${Math.min(100, Math.round((received / total) * 100))}%` : "下载中…");
        break;
      }
      case "Finished":
        finished = true;
        label("安装中…");
        onFinished();
        break;
    }
  };

  const channel = `updater-download-${++state.downloads}`;
  let unlisten: Unlisten | null = null;
  try {
    unlisten = await listenShellEvent<DownloadEvent>(channel, ({ payload }) => handle(payload));
    await invoke("plugin:updater|download_and_install", { rid: update.rid, onEvent: channel });
    if (!finished) {
      await Promise.race([finishedSeen, new Promise<void>((resolve) => window.setTimeout(resolve, FINISH_WAIT_MS))]);
    }
    installed = true;
    barText("更新已安装，正在重启…");
    unlisten?.();
    unlisten = null;
  } catch (err) {
    installed = true;
    unlisten?.();
    state.installing = false;
    if (later) later.hidden = false;
    if (now) {
      now.disabled = false;
      now.textContent = NOW_LABEL;
    }
    barText(`更新失败：${errorText(err, "请稍后重试")}`);
    return;
  }
  // The new program is in place: a restart that cannot answer (the process
  // is being replaced) is no failure of the update.
  try {
    await restart();
  } catch (err) {
    logError(err, "update");
  }
}

/** "稍后": keeps the automatic check quiet about this version for seven days. */
export function dismissUpdate(): void {
  if (state.found) writeJson(KEYS.updateDismissed, { version: state.found.version, until: Date.now() + SNOOZE_MS });
  const el = bar();
  if (el) el.hidden = true;
}

export function updateBarMarkup(): string {
  return (
    `<div class="update-bar" id="update-bar" role="status" hidden>` +
    `<span class="update-bar-text" id="update-bar-text"></span>` +
    `<span class="update-bar-actions">` +
    `<button type="button" class="btn btn-small" id="update-later">稍后</button>` +
    `<button type="button" class="btn btn-small btn-primary" id="update-now">${NOW_LABEL}</button>` +
    `</span></div>`
  );
}

/** Binds the bar's two buttons. */
export function bindUpdatePrompt(): void {
  laterButton()?.addEventListener("click", () => dismissUpdate());
  nowButton()?.addEventListener("click", () => void installUpdate());
}
