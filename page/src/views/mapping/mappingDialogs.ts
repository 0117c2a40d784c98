// The three dialogs of the mapping table: the allocation of a column sheet by
// sheet ("按表分配原始列"), the ordered text transforms ("转换规则") and the
// combination of several source columns ("合并原始列"), which also opens on
// top of the allocation for one sheet or for its default. Each dialog works
// on a copy and changes the scheme only on "确定". Escape closes the
// innermost layer: the column list, then the combine, the allocation and
// the transform dialog.

import { listSheetColumns } from "../../lib/commands";
import { logError } from "../../lib/errorLog";
import { replyField, textOf } from "../../lib/reply";
import { button, byId as $, el, textInput } from "../../lib/dom";
import { fileBaseName } from "../../lib/paths";
import { resolveSourceForSheet, type SourceRef } from "./mappingMatch";
import {
  buildOverridesFromAllocation,
  columnLetterMap,
  combineSummary,
  pinDefaultRows,
  sourceDisplay,
  sourcePattern,
  uniqueSourcePatterns,
  type AllocationRow,
} from "./mappingModel";
import { combineKey, normalizeCombine, normalizeTransformType, type CombineSpec, type TransformRule } from "./mappingScheme";
import {
  headerRowField,
  letPageDraw,
  ms,
  noteCleared,
  selectedSources,
  setMappingStatus,
  sourceKey,
} from "./mappingState";
import {
  bindColumnCombo,
  closeColumnCombo,
  COMBO_INPUT_CLASS,
  committedValue,
  isComboOpen,
  setCommitted,
} from "./mappingCombo";
import { scheduleDraftSave } from "./mappingDraft";
import { redraw } from "./mappingDraw";

const BATCH = 4;
const PICK_PLACEHOLDER = "搜索或选择列…";
const SAME_AS_DEFAULT = "当前都与默认相同；只需改不一样的省/表";


// ---- allocation ------------------------------------------------------------------

const alloc = {
  index: null as number | null,
  rows: [] as AllocationRow[],
  defaultCombine: null as CombineSpec | null,
  snapshot: [] as string[],
  snapshotLetters: new Map<string, string>(),
  filter: "",
  onlyDiff: false,
};

function defaultInput(): HTMLInputElement {
  return $<HTMLInputElement>("mapping-alloc-default-input");
}

function isOpen(id: string): boolean {
  return !$(id).hidden;
}

function rowDiffers(row: AllocationRow): boolean {
  return row.sourceColumn !== committedValue(defaultInput()) || combineKey(row.combine) !== combineKey(alloc.defaultCombine);
}

function combineButton(combine: CombineSpec | null, onOpen: () => void, onDrop: () => void): HTMLElement {
  const summary = combineSummary(combine);
  const box = el("span", "mapping-combine-box");
  const open = button("btn btn-small mapping-combine-btn", summary, onOpen);
  open.title = `合并配置：${summary}（点击编辑）`;
  const drop = button("btn btn-small", "×", onDrop);
  drop.title = "清除合并，改为单个原始列";
  box.append(open, drop);
  return box;
}

function drawDefault(): void {
  const input = defaultInput();
  const slot = $("mapping-alloc-default-combine");
  if (alloc.defaultCombine) {
    input.hidden = true;
    setCommitted(input, "", PICK_PLACEHOLDER);
    slot.replaceChildren(
      combineButton(
        alloc.defaultCombine,
        () => openCombineDialog({ kind: "allocate-default" }, alloc.snapshot, alloc.snapshotLetters),
        () => {
          alloc.defaultCombine = null;
          drawAllocationRows();
        },
      ),
    );
  } else {
    input.hidden = false;
    slot.replaceChildren();
  }
}

