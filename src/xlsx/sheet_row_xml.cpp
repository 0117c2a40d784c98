#include "xlsx/sheet_row_xml.h"

#include "xlsx/cell_ref.h"
#include "xlsx/xml_writer.h"

namespace xlsx {

namespace {

// "<c r="B7"" with " s="N"" when the style is not the default one.
void append_cell_start(std::string& out, uint32_t col, uint32_t row, uint32_t style) {
  out += "<c r=\"";
  append_column_letters(out, col);
  append_uint(out, row);
  out += '"';
  if (style != 0) {
    out += " s=\"";
    append_uint(out, style);
    out += '"';
  }
}

}  // namespace

void append_row_start(std::string& out, uint32_t row) {
  out += "<row r=\"";
  append_uint(out, row);
  out += "\">";
}

void append_blank_cell(std::string& out, uint32_t col, uint32_t row, uint32_t style) {
  append_cell_start(out, col, row, style);
  out += "/>";
}

void append_shared_string_cell(std::string& out, uint32_t col, uint32_t row, uint32_t style, uint32_t index) {
  append_cell_start(out, col, row, style);
  out += " t=\"s\"><v>";
  append_uint(out, index);
  out += "</v></c>";
}

void append_number_cell(std::string& out, uint32_t col, uint32_t row, uint32_t style, double value) {
  append_cell_start(out, col, row, style);
  out += "><v>";
  append_number(out, value);
  out += "</v></c>";
}

void append_boolean_cell(std::string& out, uint32_t col, uint32_t row, uint32_t style, bool value) {
  append_cell_start(out, col, row, style);
  out += value ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>";
}

void append_error_cell(std::string& out, uint32_t col, uint32_t row, uint32_t style, ErrorCode error) {
  append_cell_start(out, col, row, style);
  out += " t=\"e\"><v>";
  out += error_code_text(error);
  out += "</v></c>";
}

}  // namespace xlsx
