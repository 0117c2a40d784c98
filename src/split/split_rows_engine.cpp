#include "split/split_rows_engine.h"

#include <algorithm>
#include <cstdint>

#include "common/trim.h"
#include "platform/path_names.h"
#include "split/split_cell_text.h"
#include "split/split_names.h"
#include "split/split_report.h"
#include "workbook/cell_copy.h"
#include "workbook/error_texts.h"
#include "xlsx/workbook_writer.h"

namespace tabulane::split {

namespace {

constexpr size_t kDetectRows = 200;
constexpr uint32_t kFlushRowsEvery = 2048;
constexpr std::string_view kCandidates[] = {"，", ",", "、", ";", " ", "\t", "\n"};

size_t count_occurrences(std::string_view text, std::string_view needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

std::string column_text(const SplitGrid& grid, size_t row, uint32_t col) {
  return value_text(grid.reader->store(), grid.reader->cell(row, col));
}

}  // namespace

Result<uint32_t> find_split_column(const SplitGrid& grid, const SplitRowsRequest& req) {
  auto col = find_column(grid, req.split_column, req.split_column_index);
  if (!col) return fail(split_column_missing_text(req.split_column));
  return *col;
}

std::optional<std::string> detect_delimiter(const SplitGrid& grid, uint32_t col) {
  const size_t rows = std::min(kDetectRows, grid.row_count());
  std::vector<std::string> texts;
  texts.reserve(rows);
  for (size_t i = 0; i < rows; ++i) texts.push_back(column_text(grid, i, col));
  std::optional<std::string> best;
  size_t best_total = 0;
  for (std::string_view candidate : kCandidates) {
    size_t total = 0;
    for (const auto& t : texts) total += count_occurrences(t, candidate);
    if (total > best_total) {
      best_total = total;
      best = std::string(candidate);
    }
  }
  return best;
}

std::vector<std::string> cut_text(std::string_view text, std::string_view delimiter, bool trim, bool drop_empty) {
  std::vector<std::string> pieces;
  for_each_piece(text, delimiter, trim, drop_empty, [&](std::string_view piece) {
    pieces.emplace_back(piece);
    return true;
  });
  return pieces;
}

CutResult split_cells_to_rows(const SplitGrid& grid, uint32_t col, const SplitRowsRequest& req) {
  CutResult out;
  out.rows.reserve(grid.row_count());
  for (size_t i = 0; i < grid.row_count(); ++i) {
    std::vector<std::string> pieces = cut_text(column_text(grid, i, col), req.delimiter, req.trim, req.drop_empty);
    if (pieces.size() >= 2) ++out.split_rows;
    for (auto& piece : pieces) out.rows.push_back(CutRow{static_cast<uint32_t>(i), std::move(piece)});
  }
  return out;
}

std::vector<std::vector<std::string>> take_rows_head(const SplitGrid& grid, uint32_t col, const CutResult& cut,
                                                     size_t limit) {
  std::vector<std::vector<std::string>> out;
  for (size_t k = 0; k < cut.rows.size() && k < limit; ++k) {
    std::vector<std::string> texts = grid.row_texts(cut.rows[k].source);
    if (col < texts.size()) texts[col] = cut.rows[k].piece;
    out.push_back(std::move(texts));
  }
  return out;
}

Result<CutWorkbook> write_grid_workbook(const SplitGrid& grid, uint32_t col, const SplitRowsRequest& req,
                                        const std::string& sheet_name) {
  CutWorkbook out;
  out.book = std::make_unique<xlsx::NewWorkbook>();
  xlsx::NewWorkbook& wb = *out.book;
  if (wb.sheet_count() == 0) return fail(kNoOutputSheetText);
  xlsx::SheetWriter& sheet = wb.sheet(0);
  workbook::CopyStyles styles(wb);
  auto failed = [](const Status& s) { return fail(workbook::xlsx_write_error_text(s.error())); };
  for (const auto& c : grid.header)
    if (Status s = workbook::write_cell(sheet, {c.col + 1, 1}, grid.store, c.cell, styles); !s.ok()) return failed(s);
  uint32_t at = 2;
  SplitRowReader& reader = *grid.reader;
  Status status;
  for (size_t i = 0; i < grid.row_count() && status.ok(); ++i) {
    const std::vector<workbook::ColumnCell>& row = reader.read(i, grid.width);
    const workbook::CellStore& store = reader.store();
    const auto own = std::lower_bound(row.begin(), row.end(), col,
                                      [](const workbook::ColumnCell& c, uint32_t j) { return c.col < j; });
    const workbook::Cell cell = own != row.end() && own->col == col ? own->cell : workbook::Cell{};
    // Each piece is one result row: the row's cells, the piece in place of
    // the column's value in that cell's style (an empty piece leaves the
    // style alone). Styles are taken in the order the cells are written,
    // which gives them their numbers in the new workbook.
    auto write_piece = [&](std::string_view piece) -> Status {
      const uint32_t style = styles.id(store, cell);
      if (piece.empty()) return style == 0 ? Status{} : sheet.set_style({col + 1, at}, style);
      return sheet.set_text({col + 1, at}, piece, style);
    };
    auto write_cells = [&](std::vector<workbook::ColumnCell>::const_iterator from,
                           std::vector<workbook::ColumnCell>::const_iterator to) -> Status {
      for (auto k = from; k != to; ++k)
        RESULT_TRY(workbook::write_cell(sheet, {k->col + 1u, at}, store, k->cell, styles));
      return {};
    };
    const auto after = own != row.end() && own->col == col ? own + 1 : own;
    for_each_piece(value_text(store, cell), req.delimiter, req.trim, req.drop_empty, [&](std::string_view piece) {
      status = write_cells(row.begin(), own);
      if (status.ok()) status = write_piece(piece);
      if (status.ok()) status = write_cells(after, row.end());
      if (status.ok() && at % kFlushRowsEvery == 0) status = sheet.flush_rows_before(at + 1);
      ++at;
      ++out.rows;
      return status.ok();
    });
  }
  if (!status.ok()) return failed(status);
  (void)wb.rename_sheet(0, output_sheet_name(sheet_name));
  return out;
}

std::string split_rows_output_path(const std::string& trimmed_source, const std::string& output_path) {
  std::string_view out = trim_view(output_path);
  if (!out.empty()) return std::string(out);
  return platform::join_path(platform::parent_folder(trimmed_source), source_stem(trimmed_source) + "_拆行.xlsx");
}

}  // namespace tabulane::split
