// keep_list_apply over a large big table in one streamed pass: the list is
// read whole (it is the small table); the big table's rows are read one by
// one as its part inflates, each row's key looked up, and the kept rows
// handed to the output workbook, which is written on another thread
// meanwhile. The big table's cells are never all held, and a dropped row's
// texts are never kept.
//
// The big table's last column (which the header scan reads up to) and its
// merged ranges (listed after the cells) are known only at the end; the
// pass takes the column the stored dimension names (without one, the
// header row's last column) and no merged range, and says at the end
// whether that held. Where it did not, or where anything else is out of
// the ordinary (a failure to report, nothing kept), the caller goes the
// way through the whole sheet, which gives the same reply in every case.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"
#include "keep_list/keep_list_engine.h"
#include "keep_list/keep_list_replies.h"
#include "workbook/header_rows.h"
#include "workbook/key_index.h"
#include "workbook/table_rows.h"

namespace tabulane::keep_list {

// The list side of a keep-list run, read whole.
struct KeepListKeys {
  workbook::HeaderNames headers;
  // The non-empty keys of its data rows, each with whether a row of the
  // big table has it (set by the pass).
  workbook::KeyIndex<bool> keys;
  workbook::TableLeftOut left_out;
};

// The list sheet read as run_keep_list reads it; fails (with no text meant
// for the user) where run_keep_list would fail on it.
Result<KeepListKeys> read_keep_list_keys(const KeepListRequest& req);

// keep_list_apply's reply by the streamed pass, or nothing where the way
// through the whole sheet must answer (a small big table, a layout the
// pass does not take, any failure).
std::optional<KeepListApplyResult> keep_list_apply_streamed(const KeepListRequest& req);

}  // namespace tabulane::keep_list
