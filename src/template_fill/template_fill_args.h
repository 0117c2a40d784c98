// Reading the records of template fill out of a call: `req` of the fill
// commands and the scheme record. An object gives its fields by name (other
// keys ignored); an array gives them in field order. A missing field is
// "missing field `{}`", a value of another kind the JSON reader's mismatch
// text; the command wraps either into the argument error of the dispatcher.
#pragma once

#include <string_view>

#include "common/result.h"
#include "dispatch/page_call.h"
#include "dispatch/record.h"
#include "template_fill/template_fill_records.h"

namespace tabulane::template_fill {

Result<CellMapping> json_to_cell_mapping(const dispatch::Json& v);
// The mapping's fields under the record name `record`: a saved scheme's
// mappings are the same record under another name.
dispatch::RecordReader<CellMapping> cell_mapping_reader(std::string_view record);
Result<TemplateFillRequest> json_to_fill_request(const dispatch::Json& v);
Result<TemplateFillBatchJob> json_to_batch_job(const dispatch::Json& v);
Result<TemplateFillBatchRequest> json_to_batch_request(const dispatch::Json& v);

// `req` of the single and the batch commands.
Result<TemplateFillRequest> take_fill_request_arg(const dispatch::PageCall& call);
Result<TemplateFillBatchRequest> take_batch_request_arg(const dispatch::PageCall& call);

}  // namespace tabulane::template_fill
