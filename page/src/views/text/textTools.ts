// The seven plain text tools of the group "粘贴整理": group, names, insert,
// split, keep, dedupe and sum. Each is its common frame plus a settings bar
// and a recompute that runs the tool's rules over the input.

import "./text.css";
import { registerToolSample } from "../../lib/toolSamples";
import {
  buildTextTool,
  flashCopied,
  followCustom,
  renderRuleLine,
  segmented,
  selectList,
  settingRow,
  showBlank,
  switchBox,
  textField,
  writeClipboardText,
  type TextTool,
} from "./textFrame";
import { GROUP_SAMPLE, groupLines, type GroupFormat } from "./groupRules";
import { NAMES_SAMPLE, detectNameSeparator, layoutNames, parseNames } from "./namesRules";
import { INSERT_SAMPLE, insertIntoLines, insertPosition, insertSymbol, shownSymbol, type Side } from "./insertRules";
import { SPLIT_SAMPLE, splitRuleLine, splitText, type SplitSettings } from "./splitRules";
import { KEEP_SAMPLE, keepLines, keepRuleLine } from "./keepRules";
import { DEDUPE_SAMPLE, dedupeRuleLine, dedupeText, type DedupeMode, type KeepChoice } from "./dedupeRules";
import { SUM_SAMPLE, sumText } from "./sumRules";

const isBlank = (text: string) => text.trim() === "";

/** The first-use sample of a tool: filled only when its input is empty after trimming. */
function sampleOnFirstVisit(tool: TextTool, before?: () => void): () => void {
  return () => {
    if (!isBlank(tool.input.value)) return;
    before?.();
    tool.fillSample();
  };
}

// ---- group ----------------------------------------------------------------

function bindGroup(): void {
  let format!: { get(): string };
  let joiner!: { get(): string };
  let formatCustom!: HTMLInputElement;
  let joinCustom!: HTMLInputElement;
  let distinct!: HTMLInputElement;
  const tool = buildTextTool(
    {
      id: "group",
      title: "同组拼一行",
      sample: GROUP_SAMPLE,
      inputHint: "",
      results: [{ placeholder: "转换结果会出现在这里" }],
      resultHint: "可直接粘贴回 Excel",
    },
    (t) => {
      followCustom(formatCustom, format.get(), false);
      followCustom(joinCustom, joiner.get(), false);
      const text = t.input.value;
      if (isBlank(text)) return showBlank(t);
      const j = joiner.get() === "__newline__" ? "\n" : joiner.get() === "__custom__" ? joinCustom.value : joiner.get();
      const got = groupLines(text, format.get() as GroupFormat, formatCustom.value, j, distinct.checked);
      if (!got) {
        t.outputs[0].value = "";
        t.setCopyEnabled(false);
        t.setBadge("未能解析有效数据，请检查输入格式", true);
        return;
      }
      t.outputs[0].value = got.text;
      t.setCopyEnabled(true);
      t.setBadge(`${got.groups} 组，共 ${got.values} 条` + (format.get() === "auto" ? ` · 识别为${got.label}` : ""));
    },
  );
  const recompute = () => tool.recompute();
  const onChoice = (field: () => HTMLInputElement) => (value: string) => {
    followCustom(field(), value, true);
    recompute();
  };
  const row1 = settingRow(tool, "两列怎么隔开");
  format = segmented(
    row1,
    "format",
    [
      { value: "auto", label: "智能识别" },
      { value: "tab", label: "Tab（Excel）" },
      { value: "comma", label: "逗号" },
      { value: "space", label: "空格" },
      { value: "__custom__", label: "自定义" },
    ],
    "auto",
    onChoice(() => formatCustom),
  );
  formatCustom = textField(row1, "format-custom", "|", 8, recompute);
  formatCustom.hidden = true;
  const row2 = settingRow(tool, "中间用什么连");
  joiner = segmented(
    row2,
    "joiner",
    [
      { value: "、", label: "顿号（、）" },
      { value: "/", label: "斜杠（/）" },
      { value: ";", label: "分号（;）" },
      { value: "|", label: "竖线（|）" },
      { value: ",", label: "逗号（,）" },
      { value: "__newline__", label: "换行" },
      { value: "__custom__", label: "自定义" },
    ],
    "、",
    onChoice(() => joinCustom),
  );
  joinCustom = textField(row2, "joiner-custom", "、", null, recompute);
  joinCustom.hidden = true;
  distinct = switchBox(settingRow(tool, null), "distinct", "同组不重复", true, recompute);
  registerToolSample("group", sampleOnFirstVisit(tool));
}

