// The template-fill view's runs: the requests of one fill and of the batch,
// the previews (one template's filled grid and mapping details, or the
// batch table whose rows open their own preview), and the fill itself,
// saved through the save dialog or into a chosen folder.

import { templateFillApply, templateFillBatchApply, templateFillBatchPreview, templateFillCheckSavePath, templateFillPreview, writeMergeFile } from "../../lib/commands";
import { openDialog, pickedPaths, saveDialog, XLSX_FILTER_SHORT as XLSX_FILTER } from "../../lib/shell";
import { fileBaseName } from "../../lib/paths";
import { replyBytes, replyField, textOf } from "../../lib/reply";
import { renderTemplateGrid } from "../../lib/grids";
import { logError } from "../../lib/errorLog";
import { byId as $, clear, el, setShown } from "../../lib/dom";
import {
  batchTemplateFillOutputPaths,
  normalizeFillMapping,
  outputStamp,
  templateFillOutputName,
  validMappings,
} from "./templateFillRules";
import { activeTemplate, dataRow, headerRow, state, templateValidMappings } from "./templateFillState";
import {
  showTemplateFillStatus,
  setOutputLocation,
  templateErrors,
  wholeValidation,
  validate,
} from "./templateFillCheck";

// ---- requests -------------------------------------------------------------

function singleRequest(): Record<string, unknown> {
  const t = activeTemplate();
  return {
    templatePath: (t?.templatePath ?? "").trim(),
    templateSheet: (t?.templateSheet ?? "").trim(),
    dataPath: state.dataPath.trim(),
    dataSheet: state.dataSheet.trim(),
    dataHeaderRow: headerRow(),
    dataRow: dataRow(),
    mappings: (t?.mappings ?? [])
      .map(normalizeFillMapping)
      .filter((m) => m.templateCell !== "" && m.sourceColumn !== ""),
  };
}

function batchRequest(outputs: readonly string[] = []): Record<string, unknown> {
  return {
    dataPath: state.dataPath.trim(),
    dataSheet: state.dataSheet.trim(),
    dataHeaderRow: headerRow(),
    dataRow: dataRow(),
    jobs: state.templates.map((t, i) => ({
      templatePath: t.templatePath.trim(),
      templateSheet: t.templateSheet.trim(),
      mappings: validMappings(t.mappings),
      outputPath: (outputs[i] ?? "").trim(),
    })),
  };
}

// ---- preview --------------------------------------------------------------

export function resultBody(): HTMLElement {
  return $("tfill-result-body");
}

function drawSinglePreview(target: HTMLElement, reply: unknown): void {
  clear(target);
  const rows = replyField<unknown[][]>(reply, "rows") ?? [];
  if (rows.length === 0) {
    target.appendChild(el("p", "preview-empty", "模板工作表无数据。"));
    return;
  }
  const items = replyField<unknown[]>(reply, "items") ?? [];
  const grid = el("div", "preview-box");
  renderTemplateGrid(grid, {
    rows,
    rowSpans: replyField(reply, "rowSpans") as never,
    readOnly: true,
    filledCells: items.filter((i) => replyField(i, "ok") === true).map((i) => textOf(replyField(i, "templateCell")).toUpperCase()),
    truncated: replyField<boolean>(reply, "truncated") === true,
    totalRows: replyField(reply, "totalRows"),
  });
  target.appendChild(grid);
  const details = el("details", "tfill-items");
  details.appendChild(el("summary", "", `映射明细（${items.length} 条）`));
  const table = el("table", "preview-table");
  const head = el("tr");
  for (const h of ["数据源列", "模板单元格", "填入值", "状态"]) head.appendChild(el("th", "", h));
  table.appendChild(head);
  for (const it of items) {
    const ok = replyField(it, "ok") === true;
    const tr = el("tr");
    if (!ok) tr.classList.add("is-missing");
    tr.append(
      el("td", "", textOf(replyField(it, "sourceColumn"))),
      el("td", "", textOf(replyField(it, "templateCell"))),
      el("td", "", textOf(replyField(it, "value"))),
      el("td", "", ok ? "就绪" : textOf(replyField(it, "message")) || "缺失"),
    );
    table.appendChild(tr);
  }
  details.appendChild(table);
  target.appendChild(details);
}

function jobKey(job: Record<string, unknown>): string {
  return `${textOf(job.templatePath)}\u0000${textOf(job.templateSheet)}`;
}

