// Reading the comparison records where they arrive as arguments (the
// report export's `results`). Each is read from an object by key (unknown
// keys ignored, `base_row` and `compare_row` may be absent or null) or from
// an array of its field values in order (4 for CellChange, 5 for
// RowDiffResult, 7 for FileDiffResult). A ChangeType is its variant's name,
// or an object whose one member is named by the variant and holds null.
// Failures are the bare mismatch texts (dispatch/record.h).
#pragma once

#include "common/result.h"
#include "compare/compare_engine.h"
#include "dispatch/page_call.h"

namespace tabulane::compare {

Result<ChangeType> read_change_type(const dispatch::Json& v);
Result<CellChange> read_cell_change(const dispatch::Json& v);
Result<RowDiffResult> read_row_diff_result(const dispatch::Json& v);
Result<FileDiffResult> read_file_diff_result(const dispatch::Json& v);

}  // namespace tabulane::compare
