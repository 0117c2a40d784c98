// The XML of sheet rows and their plain cells (every kind but formulas),
// exactly as SheetWriter writes them. SheetWriter writes its rows through it,
// and so does a caller that builds the rows of a large sheet on several
// threads at once (one writer per thread) and hands the finished text to
// SheetWriter::append_rows_xml in row order; that caller has made the checks
// SheetWriter makes (limits.h) and holds the shared-string and style indexes
// of the workbook the rows go into.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/cell.h"

namespace xlsx {

// "<row r="N">" and "</row>": a row with cells and no attributes.
void append_row_start(std::string& out, uint32_t row);
inline void append_row_end(std::string& out) { out += "</row>"; }

// The cells of one row at a time. A row of a large sheet is a few hundred
// bytes in a dozen pieces per cell, and appending each piece to the output
// string costs more than producing it, so the cells are written straight
// into a scratch buffer and appended a run at a time, and every column's
// letters are made once.
class CellXmlWriter {
 public:
  // Starts the cells of `row`, of which there are at most `cells`.
  void begin_row(uint32_t row, size_t cells);
  // One cell at column `col` (1-based) of the row begun; style 0 is left out.
  void blank(uint32_t col, uint32_t style);
  void shared_string(uint32_t col, uint32_t style, uint32_t index);
  void number(uint32_t col, uint32_t style, double value);
  void boolean(uint32_t col, uint32_t style, bool value);
  void error(uint32_t col, uint32_t style, ErrorCode error);
  // Appends the cells written since the row began or the last flush to `out`
  // (before a cell the caller writes itself, and at the end of the row).
  void flush(std::string& out);

 private:
  void start_cell(uint32_t col, uint32_t style);
  void put(std::string_view s);
  void put_uint(uint64_t v);
  const std::string& letters(uint32_t col);

  std::vector<std::string> col_letters_;  // column number -> its letters, as met
  std::vector<char> scratch_;             // one row's plain cells
  size_t used_ = 0;
  char row_digits_[20];
  size_t row_len_ = 0;
};

}  // namespace xlsx
