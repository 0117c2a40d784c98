// The template-fill view's status card and its checks: the status line
// and flash, the output folder to reveal, and the checks of the data
// source and of each template that gate preview and generation.

import { fileBaseName } from "../../lib/paths";
import { byId as $, setEnabled, setShown } from "../../lib/dom";
import { isTemplateCellRef, normalizeFillMapping } from "./templateFillRules";
import { type TemplateEntry, activeTemplate, state, templateValidMappings } from "./templateFillState";

// ---- status ---------------------------------------------------------------

type Tone = "error" | "ok" | "";

export function showTemplateFillStatus(text: string, tone: Tone = ""): void {
  const blank = text.trim() === "";
  setShown($("tfill-status"), !blank || state.outputLocation !== null);
  $("tfill-status-text").textContent = text;
  const flash = $("tfill-flash");
  flash.textContent = text.split("\n")[0];
  flash.dataset.tone = tone;
  setShown(flash, !blank);
}

export function setOutputLocation(path: string | null): void {
  state.outputLocation = path;
  setShown($("tfill-reveal"), path !== null);
  if (path !== null) setShown($("tfill-status"), true);
}

// ---- validation -----------------------------------------------------------

function templateName(t: TemplateEntry): string {
  return fileBaseName(t.templatePath) || t.templateSheet || "模板";
}

function dataErrors(): string[] {
  const errors: string[] = [];
  if (state.dataPath.trim() === "") errors.push("请选择数据源文件");
  if (state.dataSheet.trim() === "") errors.push("请选择数据源工作表");
  const h = Number($<HTMLInputElement>("tfill-header-row").value);
  const d = Number($<HTMLInputElement>("tfill-data-row").value);
  const headerOk = $<HTMLInputElement>("tfill-header-row").value.trim() !== "" && Number.isFinite(h) && h >= 1;
  if (!headerOk) errors.push("表头行无效");
  const dataOk = $<HTMLInputElement>("tfill-data-row").value.trim() !== "" && Number.isFinite(d) && d > (headerOk ? h : 1);
  if (!dataOk) errors.push("取数行必须在表头行之后");
  return errors;
}

/** The template check of one template, in order. */
export function templateErrors(t: TemplateEntry): string[] {
  const errors: string[] = [];
  if (t.templatePath.trim() === "") errors.push("请选择模板文件");
  if (t.templateSheet.trim() === "") errors.push("请选择模板工作表");
  errors.push(...dataErrors());
  const withBoth = t.mappings.map(normalizeFillMapping).filter((m) => m.templateCell !== "" && m.sourceColumn !== "");
  if (withBoth.length === 0) errors.push("请至少填写一个模板单元格地址");
  for (const m of withBoth)
    if (!isTemplateCellRef(m.templateCell)) errors.push(`「${m.sourceColumn}」的单元格地址无效：${m.templateCell}`);
  if (state.columns !== null) {
    const known = new Set(state.columns);
    for (const m of withBoth) if (!known.has(m.sourceColumn)) errors.push(`数据源列不存在：${m.sourceColumn}`);
  }
  return errors;
}

export function wholeValidation(): string[] {
  const errors: string[] = [];
  if (state.templates.length === 0) {
    errors.push(...dataErrors(), "请至少添加一个模板");
    return errors;
  }
  for (const t of state.templates) {
    const first = templateErrors(t)[0];
    if (first !== undefined) errors.push(`${templateName(t)}：${first}`);
  }
  return errors;
}

export function validate(): void {
  const errors = wholeValidation();
  const ok = errors.length === 0;
  setEnabled($<HTMLButtonElement>("tfill-preview-btn"), ok && !state.previewBusy && !state.generateBusy);
  setEnabled($<HTMLButtonElement>("tfill-generate-btn"), ok && !state.previewBusy && !state.generateBusy);
  $("tfill-generate-btn").textContent = state.templates.length > 1 ? `生成 ${state.templates.length} 个文件` : "生成文件";
  let hint: string;
  if (state.dataPath.trim() !== "" && state.columnsError !== "") hint = state.columnsError;
  else if (state.templates.length === 0 || state.dataPath.trim() === "") hint = "选好数据源并添加至少一个模板，再配置单元格映射";
  else if (state.columns === null) hint = "正在读取数据源列…";
  else if (!ok) hint = errors[0] ?? "请完善映射配置";
  else if (state.templates.length > 1) hint = `已配 ${state.templates.length} 个模板，可以预览或批量生成`;
  else hint = `已配 ${templateValidMappings(activeTemplate()).length} 条映射，可以预览或生成`;
  $("tfill-hint").textContent = hint;
}
