// The mapping view's one searchable column list: a list box on the page body
// that opens under (or above) whichever column input has the focus. Each
// container that holds column inputs binds once with a function that says,
// for one input, which columns it offers and what a pick does. An input's
// committed value lives in its data-committed attribute; typed text that is
// not a column is put back on leaving the input.

import { el } from "../../lib/dom";
import { columnOptionLabel } from "./mappingModel";

export const NONE_LABEL = "（不填这列）";
export const COMBO_INPUT_CLASS = "mapping-col-input";
const MAX_OPTIONS = 200;
const FILTER_DELAY_MS = 100;
const PICK_PLACEHOLDER = "搜索或选择列…";

export interface ComboOffer {
  columns: readonly string[];
  letters: ReadonlyMap<string, string>;
  onPick: (value: string) => void;
}

type Resolver = (input: HTMLInputElement) => ComboOffer | null;

type Option = { value: string; label: string };

const combo = {
  list: null as HTMLDivElement | null,
  input: null as HTMLInputElement | null,
  offer: null as ComboOffer | null,
  options: [] as Option[],
  active: 0,
  timer: 0,
  /** Scroll offsets of the window and of the input's ancestors when the list opened. */
  offsets: new Map<EventTarget, string>(),
};

function offsetOf(target: EventTarget): string {
  if (target === document || target === window) return `${window.scrollX},${window.scrollY}`;
  const e = target as Element;
  return `${e.scrollLeft},${e.scrollTop}`;
}

// A scroll event arrives a frame after its scroll: one that moved nothing
// since the list opened belongs to a scroll made before (bringing the input
// into view) and must not close the list it led to.
function noteOffsets(input: HTMLInputElement): void {
  combo.offsets = new Map([[document as EventTarget, offsetOf(document)]]);
  for (let e: Element | null = input.parentElement; e; e = e.parentElement) combo.offsets.set(e, offsetOf(e));
}

function scrolledSinceOpen(target: EventTarget): boolean {
  const before = combo.offsets.get(target);
  return before === undefined || before !== offsetOf(target);
}

function listBox(): HTMLDivElement {
  if (!combo.list) {
    const list = el("div", "mapping-combo");
    list.id = "mapping-combo";
    list.setAttribute("role", "listbox");
    list.hidden = true;
    list.addEventListener("mousedown", (event) => {
      // A press on an option picks it and leaves the focus in the input.
      event.preventDefault();
      const item = (event.target as Element | null)?.closest<HTMLElement>("[data-option]");
      if (!item) return;
      const option = combo.options[Number(item.dataset.option)];
      if (option) pick(option.value);
    });
    document.body.appendChild(list);
    combo.list = list;
  }
  return combo.list;
}

export function committedValue(input: HTMLInputElement): string {
  return input.dataset.committed ?? "";
}

/** Sets what an input shows and holds as committed. */
export function setCommitted(input: HTMLInputElement, value: string, placeholder?: string): void {
  input.value = value;
  input.dataset.committed = value;
  if (placeholder !== undefined) input.placeholder = placeholder;
}

export function isComboOpen(): boolean {
  return combo.list !== null && !combo.list.hidden;
}

export function closeColumnCombo(restore = false): void {
  window.clearTimeout(combo.timer);
  if (restore && combo.input) combo.input.value = committedValue(combo.input);
  if (combo.list) {
    combo.list.hidden = true;
    combo.list.replaceChildren();
  }
  combo.input = null;
  combo.offer = null;
  combo.options = [];
}

function place(): void {
  const list = combo.list;
  const input = combo.input;
  if (!list || !input || list.hidden) return;
  const r = input.getBoundingClientRect();
  const width = Math.max(r.width, 200);
  const left = Math.max(0, Math.min(r.left, window.innerWidth - width - 8));
  const below = window.innerHeight - r.bottom - 8;
  list.style.width = `${width}px`;
  list.style.left = `${left}px`;
  if (below < 160 && r.top - 8 > below) {
    list.style.top = "";
    list.style.bottom = `${window.innerHeight - r.top + 4}px`;
    list.style.maxHeight = `${Math.min(280, r.top - 8)}px`;
  } else {
    list.style.bottom = "";
    list.style.top = `${r.bottom + 4}px`;
    list.style.maxHeight = `${Math.min(280, below)}px`;
  }
}

function drawActive(): void {
  const list = combo.list;
  if (!list) return;
  for (const item of Array.from(list.querySelectorAll<HTMLElement>("[data-option]"))) {
    const on = Number(item.dataset.option) === combo.active;
    item.classList.toggle("is-active", on);
    item.setAttribute("aria-selected", on ? "true" : "false");
    if (on) item.scrollIntoView({ block: "nearest" });
  }
}

