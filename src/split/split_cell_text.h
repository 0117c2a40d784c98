// The texts the split tools read from a cell of the cell model beside the
// text it shows (workbook::shown_text; the model's serials are in the 1900
// system): its plain value text with dates as they show, and the group key a
// cell gives when rows are grouped into files by it.
#pragma once

#include <string>

#include "workbook/cell_store.h"

namespace tabulane::split {

// True for a number under a date or time format.
bool is_date_cell(const workbook::CellStore& store, const workbook::Cell& cell);

// The plain value text (a number in its shortest form, TRUE/FALSE, the error
// code, rich text joined); a date or time as the cell shows it, never its
// serial number. Not trimmed.
std::string value_text(const workbook::CellStore& store, const workbook::Cell& cell);

// The group key text: value_text, except that a date is written so that it
// survives file-name cleaning and still reads as the date shown: a calendar
// date as 2024-01-05 (with " 08-30-00" after it when the cell shows a time
// of day), a time or duration as shown with its colons as dashes (8-30).
// Two cells showing the same day under different date formats give one key.
std::string group_key_text(const workbook::CellStore& store, const workbook::Cell& cell);

}  // namespace tabulane::split
