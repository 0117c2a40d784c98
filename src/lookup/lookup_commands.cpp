/*
 * Answers the page's two lookup commands by reading the request, running a body and responding
 * with its result. Both bodies try the streamed pass first and go through the whole sheets when it
 * gives nothing. Only the apply takes the busy flag, so previews may run while a workbook is being
 * made. The whole-sheet apply reads the main workbook twice: the engine works out the new cells
 * from it, then an editor opens the file again and writes them in.
 */
#include "lookup/lookup_commands.h"

#include <algorithm>

#include "common/trim.h"
#include "dispatch/args.h"
#include "dispatch/record.h"
#include "dispatch/reply.h"
#include "lookup/lookup_report.h"
#include "lookup/lookup_stream.h"
#include "workbook/error_texts.h"
#include "workbook/open_workbook.h"
#include "xlsx/editor.h"
#include "xlsx/limits.h"

namespace tabulane::lookup {

dispatch::BusyFlag lookup_output_lock{"lookup_output_lock", kBusyText};

using dispatch::Json;

namespace {

Result<LookupKey> read_lookup_key(const Json& v) {
  // Built on the first call and reused after that. The order of the fields is also the order of
  // the values when the page sends an array, so moving a line changes what such a request means.
  static const dispatch::RecordReader<LookupKey> reader{
      "struct LookupKey",
      dispatch::ArrayForm::exact,
      {
          dispatch::field("mainCol", &LookupKey::main_col, dispatch::json_to_string),
          dispatch::field("dictCol", &LookupKey::dict_col, dispatch::json_to_string),
      }};
  return reader.read(v);
}

Result<LookupField> read_lookup_field(const Json& v) {
  static const dispatch::RecordReader<LookupField> reader{
      "struct LookupField",
      dispatch::ArrayForm::exact,
      {
          dispatch::field("targetName", &LookupField::target_name, dispatch::json_to_string),
          dispatch::field("dictCol", &LookupField::dict_col, dispatch::json_to_string),
      }};
  return reader.read(v);
}

Result<LookupRequest> read_lookup_request(const Json& v) {
  // The two lists are read element by element with the readers above, so a key or a field may
  // itself be an object or an array.
  static const dispatch::RecordReader<LookupRequest> reader{
      "struct LookupRequest",
      dispatch::ArrayForm::exact,
      {
          dispatch::field("mainPath", &LookupRequest::main_path, dispatch::json_to_string),
          dispatch::field("mainSheet", &LookupRequest::main_sheet, dispatch::json_to_string),
          dispatch::field("mainHeaderRow", &LookupRequest::main_header_row, dispatch::json_to_u32),
          dispatch::field("dictPath", &LookupRequest::dict_path, dispatch::json_to_string),
          dispatch::field("dictSheet", &LookupRequest::dict_sheet, dispatch::json_to_string),
          dispatch::field("dictHeaderRow", &LookupRequest::dict_header_row, dispatch::json_to_u32),
          dispatch::field("keys", &LookupRequest::keys, dispatch::list_of(read_lookup_key)),
          dispatch::field("fields", &LookupRequest::fields, dispatch::list_of(read_lookup_field)),
      }};
  return reader.read(v);
}

}  // namespace

Result<LookupRequest> take_lookup_request_arg(const dispatch::PageCall& call, std::string_view key) {
  return dispatch::take_record_arg(call, key, read_lookup_request);
}

// The bytes are taken by value, so a caller can move a large workbook in without a copy.
LookupApplyResult apply_result_of(const LookupOutcome& outcome, std::vector<uint8_t> file_data) {
  LookupApplyResult out;
  out.message = apply_message(outcome);
  out.file_data = std::move(file_data);
  out.total_rows = outcome.total_rows();
  out.matched_rows = outcome.matched_rows();
  out.conflict_count = outcome.conflict_count;
  return out;
}

LookupPreviewResult preview_of(const LookupOutcome& o) {
  LookupPreviewResult out;
  out.message = preview_message(o);
  out.headers = o.headers;
  const size_t shown = std::min<size_t>(o.main_rows.size(), kPreviewRows);
  for (size_t i = 0; i < shown; ++i) out.rows.push_back(o.output_row(i));
  out.total_rows = o.total_rows();
  out.matched_rows = o.matched_rows();
  // The scan runs over all the main rows, not just those shown, and stops at 200 misses. If rows 0
  // to 499 match and row 500 does not, 500 is the first position listed. Positions count data rows
  // from 0 and are not sheet row numbers.
  for (size_t i = 0; i < o.matched.size() && out.miss_rows.size() < kPreviewRows; ++i)
    if (!o.matched[i]) out.miss_rows.push_back(i);
  out.conflict_keys = o.conflict_keys;
  out.conflict_count = o.conflict_count;
  out.new_columns = o.new_columns;
  out.left_out = left_out_note(o);
  return out;
}

Result<LookupPreviewResult> lookup_preview_body(const LookupRequest& request) {
  // An empty optional is no error: the engine then does the whole work and gives any failure text.
  if (auto streamed = lookup_preview_streamed(request)) return std::move(*streamed);
  RESULT_ASSIGN_OR_RETURN(LookupOutcome outcome, run_lookup(request));
  return preview_of(outcome);
}

Result<LookupApplyResult> lookup_apply_body(const LookupRequest& request) {
  if (auto streamed = lookup_apply_streamed(request)) return std::move(*streamed);
  return lookup_apply_whole(request);
}

Result<LookupApplyResult> lookup_apply_whole(const LookupRequest& request) {
  // The true makes the engine refuse columns past the grid before it builds any new cell.
  RESULT_ASSIGN_OR_RETURN(LookupOutcome outcome, run_lookup(request, true));
  // A main table without data rows is a normal reply without bytes, not a failure, and it is
  // answered before the column check.
  if (outcome.main_rows.empty()) return LookupApplyResult{no_rows_message(outcome), std::nullopt, 0, 0, 0};

  const std::string path = trim_text(request.main_path), sheet_name = trim_text(request.main_sheet);
  // Columns count from 1. A last used column of 5 puts the first new one at 6, and three new
  // columns then end at 6 + 3 - 1 = 8. A sheet whose last column is 0 is treated as having one, so
  // writing starts at 2.
  const uint32_t first = std::max<uint32_t>(outcome.main_max_col, 1) + 1;
  if (uint64_t(first) + outcome.new_columns.size() - 1 > xlsx::kMaxColumns)
    return fail(too_many_columns_text(sheet_name, outcome.new_columns.size(), outcome.main_max_col));

  // The engine's workbooks are gone once run_lookup returns, so the editor opens the file itself.
  // The row numbers and the last column used below come from the engine's reading of the same
  // file.
  RESULT_TRY(workbook::check_file_size(path));
  auto opened = xlsx::WorkbookEditor::open_path(path);
  if (!opened.ok()) return fail(workbook::path_error_text(path, opened.error()));
  xlsx::WorkbookEditor editor = std::move(opened).value();
  RESULT_ASSIGN_OR_RETURN(xlsx::SheetEditor * sheet, editor.sheet(sheet_name));

  // Header row 0 stands for row 1, as in the engine's messages.
  const uint32_t header_row = std::max<uint32_t>(request.main_header_row, 1);
  auto write = [&](uint32_t col, uint32_t row, const std::string& text) -> Status {
    auto set = sheet->set_text({col, row}, text);
    if (!set.ok()) return fail(workbook::xlsx_write_error_text(set.error()));
    return {};
  };
  for (size_t f = 0; f < outcome.new_columns.size(); ++f)
    RESULT_TRY(write(first + uint32_t(f), header_row, outcome.new_columns[f]));
  // The index i counts data rows, while row_numbers gives the sheet row each came from, as the two
  // can drift apart where rows are empty. Empty texts are skipped, so an unmatched row gets no new
  // cells at all.
  for (size_t i = 0; i < outcome.new_cells.size(); ++i)
    for (size_t f = 0; f < outcome.new_cells[i].size(); ++f)
      if (!outcome.new_cells[i][f].empty())
        RESULT_TRY(write(first + uint32_t(f), outcome.row_numbers[i], outcome.new_cells[i][f]));
  // Frees these texts before the package is built in memory. From here on output_row must not be
  // called on this outcome.
  outcome.new_cells.clear();  // handed to the editor

  auto bytes = editor.to_byte_vector();
  if (!bytes.ok()) return fail(workbook::xlsx_write_error_text(bytes.error()));
  return apply_result_of(outcome, std::move(bytes).value());
}

// The guard lives until the function returns, so the flag covers the whole body and is released on
// failures too. A second call meanwhile gets an ordinary reply with the busy text.
Result<LookupApplyResult> lookup_apply_command(const LookupRequest& request) {
  dispatch::BusyGuard guard(lookup_output_lock);
  if (!guard.taken()) return LookupApplyResult{kBusyText, std::nullopt, 0, 0, 0};
  return lookup_apply_body(request);
}

namespace {

using dispatch::PageCall;
using dispatch::Responder;

void lookup_preview_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(req, take_lookup_request_arg(call, "req"));
  dispatch::answer(respond, lookup_preview_body(req));
}

// Goes through lookup_apply_command and not the body, since the body expects the flag to be taken
// already.
void lookup_apply_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(req, take_lookup_request_arg(call, "req"));
  dispatch::answer(respond, lookup_apply_command(req));
}

const dispatch::CommandEntry kEntries[] = {
    {"lookup_preview", &lookup_preview_wrapper},
    {"lookup_apply", &lookup_apply_wrapper},
};

}  // namespace

// The span points into a static array, so it stays valid for the whole run of the program.
std::span<const dispatch::CommandEntry> command_entries() { return kEntries; }

}  // namespace tabulane::lookup
