// Splitting one column's texts into rows: the request, the delimiter the
// texts suggest, the cut, and the result workbook. Plain functions over
// plain records; no dispatch or JSON here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/trim.h"
#include "split/split_grid.h"
#include "xlsx/workbook_writer.h"

namespace tabulane::split {

// The argument `req` of split_rows_preview and split_rows_excel.
struct SplitRowsRequest {
  std::string path;
  std::string sheet_name;
  std::string split_column;  // header text of the column to cut
  std::string delimiter;     // used as given; empty cuts nothing
  bool trim = false;
  bool drop_empty = false;
  std::string output_path;   // blank: beside the source
  // The 0-based column the user picked, when the caller sends it (find_column).
  std::optional<uint32_t> split_column_index;
};

// The column to cut, or "找不到列「{}」，请重新选择拆分列。".
Result<uint32_t> find_split_column(const SplitGrid& grid, const SplitRowsRequest& req);

// The candidate ("，" "," "、" ";" " " tab, line feed, in this order) that
// occurs most often in the column's texts of the first 200 data rows; an
// earlier candidate wins a tie; none when no candidate occurs.
std::optional<std::string> detect_delimiter(const SplitGrid& grid, uint32_t col);

// The pieces of one text: cut at every non-overlapping occurrence of
// `delimiter` from the left (an empty delimiter gives the whole text), each
// trimmed when `trim`, the empty ones removed when `drop_empty` (not with an
// empty delimiter).
std::vector<std::string> cut_text(std::string_view text, std::string_view delimiter, bool trim, bool drop_empty);

// The pieces cut_text gives, handed to `take(piece)` one by one in order
// without being gathered; a `take` that returns false ends the cut.
template <class Take>
void for_each_piece(std::string_view text, std::string_view delimiter, bool trim, bool drop_empty, Take&& take) {
  auto give = [&](std::string_view piece, bool may_drop) {
    if (trim) piece = trim_view(piece);
    return (may_drop && piece.empty()) || take(piece);
  };
  if (delimiter.empty()) {
    give(text, false);
    return;
  }
  size_t start = 0;
  for (size_t at = text.find(delimiter); at != std::string_view::npos; at = text.find(delimiter, start)) {
    if (!give(text.substr(start, at - start), drop_empty)) return;
    start = at + delimiter.size();
  }
  give(text.substr(start), drop_empty);
}

// One result row: the source data row and the piece its column holds.
struct CutRow {
  uint32_t source = 0;
  std::string piece;
};

struct CutResult {
  std::vector<CutRow> rows;  // in order
  size_t split_rows = 0;     // source rows that gave two or more pieces
};

// Cuts the column's value text (dates as shown) of every data row.
CutResult split_cells_to_rows(const SplitGrid& grid, uint32_t col, const SplitRowsRequest& req);

// The first up to `limit` result rows as texts: each source row's value
// texts with the column holding its piece.
std::vector<std::vector<std::string>> take_rows_head(const SplitGrid& grid, uint32_t col, const CutResult& cut,
                                                     size_t limit);

// The result workbook and how many result rows it holds.
struct CutWorkbook {
  std::unique_ptr<xlsx::NewWorkbook> book;
  size_t rows = 0;
};

// The result workbook: the header row, then one row per result row (the
// column of every data row cut as split_cells_to_rows cuts it, each row
// read once and written as it is cut), every cell a typed copy with its
// style, the column's cell the piece as text in that cell's style; the one
// sheet named output_sheet_name(sheet_name), its XML made and deflated as
// the rows come, the package left to be written where it goes
// (NewWorkbook::write_to). Failures: "无法创建输出工作表", "写入 xlsx 失败：{}".
Result<CutWorkbook> write_grid_workbook(const SplitGrid& grid, uint32_t col, const SplitRowsRequest& req,
                                        const std::string& sheet_name);

// The output path: the trimmed output_path, or beside the source as
// "{stem}_拆行.xlsx".
std::string split_rows_output_path(const std::string& trimmed_source, const std::string& output_path);

}  // namespace tabulane::split