// ---- names ----------------------------------------------------------------

function bindNames(): void {
  let perLine!: HTMLSelectElement;
  let form!: { get(): string };
  let layout: ReturnType<typeof layoutNames> | null = null;
  const tool = buildTextTool(
    {
      id: "names",
      title: "名单排版",
      sample: NAMES_SAMPLE,
      inputHint: "自动识别 Tab / 换行 / 空格 / 逗号",
      results: [{ placeholder: "排好版的名单会出现在这里" }],
      resultHint: "表格模式导出 PDF 对齐最好；粘到 Excel 时按 Tab 自动分列",
    },
    (t) => {
      layout = null;
      const text = t.input.value;
      if (isBlank(text)) return showBlank(t);
      const names = parseNames(text);
      if (names.length === 0) {
        t.outputs[0].value = "";
        t.setCopyEnabled(false);
        t.setBadge("未能识别出名字，请检查输入", true);
        return;
      }
      layout = layoutNames(names, perLine.value);
      t.outputs[0].value = layout.text;
      t.setCopyEnabled(true);
      const sep = detectNameSeparator(text);
      t.setBadge(
        `共 ${names.length} 人` +
          (sep ? ` · 识别为${sep}` : "") +
          (layout.overflow ? " · 存在过长名字，可能溢出，建议减少每行个数" : ""),
      );
    },
  );
  perLine = selectList(
    settingRow(tool, "每行几个名字"),
    "per-line",
    ["5", "6", "7", "8", "10"].map((v) => ({ value: v, label: v })),
    "8",
    () => tool.recompute(),
  );
  form = segmented(
    settingRow(tool, "复制格式"),
    "form",
    [
      { value: "table", label: "表格模式（粘 Word 成隐形表格）" },
      { value: "text", label: "文本模式（段落制表位）" },
    ],
    "table",
    () => tool.recompute(),
  );

  // The copy button writes HTML with the plain form beside it; where the
  // clipboard takes only text, the aligned text alone.
  const copy = tool.copyButtons[0];
  const fresh = copy.cloneNode(true) as HTMLButtonElement;
  copy.replaceWith(fresh);
  tool.copyButtons[0] = fresh;
  fresh.addEventListener("click", async () => {
    if (!layout) return;
    const html = form.get() === "text" ? layout.paragraphs : layout.table;
    const rich = typeof ClipboardItem !== "undefined" && typeof navigator.clipboard?.write === "function";
    try {
      if (rich && html) {
        await navigator.clipboard.write([
          new ClipboardItem({
            "text/html": new Blob([html], { type: "text/html" }),
            "text/plain": new Blob([layout.plain], { type: "text/plain" }),
          }),
        ]);
      } else {
        await writeClipboardText(tool.outputs[0].value);
        tool.setBadge("当前环境无法写入富文本表格，已退化为纯文本，列仍按全角空格对齐", true);
      }
    } catch {
      window.alert("复制失败，请手动选择复制");
      return;
    }
    flashCopied(fresh, "复制结果");
  });
  registerToolSample("names", () => undefined);
}

// ---- insert ---------------------------------------------------------------

