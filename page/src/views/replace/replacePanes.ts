// The batch replace view's sheet ticks per file, its list of find → replace
// rules and its match-mode buttons.

import { fileBaseName, pathKey } from "../../lib/paths";
import { button, byId as $, checkbox, clear, el, setEnabled, setShown, textInput } from "../../lib/dom";
import { state, sheetsOf, ticksOf, tickedCount, rulesChanged, ticksChanged } from "./replaceState";

export function drawSheets(): void {
  const panel = $("replace-sheet-panel");
  setShown(panel, state.files.length > 0);
  const groups = $("replace-sheet-groups");
  if (state.files.length === 0) {
    clear(groups);
    drawSheetsTitle();
    return;
  }
  groups.replaceChildren(
    ...state.files.map((path) => {
      const group = el("div", "replace-sheet-group");
      group.dataset.path = path;
      const head = el("div", "replace-sheet-group-head");
      const name = el("span", "replace-sheet-file", fileBaseName(path));
      name.title = path;
      const names = sheetsOf(path);
      const set = (list: string[]) => {
        const ticks = ticksOf(path);
        ticks.clear();
        for (const s of list) ticks.add(s);
        drawSheets();
        ticksChanged();
      };
      head.append(
        name,
        button("btn btn-small replace-file-all", "本文件全选", () => set([...names])),
        button("btn btn-small replace-file-none", "本文件全不选", () => set([])),
      );
      group.appendChild(head);
      if (!state.sheets.has(pathKey(path))) {
        group.appendChild(el("p", "replace-sheet-note", "正在读取工作表…"));
      } else if (names.length === 0) {
        group.appendChild(el("p", "replace-sheet-note", "无工作表"));
      } else {
        const boxes = el("div", "replace-sheet-boxes");
        for (const sheet of names) {
          boxes.appendChild(
            checkbox("replace-sheet-box", sheet, ticksOf(path).has(sheet), (checked) => {
              if (checked) ticksOf(path).add(sheet);
              else ticksOf(path).delete(sheet);
              drawSheetsTitle();
              ticksChanged();
            }),
          );
        }
        group.appendChild(boxes);
      }
      return group;
    }),
  );
  drawSheetsTitle();
}

function drawSheetsTitle(): void {
  const total = state.files.reduce((n, p) => n + sheetsOf(p).length, 0);
  const ticked = tickedCount();
  let title = "勾选工作表";
  if (state.files.length === 1) title = `勾选工作表 · 已选 ${ticked}/${total}`;
  else if (state.files.length > 1) title = `勾选工作表 · ${state.files.length} 个文件 · 已选 ${ticked}/${total} 张表`;
  $("replace-sheets-title").textContent = title;
}

export function drawRules(): void {
  const list = $("replace-rules");
  list.replaceChildren(
    ...state.rules.map((rule, index) => {
      const row = el("div", "replace-rule");
      const find = textInput("replace-rule-find", "查找", rule.find, (text) => {
        rule.find = text;
        rulesChanged();
      });
      const repl = textInput("replace-rule-replace", "替换为", rule.replace, (text) => {
        rule.replace = text;
        rulesChanged();
      });
      const remove = button("btn btn-small replace-rule-remove", "删", () => {
        if (state.rules.length <= 1) return;
        state.rules.splice(index, 1);
        drawRules();
        rulesChanged();
      });
      setEnabled(remove, state.rules.length > 1);
      row.append(find, el("span", "replace-rule-arrow", "→"), repl, remove);
      return row;
    }),
  );
}

export function drawMode(): void {
  $("replace-mode-exact").setAttribute("aria-pressed", String(state.mode === "exact"));
  $("replace-mode-partial").setAttribute("aria-pressed", String(state.mode === "partial"));
  $("replace-mode-exact").classList.toggle("is-pressed", state.mode === "exact");
  $("replace-mode-partial").classList.toggle("is-pressed", state.mode === "partial");
}
