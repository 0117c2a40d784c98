// SplitGrid: one sheet as both split tools read it. Row 1 is the header
// row; every later row up to the last row holding a value is a data row,
// blank rows inside included. Only what the sheet holds is read
// (SheetSource walks stored cells), the rows end at the last value and the
// texts the tools hand out cover only the columns that hold a value: a
// stray styled cell at XFD1048576 adds neither rows nor columns of text.
//
// The data cells are not copied: the sheet as the reader parsed it is the
// one copy, and each data row is read from it when a tool needs it, through
// a SplitRowReader that keeps only the row in hand. Parts written side by
// side each read through their own reader.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "workbook/cell_store.h"
#include "workbook/sheet_source.h"

namespace tabulane::split {

// Reads data rows of one sheet on one thread: data row i is sheet row i + 2.
class SplitRowReader {
 public:
  // `sheet` must outlive the reader.
  explicit SplitRowReader(const workbook::SheetSource& sheet) : sheet_(sheet) {}
  // Another source the reader owns (a concurrent reader of the grid's sheet).
  explicit SplitRowReader(std::unique_ptr<workbook::SheetSource> own) : own_(std::move(own)), sheet_(*own_) {}

  // The cells of columns 1..width of data row i that are not the default
  // cell, in column order, their texts and styles in store(); valid until
  // the next read.
  const std::vector<workbook::ColumnCell>& read(size_t i, uint32_t width);
  // The cell of data row i at 0-based column `col`, the default cell where
  // the row holds none; valid until the next read.
  workbook::Cell cell(size_t i, uint32_t col);
  // The cells of the last read.
  const std::vector<workbook::ColumnCell>& read_cells() const { return cells_; }
  const workbook::CellStore& store() const { return store_; }

 private:
  std::unique_ptr<workbook::SheetSource> own_;
  const workbook::SheetSource& sheet_;
  workbook::CellStore store_;
  std::vector<workbook::ColumnCell> cells_;
};

struct SplitGrid {
  uint32_t width = 1;          // W: the highest used column, at least 1
  uint32_t text_width = 1;     // columns 1..text_width hold every value of the sheet (at least 1)
  workbook::CellStore store;   // texts and styles of the header cells
  std::vector<workbook::ColumnCell> header;  // row 1's cells that are not the default cell
  std::vector<std::string> header_texts;     // row 1 as it shows, columns 1..text_width, not trimmed
  size_t data_rows = 0;        // data row i is sheet row i + 2, up to the last row holding a value
  std::unique_ptr<const workbook::SheetSource> sheet;
  std::unique_ptr<SplitRowReader> reader;    // over `sheet`, for the caller's thread

  size_t row_count() const { return data_rows; }
  // The value texts (split_cell_text.h) of columns 1..text_width of data row i.
  std::vector<std::string> row_texts(size_t i) const;
  // A reader for another thread, or none where the sheet cannot give one.
  std::unique_ptr<SplitRowReader> concurrent_reader() const;
};

SplitGrid sheet_to_grid(std::unique_ptr<const workbook::SheetSource> sheet);

// The column to split by: the picked 0-based column when `picked` is given,
// lies in the grid and its header text trimmed equals `column` trimmed (a
// blank or repeated header then means the column the user chose); otherwise
// the first header whose trimmed text equals `column` trimmed. None when no
// header matches.
std::optional<uint32_t> find_column(const SplitGrid& grid, std::string_view column,
                                    std::optional<uint32_t> picked);

}  // namespace tabulane::split
