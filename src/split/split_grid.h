// SplitGrid: one sheet as both split tools read it. Row 1 is the header
// row; every later row up to the last row holding a value is a data row,
// blank rows inside included. Only what the sheet holds is read
// (SheetSource walks stored cells), the rows end at the last value and the
// texts the tools hand out cover only the columns that hold a value: a
// stray styled cell at XFD1048576 adds neither rows nor columns of text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "workbook/cell_store.h"
#include "workbook/sheet_source.h"

namespace tabulane::split {

struct SplitGrid {
  uint32_t width = 1;          // W: the highest used column, at least 1
  uint32_t text_width = 1;     // columns 1..text_width hold every value of the sheet (at least 1)
  workbook::CellStore store;   // texts and styles of every cell below
  std::vector<workbook::ColumnCell> header;  // row 1's cells that are not the default cell
  std::vector<std::string> header_texts;     // row 1 as it shows, columns 1..text_width, not trimmed
  workbook::CellRows rows;     // data row i is sheet row i + 2, up to the last row holding a value

  size_t row_count() const { return rows.size(); }
  // The cell at 0-based column `col` of data row i.
  workbook::Cell cell(size_t i, uint32_t col) const { return rows.at(i, col); }
  // The value texts (split_cell_text.h) of columns 1..text_width of data row i.
  std::vector<std::string> row_texts(size_t i) const;
};

SplitGrid sheet_to_grid(const workbook::SheetSource& sheet);

// The column to split by: the picked 0-based column when `picked` is given,
// lies in the grid and its header text trimmed equals `column` trimmed (a
// blank or repeated header then means the column the user chose); otherwise
// the first header whose trimmed text equals `column` trimmed. None when no
// header matches.
std::optional<uint32_t> find_column(const SplitGrid& grid, std::string_view column,
                                    std::optional<uint32_t> picked);

}  // namespace tabulane::split
