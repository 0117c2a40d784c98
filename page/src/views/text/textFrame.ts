// The common frame of the text tools: the card with the input and result
// boxes, the stats badge, "填入示例", "粘贴", "清空" and the copy buttons,
// and the small setting controls (segmented buttons, switches, lists and
// the custom field of a "自定义" choice). Every text that a user pasted
// goes into a text area's value or a node's textContent.

import { COPIED_LABEL, el } from "../../lib/dom";
import type { RulePart } from "./splitRules";

const COPIED_MS = 1500;

export type ResultBox = { placeholder: string; copyLabel?: string; title?: string };

export type TextToolOptions = {
  id: string;
  title: string;
  sample: string;
  inputHint: string;
  results: ResultBox[];
  resultHint?: string;
  pasteFailure?: string;
  /** Called after "填入示例" replaced the input, before the recompute. */
  onSample?: () => void;
};

export type TextTool = {
  section: HTMLElement;
  input: HTMLTextAreaElement;
  outputs: HTMLTextAreaElement[];
  copyButtons: HTMLButtonElement[];
  badge: HTMLElement;
  settings: HTMLElement;
  ruleLine: HTMLElement;
  resultHint: HTMLElement;
  setBadge(text: string, warn?: boolean): void;
  hideBadge(): void;
  setCopyEnabled(enabled: boolean, index?: number): void;
  recompute(): void;
  fillSample(): void;
};

/** Marks a copy button "已复制" for 1.5 s; a new press restarts the time. */
export function flashCopied(button: HTMLButtonElement, label: string): void {
  const timer = Number(button.dataset.copiedTimer ?? 0);
  if (timer) window.clearTimeout(timer);
  button.textContent = COPIED_LABEL;
  button.dataset.copiedTimer = String(
    window.setTimeout(() => {
      button.textContent = label;
      delete button.dataset.copiedTimer;
    }, COPIED_MS),
  );
}

export async function writeClipboardText(text: string): Promise<void> {
  await navigator.clipboard.writeText(text);
}

export function renderRuleLine(target: HTMLElement, parts: readonly RulePart[]): void {
  target.replaceChildren(
    ...parts.map((p) => ("code" in p ? el("code", "text-rule-code", p.code) : document.createTextNode(p.text))),
  );
}

/** Builds the frame into the view's section; `compute` is the tool's recompute. */
export function buildTextTool(options: TextToolOptions, compute: (tool: TextTool) => void): TextTool {
  const section = document.getElementById(`view-${options.id}`)!;
  const id = options.id;
  const head = el("div", "view-head");
  head.append(el("h1", "view-title", options.title));

  const card = el("section", "card text-tool");
  const cardHead = el("div", "text-tool-head");
  const badge = el("span", "text-badge");
  badge.id = `${id}-badge`;
  badge.hidden = true;
  cardHead.append(el("h2", "card-title", "粘贴整理"), badge);
  const settings = el("div", "text-settings");
  settings.id = `${id}-settings`;
  const ruleLine = el("p", "text-rule-line");
  ruleLine.id = `${id}-rule`;

  const panels = el("div", "text-panels");
  const inPanel = el("div", "text-panel");
  const inHead = el("div", "text-panel-head");
  const sampleBtn = el("button", "btn btn-small", "填入示例");
  const pasteBtn = el("button", "btn btn-small", "粘贴");
  const clearBtn = el("button", "btn btn-small", "清空");
  for (const [b, suffix] of [
    [sampleBtn, "sample"],
    [pasteBtn, "paste"],
    [clearBtn, "clear"],
  ] as const) {
    b.type = "button";
    b.id = `${id}-${suffix}`;
  }
  const inButtons = el("div", "text-panel-buttons");
  inButtons.append(sampleBtn, pasteBtn, clearBtn);
  inHead.append(el("span", "text-panel-title", "输入"), inButtons);
  const input = el("textarea", "text-box");
  input.id = `${id}-input`;
  input.placeholder = options.inputHint;
  input.spellcheck = false;
  inPanel.append(inHead, input);

  const outPanel = el("div", "text-panel");
  const outputs: HTMLTextAreaElement[] = [];
  const copyButtons: HTMLButtonElement[] = [];
  options.results.forEach((box, index) => {
    const outHead = el("div", "text-panel-head");
    const label = box.copyLabel ?? "复制结果";
    const copy = el("button", "btn btn-small btn-primary", label);
    copy.type = "button";
    copy.id = index === 0 ? `${id}-copy` : `${id}-copy-${index + 1}`;
    copy.disabled = true;
    outHead.append(el("span", "text-panel-title", box.title ?? "结果"), copy);
    const output = el("textarea", "text-box text-box--result");
    output.id = index === 0 ? `${id}-output` : `${id}-output-${index + 1}`;
    output.readOnly = true;
    output.placeholder = box.placeholder;
    outPanel.append(outHead, output);
    outputs.push(output);
    copyButtons.push(copy);
  });
  const resultHint = el("p", "field-hint", options.resultHint ?? "");
  resultHint.id = `${id}-result-hint`;
  resultHint.hidden = !options.resultHint;
  outPanel.append(resultHint);
  panels.append(inPanel, el("div", "text-arrow", "→"), outPanel);
  card.append(cardHead, settings, ruleLine, panels);
  section.replaceChildren(head, card);

  const tool: TextTool = {
    section,
    input,
    outputs,
    copyButtons,
    badge,
    settings,
    ruleLine,
    resultHint,
    setBadge(text, warn = false) {
      badge.textContent = text;
      badge.classList.toggle("text-badge--warn", warn);
      badge.hidden = false;
    },
    hideBadge() {
      badge.textContent = "";
      badge.classList.remove("text-badge--warn");
      badge.hidden = true;
    },
    setCopyEnabled(enabled, index) {
      copyButtons.forEach((b, i) => {
        if (index === undefined || index === i) b.disabled = !enabled;
      });
    },
    recompute: () => compute(tool),
    fillSample() {
      input.value = options.sample;
      options.onSample?.();
      compute(tool);
    },
  };

  sampleBtn.addEventListener("click", () => tool.fillSample());
  pasteBtn.addEventListener("click", async () => {
    let text: string;
    try {
      text = await navigator.clipboard.readText();
    } catch {
      window.alert(options.pasteFailure ?? "无法读取剪贴板，请直接在框里按 Ctrl+V 粘贴");
      return;
    }
    input.value = text;
    compute(tool);
  });
  clearBtn.addEventListener("click", () => {
    input.value = "";
    for (const o of outputs) o.value = "";
    tool.hideBadge();
    tool.setCopyEnabled(false);
    compute(tool);
  });
  input.addEventListener("input", () => compute(tool));
  copyButtons.forEach((b, i) => {
    const label = b.textContent ?? "";
    b.addEventListener("click", async () => {
      try {
        await writeClipboardText(outputs[i].value);
      } catch {
        window.alert("复制失败，请手动选择复制");
        return;
      }
      flashCopied(b, label);
    });
  });
  return tool;
}

