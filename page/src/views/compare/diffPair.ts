// What both modes of the compare tool share: the side-by-side table of two
// grids with their cell colours, and the export of a coloured pair workbook.

import { drawCellTable, type CellTable } from "../../lib/cellTable";
import { el } from "../../lib/dom";
import { exportDiffPairToExcel } from "../../lib/commands";
import { ask, message, revealItemInDir, saveDialog, XLSX_FILTER } from "../../lib/shell";
import { failureMessage } from "../../lib/sheet/fileBytes";
import { logError } from "../../lib/errorLog";
import { pairSize, type Grid, type PairCount } from "./diffCompare";

/** Columns drawn in a side-by-side table at the most; counts and exports cover all. */
export const MAX_DRAWN_COLUMNS = 64;

const STATUS_CLASS = ["", "diff-pair-change", "diff-pair-only-a", "diff-pair-only-b"];

/**
 * Draws the two panes of a counted pair into `target`: the heading with its
 * legend, then the base pane and the compare pane, each drawing only the
 * rows in view; scrolling one scrolls the other to the same place.
 */
export function renderPairView(target: HTMLElement, count: PairCount, height: number, width: number, nameA: string, nameB: string): void {
  if (height === 0 || width === 0) {
    target.replaceChildren(el("p", "preview-empty", "无数据可对齐。"));
    return;
  }
  const head = el("div", "diff-pair-head");
  const legend = el("div", "diff-legend");
  legend.append(
    el("span", "diff-legend-note", "相同不着色"),
    el("span", "diff-chip diff-chip--change", "内容不同"),
    el("span", "diff-chip diff-chip--del", "仅原来有"),
    el("span", "diff-chip diff-chip--add", "仅对比有"),
  );
  head.append(el("h3", "diff-pair-title", "比对结果"), legend);

  const panes = el("div", "diff-pair-panes");
  const scrolls: HTMLElement[] = [];
  const sides: [string, string[][], boolean][] = [
    [`原来的 · ${nameA}`, count.a, true],
    [`要对比的 · ${nameB}`, count.b, false],
  ];
  for (const [title, rows, base] of sides) {
    const pane = el("div", "diff-pair-pane");
    const scroll = el("div", "diff-pair-scroll");
    scroll.dataset.side = base ? "base" : "compare";
    pane.append(el("div", "diff-pair-pane-title", title), scroll);
    panes.append(pane);
    scrolls.push(scroll);
  }
  target.replaceChildren(head, panes);

  sides.forEach(([, rows, base], k) => {
    const table: CellTable = { height, width, rows };
    drawCellTable(scrolls[k], table, {
      maxColumns: MAX_DRAWN_COLUMNS,
      cellClass: (r, c) => {
        let s = count.status[r]?.[c] ?? 0;
        // A position only the compare side fills is red on the base side.
        if (s === 3 && base) s = 2;
        return s ? `diff-pair-td ${STATUS_CLASS[s]}` : "diff-pair-td";
      },
    });
  });

  let echoing = false;
  scrolls.forEach((scroll, k) => {
    const other = scrolls[1 - k];
    scroll.addEventListener(
      "scroll",
      () => {
        if (echoing) return;
        echoing = true;
        other.scrollTop = scroll.scrollTop;
        other.scrollLeft = scroll.scrollLeft;
        requestAnimationFrame(() => (echoing = false));
      },
      { passive: true },
    );
  });
}

function today(): string {
  const d = new Date();
  const two = (n: number) => String(n).padStart(2, "0");
  return `${d.getUTCFullYear()}-${two(d.getUTCMonth() + 1)}-${two(d.getUTCDate())}`;
}

function rowsOf(grid: Grid): string[][] {
  return grid.map((row) => (Array.isArray(row) ? row.map((c) => (typeof c === "string" ? c : c == null ? "" : String(c))) : []));
}

/** The save dialog, then the pair export: the saved path, or null when the user cancelled. */
export async function exportPairWorkbook(a: Grid, b: Grid, nameLeft: string, nameRight: string): Promise<string | null> {
  const path = await saveDialog({ defaultPath: `差异结果_${today()}.xlsx`, filters: XLSX_FILTER });
  if (!path) return null;
  await exportDiffPairToExcel({
    rowsA: rowsOf(a),
    rowsB: rowsOf(b),
    nameLeft,
    nameRight,
    outputPath: path,
  });
  return path;
}

/**
 * The export flow of either mode once its grids are known: nothing to export
 * is said and stops; otherwise the button is busy while the save dialog and
 * the export run, and the outcome is shown.
 */
export async function runExport(
  buttons: { exportButton: HTMLButtonElement; copyButton: HTMLButtonElement },
  grids: { a: Grid; b: Grid; nameLeft: string; nameRight: string; differing: number },
): Promise<void> {
  const { exportButton, copyButton } = buttons;
  if (exportButton.getAttribute("aria-busy") === "true") return;
  if (grids.differing === 0) {
    await message("没有发现差异，无需导出。", { title: "提示", kind: "info" });
    return;
  }
  const caption = exportButton.textContent ?? "";
  const copyWasDisabled = copyButton.disabled;
  exportButton.textContent = "导出中…";
  exportButton.disabled = true;
  exportButton.setAttribute("aria-busy", "true");
  exportButton.classList.add("btn--loading");
  copyButton.disabled = true;
  try {
    let saved: string | null;
    try {
      saved = await exportPairWorkbook(grids.a, grids.b, grids.nameLeft, grids.nameRight);
    } catch (err) {
      const text = failureMessage(err);
      logError(text, "diff");
      await message(`导出失败：${text}`, { title: "错误", kind: "error" });
      return;
    }
    if (saved === null) return;
    const open = await ask(["导出成功！", "", "已保存至：", saved, "", "是否打开所在文件夹？"].join("\n"), {
      title: "导出完成",
      kind: "info",
    });
    if (open) {
      try {
        await revealItemInDir(saved);
      } catch (err) {
        const text = failureMessage(err);
        logError(text, "diff");
        await message(`无法打开文件夹：${text}`, { title: "提示", kind: "warning" });
      }
    }
  } finally {
    exportButton.textContent = caption;
    exportButton.disabled = false;
    exportButton.removeAttribute("aria-busy");
    exportButton.classList.remove("btn--loading");
    copyButton.disabled = copyWasDisabled;
  }
}

/** Writes the text to the clipboard and says how that went. */
export async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
  } catch (err) {
    const reason = failureMessage(err);
    logError(reason, "diff");
    await message(`复制失败：${reason}`, { title: "错误", kind: "error" });
    return;
  }
  await message("已复制到剪贴板！", { title: "成功", kind: "info" });
}

export { pairSize };