export function drawAllocationRows(): void {
  drawDefault();
  const list = $("mapping-alloc-list");
  const filter = alloc.filter.trim().toLowerCase();
  let differing = 0;
  let shownCount = 0;
  const items: HTMLElement[] = [];
  alloc.rows.forEach((row, i) => {
    const differs = rowDiffers(row);
    if (differs) differing++;
    if (alloc.onlyDiff && !differs) return;
    const hay = [row.title, row.meta, row.label, row.sheetName, row.pattern].join(" ").toLowerCase();
    if (filter && !hay.includes(filter)) return;
    shownCount++;
    const line = el("div", `mapping-alloc-row${differs ? " is-different" : ""}`);
    line.title = row.label;
    line.dataset.row = String(i);
    const left = el("div", "mapping-alloc-name");
    const top = el("div");
    top.append(
      el("span", "mapping-alloc-no", String(shownCount)),
      el("span", "mapping-alloc-title", row.title),
      el("span", differs ? "mapping-badge is-own" : "mapping-badge is-muted", differs ? "单独" : "默认"),
    );
    const meta = !row.columnsOk ? "列名读取失败" : row.columns.length === 0 ? "无可用列" : row.meta;
    left.append(top, el("div", "mapping-alloc-meta", meta));
    const right = el("div", "mapping-alloc-source");
    if (!row.columnsOk) {
      const field = el("input");
      field.type = "text";
      field.disabled = true;
      field.value = row.sourceColumn;
      field.placeholder = "列名读取失败";
      right.append(field);
    } else if (row.combine) {
      right.append(
        combineButton(
          row.combine,
          () => openCombineDialog({ kind: "allocate-row", index: i }, row.columns, row.columnsMeta),
          () => {
            row.combine = null;
            drawAllocationRows();
          },
        ),
      );
    } else {
      const input = el("input", COMBO_INPUT_CLASS);
      input.type = "text";
      input.dataset.row = String(i);
      setCommitted(input, row.sourceColumn, PICK_PLACEHOLDER);
      input.setAttribute("aria-label", `${row.title} 的原始列`);
      const merge = button("btn btn-small", "合并", () =>
        openCombineDialog({ kind: "allocate-row", index: i }, row.columns, row.columnsMeta),
      );
      merge.title = "把多个原始列合并成一个值";
      right.append(input, merge);
    }
    line.append(left, right);
    items.push(line);
  });
  if (!shownCount) {
    const empty = el("div", "mapping-alloc-empty");
    if (alloc.onlyDiff) empty.append(el("p", "", "没有与默认不同的表。"), el("p", "field-hint", "改某一张的下拉，或取消「只看不同」。"));
    else empty.append(el("p", "", "没有匹配的表。"));
    items.push(empty);
  }
  list.replaceChildren(...items);
  const count = $("mapping-alloc-count");
  const parts: HTMLElement[] = [el("span", "", `${alloc.rows.length} 张`)];
  parts.push(differing ? el("span", "is-marked", `${differing} 不同`) : el("span", "", "全相同"));
  if (shownCount !== alloc.rows.length) parts.push(el("span", "", `显示 ${shownCount}`));
  count.replaceChildren(...parts.flatMap((p, i) => (i ? [document.createTextNode(" · "), p] : [p])));
}

