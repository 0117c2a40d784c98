// The split commands: split_preview and split_excel (one sheet into one
// workbook per group or per fixed number of rows), split_rows_preview and
// split_rows_excel (one column's texts cut into rows). The runs hold their
// own busy flags, split_lock and split_rows_lock, which never block each
// other.
#pragma once

#include <span>

#include "common/result.h"
#include "dispatch/busy.h"
#include "dispatch/page_call.h"
#include "dispatch/registry.h"
#include "split/split_engine.h"
#include "split/split_replies.h"
#include "split/split_rows_engine.h"

namespace tabulane::split {

// Held by split_excel and by split_rows_excel while they work.
extern dispatch::BusyFlag split_lock;
extern dispatch::BusyFlag split_rows_lock;

// The record under `req` ("struct SplitRequest"): an object with the seven
// keys path, sheetName, mode, rowsPerFile, splitColumn, keepHeader,
// outputDir (every one required), or an array of those seven values in that
// order. The object may also carry splitColumnIndex (a 0-based column, or
// null), the column the user picked.
Result<SplitRequest> take_split_request_arg(const dispatch::PageCall& call);
// The same for "struct SplitRowsRequest": path, sheetName, splitColumn,
// delimiter, trim, dropEmpty, outputPath (and splitColumnIndex).
Result<SplitRowsRequest> take_split_rows_request_arg(const dispatch::PageCall& call);

Result<SplitPreviewResult> split_preview_body(const SplitRequest& req);
// With split_lock taken by the caller.
Result<SplitResult> split_excel_body(const SplitRequest& req);
// Takes split_lock without waiting ("正在拆分，请勿重复点击。" when held).
Result<SplitResult> split_excel_command(const SplitRequest& req);

Result<SplitRowsPreviewResult> split_rows_preview_body(const SplitRowsRequest& req);
// With split_rows_lock taken by the caller.
Result<SplitRowsResult> split_rows_excel_body(const SplitRowsRequest& req);
// Takes split_rows_lock without waiting (same busy text).
Result<SplitRowsResult> split_rows_excel_command(const SplitRowsRequest& req);

// The family's entries.
std::span<const dispatch::CommandEntry> command_entries();

}  // namespace tabulane::split
