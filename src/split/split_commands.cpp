#include "split/split_commands.h"

#include "common/trim.h"
#include "common/utf8.h"
#include "dispatch/args.h"
#include "dispatch/record.h"
#include "dispatch/reply.h"
#include "platform/file_read.h"
#include "platform/file_write.h"
#include "platform/path_names.h"
#include "split/split_names.h"
#include "split/split_report.h"
#include "workbook/error_texts.h"
#include "workbook/sheet_source_reader.h"
#include "xlsx/workbook_writer.h"

namespace tabulane::split {

dispatch::BusyFlag split_lock{"split_lock", kSplitBusyText};
dispatch::BusyFlag split_rows_lock{"split_rows_lock", kSplitBusyText};

using dispatch::Json;

namespace {

constexpr size_t kSampleRows = 50;

// Both requests take the column the user picked by name only: their array
// forms have seven places.
Result<SplitRequest> json_to_split_request(const Json& v) {
  using namespace dispatch;
  using R = SplitRequest;
  static const RecordReader<R> reader{
      "struct SplitRequest",
      ArrayForm::exact,
      {
          field("path", &R::path, json_to_string),
          field("sheetName", &R::sheet_name, json_to_string),
          field("mode", &R::mode, json_to_string),
          field("rowsPerFile", &R::rows_per_file, json_to_u32),
          field("splitColumn", &R::split_column, json_to_string),
          field("keepHeader", &R::keep_header, json_to_bool),
          field("outputDir", &R::output_dir, json_to_string),
          by_name_only(optional_field("splitColumnIndex", &R::split_column_index, nullable(json_to_u32))),
      }};
  return reader.read(v);
}

Result<SplitRowsRequest> json_to_split_rows_request(const Json& v) {
  using namespace dispatch;
  using R = SplitRowsRequest;
  static const RecordReader<R> reader{
      "struct SplitRowsRequest",
      ArrayForm::exact,
      {
          field("path", &R::path, json_to_string),
          field("sheetName", &R::sheet_name, json_to_string),
          field("splitColumn", &R::split_column, json_to_string),
          field("delimiter", &R::delimiter, json_to_string),
          field("trim", &R::trim, json_to_bool),
          field("dropEmpty", &R::drop_empty, json_to_bool),
          field("outputPath", &R::output_path, json_to_string),
          by_name_only(optional_field("splitColumnIndex", &R::split_column_index, nullable(json_to_u32))),
      }};
  return reader.read(v);
}

// The grid of the sheet named `sheet` (byte for byte) of the workbook at
// the trimmed path, read within the workbook limits.
Result<SplitGrid> read_grid(const std::string& path, const std::string& sheet) {
  RESULT_ASSIGN_OR_RETURN(auto source, workbook::open_sheet_source(path, sheet));
  return sheet_to_grid(std::move(source));
}

SplitPreviewPart preview_part(const SplitGrid& grid, const SplitPart& part, bool column_mode) {
  SplitPreviewPart out;
  out.name = column_mode ? sanitize_file_name(part.name) : "第" + part.name + "部分";
  out.rows = part.rows.size();
  out.label = column_mode ? part.name : std::string();
  if (!part.rows.empty()) {
    out.start_row = part.rows.front() + 2;
    out.end_row = part.rows.back() + 2;
  }
  for (size_t k = 0; k < part.rows.size() && k < kSampleRows; ++k) out.samples.push_back(grid.row_texts(part.rows[k]));
  return out;
}

}  // namespace

Result<SplitRequest> take_split_request_arg(const dispatch::PageCall& call) {
  return dispatch::take_record_arg(call, "req", json_to_split_request);
}

Result<SplitRowsRequest> take_split_rows_request_arg(const dispatch::PageCall& call) {
  return dispatch::take_record_arg(call, "req", json_to_split_rows_request);
}

Result<SplitPreviewResult> split_preview_body(const SplitRequest& req) {
  const std::string path = trim_text(req.path);
  if (path.empty()) return fail(kBadPathText);
  const std::string sheet = trim_text(req.sheet_name);
  if (sheet.empty()) return fail(kNoSheetText);
  RESULT_ASSIGN_OR_RETURN(SplitGrid grid, read_grid(path, sheet));
  RESULT_ASSIGN_OR_RETURN(std::vector<SplitPart> parts, group_rows_for_split(grid, req));
  const bool column_mode = req.mode == "column";
  SplitPreviewResult out;
  out.headers = grid.header_texts;
  out.total_rows = grid.row_count();
  std::vector<std::string> names;
  for (const auto& part : parts) {
    out.parts.push_back(preview_part(grid, part, column_mode));
    names.push_back(out.parts.back().name);
  }
  std::vector<bool> collisions = name_collisions(names);
  for (size_t p = 0; p < out.parts.size(); ++p) out.parts[p].collision = collisions[p];
  out.message = column_mode ? column_preview_message(req.split_column, parts.size(), grid.row_count())
                            : rows_preview_message(rows_per_part(req), parts.size(), grid.row_count());
  return out;
}

Result<SplitResult> split_excel_body(const SplitRequest& req) {
  const std::string path = trim_text(req.path);
  if (path.empty()) return fail(kBadPathText);
  const std::string folder = trim_text(req.output_dir);
  if (folder.empty()) return fail(kNoOutputDirText);
  if (!platform::path_exists(path)) return fail(kMissingFileText);
  const std::string stem = source_stem(path);
  RESULT_ASSIGN_OR_RETURN(SplitGrid grid, read_grid(path, trim_text(req.sheet_name)));
  RESULT_ASSIGN_OR_RETURN(std::vector<SplitPart> parts, group_rows_for_split(grid, req));
  if (parts.empty()) return fail(kNoDataRowsText);
  // Refused before the folder is made (the system would stop at a NUL).
  if (auto usable = platform::check_path_text(folder); !usable.ok())
    return fail(format_create_dir_error(usable.error()));
  RESULT_TRY(ensure_output_folder(folder));
  RESULT_ASSIGN_OR_RETURN(std::vector<WrittenPart> written, write_split_parts(grid, parts, req, folder, stem));
  SplitResult out;
  for (auto& w : written) out.files.push_back(SplitFileEntry{std::move(w.name), std::move(w.path), w.rows});
  out.output_dir = common::to_valid_utf8(folder);
  out.message = req.mode == "column" ? column_done_message(req.split_column, out.files.size(), out.output_dir)
                                     : rows_done_message(rows_per_part(req), out.files.size(), out.output_dir);
  return out;
}

Result<SplitResult> split_excel_command(const SplitRequest& req) {
  dispatch::BusyGuard guard(split_lock);
  if (!guard.taken()) return fail(kSplitBusyText);
  return split_excel_body(req);
}

Result<SplitRowsPreviewResult> split_rows_preview_body(const SplitRowsRequest& req) {
  const std::string path = trim_text(req.path);
  if (path.empty()) return fail(kBadPathText);
  const std::string sheet = trim_text(req.sheet_name);
  if (sheet.empty()) return fail(kNoSheetText);
  RESULT_ASSIGN_OR_RETURN(SplitGrid grid, read_grid(path, sheet));
  SplitRowsPreviewResult out;
  out.headers = grid.header_texts;
  const size_t s = grid.row_count();
  out.total_rows = s;
  // A blank column without a picked position only asks for the header
  // texts; a column picked by position (its header blank) is previewed.
  if (trim_view(req.split_column).empty() && !req.split_column_index) {
    out.message = s > 0 ? kHeadersReadText : kNoDataRowsText;
    out.result_rows = s;
    return out;
  }
  RESULT_ASSIGN_OR_RETURN(uint32_t col, find_split_column(grid, req));
  out.auto_detected_delimiter = detect_delimiter(grid, col);
  CutResult cut = split_cells_to_rows(grid, col, req);
  out.result_rows = cut.rows.size();
  out.split_rows = cut.split_rows;
  out.samples = take_rows_head(grid, col, cut, kSampleRows);
  out.message = split_rows_preview_message(s, cut.split_rows, cut.rows.size(), req.delimiter);
  return out;
}

Result<SplitRowsResult> split_rows_excel_body(const SplitRowsRequest& req) {
  const std::string path = trim_text(req.path);
  if (path.empty()) return fail(kBadPathText);
  const std::string sheet = trim_text(req.sheet_name);
  if (sheet.empty()) return fail(kNoSheetText);
  if (!platform::path_exists(path)) return fail(kMissingFileText);
  const std::string output = split_rows_output_path(path, req.output_path);
  if (std::string parent = platform::parent_folder(output); !parent.empty()) RESULT_TRY(ensure_output_folder(parent));
  RESULT_ASSIGN_OR_RETURN(SplitGrid grid, read_grid(path, sheet));
  RESULT_ASSIGN_OR_RETURN(uint32_t col, find_split_column(grid, req));
  RESULT_ASSIGN_OR_RETURN(CutWorkbook cut, write_grid_workbook(grid, col, req, sheet));
  if (cut.rows == 0) return fail(kNothingToWriteText);
  xlsx::NewWorkbook* book = cut.book.get();
  const std::string shown = common::to_valid_utf8(output);
  // The source is read through by now; the package goes straight into a
  // temporary file and arrives by rename: an output path naming the source
  // replaces it only with the complete result. A failure of the file is
  // told as the file's, one of making the package as the workbook's.
  bool file_failed = false, made_failed = false;
  const Status w = platform::replace_file_streamed(output, [&](const platform::ByteWriter& write) {
    Status made = book->write_to([&](std::string_view bytes) {
      Status s = write(bytes);
      file_failed = file_failed || !s.ok();
      return s;
    });
    made_failed = !made.ok() && !file_failed;
    return made;
  });
  if (!w.ok() && made_failed) return fail(workbook::xlsx_write_error_text(w.error()));
  if (!w.ok()) return fail(format_write_file_error(shown, w.error()));
  SplitRowsResult out;
  out.path = shown;
  out.rows = cut.rows;
  out.message = split_rows_done_message(grid.row_count(), req.split_column, cut.rows, shown);
  return out;
}

Result<SplitRowsResult> split_rows_excel_command(const SplitRowsRequest& req) {
  dispatch::BusyGuard guard(split_rows_lock);
  if (!guard.taken()) return fail(kSplitBusyText);
  return split_rows_excel_body(req);
}

namespace {

using dispatch::PageCall;
using dispatch::Responder;

void split_preview_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(req, take_split_request_arg(call));
  dispatch::answer(respond, split_preview_body(req));
}

void split_excel_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(req, take_split_request_arg(call));
  dispatch::answer(respond, split_excel_command(req));
}

void split_rows_preview_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(req, take_split_rows_request_arg(call));
  dispatch::answer(respond, split_rows_preview_body(req));
}

void split_rows_excel_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(req, take_split_rows_request_arg(call));
  dispatch::answer(respond, split_rows_excel_command(req));
}

const dispatch::CommandEntry kEntries[] = {
    {"split_preview", &split_preview_wrapper},
    {"split_excel", &split_excel_wrapper},
    {"split_rows_preview", &split_rows_preview_wrapper},
    {"split_rows_excel", &split_rows_excel_wrapper},
};

}  // namespace

std::span<const dispatch::CommandEntry> command_entries() { return kEntries; }

}  // namespace tabulane::split