export async function openAllocation(index: number): Promise<void> {
  closeColumnCombo();
  const m = ms.scheme.mappings[index];
  if (!m) return;
  const sources = selectedSources();
  if (!sources.length) {
    setMappingStatus("请先添加原始表并勾选工作表。", "error");
    return;
  }
  const seq = ++ms.seq.alloc;
  alloc.index = index;
  alloc.snapshot = [...ms.unionColumns];
  alloc.snapshotLetters = new Map(ms.unionLetters);
  alloc.defaultCombine = normalizeCombine(m.combine);
  alloc.filter = "";
  alloc.onlyDiff = false;
  alloc.rows = [];
  $<HTMLInputElement>("mapping-alloc-filter").value = "";
  $<HTMLInputElement>("mapping-alloc-only-diff").checked = false;
  const h = headerRowField();
  const patterns = uniqueSourcePatterns(sources);
  $("mapping-alloc-sub").textContent = `正在读取 ${sources.length} 张表的列名…`;
  const chip = $("mapping-alloc-chip");
  chip.textContent = m.targetColumn;
  chip.title = `目标列：${m.targetColumn}`;
  chip.hidden = false;
  $("mapping-alloc-list").replaceChildren(el("p", "field-hint", "正在读取各表列名…"));
  $("mapping-alloc-count").replaceChildren();
  setCommitted(defaultInput(), m.sourceColumn, m.sourceColumn ? "" : PICK_PLACEHOLDER);
  drawDefault();
  $("mapping-alloc").hidden = false;
  await letPageDraw();
  if (seq !== ms.seq.alloc) return;

  type Answer = { ok: true; columns: string[]; meta: unknown[] } | { ok: false; error: string };
  const answers: Answer[] = [];
  for (let i = 0; i < sources.length; i += BATCH) {
    if (sources.length > BATCH) $("mapping-alloc-sub").textContent = `读取来源表头 ${Math.min(i + BATCH, sources.length)}/${sources.length}`;
    const batch = sources.slice(i, i + BATCH);
    const got = await Promise.allSettled(
      batch.map((s) => listSheetColumns({ path: s.path, sheetName: s.sheetName, headerRow: h })),
    );
    if (seq !== ms.seq.alloc) return;
    for (const g of got) {
      if (g.status === "fulfilled") {
        const columns = replyField<unknown[]>(g.value, "columns");
        const meta = replyField<unknown[]>(g.value, "columnsMeta");
        answers.push({ ok: true, columns: Array.isArray(columns) ? columns.map(textOf) : [], meta: Array.isArray(meta) ? meta : [] });
      } else {
        answers.push({ ok: false, error: String(g.reason) });
      }
    }
    await letPageDraw();
    if (seq !== ms.seq.alloc) return;
  }
  if (seq !== ms.seq.alloc || alloc.index !== index) return;

  const problems: string[] = [];
  alloc.rows = sources.map((s: SourceRef, i) => {
    const answer: Answer = answers[i] ?? { ok: false, error: "未知错误" };
    const display = sourceDisplay(s);
    const resolved = resolveSourceForSheet(m, s);
    const columns = answer.ok ? answer.columns : [];
    if (!answer.ok) problems.push(`${s.sheetName || fileBaseName(s.path)}：${answer.error}`);
    else ms.perSource.set(sourceKey(s), columns);
    return {
      path: s.path,
      sheetName: s.sheetName,
      pattern: patterns[i] || sourcePattern(s),
      label: display.label,
      title: display.title,
      meta: display.meta,
      sourceColumn: resolved.sourceColumn,
      combine: resolved.combine,
      columns,
      columnsMeta: columnLetterMap(columns, answer.ok ? answer.meta : []),
      columnsOk: answer.ok,
    };
  });
  redraw("rows");
  const own = [m.sourceColumn, combineKey(m.combine)];
  const differing = alloc.rows.filter((r) => r.sourceColumn !== own[0] || combineKey(r.combine) !== own[1]).length;
  let sub = differing ? `有 ${differing} 张表与默认不同` : SAME_AS_DEFAULT;
  if (problems.length) sub += ` · ${problems.length} 张表列名读取失败`;
  $("mapping-alloc-sub").textContent = sub;
  drawAllocationRows();
  if (problems.length) {
    const text = ["部分表列名读取失败，对应下拉为空（未混入其它表字段）：", ...problems.map((p) => `- ${p}`)].join("\n");
    logError(text, "mapping_allocation");
    setMappingStatus(text, "error");
  }
}

export function allocateAllDefault(): void {
  const column = committedValue(defaultInput());
  let lacking = 0;
  for (const row of alloc.rows) {
    if (!row.columnsOk) {
      lacking++;
      continue;
    }
    row.sourceColumn = column;
    row.combine = alloc.defaultCombine ? normalizeCombine(alloc.defaultCombine) : null;
    if (row.columns.length && !row.columns.includes(column)) lacking++;
  }
  if (lacking > 0 && column !== "")
    setMappingStatus(`已全部设为「${column}」。其中 ${lacking} 张表没有该列名，生成时这些表此列会为空。`, "ok");
  drawAllocationRows();
}

