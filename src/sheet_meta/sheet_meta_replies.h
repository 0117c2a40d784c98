// The JSON forms of the sheet-metadata replies that are not written where
// their records are: the column listing (ColumnsResult, which the mapping
// tool's column command answers too) and its per-sheet entries, and the
// single-sheet preview. Declared in the records' namespace, so that
// `ReplyJson(result)` finds them.
#pragma once

#include "dispatch/page_call.h"
#include "workbook/column_listing.h"
#include "workbook/single_preview.h"

namespace tabulane::workbook {

// {"path", "sheetName", "ok", "columns", "columnsMeta"}, in this order.
void to_json(dispatch::ReplyJson& j, const SheetColumns& s);
// {"columns", "outputHeaders", "columnsMeta"[, "sheetsColumns"]}, in this
// order; "sheetsColumns" left out when the result has no per-sheet list.
void to_json(dispatch::ReplyJson& j, const ColumnsResult& r);
// {"rows", "prefix_spans", "meta_row_count"}, in this order; each span
// {"skip", "colspan", "rowspan"}.
void to_json(dispatch::ReplyJson& j, const SinglePreviewResult& r);

}  // namespace tabulane::workbook
