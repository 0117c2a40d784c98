// The replace commands: apply_batch_replace (one workbook, written straight
// to the chosen path) and apply_batch_replace_batch (several workbooks with
// the same rules, all outputs or none, through the staged batch output).
// Both run on the command thread and take no busy flag.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "replace/replace_records.h"
#include "replace/replace_replies.h"
#include "replace/replace_rules.h"

namespace tabulane::replace {

struct ReplaceArgs {
  std::string path;
  std::vector<std::string> sheetNames;
  std::vector<ReplaceRule> rules;
  std::string mode;
  ReplaceScope scope;
  std::string outputPath;
};

struct BatchReplaceArgs {
  std::vector<BatchReplaceFileJob> jobs;
  std::vector<ReplaceRule> rules;
  std::string mode;
  ReplaceScope scope;
};

// Fails with "路径无效。", "请指定输出路径。", "请至少勾选一张工作表。",
// "请至少添加一条有效的查找内容。" or the engine's text.
Result<ReplaceResult> apply_batch_replace(const ReplaceArgs& args);

// Fails with "请至少选择一个文件。", "请至少添加一条有效的查找内容。", a job's
// own text ("路径无效。", "请指定输出路径。", "请至少勾选一张工作表。") or
// "{file name}：{engine text}", the write-error text of a failed rename, or
// the text that no free output name was left. No output and no temporary
// file of the call remain after a failure.
Result<BatchReplaceResult> apply_batch_replace_batch(const BatchReplaceArgs& args);

}  // namespace tabulane::replace
