#include "split/split_cell_text.h"

#include <cmath>
#include <string_view>

#include "xlsx/cell_text.h"
#include "xlsx/number_format.h"

namespace tabulane::split {

namespace {

std::string_view code_of(const workbook::CellStore& store, const workbook::Cell& cell) {
  const std::string& code = store.style(cell).number_format.code;
  return code.empty() ? std::string_view("General") : std::string_view(code);
}

// The characters file-name cleaning removes, as dashes: what a time shows
// between its parts.
std::string dashes_for_removed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
        out.push_back('-');
        break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace

bool is_date_cell(const workbook::CellStore& store, const workbook::Cell& cell) {
  return cell.kind == xlsx::ValueKind::number && xlsx::is_date_format(code_of(store, cell));
}

std::string value_text(const workbook::CellStore& store, const workbook::Cell& cell) {
  return workbook::written_text(store, cell, false);
}

std::string group_key_text(const workbook::CellStore& store, const workbook::Cell& cell) {
  if (!is_date_cell(store, cell)) return value_text(store, cell);
  const double v = workbook::CellStore::number(cell);
  std::string_view code = code_of(store, cell);
  const std::string shown = xlsx::format_number(v, code, false);
  if (!xlsx::shows_calendar_date(code)) return dashes_for_removed(shown);
  std::string key = xlsx::format_number(v, "yyyy-mm-dd", false);
  // A time of day counts only where the cell shows one: the same day at two
  // hidden times is one date to the user.
  if (xlsx::format_number(std::floor(v), code, false) != shown)
    key += " " + dashes_for_removed(xlsx::format_number(v, "hh:mm:ss", false));
  return key;
}

}  // namespace tabulane::split