function drawBatchTable(): void {
  const body = resultBody();
  clear(body);
  body.appendChild(el("p", "preview-section-sub", "点击某行展开该模板的填数预览"));
  const table = el("table", "preview-table tfill-batch-table");
  const head = el("tr");
  for (const h of ["模板", "工作表", "填入", "缺失", "状态"]) head.appendChild(el("th", "", h));
  table.appendChild(head);
  const items = replyField<unknown[]>(state.batch.reply, "items") ?? [];
  items.forEach((it, i) => {
    const success = replyField(it, "success") === true;
    const tr = el("tr", "tfill-batch-row");
    tr.tabIndex = 0;
    tr.dataset.index = String(i);
    if (!success) tr.classList.add("is-missing");
    if (i === state.batch.expanded) tr.classList.add("is-expanded");
    const message = textOf(replyField(it, "message")) || (success ? "就绪" : "待完善");
    tr.append(
      el("td", "", fileBaseName(textOf(replyField(it, "templatePath")))),
      el("td", "", textOf(replyField(it, "templateSheet"))),
      el("td", "", textOf(replyField(it, "filledCount") ?? 0)),
      el("td", "", textOf(replyField(it, "missingCount") ?? 0)),
      el("td", "", message),
    );
    const toggle = () => void expandBatchRow(i);
    tr.addEventListener("click", toggle);
    tr.addEventListener("keydown", (e) => {
      if (e.key === "Enter" || e.key === " ") {
        e.preventDefault();
        toggle();
      }
    });
    table.appendChild(tr);
  });
  body.appendChild(table);
  const detail = el("div", "tfill-batch-detail");
  detail.id = "tfill-batch-detail";
  body.appendChild(detail);
  if (state.batch.expanded >= 0) {
    if (state.batch.loading === state.batch.expanded) detail.textContent = "正在加载填数预览…";
    else {
      const job = state.batch.jobs[state.batch.expanded];
      const stored = job ? state.batch.previews.get(jobKey(job)) : undefined;
      if (stored === undefined) detail.textContent = "暂无预览数据。";
      else drawSinglePreview(detail, stored);
    }
  }
}

async function expandBatchRow(i: number): Promise<void> {
  if (state.batch.expanded === i) {
    state.batch.expanded = -1;
    drawBatchTable();
    return;
  }
  state.batch.expanded = i;
  const job = state.batch.jobs[i];
  if (job && !state.batch.previews.has(jobKey(job))) {
    state.batch.loading = i;
    drawBatchTable();
    const req = batchRequest();
    const single = {
      templatePath: job.templatePath,
      templateSheet: job.templateSheet,
      dataPath: req.dataPath,
      dataSheet: req.dataSheet,
      dataHeaderRow: req.dataHeaderRow,
      dataRow: req.dataRow,
      mappings: job.mappings,
    };
    try {
      state.batch.previews.set(jobKey(job), await templateFillPreview({ req: single }));
    } catch (err) {
      logError(err, "template-fill");
      state.batch.previews.set(jobKey(job), { rows: [] });
    }
    if (state.batch.loading === i) state.batch.loading = -1;
  }
  drawBatchTable();
}

export async function runPreview(): Promise<void> {
  if (state.previewBusy) return;
  state.previewBusy = true;
  validate();
  showTemplateFillStatus("正在预览…");
  try {
    if (state.templates.length > 1) {
      const errors = wholeValidation();
      if (errors.length > 0) {
        showTemplateFillStatus(errors.join("\n"), "error");
        return;
      }
      const req = batchRequest();
      const reply = await templateFillBatchPreview({ req });
      state.batch.reply = reply;
      state.batch.jobs = req.jobs as Array<Record<string, unknown>>;
      state.batch.expanded = -1;
      state.batch.loading = -1;
      state.batch.previews.clear();
      setShown($("tfill-result"), true);
      $("tfill-result-message").textContent = textOf(replyField(reply, "message"));
      drawBatchTable();
      const filled = Number(replyField(reply, "totalFilled") ?? 0);
      const missing = Number(replyField(reply, "totalMissing") ?? 0);
      const text =
        filled > 0
          ? `批量预览：${state.templates.length} 个模板，共 ${filled} 条有值（预览）`
          : textOf(replyField(reply, "message")) || "预览完成";
      showTemplateFillStatus(text, missing > 0 ? "error" : "ok");
      return;
    }
    const t = activeTemplate();
    const errors = t ? templateErrors(t) : ["请至少添加一个模板"];
    if (errors.length > 0) {
      showTemplateFillStatus(errors.join("\n"), "error");
      return;
    }
    const reply = await templateFillPreview({ req: singleRequest() });
    setShown($("tfill-result"), true);
    $("tfill-result-message").textContent = textOf(replyField(reply, "message"));
    drawSinglePreview(resultBody(), reply);
    const filled = Number(replyField(reply, "filledCount") ?? 0);
    const missing = Number(replyField(reply, "missingCount") ?? 0);
    const text = filled > 0 ? "已填入 " + filled + " 个单元格，版式与模板一致（预览）" : textOf(replyField(reply, "message")) || "预览完成";
    showTemplateFillStatus(text, missing > 0 ? "error" : "ok");
  } catch (err) {
    logError(err, "template-fill");
    showTemplateFillStatus(`预览失败：${textOf(err)}`, "error");
  } finally {
    state.previewBusy = false;
    validate();
  }
}

