#include "split/split_commands.h"

#include <sys/stat.h>

#include "common/trim.h"
#include "common/utf8.h"
#include "dispatch/args.h"
#include "dispatch/busy.h"
#include "dispatch/reply.h"
#include "platform/file_write.h"
#include "split/split_names.h"
#include "split/split_report.h"
#include "workbook/sheet_source_reader.h"

namespace tabulane::split {

using dispatch::Json;

namespace {

constexpr size_t kSampleRows = 50;

bool stat_ok(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string invalid_length_text(size_t n, const char* record, size_t want) {
  return "invalid length " + std::to_string(n) + ", expected " + record + " with " + std::to_string(want) +
         " elements";
}

Result<std::optional<uint32_t>> optional_index_field(const Json& v) {
  auto it = v.find("splitColumnIndex");
  if (it == v.end() || it->is_null()) return std::optional<uint32_t>();
  RESULT_ASSIGN_OR_RETURN(uint32_t index, dispatch::json_to_u32(*it));
  return std::optional<uint32_t>(index);
}

constexpr const char* kSplitRecord = "struct SplitRequest";
constexpr const char* kSplitRowsRecord = "struct SplitRowsRequest";

Result<SplitRequest> json_to_split_request(const Json& v) {
  using namespace dispatch;
  SplitRequest r;
  if (v.is_array()) {
    if (v.size() != 7) return fail(invalid_length_text(v.size(), kSplitRecord, 7));
    RESULT_ASSIGN_OR_RETURN(r.path, json_to_string(v[0]));
    RESULT_ASSIGN_OR_RETURN(r.sheet_name, json_to_string(v[1]));
    RESULT_ASSIGN_OR_RETURN(r.mode, json_to_string(v[2]));
    RESULT_ASSIGN_OR_RETURN(r.rows_per_file, json_to_u32(v[3]));
    RESULT_ASSIGN_OR_RETURN(r.split_column, json_to_string(v[4]));
    RESULT_ASSIGN_OR_RETURN(r.keep_header, json_to_bool(v[5]));
    RESULT_ASSIGN_OR_RETURN(r.output_dir, json_to_string(v[6]));
    return r;
  }
  if (!v.is_object()) return fail(mismatch_invalid_type(v, kSplitRecord));
  RESULT_ASSIGN_OR_RETURN(r.path, json_field(v, "path", json_to_string));
  RESULT_ASSIGN_OR_RETURN(r.sheet_name, json_field(v, "sheetName", json_to_string));
  RESULT_ASSIGN_OR_RETURN(r.mode, json_field(v, "mode", json_to_string));
  RESULT_ASSIGN_OR_RETURN(r.rows_per_file, json_field(v, "rowsPerFile", json_to_u32));
  RESULT_ASSIGN_OR_RETURN(r.split_column, json_field(v, "splitColumn", json_to_string));
  RESULT_ASSIGN_OR_RETURN(r.keep_header, json_field(v, "keepHeader", json_to_bool));
  RESULT_ASSIGN_OR_RETURN(r.output_dir, json_field(v, "outputDir", json_to_string));
  RESULT_ASSIGN_OR_RETURN(r.split_column_index, optional_index_field(v));
  return r;
}

Result<SplitRowsRequest> json_to_split_rows_request(const Json& v) {
  using namespace dispatch;
  SplitRowsRequest r;
  if (v.is_array()) {
    if (v.size() != 7) return fail(invalid_length_text(v.size(), kSplitRowsRecord, 7));
    RESULT_ASSIGN_OR_RETURN(r.path, json_to_string(v[0]));
    RESULT_ASSIGN_OR_RETURN(r.sheet_name, json_to_string(v[1]));
    RESULT_ASSIGN_OR_RETURN(r.split_column, json_to_string(v[2]));
    RESULT_ASSIGN_OR_RETURN(r.delimiter, json_to_string(v[3]));
    RESULT_ASSIGN_OR_RETURN(r.trim, json_to_bool(v[4]));
    RESULT_ASSIGN_OR_RETURN(r.drop_empty, json_to_bool(v[5]));
    RESULT_ASSIGN_OR_RETURN(r.output_path, json_to_string(v[6]));
    return r;
  }
  if (!v.is_object()) return fail(mismatch_invalid_type(v, kSplitRowsRecord));
  RESULT_ASSIGN_OR_RETURN(r.path, json_field(v, "path", json_to_string));
  RESULT_ASSIGN_OR_RETURN(r.sheet_name, json_field(v, "sheetName", json_to_string));
  RESULT_ASSIGN_OR_RETURN(r.split_column, json_field(v, "splitColumn", json_to_string));
  RESULT_ASSIGN_OR_RETURN(r.delimiter, json_field(v, "delimiter", json_to_string));
  RESULT_ASSIGN_OR_RETURN(r.trim, json_field(v, "trim", json_to_bool));
  RESULT_ASSIGN_OR_RETURN(r.drop_empty, json_field(v, "dropEmpty", json_to_bool));
  RESULT_ASSIGN_OR_RETURN(r.output_path, json_field(v, "outputPath", json_to_string));
  RESULT_ASSIGN_OR_RETURN(r.split_column_index, optional_index_field(v));
  return r;
}

// The grid of the sheet named `sheet` (byte for byte) of the workbook at
// the trimmed path, read within the workbook limits.
Result<SplitGrid> read_grid(const std::string& path, const std::string& sheet) {
  RESULT_ASSIGN_OR_RETURN(auto source, workbook::open_sheet_source(path, sheet));
  return sheet_to_grid(*source);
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
  if (!stat_ok(path)) return fail(kMissingFileText);
  const std::string stem = source_stem(path);
  RESULT_ASSIGN_OR_RETURN(SplitGrid grid, read_grid(path, trim_text(req.sheet_name)));
  RESULT_ASSIGN_OR_RETURN(std::vector<SplitPart> parts, group_rows_for_split(grid, req));
  if (parts.empty()) return fail(kNoDataRowsText);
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
  dispatch::BusyGuard guard(dispatch::split_lock);
  if (!guard.taken()) return fail(dispatch::kSplitBusyText);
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
  if (!stat_ok(path)) return fail(kMissingFileText);
  const std::string output = split_rows_output_path(path, req.output_path);
  if (std::string parent = parent_folder(output); !parent.empty()) RESULT_TRY(ensure_output_folder(parent));
  RESULT_ASSIGN_OR_RETURN(SplitGrid grid, read_grid(path, sheet));
  RESULT_ASSIGN_OR_RETURN(uint32_t col, find_split_column(grid, req));
  CutResult cut = split_cells_to_rows(grid, col, req);
  if (cut.rows.empty()) return fail(kNothingToWriteText);
  RESULT_ASSIGN_OR_RETURN(std::string bytes, write_grid_workbook(grid, col, cut, sheet));
  const std::string shown = common::to_valid_utf8(output);
  // The whole result is in memory before the file is touched, and it
  // arrives by rename: an output path naming the source replaces it only
  // with the complete result.
  if (auto w = platform::replace_file(output, bytes); !w.ok()) return fail(format_write_file_error(shown, w.error()));
  SplitRowsResult out;
  out.path = shown;
  out.rows = cut.rows.size();
  out.message = split_rows_done_message(grid.row_count(), req.split_column, cut.rows.size(), shown);
  return out;
}

Result<SplitRowsResult> split_rows_excel_command(const SplitRowsRequest& req) {
  dispatch::BusyGuard guard(dispatch::split_rows_lock);
  if (!guard.taken()) return fail(dispatch::kSplitBusyText);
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
