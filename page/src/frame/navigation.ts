// Switching views, the remembered last view, the group tabs and the ordering
// of the two tool bars with their overflow menus.

import {
  BAR_SIZE,
  DEFAULT_VIEW,
  GROUPS,
  TOOL_GROUPS,
  groupOfView,
  isKnownView,
  viewTitle,
  VIEWS,
  type GroupId,
  type ToolGroupId,
} from "./views";
import { KEYS, readText, writeText } from "../lib/storage";
import {
  completeFixedOrder,
  moveInList,
  orderedIds,
  readNavOrder,
  recordRecentView,
  storeNavOrder,
  storeSortMode,
  type SortMode,
} from "./toolbarOrder";

type ViewListener = (id: string) => void;

let currentView = DEFAULT_VIEW;
const lastViewOfGroup: Record<GroupId, string> = { files: "merge", text: "group", ai: "ai" };
let viewChangeHook: ViewListener | null = null;
const viewChangeListeners: ViewListener[] = [];

type GroupBar = { bar: HTMLElement; menu: HTMLElement; more: HTMLElement };
const bars = new Map<ToolGroupId, GroupBar>();

export function currentViewId(): string {
  return currentView;
}

/** Installs the single view-change hook (replacing any earlier one). */
export function setViewChangeHook(hook: ViewListener | null): void {
  viewChangeHook = hook;
}

/** Adds a listener that every view switch calls with the view id, after the hook. */
export function onViewChange(listener: ViewListener): void {
  viewChangeListeners.push(listener);
}

function setPressed(el: Element | null, on: boolean): void {
  if (!el) return;
  el.classList.toggle("is-active", on);
  el.setAttribute("aria-pressed", on ? "true" : "false");
}

export function showView(requested: string): void {
  const id = isKnownView(requested) ? requested : DEFAULT_VIEW;
  const group = groupOfView(id);
  currentView = id;
  lastViewOfGroup[group] = id;

  for (const view of VIEWS) {
    const el = document.getElementById(`view-${view.id}`);
    if (el) el.hidden = view.id !== id;
  }
  for (const g of GROUPS) {
    const tab = document.getElementById(`nav-cat-${g.id}`);
    setPressed(tab, g.id === group);
    tab?.setAttribute("aria-selected", g.id === group ? "true" : "false");
    const bar = document.getElementById(`nav-tools-${g.id}`);
    if (bar) bar.hidden = g.id !== group;
  }
  for (const view of VIEWS) setPressed(document.getElementById(`nav-${view.id}`), view.id === id);

  document.title = viewTitle(id);
  const ai = id === "ai";
  document.documentElement.classList.toggle("is-ai-view", ai);
  document.body.classList.toggle("is-ai-view", ai);

  writeText(KEYS.activeView, id);
  viewChangeHook?.(id);
  for (const listener of viewChangeListeners) listener(id);
}

export function showGroup(group: string): void {
  const known = GROUPS.find((g) => g.id === group);
  if (!known) {
    showView(DEFAULT_VIEW);
    return;
  }
  const last = lastViewOfGroup[known.id];
  showView(last && groupOfView(last) === known.id ? last : known.defaultView);
}

/** The view to open at start: the stored one when it still exists, else merge. */
export function restoreActiveView(): string {
  const stored = readText(KEYS.activeView);
  if (!isKnownView(stored)) return DEFAULT_VIEW;
  if (stored !== DEFAULT_VIEW && !document.getElementById(`view-${stored}`)) return DEFAULT_VIEW;
  return stored;
}

function toolButtons(group: ToolGroupId): HTMLElement[] {
  const entry = bars.get(group);
  if (!entry) return [];
  const inBar = Array.from(entry.bar.querySelectorAll<HTMLElement>(":scope > .nav-tool"));
  const inMenu = Array.from(entry.menu.querySelectorAll<HTMLElement>(":scope > .nav-tool"));
  return [...inBar, ...inMenu];
}

function idOfButton(button: HTMLElement): string {
  return button.id.replace(/^nav-/, "");
}

/** The group's ids in their current places: the bar first, then the menu. */
export function currentToolOrder(group: ToolGroupId): string[] {
  return toolButtons(group).map(idOfButton);
}

/** The order of the tool-bar order dialog: the completed fixed order in manual mode, else the current one. */
export function displayedToolOrder(group: ToolGroupId, mode: SortMode): string[] {
  const current = currentToolOrder(group);
  return mode === "manual" ? completeFixedOrder(readNavOrder()[group], current) : current;
}

