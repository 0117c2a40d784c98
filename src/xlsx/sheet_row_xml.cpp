#include "xlsx/sheet_row_xml.h"

#include <charconv>
#include <cstring>

#include "xlsx/cell_ref.h"
#include "xlsx/xml_writer.h"

namespace xlsx {

namespace {

// A plain cell comes to at most this many bytes: <c r="XFD1048576"
// s="4294967295" t="s"><v>, a value of at most 32 characters and </v></c>.
constexpr size_t kMaxPlainCellBytes = 96;

}  // namespace

void append_row_start(std::string& out, uint32_t row) {
  out += "<row r=\"";
  append_uint(out, row);
  out += "\">";
}

void CellXmlWriter::begin_row(uint32_t row, size_t cells) {
  row_len_ = static_cast<size_t>(std::to_chars(row_digits_, row_digits_ + sizeof row_digits_, row).ptr - row_digits_);
  used_ = 0;
  if (scratch_.size() < cells * kMaxPlainCellBytes) scratch_.resize(cells * kMaxPlainCellBytes);
}

const std::string& CellXmlWriter::letters(uint32_t col) {
  if (col >= col_letters_.size()) col_letters_.resize(col + 1);
  std::string& l = col_letters_[col];
  if (l.empty()) append_column_letters(l, col);
  return l;
}

void CellXmlWriter::put(std::string_view s) {
  std::memcpy(scratch_.data() + used_, s.data(), s.size());
  used_ += s.size();
}

void CellXmlWriter::put_uint(uint64_t v) {
  char* p = scratch_.data() + used_;
  used_ += static_cast<size_t>(std::to_chars(p, p + 20, v).ptr - p);
}

void CellXmlWriter::start_cell(uint32_t col, uint32_t style) {
  put("<c r=\"");
  // A column's letters (at most three, in a short string's own buffer) and
  // the row's digits (in a buffer of twenty) are copied eight bytes at once:
  // the cell's room in the scratch buffer takes the bytes past them, which
  // the rest of the cell overwrites.
  const std::string& l = letters(col);
  std::memcpy(scratch_.data() + used_, l.data(), 8);
  used_ += l.size();
  std::memcpy(scratch_.data() + used_, row_digits_, 8);
  used_ += row_len_;
  put("\"");
  if (style != 0) {
    put(" s=\"");
    put_uint(style);
    put("\"");
  }
}

void CellXmlWriter::blank(uint32_t col, uint32_t style) {
  start_cell(col, style);
  put("/>");
}

void CellXmlWriter::shared_string(uint32_t col, uint32_t style, uint32_t index) {
  start_cell(col, style);
  put(" t=\"s\"><v>");
  put_uint(index);
  put("</v></c>");
}

void CellXmlWriter::number(uint32_t col, uint32_t style, double value) {
  start_cell(col, style);
  put("><v>");
  used_ = static_cast<size_t>(write_number(scratch_.data() + used_, value) - scratch_.data());
  put("</v></c>");
}

void CellXmlWriter::boolean(uint32_t col, uint32_t style, bool value) {
  start_cell(col, style);
  put(value ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>");
}

void CellXmlWriter::error(uint32_t col, uint32_t style, ErrorCode error) {
  start_cell(col, style);
  put(" t=\"e\"><v>");
  put(error_code_text(error));
  put("</v></c>");
}

void CellXmlWriter::flush(std::string& out) {
  out.append(scratch_.data(), used_);
  used_ = 0;
}

}  // namespace xlsx
