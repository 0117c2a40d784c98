// The batch replace view's saving: one file through the save dialog, several
// into a chosen folder, the result card and the folder to reveal.

import { applyBatchReplace, applyBatchReplaceBatch } from "../../lib/commands";
import { openDialog, pickedPaths, revealItemInDir, saveDialog, XLSX_FILTER } from "../../lib/shell";
import { fileBaseName, pathKey } from "../../lib/paths";
import { replyField, textOf } from "../../lib/reply";
import { logError } from "../../lib/errorLog";
import { bringIntoSight, byId as $, setShown } from "../../lib/dom";
import { batchReplaceOutputPaths, replaceOutputName } from "./replaceRules";
import { state, jobs, hasValidRule, sentRules, scope, setStatus, refreshButtons } from "./replaceState";

// ---- saving -------------------------------------------------------------------

export async function runSave(): Promise<void> {
  const work = jobs();
  if (state.files.length === 0 || state.busy || work.length === 0 || !hasValidRule()) return;
  state.busy = true;
  refreshButtons();
  setShown($("replace-result"), false);
  setStatus("正在替换并另存…");
  const rules = sentRules();
  const args = { rules, mode: state.mode, scope: scope() };
  try {
    if (work.length === 1) {
      const job = work[0];
      const chosen = await saveDialog({ defaultPath: replaceOutputName(job.path), filters: XLSX_FILTER });
      if (chosen === null || chosen === undefined || chosen === "") {
        setStatus("");
        return;
      }
      if (pathKey(chosen) === pathKey(job.path)) {
        setStatus("不能覆盖原文件，请选择其他保存路径。", "error");
        return;
      }
      const reply = await applyBatchReplace({
        path: job.path,
        sheetNames: job.sheetNames,
        ...args,
        outputPath: chosen,
      });
      state.lastOutputPath = chosen;
      setShown($("replace-reveal"), true);
      setStatus("");
      showResult(reply, 1, job.sheetNames.length, [chosen], false);
      return;
    }
    const answer = await openDialog({ directory: true, multiple: false, title: "选择输出文件夹" });
    const folder = pickedPaths(answer)[0];
    if (folder === undefined) {
      setStatus("");
      return;
    }
    setStatus(`正在替换 ${work.length} 个文件…`);
    const planned = batchReplaceOutputPaths(
      folder,
      work.map((j) => j.path),
    );
    const reply = await applyBatchReplaceBatch({
      jobs: work.map((j, i) => ({ path: j.path, sheetNames: j.sheetNames, outputPath: planned[i] })),
      ...args,
    });
    const written = replyField<unknown[]>(reply, "outputPaths");
    const outputs = Array.isArray(written) && written.length > 0 ? written.map(textOf) : planned;
    // The folder to open is where the first copy really went: a taken name
    // makes the backend write beside it under a numbered one.
    state.lastOutputPath = outputs[0];
    setShown($("replace-reveal"), true);
    setStatus("");
    showResult(reply, work.length, work.reduce((n, j) => n + j.sheetNames.length, 0), outputs, true, folder, Array.isArray(written) && written.length > 0);
  } catch (err) {
    logError(err, "replace-apply");
    setStatus(`另存失败：${String(err)}`, "error");
  } finally {
    state.busy = false;
    refreshButtons();
  }
}

function countOf(reply: unknown, key: string, fallback: number): number {
  const n = Number(replyField(reply, key));
  return Number.isFinite(n) ? n : fallback;
}

function showResult(
  reply: unknown,
  files: number,
  sheets: number,
  outputs: string[],
  many: boolean,
  folder = "",
  named = true,
): void {
  $("replace-result-files").textContent = `${countOf(reply, "files", files)} 个`;
  $("replace-result-sheets").textContent = `${countOf(reply, "sheets", sheets)} 张`;
  // The one-file command and the batch command spell the changed-cell count differently.
  $("replace-result-cells").textContent = `${countOf(reply, many ? "cellsChanged" : "cells_changed", 0)} 个`;
  const detail = $("replace-result-detail");
  if (many) {
    const names = outputs.slice(0, 3).map(fileBaseName).join("、");
    const written = named
      ? `已写入：${names}${outputs.length > 3 ? ` 等 ${outputs.length} 个` : ""}`
      : "各文件已另存为「原名_已替换.xlsx」";
    detail.textContent = `输出文件夹：${folder} · ${written}`;
  } else {
    detail.textContent = `输出文件：${outputs[0] ?? ""}`;
  }
  setShown($("replace-result"), true);
  bringIntoSight($("replace-result"));
}

export async function revealOutput(): Promise<void> {
  if (!state.lastOutputPath) return;
  try {
    await revealItemInDir(state.lastOutputPath);
  } catch (err) {
    setStatus(`打开文件夹失败：${String(err)}`, "error");
  }
}
