// The pivot tool: pasted records summarised by category, shown as a table
// and a bar chart, copied as text or saved as a workbook with the chart as
// a picture. Every pasted text reaches the page as textContent.

import { largest } from "../../lib/largest";
import { registerToolSample } from "../../lib/toolSamples";
import { el } from "../../lib/dom";
import { logError } from "../../lib/errorLog";
import { revealLogged, saveDialog, XLSX_FILTER } from "../../lib/shell";
import { failureMessage, writeFileBytes } from "../../lib/sheet/fileBytes";
import { buildPivotWorkbook } from "./pivotBuild";
import { drawPivotChart } from "./pivotChart";
import {
  PIVOT_SAMPLE,
  aggregatePivot,
  columnNames,
  displayNumber,
  groupValue,
  guessPivot,
  parsePivotRows,
  pivotCopyText,
  sharePercent,
  valueHeading,
  type Aggregation,
  type PivotGroup,
} from "./pivotRules";
import { buildTextTool, segmented, selectList, settingRow, type TextTool } from "./textFrame";

type Shown = { groups: PivotGroup[]; total: number; aggregation: Aggregation; categoryName: string; heading: string };

const state = {
  rows: [] as string[][],
  lastText: null as string | null,
  shown: null as Shown | null,
};

export function bindPivotView(): void {
  let category!: HTMLSelectElement;
  let value!: HTMLSelectElement;
  let header!: HTMLSelectElement;
  let aggregation!: { get(): string };
  const result = el("div", "pivot-result");
  result.id = "pivot-result";
  result.hidden = true;
  const chartBox = el("div", "pivot-chart");
  const chartBars = el("div", "pivot-bars");
  chartBars.id = "pivot-chart";
  const legend = el("p", "pivot-legend");
  legend.id = "pivot-legend";
  chartBox.append(el("h3", "text-panel-title", "占比图"), chartBars, legend);
  const tableBox = el("div", "pivot-table-box");
  const table = el("table", "pivot-table");
  table.id = "pivot-table";
  const tableHead = el("div", "text-panel-head");
  const download = el("button", "btn btn-small", "下载 .xlsx");
  download.type = "button";
  download.id = "pivot-download";
  tableHead.append(el("h3", "text-panel-title", "汇总表"), download);
  const note = el("p", "pivot-note");
  note.id = "pivot-note";
  note.hidden = true;
  tableBox.append(tableHead, table, note);
  result.append(chartBox, tableBox);

  const fillLists = (names: string[]) => {
    for (const select of [category, value]) {
      const keep = select.value;
      select.replaceChildren(
        ...names.map((n, i) => {
          const o = el("option", "", n);
          o.value = String(i);
          return o;
        }),
      );
      if (keep !== "" && Number(keep) < names.length) select.value = keep;
    }
  };

  const hideResult = () => {
    result.hidden = true;
    state.shown = null;
  };

  const show = (tool: TextTool) => {
    const agg = aggregation.get() as Aggregation;
    const withHeader = header.value === "yes";
    const names = columnNames(state.rows, withHeader);
    const ci = Number(category.value) || 0;
    const vi = Number(value.value) || 0;
    const got = aggregatePivot(state.rows, ci, vi, agg, withHeader);
    if (got.groups.length === 0) {
      hideResult();
      tool.outputs[0].value = "";
      tool.setCopyEnabled(false);
      tool.setBadge("没有可汇总的数据，请检查分类/数值列选择", true);
      return;
    }
    const categoryName = names[ci] ?? `第 ${ci + 1} 列`;
    const heading = valueHeading(agg, names[vi] ?? `第 ${vi + 1} 列`);
    state.shown = { groups: got.groups, total: got.total, aggregation: agg, categoryName, heading };
    tool.setBadge(`共 ${got.count} 条 · ${got.groups.length} 组` + (agg === "sum" ? ` · 合计 ${displayNumber(got.total)}` : ""));
    tool.outputs[0].value = pivotCopyText(got.groups, agg, heading);
    tool.setCopyEnabled(true);

    const headRow = el("tr");
    headRow.append(el("th", "", categoryName), el("th", "", heading));
    if (agg === "sum") headRow.append(el("th", "", "占比"));
    const body = got.groups.map((g) => {
      const tr = el("tr");
      tr.append(el("td", "", g.key), el("td", "", displayNumber(groupValue(g, agg))));
      if (agg === "sum") tr.append(el("td", "", sharePercent(g.sum, got.total)));
      return tr;
    });
    const thead = el("thead");
    thead.append(headRow);
    const tbody = el("tbody");
    tbody.append(...body);
    table.replaceChildren(thead, tbody);

    const values = got.groups.map((g) => groupValue(g, agg) ?? 0);
    const top = largest(values, 1);
    const valueSum = values.reduce((s, v) => s + v, 0);
    const whole = agg === "sum" && got.total > 0 ? got.total : valueSum > 0 ? valueSum : 1;
    chartBars.replaceChildren(
      ...got.groups.map((g, i) => {
        const row = el("div", "pivot-bar-row");
        const key = el("span", "pivot-bar-key", g.key);
        key.title = g.key;
        const track = el("div", "pivot-bar-track");
        const bar = el("div", "pivot-bar");
        bar.style.width = `${Math.min(100, (values[i] / top) * 100)}%`;
        track.append(bar);
        row.append(key, track, el("span", "pivot-bar-text", `${displayNumber(values[i])} · ${((values[i] / whole) * 100).toFixed(1)}%`));
        return row;
      }),
    );
    legend.textContent = `${got.groups.length} 组 · ${agg === "sum" ? "占比按金额计" : "占比按数值计"}`;
    result.hidden = false;
  };

  const tool = buildTextTool(
    {
      id: "pivot",
      title: "汇总分析",
      sample: PIVOT_SAMPLE,
      inputHint: "每行一个「分类 摘要 金额」，首行是表头或无表头都能识别",
      results: [{ placeholder: "" }],
    },
    (t) => {
      const text = t.input.value;
      const changed = text !== state.lastText;
      state.lastText = text;
      if (text.trim() === "") {
        state.rows = [];
        category.replaceChildren();
        value.replaceChildren();
        hideResult();
        t.outputs[0].value = "";
        t.setCopyEnabled(false);
        t.setBadge("粘贴数据后自动生成汇总");
        return;
      }
      if (changed) {
        state.rows = parsePivotRows(text).rows;
        if (state.rows.length === 0) {
          category.replaceChildren();
          value.replaceChildren();
          hideResult();
          t.outputs[0].value = "";
          t.setCopyEnabled(false);
          t.setBadge("未能解析出数据，请检查输入", true);
          return;
        }
        const guess = guessPivot(state.rows);
        header.value = guess.header ? "yes" : "no";
        category.replaceChildren();
        value.replaceChildren();
        fillLists(columnNames(state.rows, guess.header));
        category.value = String(guess.category);
        value.value = String(guess.value);
      }
      if (state.rows.length === 0) return;
      show(t);
    },
  );
  const recompute = () => tool.recompute();
  const row = settingRow(tool, "按");
  category = selectList(row, "category", [], "", recompute);
  category.id = "pivot-category";
  row.append(el("span", "text-setting-label", "数值列"));
  value = selectList(row, "value", [], "", recompute);
  value.id = "pivot-value";
  row.append(el("span", "text-setting-label", "表头行"));
  header = selectList(row, "header", [
    { value: "yes", label: "是" },
    { value: "no", label: "否" },
  ], "no", () => {
    fillLists(columnNames(state.rows, header.value === "yes"));
    recompute();
  });
  header.id = "pivot-header";
  aggregation = segmented(
    settingRow(tool, null),
    "aggregation",
    [
      { value: "sum", label: "求和" },
      { value: "count", label: "计数" },
      { value: "avg", label: "平均" },
      { value: "max", label: "最大" },
      { value: "min", label: "最小" },
    ],
    "sum",
    () => {
      if (state.shown) recompute();
    },
  );
  tool.section.querySelector(".text-tool")!.append(result);

  // "清空" also forgets the rows and the lists.
  document.getElementById("pivot-clear")!.addEventListener("click", () => {
    state.rows = [];
    category.replaceChildren();
    value.replaceChildren();
    hideResult();
    tool.hideBadge();
  });

  download.addEventListener("click", async () => {
    const shown = state.shown;
    if (!shown) return;
    const target = await saveDialog({ defaultPath: "汇总分析.xlsx", filters: XLSX_FILTER });
    if (!target) return;
    try {
      const bars = shown.groups.map((g) => ({ key: g.key, value: groupValue(g, shown.aggregation) ?? 0 }));
      const total = bars.reduce((s, b) => s + (Number.isFinite(b.value) ? b.value : 0), 0);
      const png = await drawPivotChart(shown.categoryName, bars, total);
      const bytes = await buildPivotWorkbook(shown.groups, shown.aggregation, shown.categoryName, shown.heading, png);
      await writeFileBytes(target, bytes);
    } catch (err) {
      logError(`下载失败：${failureMessage(err)}`, "error");
      note.classList.add("pivot-note--error");
      note.textContent = `下载失败：${failureMessage(err)}`;
      note.hidden = false;
      return;
    }
    note.classList.remove("pivot-note--error");
    const reveal = el("button", "btn btn-small", "打开所在文件夹");
    reveal.type = "button";
    reveal.id = "pivot-reveal";
    reveal.addEventListener("click", () => {
      void revealLogged(target, "error");
    });
    note.replaceChildren(document.createTextNode(`已保存：${target}`), reveal);
    note.hidden = false;
  });

  tool.recompute();
  registerToolSample("pivot", () => {
    if (tool.input.value.trim() === "") tool.fillSample();
  });
}
