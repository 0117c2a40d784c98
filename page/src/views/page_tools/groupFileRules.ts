// The group-file tool's rules: header texts, grouping the rows of a sheet by
// one column, the export table with its merged label cells, the copied text
// and the saved workbook.

import { largest } from "../../lib/largest";
import { freezePanes } from "../../lib/sheet/freezePanes";
import { XLSX, fittedWidth, longestLine, setAutoFilter, setColumnWidths, sheetFromRows, writeOneSheet } from "../../lib/sheet/workbook";

export type GroupOrder = "input" | "asc" | "desc";
export type EmptyPolicy = "label" | "skip" | "keep";

export const NO_DETAIL_TEXT = "请至少选择一个不同于分组列的明细列。";
const UNFILLED = "未填写";

/** The 0-based header row: the field's number minus 1 (0, negative, empty or not a number counts as 1). */
export function headerIndex(field: unknown): number {
  const text = String(field ?? "").trim();
  const n = Math.trunc(Number(text));
  return text === "" || !Number.isFinite(n) || n < 1 ? 0 : n - 1;
}

export function headerTexts(rows: readonly string[][], h: number): string[] {
  const width = largest(rows.map((r) => r.length), 0);
  const header = rows[h] ?? [];
  return Array.from({ length: width }, (_, i) => {
    const t = (header[i] ?? "").trim();
    return t !== "" ? t : `第 ${i + 1} 列`;
  });
}

export type Entry = { details: string[]; key: string };
export type Group = { label: string; entries: Entry[] };
export type Grouping = {
  groups: Group[];
  headers: string[];
  groupCol: number;
  detailCols: number[];
  skipped: number;
};

export function groupDetailRows(
  rows: readonly string[][],
  h: number,
  groupCol: number,
  ticked: readonly number[],
  order: GroupOrder,
  empty: EmptyPolicy,
  dedupe: boolean,
): Grouping {
  const detailCols = ticked.filter((c) => c !== groupCol);
  if (detailCols.length === 0) throw new Error(NO_DETAIL_TEXT);
  const byLabel = new Map<string, Group>();
  // With dedupe, the keys each group holds.
  const keys = new Map<Group, Set<string>>();
  let skipped = 0;
  // The rows below the header (as rows.slice(h + 1) counts them).
  const start = h + 1 < 0 ? Math.max(0, rows.length + h + 1) : h + 1;
  for (let r = start; r < rows.length; r++) {
    const row = rows[r];
    const g = (row[groupCol] ?? "").trim();
    if (g === "" && empty === "skip") {
      skipped++;
      continue;
    }
    const label = g !== "" ? g : empty === "keep" ? "" : UNFILLED;
    const details: string[] = new Array(detailCols.length);
    let filled = false;
    for (let k = 0; k < detailCols.length; k++) {
      const d = (row[detailCols[k]] ?? "").trim();
      details[k] = d;
      if (d !== "") filled = true;
    }
    if (!filled) {
      skipped++;
      continue;
    }
    let group = byLabel.get(label);
    if (!group) byLabel.set(label, (group = { label, entries: [] }));
    const key = details.join("\t");
    if (dedupe) {
      let held = keys.get(group);
      if (!held) keys.set(group, (held = new Set()));
      if (held.has(key)) continue;
      held.add(key);
    }
    group.entries.push({ details, key });
  }
  let groups = [...byLabel.values()];
  if (order !== "input") {
    const collator = new Intl.Collator("zh-CN");
    groups = groups.sort((a, b) => collator.compare(a.label, b.label));
    if (order === "desc") groups.reverse();
  }
  return { groups, headers: headerTexts(rows, h), groupCol, detailCols, skipped };
}

export function groupBadge(g: Grouping): string {
  const entries = g.groups.reduce((s, x) => s + x.entries.length, 0);
  return `${g.groups.length} 组，共 ${entries} 条` + (g.skipped > 0 ? `，跳过 ${g.skipped} 行` : "");
}

export function groupCopyText(g: Grouping): string {
  const lines: string[] = [];
  for (const group of g.groups) {
    lines.push(`${group.label}（${group.entries.length}条）`);
    for (const e of group.entries) lines.push(e.details.join("\t"));
    lines.push("");
  }
  return lines.join("\n");
}

export type ExportTable = { rows: string[][]; merges: { s: number; e: number }[]; labelRows: { row: number; span: number }[] };

export function exportTable(g: Grouping): ExportTable {
  return exportTableHead(g, Infinity);
}

/**
 * The export table's header row and its first `limit` rows below it (the
 * merges and label rows of the groups they reach, spans whole), with the
 * number of rows below the header the whole table holds: what a preview of
 * the first rows draws, without a row made for every entry of a big sheet.
 */
export function exportTableHead(g: Grouping, limit: number): ExportTable & { total: number } {
  const rows: string[][] = [[g.headers[g.groupCol] ?? "", ...g.detailCols.map((c) => g.headers[c] ?? "")]];
  const merges: { s: number; e: number }[] = [];
  const labelRows: { row: number; span: number }[] = [];
  let total = 0;
  for (const group of g.groups) {
    const first = total + 1;
    const n = group.entries.length;
    total += n;
    if (first > limit) continue;
    const label = `${group.label === "" ? UNFILLED : group.label} (${n}人)`;
    for (let i = 0; i < n && rows.length <= limit; i++) rows.push([i === 0 ? label : "", ...group.entries[i].details]);
    labelRows.push({ row: first, span: n });
    if (n > 1) merges.push({ s: first, e: first + n - 1 });
  }
  return { rows, merges, labelRows, total };
}

export function groupFileName(sourceBase: string): string {
  return `${sourceBase.replace(/\.xlsx$/i, "")}_分组整理.xlsx`;
}

/** The export as a workbook: sheet "分组整理", merged labels, frozen header, filter, fitted widths. */
export async function buildGroupWorkbook(table: ExportTable): Promise<Uint8Array> {
  const ws = sheetFromRows(table.rows);
  ws["!merges"] = table.merges.map((m) => ({ s: { r: m.s, c: 0 }, e: { r: m.e, c: 0 } }));
  const width = largest(table.rows.map((r) => r.length), 1);
  const longest = new Array<number>(width).fill(0);
  for (const row of table.rows) row.forEach((t, c) => (longest[c] = Math.max(longest[c], longestLine(t))));
  setColumnWidths(ws, longest.map(fittedWidth));
  setAutoFilter(ws, table.rows.length - 1, width - 1);
  return freezePanes(writeOneSheet(ws, "分组整理"), 1);
}

export { XLSX };
