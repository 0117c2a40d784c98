// Rows of a worksheet part taken apart as the part streams, for a tool
// that reads a large sheet once, row by row, beside another pass over it
// (the editor's patcher) or on its own (PartRows): where each cell of a
// row element stands, the caps the whole sheet's reading would apply, and
// a row read alone seen with the extent of the sheet it stands in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "workbook/sheet_source_reader.h"
#include "xlsx/cell_range.h"
#include "xlsx/sheet_patch.h"
#include "xlsx/sheet_reader.h"
#include "xlsx/worksheet.h"

namespace tabulane::workbook {

// The t attribute of a cell as the sheet reader tells the forms apart by it
// (number: none, or "n").
enum class CellType : uint8_t { number, shared_string, boolean, error, other };

// The cells of one <row> element as they stand in its text, found without
// reading them: where each begins and ends, its column, its type and its
// content.
struct RowCell {
  uint32_t col = 0;
  CellType type = CellType::number;
  bool has_ref = false;   // the start tag names the cell's reference
  bool prefixed = false;  // an attribute's name carries a prefix
  size_t begin = 0, end = 0;
  std::string_view content;  // between the start and end tags ("" for an empty-element tag)
};
struct RowCells {
  std::string_view qname;  // the row element's name as written
  size_t start_end = 0;    // just past its start tag
  bool empty = false;      // an empty-element tag
  std::vector<RowCell> cells;
};
// False for a row whose cells do not read on their own in column order
// (a cell naming another row or a column left of the one before, past the
// grid, naming its reference twice, or other content among the cells): the
// row is then not taken apart.
bool scan_row_cells(std::string_view row_xml, uint32_t row, RowCells& out);

// The cells as the editor's patcher walks them (xlsx::RowDecider::row_cells),
// into `out`; false where a comment stands ahead of a cell (the cell's found
// start is then the comment's).
bool patch_spans(std::string_view row_xml, const RowCells& cells, std::vector<xlsx::RowCellSpan>& out);

// The row element with only the cells `keep` chooses (by column), into `out`.
void row_with_cells(std::string_view row_xml, const RowCells& cells, const std::function<bool(uint32_t)>& keep,
                    std::string& out);

// What a cell of a form nearly every cell takes hands out, seen where it
// stands as the sheet reader would read it: no text (no value, a number, a
// boolean, an error) or a text (a shared string, an inline text of one plain
// run), the latter decoded into `buffer` where the cell holds it. False for
// a cell of any other form, which only the reader reads.
struct PlainCell {
  bool is_text = false;
  std::string_view text;  // in `buffer` or in the shared strings
};
bool plain_cell(std::string_view row_xml, const RowCell& cell, const xlsx::SharedStrings& shared, std::string& buffer,
                PlainCell& out);

// The caps xlsx::read_worksheet puts on a whole sheet, counted over rows
// whose cells are not all read otherwise: the cells, and the texts they hand
// out (decoded, a shared string at every cell that refers to it) counted as
// the whole sheet's reading counts them, so a sheet that reads whole passes.
// The forms nearly every cell takes (a number, a shared string, a plain
// inline text) are counted from the row's cells as they stand; a row holding
// a cell of any other form is read whole by the sheet reader, which counts it.
class SheetCaps {
 public:
  explicit SheetCaps(std::shared_ptr<const xlsx::WorkbookParts> parts, const xlsx::SheetReadOptions& options = {});
  // `cells` is the row taken apart (scan_row_cells). False once the sheet
  // is past a cap (or a row read whole does not read alone).
  bool add_row(uint32_t row, std::string_view row_xml, const RowCells& cells);

 private:
  std::shared_ptr<const xlsx::WorkbookParts> parts_;
  xlsx::RowReader reader_;  // the rows holding a cell of another form
  const uint64_t max_text_bytes_;
  uint64_t cells_ = 0, text_bytes_ = 0;  // text_bytes_: the rows not read by reader_
  std::string decoded_;
};

// One row read alone, seen with the extent of the whole sheet it stands in:
// the header scan reads as many columns as the sheet has.
class RowInSheet final : public workbook::WorksheetSource {
 public:
  RowInSheet(const xlsx::Worksheet& row, uint32_t max_col, uint32_t max_row)
      : WorksheetSource(row), max_col_(max_col), max_row_(max_row) {}
  uint32_t max_col() const override { return max_col_; }
  uint32_t max_row() const override { return max_row_; }

 private:
  uint32_t max_col_, max_row_;
};


// Hands the rows of a worksheet part, in order, to `on_row` as the part
// streams through `consume` (Package::consume), the stored dimension to
// `on_dimension` ahead of them, and the bytes after the cell table to
// `reader` (for the merged ranges). A layout it does not take (rows out of
// order, other content among the rows, an incomplete part) fails; so does
// `on_row` answering false.
class PartRows {
 public:
  using RowFn = std::function<bool(uint32_t row, std::string_view row_xml)>;
  PartRows(xlsx::RowReader& reader, std::function<void(const xlsx::CellRange&)> on_dimension, RowFn on_row)
      : reader_(reader), on_dimension_(std::move(on_dimension)), on_row_(std::move(on_row)) {}
  Result<size_t> consume(const char* data, size_t len, bool eof);
  // Only the rows: the bytes after the cell table are left unread (what
  // consume answers then stops at its end).
  void rows_only() { rows_only_ = true; }
  bool head_done() const { return state_ != State::head; }
  bool rows_done() const { return state_ == State::rest; }

 private:
  Result<size_t> head(std::string_view s, bool eof);
  Result<size_t> rows(std::string_view s, size_t pos, bool eof);
  xlsx::RowReader& reader_;
  std::function<void(const xlsx::CellRange&)> on_dimension_;
  RowFn on_row_;
  enum class State { head, rows, rest } state_ = State::head;
  uint32_t last_row_ = 0;
  bool rows_only_ = false;
  bool in_cols_ = false;
  size_t col_records_ = 0;
};

}  // namespace tabulane::workbook