export function confirmAllocation(): void {
  if (alloc.index === null) return;
  const m = ms.scheme.mappings[alloc.index];
  if (!m) {
    closeAllocation();
    return;
  }
  const built = buildOverridesFromAllocation(alloc.rows, committedValue(defaultInput()), alloc.defaultCombine);
  m.sourceColumn = built.sourceColumn;
  m.combine = built.combine;
  m.overrides = pinDefaultRows(alloc.rows, built);
  noteCleared(m);
  closeAllocation();
  redraw("table", "sources");
  scheduleDraftSave();
  let text = built.overrides.length
    ? `「${m.targetColumn}」已按表分配（${built.overrides.length} 张表单独指定）。`
    : `「${m.targetColumn}」已统一为「${combineSummary(built.combine) || built.sourceColumn || "不填"}」。`;
  if (built.skippedFailed) text += ` ${built.skippedFailed} 张表因列名读取失败未写入单独规则。`;
  setMappingStatus(text, "ok");
}

export function closeAllocation(): void {
  ms.seq.alloc++;
  closeColumnCombo();
  $("mapping-alloc").hidden = true;
  alloc.index = null;
  alloc.rows = [];
  alloc.filter = "";
  alloc.onlyDiff = false;
  alloc.defaultCombine = null;
  $("mapping-alloc-chip").hidden = true;
}


// ---- transforms -----------------------------------------------------------------------

const TRANSFORM_LABELS: Array<[string, string]> = [
  ["exact_replace", "精确全文（整格等于才换）"],
  ["replace_text", "替换文字（格子里出现的都换）"],
  ["contains_set", "包含则整格改写"],
];

const transform = { index: null as number | null, rows: [] as TransformRule[] };

function emptyTransform(): TransformRule {
  return { type: "exact_replace", from: "", to: "" };
}

function drawTransforms(): void {
  const list = $("mapping-transform-list");
  list.replaceChildren(
    ...transform.rows.map((row, i) => {
      const line = el("div", "mapping-transform-row");
      const type = el("select");
      type.title = "替换方式";
      for (const [value, label] of TRANSFORM_LABELS) {
        const option = el("option", "", label);
        option.value = value;
        type.append(option);
      }
      type.value = row.type;
      type.addEventListener("change", () => (row.type = type.value));
      const from = textInput("", "查找", row.from, (text) => (row.from = text));
      const to = textInput("", "替换为", row.to, (text) => (row.to = text));
      const remove = button("btn btn-small", "删", () => {
        transform.rows.splice(i, 1);
        if (!transform.rows.length) transform.rows.push(emptyTransform());
        drawTransforms();
      });
      line.append(type, from, el("span", "mapping-arrow", "→"), to, remove);
      return line;
    }),
  );
}

export function openTransformDialog(index: number): void {
  closeColumnCombo();
  const m = ms.scheme.mappings[index];
  if (!m) return;
  transform.index = index;
  transform.rows = (m.transforms ?? []).map((t) => ({
    type: normalizeTransformType(t?.type),
    from: textOf(t?.from),
    to: textOf(t?.to),
  }));
  if (!transform.rows.length) transform.rows.push(emptyTransform());
  $("mapping-transform-sub").textContent = `目标列「${m.targetColumn}」· 可自选替换方式，按从上到下顺序执行`;
  drawTransforms();
  $("mapping-transform").hidden = false;
}

export function confirmTransforms(): void {
  const m = transform.index === null ? undefined : ms.scheme.mappings[transform.index];
  if (m) {
    m.transforms = transform.rows
      .map((t) => ({ type: normalizeTransformType(t.type), from: textOf(t.from), to: textOf(t.to) }))
      .filter((t) => t.from !== "" || t.to !== "");
  }
  closeTransformDialog();
  if (m) {
    redraw("table");
    scheduleDraftSave();
  }
}

export function closeTransformDialog(): void {
  $("mapping-transform").hidden = true;
  transform.index = null;
  transform.rows = [];
}

// ---- combine ----------------------------------------------------------------------------

export type CombineContext = { kind: "mapping"; index: number } | { kind: "allocate-row"; index: number } | { kind: "allocate-default" };