// ---- generate -------------------------------------------------------------

export async function runGenerate(): Promise<void> {
  if (state.generateBusy) return;
  state.generateBusy = true;
  validate();
  showTemplateFillStatus("正在生成…");
  try {
    const stamp = outputStamp();
    if (state.templates.length > 1) {
      const errors = wholeValidation();
      if (errors.length > 0) {
        showTemplateFillStatus(errors.join("\n"), "error");
        return;
      }
      const folder = pickedPaths(await openDialog({ directory: true, title: "选择输出文件夹" }))[0];
      if (folder === undefined) {
        showTemplateFillStatus("");
        return;
      }
      const planned = batchTemplateFillOutputPaths(folder, state.templates.map((t) => t.templatePath), stamp);
      const reply = await templateFillBatchApply({ req: batchRequest(planned) });
      const outputs = (replyField<unknown[]>(reply, "outputPaths") ?? []).map(textOf);
      const shown = outputs.length > 0 ? outputs : planned;
      setOutputLocation(shown[0] ?? folder);
      const message = textOf(replyField(reply, "message")) || `已生成 ${shown.length} 个文件`;
      showTemplateFillStatus(`${message}\n\n输出目录：${folder}`, "ok");
      return;
    }
    const t = activeTemplate();
    const errors = t ? templateErrors(t) : ["请至少添加一个模板"];
    if (errors.length > 0 || !t) {
      showTemplateFillStatus(errors.join("\n"), "error");
      return;
    }
    const req = singleRequest();
    const reply = await templateFillApply({ req });
    const filledField = replyField(reply, "filledCount");
    const filled = filledField === undefined ? templateValidMappings(t).length : Number(filledField);
    const text = filled === 0 ? "生成完成，版式与模板一致" : `已填入 ${filled} 个单元格，版式与模板一致`;
    const data = replyBytes(reply, "fileData");
    if (data === undefined) {
      setOutputLocation(null);
      const message = textOf(replyField(reply, "message"));
      showTemplateFillStatus(message !== "" && filledField !== undefined && filled === 0 ? message : text, "ok");
      return;
    }
    showTemplateFillStatus(text, "ok");
    const path = await chooseSavePath(templateFillOutputName(t.templatePath, stamp), req);
    if (path === null) {
      // Nothing was written this time: the folder of an earlier fill is not this fill's output.
      setOutputLocation(null);
      return;
    }
    await writeMergeFile({ path, data });
    setOutputLocation(path);
    showTemplateFillStatus(`${text}\n\n已保存到：${path}`, "ok");
  } catch (err) {
    logError(err, "template-fill");
    showTemplateFillStatus(`生成失败：${textOf(err)}`, "error");
  } finally {
    state.generateBusy = false;
    validate();
  }
}

/**
 * The save dialog, asked again while the chosen path is the template's own
 * file or the data file (the backend compares the files themselves), so a
 * fill never overwrites what it was made from. Null when cancelled.
 */
async function chooseSavePath(defaultPath: string, req: Record<string, unknown>): Promise<string | null> {
  for (;;) {
    const path = await saveDialog({ defaultPath, filters: XLSX_FILTER });
    if (path === null || path === undefined || path === "") return null;
    try {
      await templateFillCheckSavePath({
        path,
        templatePath: req.templatePath,
        dataPath: req.dataPath,
      });
      return path;
    } catch (err) {
      showTemplateFillStatus(textOf(err), "error");
    }
  }
}
