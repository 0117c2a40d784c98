// The lookup view (匹配补列): a main table and a dictionary table, key pairs,
// the columns to fill, a preview with unmatched rows marked yellow, and the
// main workbook with its new columns saved where the user confirms.

import { renderSimpleTable } from "../../lib/grids";
import { lookupApply, lookupPreview } from "../../lib/commands";
import { replyField, textOf } from "../../lib/reply";
import { button, byId as $, el, fillSelect } from "../../lib/dom";
import { bindKeyTwinView, type Twin, type TwinConfig } from "./keyTwin";
import { lookupOutputName, lookupPreviewMessage, newColumnNames, normaliseFields, type FieldRow } from "./keyTables";

const PREVIEW_ROWS = 200;

const fields = { list: [] as FieldRow[] };

const HEAD =
  `<div class="view-head">` +
  `<h1 class="view-title">匹配补列</h1>` +
  `<p class="view-lead">按一个或多个键去字典表查值，把字典表的列补到主表后面，不用写 vlookup 公式。</p>` +
  `<ol class="view-steps"><li>选主表</li><li>选字典表</li><li>配键</li><li>配回填</li><li>预览生成</li></ol>` +
  `<details class="view-howto"><summary>举个例子</summary>` +
  `<p>订单表缺单价：把订单表当主表，价格表当字典表，订单号和 SKU 配成键，单价设为回填列。` +
  `生成后主表后面多出「单价」一列；对不上的行在预览中标黄，方便核对。</p></details>` +
  `</div>`;

const FIELDS_CARD =
  `<section class="card"><h2 class="card-title">配回填（补哪些列）</h2>` +
  `<p class="card-note">新列名是主表新增列的标题，字典表列是去查哪一列的值。</p>` +
  `<div class="keytwin-rows" id="lookup-fields"></div>` +
  `<div class="card-toolbar">` +
  `<button type="button" class="btn" id="lookup-add-field">＋ 添加一个回填</button>` +
  `<button type="button" class="btn" id="lookup-fill-all">回填全部非键列</button></div></section>`;

function fieldRowsOnScreen(): FieldRow[] {
  return Array.from($("lookup-fields").querySelectorAll<HTMLElement>(".keytwin-field-row")).map((row) => ({
    targetName: row.querySelector<HTMLInputElement>("input")?.value ?? "",
    dictCol: row.querySelector<HTMLSelectElement>("select")?.value ?? "",
  }));
}

function redrawFields(twin: Twin): void {
  const names = newColumnNames(fields.list);
  const dictColumns = twin.tables[1].columns;
  $("lookup-fields").replaceChildren(
    ...fields.list.map((field, index) => {
      const row = el("div", "keytwin-field-row");
      const name = el("input", "keytwin-field-name");
      name.type = "text";
      name.value = names[index] ?? "";
      name.placeholder = `新列名（默认 ${field.dictCol}）`;
      const select = el("select", "keytwin-col");
      const options = [{ value: "", label: "字典表列…" }, ...dictColumns.map((c) => ({ value: c, label: c }))];
      if (field.dictCol !== "" && !dictColumns.includes(field.dictCol)) options.push({ value: field.dictCol, label: field.dictCol });
      fillSelect(select, options, field.dictCol);
      const onChange = () => {
        fields.list = normaliseFields(fieldRowsOnScreen());
        twin.refreshButtons();
      };
      name.addEventListener("input", onChange);
      select.addEventListener("change", onChange);
      const remove = button("btn btn-small keytwin-remove", "✕", () => {
        const rows = fieldRowsOnScreen();
        rows.splice(index, 1);
        fields.list = rows;
        redrawFields(twin);
        twin.refreshButtons();
      });
      remove.setAttribute("aria-label", "删除这一列");
      row.append(name, el("span", "keytwin-arrow", "←"), select, remove);
      return row;
    }),
  );
}

function fillAll(twin: Twin): void {
  const dictColumns = twin.tables[1].columns;
  if (dictColumns.length === 0) {
    twin.setStatus("请先选字典表，再回填全部非键列", "error");
    return;
  }
  const keyed = new Set(twin.keys.map((k) => k.b.trim()));
  const left = dictColumns.filter((c) => !keyed.has(c.trim()));
  fields.list = left.map((c) => ({ targetName: c, dictCol: c }));
  redrawFields(twin);
  twin.refreshButtons();
  if (left.length === 0) twin.setStatus("字典表的列都已作为键，没有可回填的列", "error");
  else twin.setStatus(`已把字典表 ${left.length} 个非键列设为同名回填，可在此删改。`, "success");
}

function numberOf(reply: unknown, key: string): number {
  const n = Number(replyField(reply, key));
  return Number.isFinite(n) ? n : 0;
}