function bindInsert(): void {
  let side!: { get(): string };
  let position!: HTMLInputElement;
  let symbol!: { get(): string };
  let custom!: HTMLInputElement;
  const symbolText = () => (symbol.get() === "__custom__" ? custom.value : symbol.get());
  const tool = buildTextTool(
    {
      id: "insert",
      title: "中间加符号",
      sample: INSERT_SAMPLE,
      inputHint: "支持保留前导零",
      results: [{ placeholder: "转换结果会出现在这里" }],
      resultHint: "可直接粘贴回 Excel",
    },
    (t) => {
      const n = insertPosition(position.value);
      const s = symbolText();
      const sideValue = side.get() as Side;
      renderRuleLine(t.ruleLine, [
        { text: `${sideValue === "right" ? "从右数" : "从左数"}第 ${n} 位前插入「${shownSymbol(s)}」 · 示例 ` },
        { code: "100729896" },
        { text: " → " },
        { code: insertSymbol("100729896", sideValue, n, s) },
      ]);
      const text = t.input.value;
      if (isBlank(text)) return showBlank(t);
      const got = insertIntoLines(text, sideValue, n, s);
      t.outputs[0].value = got.text;
      if (got.converted > 0) {
        t.setCopyEnabled(true);
        t.setBadge(`已转换 ${got.converted} 行` + (got.tooShort > 0 ? `，跳过 ${got.tooShort} 行过短` : ""));
      } else {
        t.setCopyEnabled(false);
        t.setBadge(got.tooShort > 0 ? `${got.nonBlank} 行均过短，未能插入（需至少 ${n} 位）` : "无需变更", true);
      }
    },
  );
  const recompute = () => tool.recompute();
  const row = settingRow(tool, null);
  side = segmented(row, "side", [
    { value: "right", label: "从右数" },
    { value: "left", label: "从左数" },
  ], "right", recompute);
  row.append(document.createTextNode("第"));
  position = textField(row, "position", "1", null, recompute);
  position.type = "number";
  position.min = "1";
  row.append(document.createTextNode("位前插入"));
  const row2 = settingRow(tool, "符号");
  symbol = segmented(
    row2,
    "symbol",
    [
      { value: "-", label: "-" },
      { value: "/", label: "/" },
      { value: "_", label: "_" },
      { value: ".", label: "." },
      { value: " ", label: "空格" },
      { value: "__custom__", label: "自定义" },
    ],
    "-",
    (v) => {
      followCustom(custom, v, true);
      recompute();
    },
  );
  custom = textField(row2, "symbol-custom", "-", 8, recompute);
  custom.hidden = true;
  tool.recompute();
  registerToolSample("insert", sampleOnFirstVisit(tool));
}

// ---- split ----------------------------------------------------------------

