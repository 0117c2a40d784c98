// The "帮助" menu in the header, the about box with the version and the
// manual update check, and the contact entry (the menu item and the line
// under every view).

import { logError } from "../lib/errorLog";
import { appName, appVersion, openUrl } from "../lib/shell";
import { CONTACT_ID, FALLBACK_APP_NAME, FALLBACK_VERSION, WEBSITE_URL } from "./buildSettings";
import { ESCAPE_ORDER, registerEscapeCloser } from "../lib/escapeKey";
import { openFeedbackDialog } from "./feedback";
import { errorText, showMessage } from "./messages";
import { checkForUpdate } from "./updatePrompt";

const CONTACT_TITLE = "有别的需求？加微信";
const COPIED_MS = 1600;

function byIdOrNull<T extends HTMLElement = HTMLElement>(id: string): T | null {
  return document.getElementById(id) as T | null;
}

export function helpMenuMarkup(): string {
  return (
    `<div class="help-menu-wrap">` +
    `<button type="button" class="help-trigger" id="help-trigger" aria-haspopup="true" aria-expanded="false">帮助</button>` +
    `<div class="help-menu" id="help-menu" role="menu" hidden>` +
    `<button type="button" class="help-item" id="help-about" role="menuitem">关于与版本…</button>` +
    `<button type="button" class="help-item" id="help-contact" role="menuitem">有别的需求？加微信…</button>` +
    `<button type="button" class="help-item" id="help-feedback" role="menuitem">提想法 / 报问题…</button>` +
    `</div></div>`
  );
}

export function aboutDialogMarkup(): string {
  return (
    `<div class="modal" id="about-dialog" hidden>` +
    `<div class="modal-backdrop" data-about-close></div>` +
    `<div class="modal-card" role="dialog" aria-modal="true" aria-labelledby="about-title">` +
    `<h2 class="modal-title" id="about-title">关于 Tabulane</h2>` +
    `<p class="modal-sub" id="about-name"></p>` +
    `<p class="modal-body" id="about-version"></p>` +
    `<p class="modal-body"><span class="about-label">官网</span> <span id="about-website"></span></p>` +
    `<div class="modal-actions">` +
    `<button type="button" class="btn" id="about-open-website">打开官网</button>` +
    `<button type="button" class="btn" id="about-close">关闭</button>` +
    `<button type="button" class="btn btn-primary" id="about-check-update">检查更新</button>` +
    `</div></div></div>`
  );
}

export function contactLineMarkup(): string {
  return (
    `<p class="contact-line" id="contact-line">现有功能不够用、想加新功能？加微信跟我说 ` +
    `<button type="button" class="btn btn-small contact-copy" id="contact-copy" title="点击复制微信号"></button></p>`
  );
}

// ---- help menu ----

export function isHelpMenuOpen(): boolean {
  const menu = byIdOrNull("help-menu");
  return !!menu && !menu.hidden;
}

export function closeHelpMenu(): void {
  const menu = byIdOrNull("help-menu");
  if (menu) menu.hidden = true;
  byIdOrNull("help-trigger")?.setAttribute("aria-expanded", "false");
}

function toggleHelpMenu(): void {
  const menu = byIdOrNull("help-menu");
  if (!menu) return;
  menu.hidden = !menu.hidden;
  byIdOrNull("help-trigger")?.setAttribute("aria-expanded", menu.hidden ? "false" : "true");
}

// ---- about box ----

export function isAboutDialogOpen(): boolean {
  const dialog = byIdOrNull("about-dialog");
  return !!dialog && !dialog.hidden;
}

export function closeAboutDialog(): void {
  const dialog = byIdOrNull("about-dialog");
  if (dialog) dialog.hidden = true;
}

export async function showAbout(): Promise<void> {
  let name = FALLBACK_APP_NAME;
  let version = FALLBACK_VERSION;
  try {
    const got = await appName();
    if (typeof got === "string" && got !== "") name = got;
    const ver = await appVersion();
    if (typeof ver === "string" && ver !== "") version = ver;
  } catch {
    // The fallbacks stand for whatever was not obtained.
  }
  const nameEl = byIdOrNull("about-name");
  const versionEl = byIdOrNull("about-version");
  const websiteEl = byIdOrNull("about-website");
  if (nameEl) nameEl.textContent = name;
  if (versionEl) versionEl.textContent = `软件版本：v${version}`;
  if (websiteEl) websiteEl.textContent = WEBSITE_URL;
  const dialog = byIdOrNull("about-dialog");
  if (dialog) dialog.hidden = false;
}

async function openWebsite(): Promise<void> {
  try {
    await openUrl(WEBSITE_URL);
  } catch (err) {
    logError(err, "open_website");
    await showMessage(`打开官网失败：${errorText(err, "")}`, "Tabulane", "error");
  }
}

// ---- contact ----

async function copyContactId(): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(CONTACT_ID);
    return true;
  } catch {
    return false;
  }
}

export function contactMessage(copied: boolean): string {
  return (
    `微信号：${CONTACT_ID}\n\n` +
    (copied ? "已复制到剪贴板。" : "自动复制未成功，请手动复制上方号码。") +
    "\n\n有别的需求、想加功能，加微信跟我说一声就行。"
  );
}

export async function showContact(): Promise<void> {
  const copied = await copyContactId();
  await showMessage(contactMessage(copied), CONTACT_TITLE, "info");
}

let copiedTimer: number | undefined;

async function copyFromLine(button: HTMLButtonElement): Promise<void> {
  if (await copyContactId()) {
    button.textContent = "已复制";
    window.clearTimeout(copiedTimer);
    copiedTimer = window.setTimeout(() => (button.textContent = CONTACT_ID), COPIED_MS);
  } else {
    await showMessage(contactMessage(false), CONTACT_TITLE, "info");
  }
}

/** Binds the help menu, the about box and the contact line. */
export function bindHelpMenu(): void {
  const trigger = byIdOrNull("help-trigger");
  const menu = byIdOrNull("help-menu");
  trigger?.addEventListener("click", (event) => {
    event.stopPropagation();
    toggleHelpMenu();
  });
  menu?.addEventListener("click", (event) => event.stopPropagation());
  document.addEventListener("click", () => closeHelpMenu());
  const item = (id: string, action: () => unknown) =>
    byIdOrNull(id)?.addEventListener("click", () => {
      closeHelpMenu();
      void action();
    });
  item("help-about", showAbout);
  item("help-contact", showContact);
  item("help-feedback", openFeedbackDialog);

  byIdOrNull("about-open-website")?.addEventListener("click", () => void openWebsite());
  byIdOrNull("about-close")?.addEventListener("click", () => closeAboutDialog());
  document.querySelector("[data-about-close]")?.addEventListener("click", () => closeAboutDialog());
  byIdOrNull("about-check-update")?.addEventListener("click", () => void checkForUpdate({ manual: true }));

  const copy = byIdOrNull<HTMLButtonElement>("contact-copy");
  if (copy) {
    copy.textContent = CONTACT_ID;
    copy.addEventListener("click", () => void copyFromLine(copy));
  }

  registerEscapeCloser({ isOpen: isAboutDialogOpen, close: closeAboutDialog, order: ESCAPE_ORDER.about });
  registerEscapeCloser({ isOpen: isHelpMenuOpen, close: closeHelpMenu, order: ESCAPE_ORDER.helpMenu });
}
