// Cells as the bulk tools keep them between reading and writing. A tool may
// hold every data cell of many sheets at once, so a cell is 16 bytes: its
// style is an index into the style list of its CellStore and its text lives
// in the store's character buffer. Rows keep only the cells that are not the
// default cell (empty value, default style), so a row costs what it holds,
// whatever the sheet's width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xlsx/cell.h"
#include "xlsx/style.h"

namespace tabulane::workbook {

struct Cell {
  uint32_t style = 0;                             // index into CellStore styles; 0 = a new workbook's default style
  xlsx::ValueKind kind = xlsx::ValueKind::empty;
  uint8_t flag = 0;                               // boolean value, or error code
  uint64_t payload = 0;                           // number bits, text span, or rich-text index
};
static_assert(sizeof(Cell) == 16);

// The default cell: what a position without a cell reads as.
inline bool is_default_cell(const Cell& c) { return c.kind == xlsx::ValueKind::empty && c.style == 0; }

// One cell of a row with its 0-based column.
struct ColumnCell {
  uint32_t col = 0;
  Cell cell;
};

// Rows of cells, each holding its cells that are not the default cell, in
// column order (columns below 65,536, as every sheet's are).
class CellRows {
 public:
  template <class Cell>
  struct RowOf {
    const uint16_t* cols = nullptr;  // 0-based columns, ascending
    Cell* cells = nullptr;
    size_t size = 0;
  };
  using Row = RowOf<const Cell>;
  using MutableRow = RowOf<Cell>;

  size_t size() const { return ends_.size(); }
  Row row(size_t i) const;
  MutableRow row(size_t i);
  // The cell at 0-based column `col` of row i; the default cell where the row holds none.
  Cell at(size_t i, uint32_t col) const;

  // Appends a row; its default cells are left out.
  void push_back(const std::vector<ColumnCell>& cells);
  // Keeps the rows for which keep(MutableRow) is true, in order.
  template <class Keep>
  void keep_if(Keep&& keep) {
    size_t kept = 0, out = 0;
    for (size_t i = 0; i < ends_.size(); ++i) {
      MutableRow r = row(i);
      if (!keep(r)) continue;
      for (size_t k = 0; k < r.size; ++k) {
        cols_[out + k] = r.cols[k];
        cells_[out + k] = r.cells[k];
      }
      out += r.size;
      ends_[kept++] = out;
    }
    ends_.resize(kept);
    cols_.resize(out);
    cells_.resize(out);
  }
  void clear();
  void shrink_to_fit();
  // Makes room for `rows` rows holding `cells` cells in all.
  void reserve(size_t rows, size_t cells);

 private:
  std::vector<uint16_t> cols_;
  std::vector<Cell> cells_;
  std::vector<size_t> ends_;  // row i holds positions ends_[i-1] .. ends_[i]
};

// Texts, rich texts and styles of the cells read from one sheet.
class CellStore {
 public:
  CellStore();

  // Index of `style` in this store, adding it when new.
  uint32_t intern_style(const xlsx::CellStyle& style);
  const xlsx::CellStyle& style(const Cell& c) const { return styles_[c.style]; }
  const std::vector<xlsx::CellStyle>& styles() const { return styles_; }

  // Builds a cell of the value's kind (formulas are not kept).
  Cell make_cell(const xlsx::CellValue& value, uint32_t style);
  Cell make_text(std::string_view text, uint32_t style, xlsx::ValueKind kind = xlsx::ValueKind::text);

  std::string_view text(const Cell& c) const;                  // text and deferred text
  const std::vector<xlsx::RichRun>& runs(const Cell& c) const;  // rich text
  static double number(const Cell& c);
  xlsx::CellValue value(const Cell& c) const;

  // Counts as content: any value but empty; a text only when its trimmed
  // text is not empty.
  bool non_empty(const Cell& c) const;
  // Trims a text-kind cell in place (no other kind changes).
  void trim_text(Cell& c);
  // Forgets every text and rich text, keeping the styles and the room the
  // texts took: a reader that handles one row at a time reuses one store
  // without it growing. Cells made before no longer read.
  void clear_values();

 private:
  std::vector<xlsx::CellStyle> styles_;
  std::unordered_map<size_t, std::vector<uint32_t>> style_index_;
  std::string chars_;
  std::vector<std::string> long_texts_;  // texts too long for a packed span
  std::vector<std::vector<xlsx::RichRun>> rich_;
};

// The display text of `c` under its style's number format, its date serials
// read in the 1904 date system when `date1904`, else in the 1900 system; its
// plain value text when that is empty. Not trimmed: what a preview shows.
std::string shown_text(const CellStore& store, const Cell& c, bool date1904);

// The text `c` is written as where a tool writes a value as text
// (written_value_text of cell_read.h: a date as it shows, never its serial
// number), its date serials read as shown_text reads them. Not trimmed.
std::string written_text(const CellStore& store, const Cell& c, bool date1904);

}  // namespace tabulane::workbook