const combine = {
  context: null as CombineContext | null,
  columns: [] as string[],
  letters: new Map<string, string>() as ReadonlyMap<string, string>,
  separator: "",
  parts: [] as Array<{ column: string; labeled: boolean }>,
};

function contextCombine(ctx: CombineContext): unknown {
  if (ctx.kind === "mapping") return ms.scheme.mappings[ctx.index]?.combine;
  if (ctx.kind === "allocate-row") return alloc.rows[ctx.index]?.combine;
  return alloc.defaultCombine;
}

function drawCombinePreview(): void {
  const preview = $("mapping-combine-preview");
  const c = normalizeCombine({ separator: combine.separator, parts: combine.parts });
  if (!c) {
    preview.textContent = "尚未选择任何列";
    preview.title = "";
    return;
  }
  const order = c.parts.map((p) => (p.labeled ? `${p.column}=` : p.column)).join(" + ");
  preview.textContent = `拼接顺序：${order}${c.separator ? ` · 间隔「${c.separator}」` : " · 无间隔"}`;
  preview.title = `输出示例：${c.parts.map((p) => (p.labeled ? `${p.column}=值` : "值")).join(c.separator)}`;
}

function drawCombineParts(): void {
  const list = $("mapping-combine-parts");
  list.replaceChildren(
    ...combine.parts.map((part, i) => {
      const line = el("div", "mapping-combine-part");
      const input = el("input", COMBO_INPUT_CLASS);
      input.type = "text";
      input.dataset.part = String(i);
      setCommitted(input, part.column, PICK_PLACEHOLDER);
      input.setAttribute("aria-label", `合并的第 ${i + 1} 列`);
      const label = el("label", "mapping-check");
      label.title = "输出为该列的值前加「列名=」，如 语文=97.0";
      const box = el("input");
      box.type = "checkbox";
      box.checked = part.labeled;
      box.addEventListener("change", () => {
        part.labeled = box.checked;
        drawCombinePreview();
      });
      label.append(box, el("span", "", "列名="));
      const remove = button("btn btn-small", "删", () => {
        combine.parts.splice(i, 1);
        drawCombineParts();
      });
      remove.title = "移除这一列";
      remove.disabled = combine.parts.length <= 1;
      line.append(input, label, remove);
      return line;
    }),
  );
  drawCombinePreview();
}

export function openCombineDialog(ctx: CombineContext, columns: readonly string[], letters: ReadonlyMap<string, string>): void {
  closeColumnCombo();
  let head: string;
  if (ctx.kind === "mapping") {
    const m = ms.scheme.mappings[ctx.index];
    if (!m) return;
    head = `目标列「${m.targetColumn}」`;
  } else if (ctx.kind === "allocate-row") {
    const row = alloc.rows[ctx.index];
    if (!row) return;
    head = `表「${row.title}」`;
  } else {
    head = "其余表默认";
  }
  const offered = columns.length ? [...columns] : [...ms.unionColumns];
  combine.context = ctx;
  combine.columns = offered;
  if (ctx.kind === "allocate-row" && alloc.rows[ctx.index]?.columnsOk) combine.letters = alloc.rows[ctx.index].columnsMeta;
  else if (ctx.kind === "allocate-default") combine.letters = alloc.snapshotLetters;
  else combine.letters = ms.unionLetters;
  const current = normalizeCombine(contextCombine(ctx));
  combine.separator = current?.separator ?? "";
  combine.parts = current ? current.parts.map((p) => ({ ...p })) : [{ column: "", labeled: false }];
  $("mapping-combine-sub").textContent = `${head} · 多个原始列按顺序合并成一个值（空值自动跳过）`;
  $<HTMLInputElement>("mapping-combine-sep").value = combine.separator;
  drawCombineParts();
  $("mapping-combine").hidden = false;
}