export function applyToolbarOrder(group: ToolGroupId): void {
  const entry = bars.get(group);
  if (!entry) return;
  const buttons = toolButtons(group);
  const byId = new Map(buttons.map((b) => [idOfButton(b), b]));
  const order = orderedIds(group, buttons.map(idOfButton));
  order.forEach((id, index) => {
    const button = byId.get(id)!;
    if (index < BAR_SIZE) entry.bar.insertBefore(button, entry.more);
    else entry.menu.appendChild(button);
  });
}

function closeMenu(group: ToolGroupId): void {
  const entry = bars.get(group);
  if (!entry || entry.menu.hidden) return;
  entry.menu.hidden = true;
  entry.more.setAttribute("aria-expanded", "false");
}

function closeAllMenus(): void {
  for (const group of TOOL_GROUPS) closeMenu(group);
}

function openMenu(group: ToolGroupId): void {
  const entry = bars.get(group)!;
  const rect = entry.more.getBoundingClientRect();
  entry.menu.style.top = `${rect.bottom + 6}px`;
  entry.menu.style.right = `${Math.max(12, window.innerWidth - rect.right)}px`;
  entry.menu.hidden = false;
  entry.more.setAttribute("aria-expanded", "true");
}

let documentClosersBound = false;

/** Creates the group's overflow menu and moves every tool after the first six into it. */
export function buildMoreToolsMenu(group: ToolGroupId): void {
  const bar = document.getElementById(`nav-tools-${group}`);
  const more = document.getElementById(`nav-more-${group}`);
  if (!bar || !more || bars.has(group)) return;
  const menu = document.createElement("div");
  menu.className = "nav-more-menu";
  menu.id = `nav-more-menu-${group}`;
  menu.setAttribute("role", "menu");
  menu.hidden = true;
  document.body.appendChild(menu);
  bars.set(group, { bar, menu, more });

  const inBar = Array.from(bar.querySelectorAll<HTMLElement>(":scope > .nav-tool"));
  for (const button of inBar.slice(BAR_SIZE)) menu.appendChild(button);

  more.addEventListener("click", (event) => {
    event.stopPropagation();
    if (!menu.hidden) closeMenu(group);
    else {
      closeAllMenus();
      openMenu(group);
    }
  });
  menu.addEventListener("click", (event) => {
    event.stopPropagation();
    if ((event.target as Element | null)?.closest(".nav-tool")) closeMenu(group);
  });
  if (!documentClosersBound) {
    documentClosersBound = true;
    document.addEventListener("click", closeAllMenus);
    document.addEventListener("keydown", (event) => {
      if (event.key === "Escape") closeAllMenus();
    });
  }

  // Recent use: a click on a tool button reorders its group before the switch.
  for (const button of [...inBar]) {
    button.addEventListener("click", () => {
      recordRecentView(idOfButton(button));
      applyToolbarOrder(group);
    });
  }
  applyToolbarOrder(group);
}

/** Moves one tool in the group's fixed order, stores it and re-orders both bars. */
export function moveInOrder(group: ToolGroupId, dragged: string, target: string, below: boolean): string[] {
  const stored = readNavOrder();
  const list = moveInList(completeFixedOrder(stored[group], currentToolOrder(group)), dragged, target, below);
  stored[group] = list;
  storeNavOrder(stored);
  for (const g of TOOL_GROUPS) applyToolbarOrder(g);
  return list;
}

export function setNavSortMode(mode: SortMode): void {
  storeSortMode(mode);
  for (const g of TOOL_GROUPS) applyToolbarOrder(g);
}

export function resetNavOrder(): void {
  storeNavOrder({ files: [], text: [] });
  for (const g of TOOL_GROUPS) applyToolbarOrder(g);
}

let navigationBound = false;

/** Binds the group tabs and tool buttons, then opens the restored view. */
export function bindNavigation(): void {
  if (navigationBound) return;
  navigationBound = true;
  for (const g of GROUPS) {
    document.getElementById(`nav-cat-${g.id}`)?.addEventListener("click", () => showGroup(g.id));
  }
  for (const view of VIEWS) {
    const button = document.getElementById(`nav-${view.id}`);
    button?.addEventListener("click", () => showView(view.id));
  }
  const start = restoreActiveView();
  lastViewOfGroup[groupOfView(start)] = start;
  showView(start);
}