function bindSplit(): void {
  let choice!: { get(): string };
  let custom!: HTMLInputElement;
  let form!: { get(): string };
  let formRow!: HTMLElement;
  let trim!: HTMLInputElement;
  let dropEmpty!: HTMLInputElement;
  const settings = (): SplitSettings => ({
    choice: choice.get(),
    custom: custom.value,
    form: form.get() === "cols" ? "cols" : "rows",
    trim: trim.checked,
    dropEmpty: dropEmpty.checked,
  });
  const tool = buildTextTool(
    {
      id: "split",
      title: "拆开文字",
      sample: SPLIT_SAMPLE,
      inputHint: "默认按逗号拆开；可选换行，或改成多行/多列",
      results: [{ placeholder: "拆分结果会出现在这里（每段一行）" }],
      resultHint: "可直接粘贴回 Excel（多行）",
    },
    (t) => {
      const s = settings();
      const newline = s.choice === "__newline__";
      formRow.hidden = newline;
      const cols = !newline && s.form === "cols";
      t.outputs[0].placeholder = cols ? "拆分结果会出现在这里（Tab 分隔列）" : "拆分结果会出现在这里（每段一行）";
      t.resultHint.textContent = cols ? "可直接粘贴回 Excel（多列，Tab 分隔）" : "可直接粘贴回 Excel（多行）";
      renderRuleLine(t.ruleLine, splitRuleLine(s));
      if (isBlank(t.input.value)) return showBlank(t);
      const got = splitText(t.input.value, s);
      t.outputs[0].value = got.text;
      t.setCopyEnabled(got.text !== "");
      t.setBadge(got.badge, got.warn);
    },
  );
  const recompute = () => tool.recompute();
  const row = settingRow(tool, "分隔符");
  choice = segmented(
    row,
    "separator",
    [
      { value: "__newline__", label: "换行" },
      { value: ",", label: "," },
      { value: ";", label: ";" },
      { value: "|", label: "|" },
      { value: "/", label: "/" },
      { value: " ", label: "空格" },
      { value: "__tab__", label: "Tab" },
      { value: "__custom__", label: "自定义" },
    ],
    ",",
    (v) => {
      followCustom(custom, v, true);
      recompute();
    },
  );
  custom = textField(row, "separator-custom", "|", 8, recompute);
  custom.hidden = true;
  formRow = settingRow(tool, "输出");
  form = segmented(formRow, "form", [
    { value: "rows", label: "拆成多行" },
    { value: "cols", label: "拆成多列" },
  ], "rows", recompute);
  const row3 = settingRow(tool, null);
  trim = switchBox(row3, "trim", "去掉首尾空格", true, recompute);
  dropEmpty = switchBox(row3, "drop-empty", "丢弃空段", false, recompute);
  tool.recompute();
  registerToolSample("split", sampleOnFirstVisit(tool));
}

// ---- keep -----------------------------------------------------------------

function bindKeep(): void {
  let keyword!: HTMLInputElement;
  let mode!: { get(): string };
  let cut!: HTMLInputElement;
  let cutWrap!: HTMLElement;
  let ignoreCase!: HTMLInputElement;
  const settings = () => ({
    keyword: keyword.value,
    mode: mode.get() === "drop" ? ("drop" as const) : ("keep" as const),
    cut: cut.checked,
    ignoreCase: ignoreCase.checked,
  });
  const fillKeyword = () => {
    if (isBlank(keyword.value)) keyword.value = "订单号";
  };
  const tool = buildTextTool(
    {
      id: "keep",
      title: "按关键字留行",
      sample: KEEP_SAMPLE,
      inputHint: "支持多列粘贴：整行里含关键字即匹配",
      results: [{ placeholder: "筛选结果会出现在这里" }],
      resultHint: "可直接粘贴回 Excel",
      pasteFailure: "无法读取剪贴板，请手动粘贴",
      onSample: fillKeyword,
    },
    (t) => {
      const s = settings();
      cutWrap.hidden = s.mode === "drop";
      renderRuleLine(t.ruleLine, keepRuleLine(s));
      if (isBlank(t.input.value)) return showBlank(t);
      const got = keepLines(t.input.value, s);
      t.outputs[0].value = got.text;
      t.setCopyEnabled(got.copy);
      t.setBadge(got.badge, got.warn);
    },
  );
  const recompute = () => tool.recompute();
  const row = settingRow(tool, "关键字");
  keyword = textField(row, "keyword", "订单号", 64, recompute);
  mode = segmented(settingRow(tool, null), "mode", [
    { value: "keep", label: "只留含关键字" },
    { value: "drop", label: "去掉含关键字" },
  ], "keep", (v) => {
    if (v === "drop") cut.checked = false;
    recompute();
  });
  const row3 = settingRow(tool, null);
  cut = switchBox(row3, "cut", "只留关键字后面", false, recompute);
  cutWrap = cut.parentElement as HTMLElement;
  ignoreCase = switchBox(row3, "ignore-case", "忽略大小写", true, recompute);
  tool.recompute();
  registerToolSample("keep", sampleOnFirstVisit(tool, fillKeyword));
}