/** Empties the results, hides the badge and disables copying: what a blank input shows. */
export function showBlank(tool: TextTool): void {
  for (const o of tool.outputs) o.value = "";
  tool.hideBadge();
  tool.setCopyEnabled(false);
}

// ---- setting controls ------------------------------------------------------

export type Choice = { value: string; label: string };

/** A labelled row of settings inside the tool's settings bar. */
export function settingRow(tool: TextTool, label: string | null): HTMLElement {
  const row = el("div", "text-setting");
  if (label) row.append(el("span", "text-setting-label", label));
  tool.settings.append(row);
  return row;
}

/** Segmented buttons; the chosen one is marked active and pressed. */
export function segmented(
  parent: HTMLElement,
  name: string,
  choices: readonly Choice[],
  initial: string,
  onChange: (value: string) => void,
): { get(): string; set(value: string): void } {
  const group = el("div", "segmented");
  group.setAttribute("role", "group");
  group.dataset.setting = name;
  let current = initial;
  const buttons = choices.map((c) => {
    const b = el("button", "segmented-btn", c.label);
    b.type = "button";
    b.dataset.value = c.value;
    b.addEventListener("click", () => {
      set(c.value);
      onChange(c.value);
    });
    return b;
  });
  function set(value: string) {
    current = value;
    for (const b of buttons) {
      const on = b.dataset.value === value;
      b.classList.toggle("is-active", on);
      b.setAttribute("aria-pressed", on ? "true" : "false");
    }
  }
  group.append(...buttons);
  parent.append(group);
  set(initial);
  return { get: () => current, set };
}

export function switchBox(parent: HTMLElement, name: string, label: string, initial: boolean, onChange: () => void): HTMLInputElement {
  const wrap = el("label", "switch");
  const box = el("input");
  box.type = "checkbox";
  box.checked = initial;
  box.dataset.setting = name;
  box.addEventListener("change", onChange);
  wrap.append(box, el("span", "switch-track"), el("span", "switch-label", label));
  parent.append(wrap);
  return box;
}

export function selectList(parent: HTMLElement, name: string, choices: readonly Choice[], initial: string, onChange: () => void): HTMLSelectElement {
  const select = el("select", "text-select");
  select.dataset.setting = name;
  for (const c of choices) {
    const o = el("option", "", c.label);
    o.value = c.value;
    select.append(o);
  }
  select.value = initial;
  select.addEventListener("change", onChange);
  parent.append(select);
  return select;
}

export function textField(parent: HTMLElement, name: string, initial: string, maxLength: number | null, onInput: () => void): HTMLInputElement {
  const field = el("input", "text-field");
  field.type = "text";
  field.value = initial;
  field.dataset.setting = name;
  if (maxLength !== null) field.maxLength = maxLength;
  field.addEventListener("input", onInput);
  parent.append(field);
  return field;
}

/** Shows the custom field while its choice is "__custom__" (focusing it when it appears). */
export function followCustom(field: HTMLInputElement, choice: string, focus: boolean): void {
  const show = choice === "__custom__";
  const appearing = show && field.hidden;
  field.hidden = !show;
  if (appearing && focus) field.focus();
}
