#include "xlsx/sheet_row_xml.h"

#include <algorithm>
#include <string>

#include "xlsx/cell_ref.h"

namespace xlsx {

namespace {

// A plain cell comes to at most this many bytes, with room for the sixteen
// bytes a piece's copy may take past the cell's end: <c r="LETTERS (at most
// 13), the row's digits and quote (at most 11), s="N" (at most 15),
// t="s"><v>, a value of at most 32 characters and </v></c>.
constexpr size_t kMaxPlainCellBytes = 128;
// Columns and styles whose pieces are kept; any further one's are made each time.
constexpr uint32_t kKeptPieces = 1u << 16;

}  // namespace

void append_row_start(std::string& out, uint32_t row) {
  out += "<row r=\"";
  append_uint(out, row);
  out += "\">";
}

void CellXmlWriter::set_row(uint32_t row) {
  char* end = write_uint(row_ref_.text, row);
  *end++ = '"';
  row_ref_.size = static_cast<uint8_t>(end - row_ref_.text);
}

void CellXmlWriter::begin_row(uint32_t row, size_t cells) {
  set_row(row);
  if (scratch_.size() < cells * kMaxPlainCellBytes) scratch_.resize(cells * kMaxPlainCellBytes);
  at_ = scratch_.data();
}

void CellXmlWriter::begin_row(std::string& out, uint32_t row, size_t cells) {
  set_row(row);
  if (direct_ != &out) {
    direct_ = &out;
    at_ = out.data() + out.size();
  }
  // "<row r="4294967295">" and "</row>" take at most 26 bytes. The string
  // grows by what the row may take past what is written: the bytes made
  // room for and not written are few and made again for the next row (the
  // caller reserves what its rows are expected to take).
  const size_t used = static_cast<size_t>(at_ - out.data()), need = 32 + cells * kMaxPlainCellBytes;
  if (out.size() - used < need) {
    out.resize(used + need);
    at_ = out.data() + used;
  }
  put("<row r=\"");
  put_piece(row_ref_);
  put(">");
}

void CellXmlWriter::finish(std::string& out) {
  if (direct_ == &out) out.resize(static_cast<size_t>(at_ - out.data()));
  direct_ = nullptr;
  at_ = nullptr;
}

CellXmlWriter::Piece& CellXmlWriter::piece_room(std::vector<Piece>& kept, uint32_t index) {
  if (index >= kKeptPieces) return made_;
  if (index >= kept.size()) kept.resize(index + 1);
  return kept[index];
}

const CellXmlWriter::Piece& CellXmlWriter::cell_start(uint32_t col) {
  Piece& p = piece_room(cell_starts_, col);
  std::string text = "<c r=\"";
  append_column_letters(text, col);
  std::memcpy(p.text, text.data(), text.size());
  p.size = static_cast<uint8_t>(text.size());
  return p;
}

const CellXmlWriter::Piece& CellXmlWriter::style_attr(uint32_t style) {
  Piece& p = piece_room(style_attrs_, style);
  char* end = p.text;
  std::memcpy(end, " s=\"", 4);
  end = write_uint(end + 4, style);
  *end++ = '"';
  p.size = static_cast<uint8_t>(end - p.text);
  return p;
}

void CellXmlWriter::error(uint32_t col, uint32_t style, ErrorCode error) {
  start_cell(col, style);
  put(" t=\"e\"><v>");
  put(error_code_text(error));
  put("</v></c>");
}

void CellXmlWriter::flush(std::string& out) {
  out.append(scratch_.data(), static_cast<size_t>(at_ - scratch_.data()));
  at_ = scratch_.data();
}

}  // namespace xlsx
