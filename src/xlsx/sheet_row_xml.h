// The XML of sheet rows and cells exactly as SheetWriter writes them, for a
// caller that builds the rows of a large sheet on several threads at once and
// hands the finished text to SheetWriter::append_rows_xml in row order. The
// caller has made the checks SheetWriter makes (limits.h) and holds the
// shared-string and style indexes of the workbook the rows go into.
#pragma once

#include <cstdint>
#include <string>

#include "xlsx/cell.h"

namespace xlsx {

// "<row r="N">" and "</row>": a row with cells.
void append_row_start(std::string& out, uint32_t row);
inline void append_row_end(std::string& out) { out += "</row>"; }

// One cell at column `col` (1-based) of `row`; style 0 is left out.
void append_blank_cell(std::string& out, uint32_t col, uint32_t row, uint32_t style);
void append_shared_string_cell(std::string& out, uint32_t col, uint32_t row, uint32_t style, uint32_t index);
void append_number_cell(std::string& out, uint32_t col, uint32_t row, uint32_t style, double value);
void append_boolean_cell(std::string& out, uint32_t col, uint32_t row, uint32_t style, bool value);
void append_error_cell(std::string& out, uint32_t col, uint32_t row, uint32_t style, ErrorCode error);

}  // namespace xlsx
