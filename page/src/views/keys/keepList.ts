// The keep-list view (对照筛选): a big table and a list table side by side,
// key pairs, a mode (mark, keep or drop), a preview with hit rows marked in
// mark mode, and the new workbook saved where the user confirms.

import { renderSimpleTable } from "../../lib/grids";
import { keepListApply, keepListPreview } from "../../lib/commands";
import { replyField, textOf } from "../../lib/reply";
import { byId as $ } from "../../lib/dom";
import { bindKeyTwinView, type Twin, type TwinConfig } from "./keyTwin";
import { keepListOutputName, normaliseMode, type KeepListMode } from "./keyTables";

const PREVIEW_ROWS = 200;

const mode = { value: "mark" as KeepListMode };

const MODES: { mode: KeepListMode; label: string; hint: string }[] = [
  { mode: "mark", label: "只标记", hint: "大表全部保留，对上对照表的行标黄，并加一列「对照匹配」。同名列会自动配好。" },
  { mode: "keep", label: "只留对照表里有的", hint: "生成的表 = 大表里能对上对照表的行。同名列会自动配好。" },
  { mode: "drop", label: "只留对照表里没有的", hint: "生成的表 = 大表里对照表对不上的行。同名列会自动配好。" },
];

const HEAD =
  `<div class="view-head">` +
  `<h1 class="view-title">对照筛选</h1>` +
  `<p class="view-lead">左边放大表、右边放对照表，配好用来对的列，默认标出对照表里有的行，也可抽出或去掉。</p>` +
  `<ol class="view-steps"><li>左右各放一张表</li><li>配对列，选留哪些</li><li>预览生成</li></ol>` +
  `<details class="view-howto"><summary>举个例子</summary>` +
  `<p>左边放 200 行的员工表，右边放 40 行的名单，工号对工号。「只标记」保留全部 200 行并把名单里有的标黄；` +
  `「只留对照表里有的」只给出对得上的那些行。</p></details>` +
  `</div>`;

const MODE_BUTTONS =
  `<div class="keytwin-modes" role="group">` +
  MODES.map((m) => `<button type="button" class="btn keytwin-mode" data-mode="${m.mode}">${m.label}</button>`).join("") +
  `</div><p class="card-note keytwin-mode-hint" id="kl-mode-hint"></p>`;

function showMode(twin: Twin): void {
  for (const b of Array.from(document.querySelectorAll<HTMLButtonElement>("#view-keep-list .keytwin-mode"))) {
    const active = b.dataset.mode === mode.value;
    b.classList.toggle("is-active", active);
    b.setAttribute("aria-pressed", String(active));
  }
  $("kl-mode-hint").textContent = MODES.find((m) => m.mode === mode.value)?.hint ?? "";
  void twin;
}

function drawPreview(_twin: Twin, reply: unknown, box: HTMLElement): string {
  const headers = (replyField<unknown[]>(reply, "headers") ?? []).map(textOf);
  const rows = (replyField<unknown[][]>(reply, "rows") ?? []).slice(0, PREVIEW_ROWS);
  const kept = Number(replyField(reply, "keptRows"));
  const replyMode = normaliseMode(replyField(reply, "mode"));
  const hits = new Set(
    replyMode === "mark" ? (replyField<unknown[]>(reply, "hitRows") ?? []).map(Number) : [],
  );
  renderSimpleTable(box, {
    headers,
    rows,
    total: Number.isFinite(kept) ? kept : rows.length,
    emptyText: "没有符合条件的行",
    rowClass: (i) => (hits.has(i) ? "keytwin-row-hit" : ""),
  });
  return textOf(replyField(reply, "message"));
}

const CONFIG: TwinConfig = {
  viewId: "keep-list",
  prefix: "kl",
  sideBySide: true,
  head: HEAD,
  tablesCard: { title: "选两张表", note: "大表是要从里面抽行的；对照表是用来匹配的参考数据。可点选或拖入。" },
  tables: [
    { badge: "大表", pick: "选择大表", zone: "拖入大表 .xlsx", keyPlaceholder: "大表列…",
      missingPath: "请先选择大表。", missingSheet: "请选择大表的工作表。" },
    { badge: "对照表", pick: "选择对照表", zone: "拖入对照表 .xlsx", keyPlaceholder: "对照表列…",
      missingPath: "请先选择对照表。", missingSheet: "请选择对照表的工作表。" },
  ],
  fileLineName: false,
  emptyFileLine: "还没选",
  headerStepper: ["表头第", "行"],
  keysCard: {
    title: "配对列",
    note: "",
    addKey: "＋ 再加一列",
    empty: "选好两张表后，同名列会自动配上；也可手动选。",
  },
  autoPairStatus: (n) => `已按 ${n} 个同名列自动配好键，可在「配对列」里调整或删除。`,
  noKeysText: "至少配一个键（大表列 ↔ 对照表列）。",
  hints: { noFirst: "请先选大表", noSecond: "请再选对照表", noKeys: "请先配键", ready: "选好两张表、配好键后即可预览" },
  runStatus: "正在对照…",
  fullscreenDefault: "筛选结果预览",
  commands: {
    preview: { name: "keep_list_preview", call: (args) => keepListPreview(args) },
    apply: { name: "keep_list_apply", call: (args) => keepListApply(args) },
  },
  extraCardMarkup: "",
  keysCardExtra: MODE_BUTTONS,
  bindExtra: (twin) => {
    for (const b of Array.from(document.querySelectorAll<HTMLButtonElement>("#view-keep-list .keytwin-mode"))) {
      b.addEventListener("click", () => {
        mode.value = normaliseMode(b.dataset.mode);
        showMode(twin);
        twin.hidePreview();
      });
    }
    showMode(twin);
  },
  redrawExtra: () => undefined,
  buildRequest: (twin) => {
    const [big, list] = twin.tables;
    return {
      req: {
        sourcePath: big.path,
        sourceSheet: big.sheet,
        sourceHeaderRow: twin.headerRow(0),
        listPath: list.path,
        listSheet: list.sheet,
        listHeaderRow: twin.headerRow(1),
        keys: twin.keys.map((k) => ({ sourceCol: k.a, listCol: k.b })),
        mode: normaliseMode(mode.value),
      },
    };
  },
  drawPreview,
  outputName: (_twin, stem, time) => keepListOutputName(stem, mode.value, time),
};

let bound = false;

/** Draws the keep-list view into #view-keep-list and wires its controls. Runs once. */
export function bindKeepListView(): void {
  if (bound) return;
  bound = bindKeyTwinView(CONFIG) !== null;
}