function drawPreview(twin: Twin, reply: unknown, box: HTMLElement): string {
  const headers = [
    ...(replyField<unknown[]>(reply, "headers") ?? []),
    ...(replyField<unknown[]>(reply, "newColumns") ?? []),
  ].map(textOf);
  const rows = (replyField<unknown[][]>(reply, "rows") ?? []).slice(0, PREVIEW_ROWS);
  const total = numberOf(reply, "totalRows");
  const matched = numberOf(reply, "matchedRows");
  const conflicts = numberOf(reply, "conflictCount");
  const missed = new Set((replyField<unknown[]>(reply, "missRows") ?? []).map(Number));
  const firstNew = (replyField<unknown[]>(reply, "headers") ?? []).length;
  renderSimpleTable(box, {
    headers,
    rows,
    total,
    emptyText: "主表没有数据行",
    rowClass: (i) => (missed.has(i) ? "keytwin-row-missed" : ""),
    cellHtml: (text, i, c) =>
      missed.has(i) && c >= firstNew && text === "" ? `<span class="keytwin-miss-tag">未匹配</span>` : undefined,
  });
  void twin;
  return lookupPreviewMessage(total, matched, conflicts, textOf(replyField(reply, "leftOut")));
}

const CONFIG: TwinConfig = {
  viewId: "lookup",
  prefix: "lookup",
  sideBySide: false,
  head: HEAD,
  tableCards: [
    { title: "选主表", note: "主表 = 要补列的那张表。选文件后填好工作表与表头行。" },
    { title: "选字典表", note: "字典表 = 查值的表。它要含键对应的列，和你要补的列。" },
  ],
  tables: [
    { badge: "主表", pick: "选择主表", zone: "拖入 .xlsx，或点上方按钮选择", keyPlaceholder: "主表列…",
      missingPath: "请先选择主表。", missingSheet: "请选择主表的工作表。" },
    { badge: "字典表", pick: "选择字典表", zone: "拖入 .xlsx，或点上方按钮选择", keyPlaceholder: "字典表列…",
      missingPath: "请先选择字典表。", missingSheet: "请选择字典表的工作表。" },
  ],
  fileLineName: true,
  emptyFileLine: "还没选 · .xlsx",
  headerStepper: ["列名在第几行", ""],
  keysCard: { title: "配键（按哪些列匹配）", note: "主表和字典表按这些列对上才算匹配。要按多个条件就加多行。", addKey: "＋ 添加一个键" },
  autoPairStatus: (n) => `已按 ${n} 个同名列自动配好键，可在「配键」里调整或删除。`,
  noKeysText: "至少配一个键（主表列 ↔ 字典表列）。",
  hints: {
    noFirst: "请先选主表",
    noSecond: "请再选字典表",
    noKeys: "请先配键",
    ready: "选好两张表、配好键和回填后即可预览",
    extra: () =>
      fields.list.length === 0 && document.querySelectorAll("#lookup-fields .keytwin-field-row").length === 0
        ? "请先配回填"
        : null,
  },
  runStatus: "正在匹配…",
  fullscreenDefault: "匹配结果预览",
  commands: {
    preview: { name: "lookup_preview", call: (args) => lookupPreview(args) },
    apply: { name: "lookup_apply", call: (args) => lookupApply(args) },
  },
  extraCardMarkup: FIELDS_CARD,
  bindExtra: (twin) => {
    $("lookup-add-field").addEventListener("click", () => {
      fields.list = [...fieldRowsOnScreen(), { targetName: "", dictCol: "" }];
      redrawFields(twin);
      twin.refreshButtons();
    });
    $("lookup-fill-all").addEventListener("click", () => fillAll(twin));
  },
  redrawExtra: (twin) => redrawFields(twin),
  buildRequest: (twin) => {
    const list = normaliseFields(fields.list);
    if (list.length === 0) return "至少配一个回填列。";
    fields.list = list;
    const [main, dict] = twin.tables;
    return {
      req: {
        mainPath: main.path,
        mainSheet: main.sheet,
        mainHeaderRow: twin.headerRow(0),
        dictPath: dict.path,
        dictSheet: dict.sheet,
        dictHeaderRow: twin.headerRow(1),
        keys: twin.keys.map((k) => ({ mainCol: k.a, dictCol: k.b })),
        fields: list.map((f) => ({ targetName: f.targetName, dictCol: f.dictCol })),
      },
    };
  },
  drawPreview,
  outputName: (_twin, stem, time) => lookupOutputName(stem, time),
};

let bound = false;

/** Draws the lookup view into #view-lookup and wires its controls. Runs once. */
export function bindLookupView(): void {
  if (bound) return;
  bound = bindKeyTwinView(CONFIG) !== null;
}
