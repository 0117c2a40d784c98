// The XML of sheet rows and their plain cells (every kind but formulas),
// exactly as SheetWriter writes them. SheetWriter writes its rows through it,
// and so does a caller that builds the rows of a large sheet on several
// threads at once (one writer per thread) and hands the finished text to
// SheetWriter::append_rows_xml in row order; that caller has made the checks
// SheetWriter makes (limits.h) and holds the shared-string and style indexes
// of the workbook the rows go into.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/cell.h"
#include "xlsx/xml_writer.h"

namespace xlsx {

// "<row r="N">" and "</row>": a row with cells and no attributes.
void append_row_start(std::string& out, uint32_t row);
inline void append_row_end(std::string& out) { out += "</row>"; }

// The cells of one row at a time. A row of a large sheet is a few hundred
// bytes in a dozen pieces per cell, and appending each piece to the output
// string costs more than producing it, so the cells are written straight
// into room made for the whole row at once, each cell's fixed pieces (its
// column's "<c r="LETTERS", the row's digits, its style attribute) made
// once and copied sixteen bytes at a time: the room past a piece takes the
// bytes beyond it, which the rest of the cell overwrites.
class CellXmlWriter {
 public:
  // Starts the cells of `row`, of which there are at most `cells`, in the
  // writer's own buffer: flush hands them on.
  void begin_row(uint32_t row, size_t cells);
  // Writes "<row r="N">" at the end of `out` and makes room there for at
  // most `cells` cells, which go straight into `out`; end_row writes
  // "</row>". `out` holds the room past the rows until finish gives it its
  // true size (no flush meanwhile, and no other writing into `out`).
  void begin_row(std::string& out, uint32_t row, size_t cells);
  void end_row() { put("</row>"); }
  void finish(std::string& out);
  // One cell at column `col` (1-based) of the row begun; style 0 is left out.
  void blank(uint32_t col, uint32_t style) {
    start_cell(col, style);
    put("/>");
  }
  [[gnu::always_inline]] void shared_string(uint32_t col, uint32_t style, uint32_t index) {
    start_cell(col, style);
    put(" t=\"s\"><v>");
    at_ = write_uint(at_, index);
    put("</v></c>");
  }
  [[gnu::always_inline]] void number(uint32_t col, uint32_t style, double value) {
    start_cell(col, style);
    put("><v>");
    at_ = write_number(at_, value);
    put("</v></c>");
  }
  [[gnu::always_inline]] void boolean(uint32_t col, uint32_t style, bool value) {
    start_cell(col, style);
    put(value ? std::string_view(" t=\"b\"><v>1</v></c>") : std::string_view(" t=\"b\"><v>0</v></c>"));
  }
  void error(uint32_t col, uint32_t style, ErrorCode error);
  // Appends the cells written since the row began or the last flush to `out`
  // (before a cell the caller writes itself, and at the end of the row).
  void flush(std::string& out);

 private:
  // A piece of at most 15 bytes, kept in 16 so that it is copied whole.
  struct Piece {
    char text[16];
    uint8_t size = 0;
  };

  [[gnu::always_inline]] void start_cell(uint32_t col, uint32_t style) {
    put_piece(col < cell_starts_.size() && cell_starts_[col].size != 0 ? cell_starts_[col] : cell_start(col));
    put_piece(row_ref_);
    if (style != 0) put_piece(style < style_attrs_.size() && style_attrs_[style].size != 0 ? style_attrs_[style]
                                                                                         : style_attr(style));
  }
  void put_piece(const Piece& p) {
    std::memcpy(at_, p.text, 16);
    at_ += p.size;
  }
  void put(std::string_view s) {
    std::memcpy(at_, s.data(), s.size());
    at_ += s.size();
  }
  // Where the piece of a column or style is kept: its slot among the kept
  // ones, or the one spare piece past them.
  Piece& piece_room(std::vector<Piece>& kept, uint32_t index);
  const Piece& cell_start(uint32_t col);   // "<c r="LETTERS, made once per column
  const Piece& style_attr(uint32_t style);  // ' s="N"', made once per style
  void set_row(uint32_t row);

  std::vector<Piece> cell_starts_;  // by column, as met
  std::vector<Piece> style_attrs_;  // by style, as met
  Piece row_ref_;                   // the row's digits and the closing quote
  Piece made_;                      // a piece for a column or style past the kept ones
  std::vector<char> scratch_;       // one row's plain cells
  char* at_ = nullptr;              // where the next cell goes
  std::string* direct_ = nullptr;   // the string written into straight, until finish
};

}  // namespace xlsx
