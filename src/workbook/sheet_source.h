// SheetSource: what a bulk tool reads of one worksheet. The workbook reader
// provides the real one (sheet_source_reader.h); tests give in-memory tables.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "workbook/cell_store.h"
#include "workbook/cell_read.h"
#include "xlsx/cell.h"
#include "xlsx/style.h"
#include "xlsx/worksheet.h"

namespace tabulane::workbook {

// One resolved cell of a row as written_values reads it: its written text
// (as written_texts gives it) and, for a number, the number (a calendar
// date of a 1904-based workbook moved into the 1900 system, as read_row
// gives it) and whether the cell's number format is a date format.
struct WrittenValue {
  uint32_t col = 0;  // 1-based
  std::string text;
  bool is_number = false;
  bool date_format = false;
  double number = 0;
};

// The reads are row by row and give only what the row holds, so a sheet
// costs what it holds, not its used extent (a styled blank at XFD1048576
// must not make a tool visit 17 billion positions).
class SheetSource {
 public:
  virtual ~SheetSource() = default;
  // Highest used column and row; 0 for a sheet without cells.
  virtual uint32_t max_col() const = 0;
  virtual uint32_t max_row() const = 0;
  // How many cells the sheet stores, when the source knows (else 0): room a
  // reader of every row may make at once.
  virtual size_t stored_cell_count() const { return 0; }
  virtual const std::vector<xlsx::MergedRange>& merged_ranges() const = 0;
  // The first row in [row, last_row] in which some column may read a stored
  // cell, or 0 when there is none; every row skipped reads as default cells.
  virtual uint32_t next_row(uint32_t row, uint32_t last_row) const = 0;
  // The cells of columns 1..width of `row` that are not the default cell,
  // merge-aware (a covered cell carries the top-left cell of its range), in
  // column order, with 0-based columns and their styles interned in `store`.
  virtual void read_row(uint32_t row, uint32_t width, CellStore& store, std::vector<ColumnCell>& out) const = 0;
  // Every row from `first_row` on in which some column may read a stored
  // cell (as next_row finds them), read as read_row reads it into `cells`
  // and handed to row(row number, cells) in row order; every row skipped
  // reads as default cells. This default walks next_row and read_row; a
  // source over a worksheet walks the rows it stores once.
  using RowCells = std::function<void(uint32_t row, std::vector<ColumnCell>& cells)>;
  virtual void read_rows(uint32_t first_row, uint32_t width, CellStore& store, std::vector<ColumnCell>& cells,
                         const RowCells& row) const;
  // The trimmed plain value texts of the resolved cells of columns 1..width
  // of `row` that are not empty, in column order (1-based columns).
  virtual std::vector<std::pair<uint32_t, std::string>> row_texts(uint32_t row, uint32_t width) const = 0;
  // The trimmed texts of the resolved cells of columns 1..width of `row`
  // as values written elsewhere as text (a date as the sheet shows it, never
  // its serial number: workbook::written_value_text) that are not empty, in
  // column order (1-based columns): the names a header row gives its
  // columns, the values a data row hands on.
  virtual std::vector<std::pair<uint32_t, std::string>> written_texts(uint32_t row, uint32_t width) const = 0;
  // The written texts of written_texts with the numbers behind them, in one
  // read of the row. This default reads the row twice (written_texts, then
  // read_row into `store` and `scratch`); a source over a worksheet walks it once.
  virtual std::vector<WrittenValue> written_values(uint32_t row, uint32_t width, CellStore& store,
                                                   std::vector<ColumnCell>& scratch) const;
  // How columns 1..n of `row` are drawn in a preview grid.
  virtual std::vector<CellSpan> row_spans(uint32_t row, uint32_t n) const = 0;

  // The first complete merged range in list order that contains (col, row),
  // or nullptr.
  virtual const xlsx::MergedRange* merge_at(uint32_t col, uint32_t row) const = 0;
  // The texts the resolved cells of columns 1..width of `row` show (their
  // value under their number format, or the plain value text when that is
  // empty; not trimmed) that are not empty, in column order (1-based
  // columns): what a user reads in the sheet.
  virtual std::vector<std::pair<uint32_t, std::string>> shown_texts(uint32_t row, uint32_t width) const = 0;
  // The same shown texts of the cells `row` stores, each read where it
  // stands (a cell covered by a merged range reads itself, not the range's
  // top-left cell), for the columns c with columns[c] set (1-based; none
  // past the end of `columns`): the cells a tool looks at or changes one by one.
  virtual std::vector<std::pair<uint32_t, std::string>> stored_shown_texts(uint32_t row,
                                                                           const std::vector<bool>& columns) const = 0;
  // The text `text` shows once written as a text value into the cell at
  // (col, row), in that cell's style (the default style where none is
  // stored): its display under the style's number format, or `text` itself
  // when that is empty.
  virtual std::string text_shown_at(uint32_t col, uint32_t row, const std::string& text) const = 0;
  // The fonts of the cells `row` stores in columns 1..width, each where it
  // stands, in column order.
  virtual std::vector<const xlsx::Font*> stored_fonts(uint32_t row, uint32_t width) const = 0;

  // The sheet's row records (row order, a repeated row in file order), the
  // first record of one row or nullptr, its column records (file order) and
  // its sheet format; a sheet without them has none and the default format.
  virtual const std::vector<xlsx::RowProps>& row_records() const = 0;
  virtual const xlsx::RowProps* row_record(uint32_t row) const = 0;
  virtual const std::vector<xlsx::ColumnProps>& column_records() const = 0;
  virtual const xlsx::SheetFormat& sheet_format() const = 0;

  // The reads above are for one thread at a time. Another source over the
  // same sheet that a second thread may read while this one is read, living
  // no longer than this one; none where the source cannot give one (the
  // caller then reads on one thread).
  virtual std::unique_ptr<SheetSource> concurrent_reader() const { return nullptr; }
};

// Opens the sheet of one pass: the workbook at the trimmed `path`, and the
// sheet named `sheet` (byte for byte), or the first sheet when none. The
// failure is the error text without any sheet suffix.
using OpenSheetSource =
    std::function<Result<std::unique_ptr<SheetSource>>(const std::string& path, const std::optional<std::string>& sheet)>;

}  // namespace tabulane::workbook
