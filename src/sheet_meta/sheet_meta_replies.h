// The JSON form of the single-sheet preview, which is not written where its
// record is (the column listing's is, in workbook/column_listing.h, since the
// mapping tool's column command answers it too). Declared in the records' namespace, so that
// `ReplyJson(result)` finds them.
#pragma once

#include "dispatch/page_call.h"
#include "workbook/column_listing.h"
#include "workbook/single_preview.h"

namespace tabulane::workbook {

// {"rows", "prefix_spans", "meta_row_count"}, in this order; each span
// {"skip", "colspan", "rowspan"}.
void to_json(dispatch::ReplyJson& j, const SinglePreviewResult& r);

}  // namespace tabulane::workbook