// ---- dedupe ---------------------------------------------------------------

function bindDedupe(): void {
  let mode!: { get(): string };
  let colBar!: HTMLElement;
  let column!: HTMLInputElement;
  let sep!: { get(): string };
  let custom!: HTMLInputElement;
  let keep!: { get(): string };
  let trim!: HTMLInputElement;
  const settings = () => ({
    mode: mode.get() as DedupeMode,
    column: column.value,
    choice: sep.get(),
    custom: custom.value,
    keep: keep.get() as KeepChoice,
    trim: trim.checked,
  });
  const tool = buildTextTool(
    {
      id: "dedupe",
      title: "去重行",
      sample: DEDUPE_SAMPLE,
      inputHint: "多列用 Tab 分隔（和 Excel 复制一致）",
      results: [{ placeholder: "去重结果会出现在这里" }],
      resultHint: "可直接粘贴回 Excel",
    },
    (t) => {
      const s = settings();
      colBar.hidden = s.mode !== "col";
      renderRuleLine(t.ruleLine, dedupeRuleLine(s));
      if (isBlank(t.input.value)) return showBlank(t);
      const got = dedupeText(t.input.value, s);
      t.outputs[0].value = got.text;
      t.setCopyEnabled(got.text !== "");
      t.setBadge(got.badge, got.warn);
    },
  );
  const recompute = () => tool.recompute();
  mode = segmented(settingRow(tool, null), "mode", [
    { value: "full", label: "整行相同" },
    { value: "col", label: "按某一列" },
  ], "full", recompute);
  colBar = settingRow(tool, "第几列");
  column = textField(colBar, "column", "1", null, recompute);
  column.type = "number";
  column.min = "1";
  sep = segmented(
    colBar,
    "separator",
    [
      { value: "__tab__", label: "Tab" },
      { value: ",", label: "," },
      { value: ";", label: ";" },
      { value: "|", label: "|" },
      { value: "/", label: "/" },
      { value: " ", label: "空格" },
      { value: "__custom__", label: "自定义" },
    ],
    "__tab__",
    (v) => {
      followCustom(custom, v, true);
      recompute();
    },
  );
  custom = textField(colBar, "separator-custom", "|", 8, recompute);
  custom.hidden = true;
  const row3 = settingRow(tool, null);
  keep = segmented(row3, "keep", [
    { value: "first", label: "保留第一行" },
    { value: "last", label: "保留最后一行" },
  ], "first", recompute);
  trim = switchBox(row3, "trim", "忽略首尾空格", true, recompute);
  tool.recompute();
  registerToolSample("dedupe", sampleOnFirstVisit(tool));
}

// ---- sum ------------------------------------------------------------------

function bindSum(): void {
  const tool = buildTextTool(
    {
      id: "sum",
      title: "金额求和",
      sample: SUM_SAMPLE,
      inputHint: "",
      results: [
        { placeholder: "计算公式会出现在这里", copyLabel: "复制公式", title: "公式" },
        { placeholder: "每行的金额合计会出现在这里", copyLabel: "复制结果", title: "结果" },
      ],
    },
    (t) => {
      if (isBlank(t.input.value)) return showBlank(t);
      const got = sumText(t.input.value);
      t.outputs[0].value = got.formulas;
      t.outputs[1].value = got.totals;
      t.setCopyEnabled(true);
      t.setBadge(got.badge);
    },
  );
  tool.settings.hidden = true;
  registerToolSample("sum", () => undefined);
}

export function bindGroupView(): void {
  bindGroup();
}
export function bindNamesView(): void {
  bindNames();
}
export function bindInsertView(): void {
  bindInsert();
}
export function bindSplitView(): void {
  bindSplit();
}
export function bindKeepView(): void {
  bindKeep();
}
export function bindDedupeView(): void {
  bindDedupe();
}
export function bindSumView(): void {
  bindSum();
}
