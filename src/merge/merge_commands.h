// The two merge commands: preview_merge_excel runs the whole merge and answers
// the first rows as display texts; merge_excel builds "merged.xlsx" and saves
// it to Downloads, else Documents, else Desktop, or hands the bytes back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "dispatch/busy.h"
#include "dispatch/page_call.h"
#include "dispatch/registry.h"
#include "merge/merge_file_selection.h"
#include "merge/merge_replies.h"

namespace tabulane::merge {

// Held by merge_excel while it works.
extern dispatch::BusyFlag merge_lock;

struct MergeArgs {
  std::vector<std::string> paths;
  std::optional<std::vector<MergeFileSelection>> selected_files;
  bool include_source = false;
  uint32_t header_row = 1;
};

// Reads `paths`, `selectedFiles` (optional), `includeSource`, `headerRow`,
// in that order; the first failing one gives the argument failure text.
Result<MergeArgs> take_merge_args(const dispatch::PageCall& call);

// Body of preview_merge_excel; fails only where the workbook cannot be built.
// A table the workbook writer would refuse (beyond column XFD or row
// 1,048,576, a text over 32,767 characters) answers `success` false with the
// message merge_excel would answer, "写入合并文件失败：写入 xlsx 失败：{}".
// The texts shown end at the last column holding a value in the rows shown
// (preview_width); the summary still counts every column.
Result<MergePreviewResult> preview_merge_body(const MergeArgs& args);

// Body of merge_excel, with merge_lock taken by the caller: every outcome is
// a reply.
MergeExcelResult merge_excel_body(const MergeArgs& args);

// Whole command: takes merge_lock without waiting (busy: only the message
// "正在合并，请勿重复点击。"), runs the body, releases the flag.
MergeExcelResult merge_excel_command(const MergeArgs& args);

// The family's entries: preview_merge_excel and merge_excel.
std::span<const dispatch::CommandEntry> command_entries();

}  // namespace tabulane::merge
