// The two lookup commands: lookup_preview answers the counts, the first 200
// output rows and the first 200 unmatched positions; lookup_apply writes the
// new columns into the main workbook as it stands on disk (every other part
// of the package copied byte for byte) and hands its bytes back for the page
// to save. Nothing is written to disk.
#pragma once

#include <span>
#include <vector>

#include "common/result.h"
#include "dispatch/busy.h"
#include "dispatch/page_call.h"
#include "dispatch/registry.h"
#include "lookup/lookup_engine.h"
#include "lookup/lookup_replies.h"

namespace tabulane::lookup {

// Held by lookup_apply while it works; no other command shares it.
extern dispatch::BusyFlag lookup_output_lock;

inline constexpr size_t kPreviewRows = 200;

// Reads `req`: an object with the eight keys of LookupRequest or the array of
// their values in that order ("struct LookupRequest"); keys and fields
// likewise ("struct LookupKey", "struct LookupField").
Result<LookupRequest> take_lookup_request_arg(const dispatch::PageCall& call, std::string_view key);

// The preview of an engine outcome.
LookupPreviewResult preview_of(const LookupOutcome& outcome);

// The apply reply of an engine outcome and the saved workbook's bytes.
LookupApplyResult apply_result_of(const LookupOutcome& outcome, std::vector<uint8_t> file_data);

Result<LookupPreviewResult> lookup_preview_body(const LookupRequest& request);

// Body of lookup_apply, with the flag taken by the caller: a large main
// sheet in one streamed pass (lookup_stream.h), else lookup_apply_whole.
Result<LookupApplyResult> lookup_apply_body(const LookupRequest& request);

// lookup_apply through the whole main sheet: the engine; no
// main data rows answer "主表没有数据行，无法生成。" without bytes; new columns
// that would pass column XFD are refused; then the main workbook read again
// and the new column names set in the header row and every non-empty new
// cell at its row, right of the sheet's highest used column, as text (style
// kept, formula removed).
Result<LookupApplyResult> lookup_apply_whole(const LookupRequest& request);

// Whole command: takes lookup_output_lock without waiting (busy: the reply
// "正在生成，请勿重复点击。" with zero counts and no bytes), runs the body,
// releases the flag.
Result<LookupApplyResult> lookup_apply_command(const LookupRequest& request);

std::span<const dispatch::CommandEntry> command_entries();

}  // namespace tabulane::lookup
