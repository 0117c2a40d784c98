// Merge-aware cell reading. Every reader first resolves the position: a cell
// inside a merged range reads as the range's top-left cell (the first complete
// range in list order that contains it wins). A position without a cell reads
// as the default cell: empty value, default style.
//
// Columns and rows count from 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/cell.h"
#include "xlsx/worksheet.h"

namespace tabulane::workbook {

// How a cell is drawn in a preview grid.
struct CellSpan {
  bool skip = false;       // covered by a merged range, not drawn
  uint32_t colspan = 1;
  uint32_t rowspan = 1;
  bool operator==(const CellSpan&) const = default;
};

// The JSON form {"skip", "colspan", "rowspan"} (keys in that order), for any
// nlohmann json type: `ReplyJson j = span;`.
template <class Json>
void to_json(Json& j, const CellSpan& s) {
  j = Json::object();
  j["skip"] = s.skip;
  j["colspan"] = s.colspan;
  j["rowspan"] = s.rowspan;
}

// The position (col, row) reads from.
xlsx::CellRef resolve_cell(const xlsx::Worksheet& sheet, uint32_t col, uint32_t row);

// The trimmed plain value text of a stored cell: what read_cell_text gives
// at every position that resolves to it.
std::string trimmed_value_text(const xlsx::CellView& cell);

// The display text of a stored cell (its value under its number format),
// or its plain value text when that is empty: what row_cell_text gives at
// every position that resolves to it. Not trimmed.
std::string shown_cell_text(const xlsx::Worksheet& sheet, const xlsx::CellView& cell);

// The text a value is written as where a tool writes a cell's value as text
// elsewhere: a number under a date or time format is written as the text it
// shows under `code` in its workbook's date system (`date1904`), never as its
// serial number; a date that shows nothing, and every other value, as its
// plain value text. Not trimmed. Every reader that writes dates as shown,
// whatever its cell model, goes through here.
std::string written_value_text(const xlsx::CellView& cell, std::string_view code, bool date1904);
// written_value_text of a stored cell of `sheet`, trimmed; a date whose
// shown text is only blanks gives its trimmed plain value text.
std::string trimmed_written_text(const xlsx::Worksheet& sheet, const xlsx::CellView& cell);

// Plain value text of the resolved cell, trimmed.
std::string read_cell_text(const xlsx::Worksheet& sheet, uint32_t col, uint32_t row);
// Display text of the resolved cell of (col, 1); when empty, its plain value
// text. Not trimmed.
std::string header_cell_text(const xlsx::Worksheet& sheet, uint32_t col);
// Display text of the resolved cell of (col, row); when empty, its plain value
// text. Not trimmed.
std::string row_cell_text(const xlsx::Worksheet& sheet, uint32_t row, uint32_t col);
// read_cell_text, or "Unnamed: {col - 1}" when that is empty.
std::string header_name_or_unnamed(const xlsx::Worksheet& sheet, uint32_t row, uint32_t col);

// The span of (col, row): {1, 1, skip false} outside merged ranges; the
// range's extent at its top-left cell; {1, 1, skip true} on a covered cell.
CellSpan cell_span(const xlsx::Worksheet& sheet, uint32_t row, uint32_t col);
// cell_span of columns 1..n (n at least 1) of one row.
std::vector<CellSpan> row_spans(const xlsx::Worksheet& sheet, uint32_t row, uint32_t n);

}  // namespace tabulane::workbook
