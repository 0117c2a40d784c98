#include "keep_list/keep_list_engine.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "common/ascii.h"
#include "common/parallel_tasks.h"
#include "common/text_format.h"
#include "common/trim.h"
#include "keep_list/keep_list_report.h"
#include "platform/file_read.h"
#include "workbook/error_texts.h"
#include "workbook/header_rows.h"
#include "workbook/open_workbook.h"
#include "workbook/output_sheet_name.h"
#include "workbook/sheet_lookup.h"
#include "workbook/sheet_source_reader.h"
#include "xlsx/workbook_writer.h"

namespace tabulane::keep_list {

namespace {

uint32_t shown_header_row(uint32_t row) { return row == 0 ? 1 : row; }

constexpr uint32_t kHitFill = 0xFFFFF3C7;
// Rows handed to the writer's output before the next ones are added.
constexpr uint32_t kFlushEvery = 4096;
// About the fewest bytes of XML a text cell comes to (<c r="A2" t="s"><v>0</v></c>).
constexpr uint64_t kCellXmlBytes = 24;

}  // namespace

std::string parse_keep_list_mode(std::string_view text) {
  const std::string mode = common::ascii_lowercase(trim_view(text));
  if (mode == "keep" || mode == "drop") return mode;
  return "mark";
}

std::string unique_mark_column_name(const std::vector<std::string>& headers) {
  auto taken = [&](const std::string& name) { return std::find(headers.begin(), headers.end(), name) != headers.end(); };
  std::string name = kMarkColumnName;
  for (size_t n = 2; taken(name); ++n) name = std::string(kMarkColumnName) + "." + std::to_string(n);
  return name;
}

Result<KeepListOutcome> run_keep_list_on(const KeepListRequest& req, const workbook::SheetSource& source,
                                         const workbook::SheetSource& list) {
  const workbook::HeaderNames source_headers = workbook::read_header_names(source, req.source_header_row);
  const workbook::HeaderNames list_headers = workbook::read_header_names(list, req.list_header_row);
  if (source_headers.names.empty())
    return fail(format_template(kSourceNoHeaderTemplate, {trim_view(req.source_sheet),
                                                          std::to_string(shown_header_row(req.source_header_row))}));
  if (list_headers.names.empty())
    return fail(format_template(kListNoHeaderTemplate,
                                {trim_view(req.list_sheet), std::to_string(shown_header_row(req.list_header_row))}));
  // More key pairs than a header row has names cannot be meant: refused
  // before any of them is resolved or a row's key joined from them.
  const std::string key_count = std::to_string(req.keys.size());
  if (req.keys.size() > source_headers.names.size())
    return fail(format_template(kSourceTooManyKeysTemplate, {key_count, trim_view(req.source_sheet),
                                                             std::to_string(source_headers.names.size())}));
  if (req.keys.size() > list_headers.names.size())
    return fail(format_template(kListTooManyKeysTemplate, {key_count, trim_view(req.list_sheet),
                                                           std::to_string(list_headers.names.size())}));
  std::vector<size_t> source_keys, list_keys;
  for (const KeepListKey& k : req.keys) {
    auto s = workbook::find_header_index(source_headers.names, trim_view(k.source_col));
    if (!s) return fail(format_template(kSourceColumnMissingTemplate, {k.source_col}));
    auto l = workbook::find_header_index(list_headers.names, trim_view(k.list_col));
    if (!l) return fail(format_template(kListColumnMissingTemplate, {k.list_col}));
    source_keys.push_back(*s);
    list_keys.push_back(*l);
  }

  KeepListOutcome out;
  workbook::NumberedRows list_rows = workbook::read_data_rows_numbered(list, req.list_header_row, list_headers.cols);
  out.list_left_out = workbook::left_out_of(list_rows, list_headers);
  std::unordered_set<std::string> keys;
  keys.reserve(list_rows.rows.size());
  for (const auto& row : list_rows.rows) {
    std::string key = workbook::join_row_key(list_keys, row);
    if (!trim_view(key).empty()) keys.insert(std::move(key));
  }
  list_rows = {};
  out.list_keys = keys.size();

  workbook::NumberedRows source_rows =
      workbook::read_data_rows_numbered(source, req.source_header_row, source_headers.cols);
  out.source_left_out = workbook::left_out_of(source_rows, source_headers);
  out.mode = parse_keep_list_mode(req.mode);
  out.sheet_name = trim_text(req.source_sheet);
  out.headers = source_headers.names;
  const bool mark = out.mode == "mark";
  if (mark) out.headers.push_back(unique_mark_column_name(source_headers.names));
  out.source_rows = source_rows.rows.size();

  std::unordered_set<std::string> used;
  for (auto& row : source_rows.rows) {
    const std::string key = workbook::join_row_key(source_keys, row);
    const bool hit = !trim_view(key).empty() && keys.contains(key);
    if (hit) {
      ++out.matched_rows;
      used.insert(key);
    } else {
      ++out.unmatched_rows;
    }
    if (out.mode == "keep" && !hit) continue;
    if (out.mode == "drop" && hit) continue;
    if (mark) row.push_back(hit ? kMarkText : "");
    out.rows.push_back(std::move(row));
    out.hits.push_back(out.mode == "keep" ? true : out.mode == "drop" ? false : hit);
  }
  out.list_unused = keys.size() - used.size();
  return out;
}

Result<KeepListOutcome> run_keep_list(const KeepListRequest& req) {
  const std::string source_path = trim_text(req.source_path), list_path = trim_text(req.list_path);
  if (source_path.empty() || list_path.empty()) return fail(kNoPathsText);
  const std::string source_sheet = trim_text(req.source_sheet), list_sheet = trim_text(req.list_sheet);
  if (source_sheet.empty() || list_sheet.empty()) return fail(kNoSheetsText);
  if (req.keys.empty()) return fail(kNoKeysText);
  if (!platform::path_exists(source_path)) return fail(kSourceMissingText);
  if (!platform::path_exists(list_path)) return fail(kListMissingText);
  // Only the two sheets are parsed: the others of either workbook are not needed.
  RESULT_ASSIGN_OR_RETURN(xlsx::Workbook source_book, workbook::open_workbook_lazy(source_path));
  RESULT_ASSIGN_OR_RETURN(xlsx::Workbook list_book, workbook::open_workbook_lazy(list_path));
  // The two sheets are parsed side by side; a failure of the source sheet is
  // the one told when both fail.
  std::optional<Result<const xlsx::Worksheet*>> source_parsed, list_parsed;
  common::run_parallel_tasks(2, [&](size_t k) {
    if (k == 0) source_parsed.emplace(workbook::find_sheet_by_name(source_book, source_sheet, source_path));
    else list_parsed.emplace(workbook::find_sheet_by_name(list_book, list_sheet, list_path));
  });
  RESULT_ASSIGN_OR_RETURN(const xlsx::Worksheet* source_ws, std::move(*source_parsed));
  RESULT_ASSIGN_OR_RETURN(const xlsx::Worksheet* list_ws, std::move(*list_parsed));
  const workbook::WorksheetSource source(*source_ws), list(*list_ws);
  return run_keep_list_on(req, source, list);
}

KeepListWriter::KeepListWriter(const std::vector<std::string>& headers, const std::string& mode)
    : mark_(mode == "mark"), width_(std::max<uint32_t>(uint32_t(headers.size()), 1)) {
  xlsx::CellStyle fill;
  fill.fill.pattern = "solid";
  fill.fill.fg.kind = xlsx::Color::Kind::rgb;
  fill.fill.fg.argb = kHitFill;
  hit_style_ = wb_.style_id(fill);
  if (wb_.sheet_count() == 0) {
    status_ = fail(kNoOutputSheetText);
    return;
  }
  for (size_t c = 0; c < headers.size() && status_.ok(); ++c)
    if (!headers[c].empty()) status_ = check(wb_.sheet(0).set_text({uint32_t(c + 1), 1}, headers[c]));
}

void KeepListWriter::reserve_texts(size_t texts) {
  wb_.shared_strings().reserve(width_ + texts);
  // As many cells: a sheet that will be long goes out in chunks from its
  // first row, its rows made into XML on the pool and their texts added on
  // the table's own thread, rather than all on this one until it is long.
  wb_.sheet(0).expect_size(uint64_t(texts) * kCellXmlBytes);
}

Status KeepListWriter::check(const Status& s) {
  if (!s.ok()) return fail(workbook::xlsx_write_error_text(s.error()));
  return {};
}

Status KeepListWriter::add_row(const std::vector<std::string>& texts, bool hit) {
  if (!status_.ok()) return status_;
  xlsx::SheetWriter& sheet = wb_.sheet(0);
  const uint32_t row = uint32_t(rows_ + 2);
  ++rows_;
  const bool filled = mark_ && hit;
  for (uint32_t c = 1; c <= (filled ? width_ : uint32_t(texts.size())); ++c) {
    const std::string* text = c <= texts.size() ? &texts[c - 1] : nullptr;
    const uint32_t style = filled ? hit_style_ : 0;
    if (text && !text->empty()) status_ = check(sheet.set_text({c, row}, *text, style));
    else if (filled) status_ = check(sheet.set_style({c, row}, style));
    if (!status_.ok()) return status_;
  }
  if (row % kFlushEvery == 0) status_ = check(sheet.flush_rows_before(row + 1));
  return status_;
}

Result<std::vector<uint8_t>> KeepListWriter::finish(const std::string& sheet_name) {
  if (!status_.ok()) return fail(status_.error());
  // A cut name the writer refuses (an apostrophe at either end) keeps the
  // new workbook's "Sheet1".
  (void)wb_.rename_sheet(0, workbook::output_sheet_name(sheet_name));
  auto bytes = wb_.to_byte_vector();
  if (!bytes.ok()) return fail(workbook::xlsx_write_error_text(bytes.error()));
  return std::move(bytes).value();
}

Result<std::vector<uint8_t>> build_keep_list_workbook(const KeepListOutcome& o) {
  KeepListWriter writer(o.headers, o.mode);
  writer.reserve_texts(o.rows.size() * o.headers.size());
  for (size_t r = 0; r < o.rows.size(); ++r) RESULT_TRY(writer.add_row(o.rows[r], o.hits[r]));
  return writer.finish(o.sheet_name);
}

}  // namespace tabulane::keep_list
