// The template-fill commands: the sheet preview, the single preview and
// fill, the batch preview and fill, and the four scheme commands. The two
// fills share template_fill_lock, taken without waiting; the previews take
// no flag.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "common/result.h"
#include "dispatch/busy.h"
#include "dispatch/registry.h"
#include "template_fill/template_fill_records.h"
#include "template_fill/template_fill_replies.h"

namespace tabulane::template_fill {

// Held by template_fill_apply and template_fill_batch_apply while they work.
extern dispatch::BusyFlag template_fill_lock;

// template_fill_sheet_preview: "路径无效。", "请选择工作表。", the opening
// texts, "找不到工作表：{}"; the grid of up to `max_rows` rows.
Result<SheetGrid> sheet_preview_command(const std::string& path, const std::string& sheet_name,
                                        std::optional<uint32_t> max_rows);

Result<TemplateFillPreviewResult> preview_command(const TemplateFillRequest& req);

// With template_fill_lock taken by the caller. The empty mapping list and
// the busy case are success replies without bytes.
Result<TemplateFillResult> apply_body(const TemplateFillRequest& req);
Result<TemplateFillResult> apply_command(const TemplateFillRequest& req);

// The data workbook is read once for all jobs.
Result<TemplateFillBatchPreviewResult> batch_preview_command(const TemplateFillBatchRequest& req);
Result<TemplateFillBatchResult> batch_apply_body(const TemplateFillBatchRequest& req);
Result<TemplateFillBatchResult> batch_apply_command(const TemplateFillBatchRequest& req);

// Where the page may save the single fill's bytes: refused with
// "不能覆盖原文件，请选择其他保存路径。" when `output_path` is the template's
// file or the data file (the same file, device and inode), so the save
// never overwrites what it was made from.
Status check_save_path(const std::string& output_path, const std::string& template_path,
                       const std::string& data_path);

std::span<const dispatch::CommandEntry> command_entries();

}  // namespace tabulane::template_fill
