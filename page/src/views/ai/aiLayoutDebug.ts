// The AI editor's layout diagnostics: with the local-storage key
// debugHeights set to "1", or "debug=1" in the page's address, every draw
// measures the view's layout, logs it to the console, shows it in a panel
// at the bottom left and outlines the sheet panel, the scroll layer and the
// viewport. The panel copies its text or exports it to the diagnostics file.

import { byId as $, button, el } from "../../lib/dom";
import { saveAiDebug } from "../../lib/commands";
import { failureMessage } from "../../lib/sheet/fileBytes";

const PANEL_ID = "debug-heights-panel";
const OUTLINED = "ai-debug-outline";
let closed = false;

function enabled(): boolean {
  try {
    if (localStorage.getItem("debugHeights") === "1") return true;
  } catch {
    // Storage may be refused; the address can still ask for the panel.
  }
  return /(?:^|[?&])debug=1(?:&|$)/.test(location.search.slice(1));
}

function box(id: string): { h: number; maxH: string; flex: string } {
  const node = document.getElementById(id);
  if (!node) return { h: 0, maxH: "", flex: "" };
  const cs = getComputedStyle(node);
  return { h: Math.round(node.getBoundingClientRect().height), maxH: cs.maxHeight, flex: cs.flex };
}

function outline(id: string, css: string): void {
  const node = document.getElementById(id);
  if (!node) return;
  node.classList.add(OUTLINED);
  node.style.outline = css;
}

function removeOutlines(): void {
  for (const node of document.querySelectorAll<HTMLElement>(`.${OUTLINED}`)) {
    node.classList.remove(OUTLINED);
    node.style.outline = "";
  }
}

function panel(): HTMLElement {
  let p = document.getElementById(PANEL_ID);
  if (p) return p;
  p = el("div", "debug-heights-panel");
  p.id = PANEL_ID;
  const text = el("pre", "debug-heights-text");
  const copy = button("btn", "复制");
  copy.addEventListener("click", async () => {
    try {
      await navigator.clipboard.writeText(text.textContent ?? "");
      copy.textContent = "已复制";
      window.setTimeout(() => (copy.textContent = "复制"), 1200);
    } catch {
      text.textContent = `${text.textContent ?? ""}\n(复制失败，请手动选中)`;
    }
  });
  const save = button("btn", "导出到文件", async () => {
    const style = document.querySelector("style")?.textContent ?? "";
    const content = `Heights Debug ${new Date().toISOString()}\n${text.textContent ?? ""}\n${style.slice(0, 200)}`;
    try {
      const path = String(await saveAiDebug({ content }));
      await navigator.clipboard.writeText(path).catch(() => undefined);
      $("editor-status").textContent = `已导出调试：${path}（路径已复制）`;
    } catch (err) {
      $("editor-status").textContent = `导出失败：${failureMessage(err)}`;
    }
    $("editor-status").hidden = false;
  });
  const close = button("btn", "× 关闭", () => {
    closed = true;
    p!.hidden = true;
    removeOutlines();
  });
  const actions = el("div", "debug-heights-actions");
  actions.append(copy, save, close);
  p.append(text, actions);
  document.body.append(p);
  return p;
}

/** Measures the layout after a draw ("empty" or "post-render"); does nothing unless asked for. */
export function measureLayout(tag: "empty" | "post-render", rows: number, cols: number): void {
  if (!enabled()) {
    document.getElementById(PANEL_ID)?.setAttribute("hidden", "");
    removeOutlines();
    return;
  }
  const work = box("view-ai");
  const sheet = box("ai-sheet-panel");
  const wrap = box("editor-grid-wrap");
  const table = box("editor-table");
  const children = [...($("ai-sheet-panel").children as HTMLCollectionOf<HTMLElement>)]
    .map((c) => `${c.id || c.className}=${Math.round(c.getBoundingClientRect().height)}(${getComputedStyle(c).flex})`)
    .join(" ");
  const lines = [
    `[${tag}] 网格${rows}行×${cols}列`,
    `工作区 ${work.h}px`,
    `面板 ${sheet.h}px flex=${sheet.flex} · ${children}`,
    `滚动层 ${wrap.h}px maxH=${wrap.maxH}`,
    `视口 ${wrap.h}px flex=${wrap.flex}`,
    `表格 ${table.h}px`,
    `面板-视口 差 ${sheet.h - wrap.h}px`,
    "——",
    "假设1: panel高但wrap矮→空白为面板底色（看panel-wrap差）",
    "假设2: gridRows≠40→空行未补（看gridRows）",
    "假设3: wrap maxH≠none→视口锁死（看wrap maxH）",
  ];
  const text = lines.join("\n");
  console.log("[DEBUG] heights", { tag, gridRows: rows, gridCols: cols, work, sheet, wrap, table });
  if (tag === "post-render") $("editor-status").title = text;
  if (closed) return;
  const p = panel();
  p.hidden = false;
  p.querySelector("pre")!.textContent = text;
  outline("ai-sheet-panel", "2px solid #ef4444");
  outline("editor-grid-wrap", "2px dashed #f59e0b");
  outline("editor-table", "2px solid #22c55e");
}
