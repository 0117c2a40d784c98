// The frame's fixed markup: the top bar with the group tabs, the help menu and
// the tool bars, the update bar, one empty section per view and the contact
// line under them, the tool-bar order dialog, the about box, the feedback
// form and the confirm dialog.
// Only constant texts of our own go into these strings.

import { GROUPS, VIEWS, viewsOfGroup } from "./views";
import { feedbackDialogMarkup } from "./feedback";
import { aboutDialogMarkup, contactLineMarkup, helpMenuMarkup } from "./helpMenu";
import { updateBarMarkup } from "./updatePrompt";

function toolButton(id: string): string {
  const view = VIEWS.find((v) => v.id === id)!;
  return (
    `<button type="button" class="nav-tool" id="nav-${id}" aria-pressed="false">` +
    `<span class="nav-tool-icon" aria-hidden="true">${view.icon}</span>` +
    `<span class="nav-tool-label">${view.name}</span></button>`
  );
}

function toolBar(group: string): string {
  if (group === "ai") return `<div class="nav-tools" id="nav-tools-ai" hidden></div>`;
  return (
    `<div class="nav-tools" id="nav-tools-${group}" role="toolbar" hidden>` +
    viewsOfGroup(group as "files" | "text").map(toolButton).join("") +
    `<button type="button" class="nav-more" id="nav-more-${group}" aria-haspopup="true" aria-expanded="false">` +
    `<span aria-hidden="true">…</span> 更多工具</button>` +
    `<button type="button" class="nav-sort" id="nav-sort-${group}" title="工具栏排序" aria-label="工具栏排序">⚙</button>` +
    `</div>`
  );
}

function groupTab(group: (typeof GROUPS)[number]): string {
  const badge = group.id === "ai" ? ` <span class="nav-beta" aria-label="预览版">Beta</span>` : "";
  return (
    `<button type="button" class="nav-cat" id="nav-cat-${group.id}" role="tab" aria-pressed="false" aria-selected="false">` +
    `${group.label}${badge}</button>`
  );
}

function navOrderDialog(): string {
  const list = (group: string, title: string) =>
    `<div class="nav-order-group"><h3 class="nav-order-group-title">${title}</h3>` +
    `<ol class="nav-order-list" id="nav-order-list-${group}" data-nav-group="${group}"></ol></div>`;
  return (
    `<div class="modal" id="nav-order-dialog" hidden>` +
    `<div class="modal-backdrop" data-nav-order-close></div>` +
    `<div class="modal-card" role="dialog" aria-modal="true" aria-labelledby="nav-order-title">` +
    `<h2 class="modal-title" id="nav-order-title">工具栏排序</h2>` +
    `<p class="modal-sub">动态模式按最近使用自动排前；固定模式手动调整后不再变动</p>` +
    `<div class="nav-order-modes">` +
    `<button type="button" class="nav-order-mode" id="nav-order-mode-dynamic" aria-pressed="false">动态排序</button>` +
    `<button type="button" class="nav-order-mode" id="nav-order-mode-manual" aria-pressed="false">固定排序</button>` +
    `</div>` +
    `<p class="nav-order-hint" id="nav-order-hint-dynamic">最近用过的工具会自动排前面，无需手动维护。</p>` +
    `<p class="nav-order-hint" id="nav-order-hint-manual" hidden>直接拖拽调整顺序，固定后不再自动变动。前 6 个显示在工具栏，其余进入「更多工具」。</p>` +
    `<div class="nav-order-lists">${list("files", "表格文件")}${list("text", "粘贴整理")}</div>` +
    `<div class="modal-actions">` +
    `<button type="button" class="btn" id="nav-order-reset">恢复默认顺序</button>` +
    `<button type="button" class="btn btn-primary" id="nav-order-done">完成</button>` +
    `</div></div></div>`
  );
}

function confirmDialogMarkup(): string {
  return (
    `<div class="modal" id="confirm-dialog" hidden>` +
    `<div class="modal-backdrop" data-confirm-close></div>` +
    `<div class="modal-card" role="alertdialog" aria-modal="true" aria-labelledby="confirm-dialog-title">` +
    `<h2 class="modal-title" id="confirm-dialog-title"></h2>` +
    `<p class="modal-sub" id="confirm-dialog-sub"></p>` +
    `<p class="modal-body" id="confirm-dialog-body"></p>` +
    `<div class="modal-actions">` +
    `<button type="button" class="btn" id="confirm-dialog-cancel">取消</button>` +
    `<button type="button" class="btn btn-danger" id="confirm-dialog-ok">确定</button>` +
    `</div></div></div>`
  );
}

/** Fills the root element with the frame. Called once, before anything binds. */
export function renderFrame(root: HTMLElement): void {
  root.innerHTML =
    `<header class="app-topbar">` +
    `<div class="app-brand"><span class="app-title">Tabulane</span>` +
    `<span class="app-version"></span><span class="app-status" id="app-status" role="status"></span></div>` +
    `<div class="nav-cats" role="tablist">${GROUPS.map(groupTab).join("")}</div>` +
    helpMenuMarkup() +
    `<div class="nav-bars">${GROUPS.map((g) => toolBar(g.id)).join("")}</div>` +
    `</header>` +
    updateBarMarkup() +
    `<main class="app-main">` +
    VIEWS.map((v) => `<section class="view" id="view-${v.id}" data-view="${v.id}" hidden></section>`).join("") +
    contactLineMarkup() +
    `</main>` +
    navOrderDialog() +
    aboutDialogMarkup() +
    feedbackDialogMarkup() +
    confirmDialogMarkup();
}
