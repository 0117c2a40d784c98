// The two keep-list commands: keep_list_preview answers the counts and the
// first 200 kept rows; keep_list_apply answers a new workbook of the header
// row and the kept rows as bytes for the page to save. Nothing is written
// to disk.
#pragma once

#include <span>

#include "common/result.h"
#include "dispatch/busy.h"
#include "dispatch/page_call.h"
#include "dispatch/registry.h"
#include "keep_list/keep_list_engine.h"
#include "keep_list/keep_list_replies.h"

namespace tabulane::keep_list {

// Held by keep_list_apply while it works; separate from the lookup's flag.
extern dispatch::BusyFlag keep_list_output_lock;

inline constexpr size_t kPreviewRows = 200;

// Reads `req`: an object with the eight keys of KeepListRequest or the array
// of their values in that order ("struct KeepListRequest"); keys likewise
// ("struct KeepListKey").
Result<KeepListRequest> take_keep_list_request_arg(const dispatch::PageCall& call, std::string_view key);

KeepListPreviewResult preview_of(const KeepListOutcome& outcome);

Result<KeepListPreviewResult> keep_list_preview_body(const KeepListRequest& request);

// Body of keep_list_apply, with the flag taken by the caller: a large big
// table in one streamed pass (keep_list_stream.h), else keep_list_apply_whole.
Result<KeepListApplyResult> keep_list_apply_body(const KeepListRequest& request);

// keep_list_apply through the whole big table: the engine; nothing kept
// answers "没有符合条件的行，未生成文件。" without bytes; else the workbook of
// build_keep_list_workbook.
Result<KeepListApplyResult> keep_list_apply_whole(const KeepListRequest& request);

// Whole command: takes keep_list_output_lock without waiting (busy: the
// reply "正在生成，请勿重复点击。" with zero counts and no bytes).
Result<KeepListApplyResult> keep_list_apply_command(const KeepListRequest& request);

std::span<const dispatch::CommandEntry> command_entries();

}  // namespace tabulane::keep_list