function open(input: HTMLInputElement, offer: ComboOffer, query: string): void {
  if (combo.input !== input || !isComboOpen()) noteOffsets(input);
  combo.input = input;
  combo.offer = offer;
  const q = query.trim().toLowerCase();
  const matches = offer.columns.filter((c) => !q || c.toLowerCase().includes(q));
  const cut = !q && matches.length > MAX_OPTIONS;
  const shown = cut ? matches.slice(0, MAX_OPTIONS) : matches;
  combo.options = [
    { value: "", label: NONE_LABEL },
    ...shown.map((c) => ({ value: c, label: columnOptionLabel(c, offer.letters.get(c)) })),
  ];
  const committed = committedValue(input);
  const at = combo.options.findIndex((o) => o.value === committed);
  combo.active = at >= 0 ? at : 0;
  const list = listBox();
  const items: HTMLElement[] = combo.options.map((o, i) => {
    const item = el("div", "mapping-combo-option", o.label);
    item.dataset.option = String(i);
    item.setAttribute("role", "option");
    item.title = o.label;
    return item;
  });
  if (matches.length === 0) items.push(el("div", "mapping-combo-note", "没有匹配的列"));
  if (cut) items.push(el("div", "mapping-combo-note", `已显示前 ${MAX_OPTIONS} 项，继续输入以缩小范围`));
  list.replaceChildren(...items);
  list.hidden = false;
  place();
  drawActive();
}

function pick(value: string): void {
  const input = combo.input;
  const offer = combo.offer;
  if (!input || !offer) return;
  setCommitted(input, value, value === "" ? PICK_PLACEHOLDER : "");
  closeColumnCombo();
  offer.onPick(value);
}

function commitTyped(input: HTMLInputElement, offer: ComboOffer): void {
  const typed = input.value;
  const committed = committedValue(input);
  if (typed === committed) {
    if (combo.input === input) closeColumnCombo();
    return;
  }
  combo.input = input;
  combo.offer = offer;
  const trimmed = typed.trim();
  if (trimmed === "") return pick("");
  const exact = offer.columns.find((c) => c === typed || c === trimmed);
  if (exact !== undefined) return pick(exact);
  const folded = offer.columns.find((c) => c.toLowerCase() === trimmed.toLowerCase());
  if (folded !== undefined) return pick(folded);
  input.value = committed;
  closeColumnCombo();
}

const bound = new WeakSet<HTMLElement>();

/** Gives every column input inside `container` the shared list, once per container. */
export function bindColumnCombo(container: HTMLElement, resolve: Resolver): void {
  if (bound.has(container)) return;
  bound.add(container);
  const target = (event: Event): HTMLInputElement | null => {
    const t = event.target as HTMLElement | null;
    return t instanceof HTMLInputElement && t.classList.contains(COMBO_INPUT_CLASS) ? t : null;
  };
  container.addEventListener("focusin", (event) => {
    const input = target(event);
    const offer = input && resolve(input);
    if (!input || !offer) return;
    open(input, offer, "");
    input.select();
  });
  container.addEventListener("input", (event) => {
    const input = target(event);
    if (!input) return;
    window.clearTimeout(combo.timer);
    combo.timer = window.setTimeout(() => {
      const offer = resolve(input);
      if (offer && document.activeElement === input) open(input, offer, input.value);
    }, FILTER_DELAY_MS);
  });
  container.addEventListener("focusout", (event) => {
    const input = target(event);
    const offer = input && resolve(input);
    if (!input || !offer) return;
    commitTyped(input, offer);
  });
  container.addEventListener("keydown", (event) => {
    const input = target(event);
    if (!input) return;
    const openHere = isComboOpen() && combo.input === input;
    if (!openHere) {
      if (event.key === "ArrowDown" || event.key === "Enter") {
        const offer = resolve(input);
        if (!offer) return;
        event.preventDefault();
        open(input, offer, input.value);
      }
      return;
    }
    switch (event.key) {
      case "Escape":
        event.preventDefault();
        event.stopPropagation();
        closeColumnCombo(true);
        return;
      case "ArrowDown":
      case "ArrowUp": {
        event.preventDefault();
        const n = combo.options.length;
        if (n === 0) return;
        combo.active = (combo.active + (event.key === "ArrowDown" ? 1 : n - 1)) % n;
        drawActive();
        return;
      }
      case "Enter": {
        event.preventDefault();
        const option = combo.options[combo.active] ?? combo.options[0];
        if (option) pick(option.value);
        return;
      }
    }
  });
}

let windowBound = false;

/** Scrolling elsewhere closes the list; a resize moves it. Bound once. */
export function bindComboWindowEvents(): void {
  if (windowBound) return;
  windowBound = true;
  window.addEventListener(
    "scroll",
    (event) => {
      if (!isComboOpen()) return;
      const t = event.target as Node | null;
      if (t && combo.list?.contains(t)) return;
      if (t && !scrolledSinceOpen(t)) {
        place();
        return;
      }
      closeColumnCombo(true);
    },
    true,
  );
  window.addEventListener("resize", place);
}
