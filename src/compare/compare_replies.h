// The reply of compare_by_key_columns_command: an array of five elements,
// the row results and then the numbers of Same, Modified, Added and Deleted
// results. A row result is an object with `key`, `change_type` (the
// variant's name), `base_row`, `compare_row` (null when absent) and
// `changes`, each change an object with `column`, `column_name`,
// `base_value`, `compare_value`, always in this order.
#pragma once

#include "compare/compare_engine.h"
#include "dispatch/page_call.h"

namespace tabulane::compare {

void to_json(dispatch::ReplyJson& j, const CellChange& c);
void to_json(dispatch::ReplyJson& j, const RowDiffResult& r);
void to_json(dispatch::ReplyJson& j, const CompareOutcome& o);

}  // namespace tabulane::compare