export function confirmCombine(): void {
  const ctx = combine.context;
  if (!ctx) return;
  const c = normalizeCombine({ separator: combine.separator, parts: combine.parts });
  closeCombineDialog();
  if (ctx.kind === "mapping") {
    const m = ms.scheme.mappings[ctx.index];
    if (!m) return;
    m.combine = c;
    m.sourceColumn = "";
    noteCleared(m);
    redraw("table", "stats");
    scheduleDraftSave();
  } else if (ctx.kind === "allocate-row") {
    const row = alloc.rows[ctx.index];
    if (!row) return;
    row.combine = c;
    row.sourceColumn = "";
    drawAllocationRows();
  } else {
    alloc.defaultCombine = c;
    setCommitted(defaultInput(), "", PICK_PLACEHOLDER);
    drawAllocationRows();
  }
}

export function closeCombineDialog(): void {
  closeColumnCombo();
  $("mapping-combine").hidden = true;
  combine.context = null;
  combine.columns = [];
  combine.parts = [];
}

// ---- binding -------------------------------------------------------------------------------

export function bindMappingDialogs(): void {
  bindColumnCombo($("mapping-alloc"), (input) => {
    if (input.id === "mapping-alloc-default-input")
      return {
        columns: alloc.snapshot,
        letters: alloc.snapshotLetters,
        onPick: () => {
          alloc.defaultCombine = null;
          drawAllocationRows();
        },
      };
    const row = alloc.rows[Number(input.dataset.row)];
    if (input.dataset.row === undefined || !row) return null;
    return {
      columns: row.columns,
      letters: row.columnsMeta,
      onPick: (value) => {
        row.sourceColumn = value;
        row.combine = null;
        drawAllocationRows();
      },
    };
  });
  bindColumnCombo($("mapping-combine"), (input) => {
    const part = combine.parts[Number(input.dataset.part)];
    if (input.dataset.part === undefined || !part) return null;
    return {
      columns: combine.columns,
      letters: combine.letters,
      onPick: (value) => {
        part.column = value;
        drawCombinePreview();
      },
    };
  });
  $("mapping-alloc-ok").addEventListener("click", confirmAllocation);
  $("mapping-alloc-cancel").addEventListener("click", closeAllocation);
  $("mapping-alloc-all-default").addEventListener("click", allocateAllDefault);
  $("mapping-alloc-default-merge").addEventListener("click", () =>
    openCombineDialog({ kind: "allocate-default" }, alloc.snapshot, alloc.snapshotLetters),
  );
  $<HTMLInputElement>("mapping-alloc-filter").addEventListener("input", (e) => {
    alloc.filter = (e.target as HTMLInputElement).value;
    drawAllocationRows();
  });
  $<HTMLInputElement>("mapping-alloc-only-diff").addEventListener("change", (e) => {
    alloc.onlyDiff = (e.target as HTMLInputElement).checked;
    drawAllocationRows();
  });
  $("mapping-transform-ok").addEventListener("click", confirmTransforms);
  $("mapping-transform-cancel").addEventListener("click", closeTransformDialog);
  $("mapping-transform-add").addEventListener("click", () => {
    transform.rows.push(emptyTransform());
    drawTransforms();
  });
  $("mapping-combine-ok").addEventListener("click", confirmCombine);
  $("mapping-combine-cancel").addEventListener("click", closeCombineDialog);
  $("mapping-combine-add").addEventListener("click", () => {
    combine.parts.push({ column: "", labeled: false });
    drawCombineParts();
  });
  $<HTMLInputElement>("mapping-combine-sep").addEventListener("input", (e) => {
    combine.separator = (e.target as HTMLInputElement).value;
    drawCombinePreview();
  });
  for (const id of ["mapping-alloc", "mapping-transform", "mapping-combine"]) {
    $(id).querySelector("[data-close]")?.addEventListener("click", () => {
      if (id === "mapping-alloc") closeAllocation();
      else if (id === "mapping-transform") closeTransformDialog();
      else closeCombineDialog();
    });
  }
  document.addEventListener("keydown", (event) => {
    if (event.key !== "Escape") return;
    if (isComboOpen()) {
      closeColumnCombo(true);
      event.stopPropagation();
    } else if (isOpen("mapping-combine")) closeCombineDialog();
    else if (isOpen("mapping-alloc")) closeAllocation();
    else if (isOpen("mapping-transform")) closeTransformDialog();
    else return;
    event.preventDefault();
  });
}
