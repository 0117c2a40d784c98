// DOM helpers shared by the views. Every text goes in as text (textContent,
// option labels, titles): nothing here parses markup, so a workbook's sheet
// name or a file name can never become an element.

import { fileBaseName } from "./paths";

const SIGHT_GAP = 8;

/** The element with this id. A missing one is a fault of the view's own markup, so it throws. */
/** What a copy button says once its text is on the clipboard (the text tools, 分组整理). */
export const COPIED_LABEL = "已复制";

export function byId<T extends HTMLElement = HTMLElement>(id: string): T {
  const found = document.getElementById(id);
  if (!found) throw new Error(`#${id} is missing`);
  return found as T;
}

/** A new element with an optional class name and text. */
export function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className = "",
  text?: string,
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

/** A plain button (never a form's submit button) that runs `onClick`; a returned promise is not awaited. */
export function button(className: string, text: string, onClick?: () => unknown): HTMLButtonElement {
  const node = el("button", className, text);
  node.type = "button";
  if (onClick) node.addEventListener("click", () => void onClick());
  return node;
}

/** A check box inside its label, followed by the label's text. */
export function checkbox(
  className: string,
  text: string,
  checked: boolean,
  onChange: (checked: boolean) => void,
): HTMLLabelElement {
  const label = el("label", className);
  const box = el("input");
  box.type = "checkbox";
  box.checked = checked;
  box.addEventListener("change", () => onChange(box.checked));
  label.append(box, el("span", "", text));
  return label;
}

/** A text field holding `value`, with a class name and placeholder; each edit hands its new text to `onInput`. */
export function textInput(
  className: string,
  placeholder: string,
  value: string,
  onInput: (text: string) => void,
): HTMLInputElement {
  const field = el("input", className);
  field.type = "text";
  field.placeholder = placeholder;
  field.value = value;
  field.addEventListener("input", () => onInput(field.value));
  return field;
}

/** Shows or hides an element. */
export function setShown(element: HTMLElement, shown: boolean): void {
  element.hidden = !shown;
}

/** Sets an element's text and hides it while that text is blank (banners, hints, warning lines). */
export function setNote(element: HTMLElement, text: string): void {
  element.textContent = text;
  element.hidden = text.trim() === "";
}

type Control = HTMLButtonElement | HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement;

/** Enables or disables a button or form control. */
export function setEnabled(control: Control, enabled: boolean): void {
  control.disabled = !enabled;
}

/** Empties an element. */
export function clear(element: HTMLElement): void {
  element.replaceChildren();
}

/** Replaces a grid's box with one "preview-empty" note: what a box shows instead of a grid. */
export function showEmptyNote(container: HTMLElement, text: string): void {
  container.replaceChildren(el("p", "preview-empty", text));
}

/** Replaces the container's content with one node per item, in order. */
export function renderList<T>(
  container: HTMLElement,
  items: readonly T[],
  render: (item: T, index: number) => Node,
): void {
  container.replaceChildren(...items.map((item, index) => render(item, index)));
}

export type SelectOption = { value: string; label: string; title?: string };

/**
 * Refills a select with the options. The value `keep` stays chosen when it
 * is still among them, otherwise the first option is chosen. Returns the
 * chosen value, or undefined when there are no options.
 */
export function fillSelect(
  select: HTMLSelectElement,
  options: readonly SelectOption[],
  keep?: string | null,
): string | undefined {
  renderList(select, options, ({ value, label, title }) => {
    const option = el("option", "", label);
    option.value = value;
    if (title !== undefined) option.title = title;
    return option;
  });
  const chosen = options.some((o) => o.value === keep) ? (keep as string) : options[0]?.value;
  if (chosen !== undefined) select.value = chosen;
  return chosen;
}

export type FileChipOptions = {
  /** The two lines an empty list shows: a title and a hint. */
  empty: readonly [title: string, hint: string];
  /** The failure of a file, shown as its chip's tooltip; undefined for a file that is fine. */
  failure?: (path: string) => string | undefined;
  /** Draws a file's chip in place of the plain one, for a view whose chips carry their own controls. */
  chip?: (path: string, index: number) => HTMLElement;
};

/**
 * Draws the chosen files into their drop zone: one chip per file with its
 * base name ("file-chip"; "file-chip--failed" with the failure as tooltip,
 * else the full path as tooltip; or as `chip` draws it), or, for no files,
 * the zone's two empty lines ("file-drop-title", "file-drop-hint") with the
 * zone marked "is-empty".
 */
export function renderFileChips(zone: HTMLElement, paths: readonly string[], options: FileChipOptions): void {
  zone.classList.toggle("is-empty", paths.length === 0);
  if (paths.length === 0) {
    zone.replaceChildren(el("p", "file-drop-title", options.empty[0]), el("p", "file-drop-hint", options.empty[1]));
    return;
  }
  if (options.chip) {
    renderList(zone, paths, options.chip);
    return;
  }
  renderList(zone, paths, (path) => {
    const chip = el("span", "file-chip", fileBaseName(path));
    const failure = options.failure?.(path);
    chip.classList.toggle("file-chip--failed", failure !== undefined);
    chip.title = failure ?? path;
    return chip;
  });
}

/**
 * Scrolls the page as little as needed for `target` to show, clear of the
 * frame's sticky top bar and of a sticky bar of the view at the window's
 * bottom edge (`stickyBottom`, when the target stands above it). A target
 * taller than the room left shows from its top.
 */
export function bringIntoSight(target: HTMLElement, stickyBottom?: HTMLElement | null): void {
  if (target.hidden) return;
  const topbar = document.querySelector<HTMLElement>(".app-topbar");
  target.style.scrollMarginTop = `${(topbar?.offsetHeight ?? 0) + SIGHT_GAP}px`;
  target.style.scrollMarginBottom = `${(stickyBottom && !stickyBottom.hidden ? stickyBottom.offsetHeight : 0) + SIGHT_GAP}px`;
  target.scrollIntoView({ block: "nearest", inline: "nearest" });
}
