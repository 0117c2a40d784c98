#include "split/split_engine.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "common/ordered_pipeline.h"
#include "common/os_error.h"
#include "common/parallel_tasks.h"
#include "common/trim.h"
#include "common/utf8.h"
#include "platform/file_read.h"
#include "platform/file_write.h"
#include "platform/path_names.h"
#include "split/split_cell_text.h"
#include "split/split_names.h"
#include "split/split_report.h"
#include "workbook/cell_copy.h"
#include "workbook/error_texts.h"
#include "xlsx/workbook_writer.h"

namespace tabulane::split {

namespace {

constexpr uint32_t kFlushEvery = 2048;
constexpr size_t kPartsAheadPerThread = 2;
constexpr size_t kMaxPartThreads = 8;

void write_row(xlsx::SheetWriter& sheet, workbook::CopyStyles& styles, const workbook::CellStore& store,
               const std::vector<workbook::ColumnCell>& row, uint32_t at_row, Status& status) {
  for (size_t k = 0; k < row.size() && status.ok(); ++k)
    status = workbook::write_cell(sheet, {row[k].col + 1u, at_row}, store, row[k].cell, styles);
}

}  // namespace

uint32_t rows_per_part(const SplitRequest& req) { return req.rows_per_file == 0 ? 1 : req.rows_per_file; }

Result<std::vector<SplitPart>> group_rows_for_split(const SplitGrid& grid, const SplitRequest& req) {
  std::vector<SplitPart> parts;
  const size_t n_rows = grid.row_count();
  if (req.mode == "column") {
    auto col = find_column(grid, req.split_column, req.split_column_index);
    if (!col) return fail(group_column_missing_text(req.split_column));
    std::unordered_map<std::string, size_t> index;
    for (size_t i = 0; i < n_rows; ++i) {
      std::string key = trim_text(group_key_text(grid.reader->store(), grid.reader->cell(i, *col)));
      if (key.empty()) key = kUngroupedKey;
      auto [it, added] = index.try_emplace(std::move(key), parts.size());
      if (added) parts.push_back(SplitPart{it->first, {}});
      parts[it->second].rows.push_back(static_cast<uint32_t>(i));
    }
    return parts;
  }
  if (req.mode == "rows") {
    const size_t n = rows_per_part(req);
    for (size_t start = 0, k = 1; start < n_rows; start += n, ++k) {
      SplitPart part{std::to_string(k), {}};
      const size_t end = std::min(start + n, n_rows);
      part.rows.reserve(end - start);
      for (size_t i = start; i < end; ++i) part.rows.push_back(static_cast<uint32_t>(i));
      parts.push_back(std::move(part));
    }
    return parts;
  }
  return fail(unknown_mode_text(req.mode));
}

std::vector<bool> name_collisions(const std::vector<std::string>& names) {
  std::unordered_map<std::string_view, size_t> count;
  for (const auto& n : names) ++count[n];
  std::vector<bool> out;
  out.reserve(names.size());
  for (const auto& n : names) out.push_back(count[n] > 1);
  return out;
}

std::vector<std::string> part_file_names(const std::vector<SplitPart>& parts, bool column_mode,
                                         const std::string& stem) {
  std::unordered_map<std::string, size_t> seen;
  std::unordered_set<std::string> used;
  std::vector<std::string> out;
  out.reserve(parts.size());
  for (const auto& part : parts) {
    std::string key = column_mode ? sanitize_file_name(part.name) : stem + "_" + part.name;
    const size_t c = ++seen[key];
    // What may be cut to fit the file system's name length, and what must
    // stay: the count and the extension, and in "rows" mode the part number.
    const std::string base = column_mode ? stem + "_" + key : stem;
    std::string kept = column_mode ? std::string() : "_" + part.name;
    if (c > 1) kept += "_" + std::to_string(c);
    std::string name = platform::fit_file_name(base, kept + ".xlsx");
    // Two parts never share a file (the later would replace the earlier):
    // a name already given in this call, by a cut or by a group whose own
    // name ends in "_2", takes the next free count.
    for (size_t n = 2; used.count(name) != 0; ++n)
      name = platform::fit_file_name(base, kept + "_" + std::to_string(n) + ".xlsx");
    used.insert(name);
    out.push_back(std::move(name));
  }
  return out;
}

Result<std::string> build_part_workbook(const SplitGrid& grid, SplitRowReader& reader, const SplitPart& part,
                                        bool keep_header, const std::string& sheet_name) {
  xlsx::NewWorkbook wb;
  if (wb.sheet_count() == 0) return fail(kNoOutputSheetText);
  xlsx::SheetWriter& sheet = wb.sheet(0);
  workbook::CopyStyles styles(wb);
  Status status;
  uint32_t row = 1;
  if (keep_header) {
    for (const auto& c : grid.header) {
      status = workbook::write_cell(sheet, {c.col + 1, row}, grid.store, c.cell, styles);
      if (!status.ok()) return fail(workbook::xlsx_write_error_text(status.error()));
    }
    ++row;
  }
  for (uint32_t i : part.rows) {
    write_row(sheet, styles, reader.store(), reader.read(i, grid.width), row, status);
    if (!status.ok()) return fail(workbook::xlsx_write_error_text(status.error()));
    if (row % kFlushEvery == 0) {
      status = sheet.flush_rows_before(row + 1);
      if (!status.ok()) return fail(workbook::xlsx_write_error_text(status.error()));
    }
    ++row;
  }
  // A cut name the writer refuses (an apostrophe at either end) keeps the
  // new workbook's "Sheet1".
  (void)wb.rename_sheet(0, output_sheet_name(sheet_name));
  auto bytes = wb.to_bytes();
  if (!bytes.ok()) return fail(workbook::xlsx_write_error_text(bytes.error()));
  return std::move(bytes).value();
}

Result<std::string> build_part_workbook(const SplitGrid& grid, const SplitPart& part, bool keep_header,
                                        const std::string& sheet_name) {
  return build_part_workbook(grid, *grid.reader, part, keep_header, sheet_name);
}

Status ensure_output_folder(const std::string& folder) {
  if (platform::path_exists(folder)) return {};
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(format_create_dir_error(os_error_text(ec)));
  return {};
}

Result<std::vector<WrittenPart>> write_split_parts(const SplitGrid& grid, const std::vector<SplitPart>& parts,
                                                   const SplitRequest& req, const std::string& folder,
                                                   const std::string& stem) {
  const std::vector<std::string> names = part_file_names(parts, req.mode == "column", stem);
  // Parts are built side by side, each thread reading the sheet through its
  // own reader, and written into the folder in order by whichever thread
  // finds the next one built: the files, the first failure and the parts
  // left unwritten after it are those of a run one part after another.
  std::vector<std::unique_ptr<SplitRowReader>> readers;
  for (size_t t = 1; t < common::parallel_thread_count(parts.size(), kMaxPartThreads); ++t) {
    auto reader = grid.concurrent_reader();
    if (!reader) break;
    readers.push_back(std::move(reader));
  }
  // Built parts wait for the one before them to be written; so that they
  // stay few, a thread starts a part only this far ahead of the writing.
  const size_t window = (readers.size() + 1) * kPartsAheadPerThread;
  std::vector<std::string> built(window);
  std::vector<WrittenPart> written;
  auto build = [&](size_t p, size_t worker) -> Status {
    SplitRowReader& reader = worker == 0 ? *grid.reader : *readers[worker - 1];
    RESULT_ASSIGN_OR_RETURN(built[p % window], build_part_workbook(grid, reader, parts[p], req.keep_header, req.sheet_name));
    return {};
  };
  auto write_part = [&](size_t p) -> Status {
    std::string path = platform::join_path(folder, names[p]);
    // A symbolic link planted at a part's name gives way to the part; the
    // file it names is never written.
    const auto w = platform::replace_file(path, built[p % window], platform::AtLink::replace_link);
    built[p % window] = std::string();
    if (!w.ok()) return fail(format_write_file_error(names[p], w.error()));
    written.push_back(WrittenPart{names[p], common::to_valid_utf8(path), parts[p].rows.size()});
    return {};
  };
  RESULT_TRY(common::run_ordered_pipeline(parts.size(), readers.size() + 1, window, build, write_part));
  return written;
}

}  // namespace tabulane::split
