#include "workbook/worksheet_cells.h"

#include <algorithm>
#include <bit>

#include "xlsx/number_format.h"

namespace tabulane::workbook {

namespace {

// Days between the 1904 and the 1900 date systems.
constexpr double kDate1904Offset = 1462.0;

}  // namespace

WorksheetCells::WorksheetCells(const xlsx::Worksheet& sheet, DateSerials serials)
    : sheet_(sheet), move_dates_(serials == DateSerials::in_1900_system && sheet.parts().date1904) {}

void WorksheetCells::bind(const CellStore& store) const {
  style_map_.assign(sheet_.parts().styles.cell_styles.size() + 1, kNotInterned);
  store_ = &store;
}

uint32_t WorksheetCells::intern(size_t slot, uint32_t sheet_style, CellStore& store) const {
  return style_map_[slot] = store.intern_style(sheet_.style(sheet_style));
}

Cell WorksheetCells::text_cell(const xlsx::CellView& v, uint32_t style, CellStore& store) const {
  if (v.kind == xlsx::ValueKind::rich_text) return store.make_cell(xlsx::Worksheet::to_value(v), style);
  return store.make_text(v.text, style, v.kind);
}

double WorksheetCells::moved_number(const xlsx::CellView& v) const {
  if (xlsx::shows_calendar_date(sheet_.number_format_code(v.style))) return v.number + kDate1904Offset;
  return v.number;
}

std::optional<std::string> WorksheetCells::formula(const xlsx::CellView& v) const {
  if (!v.has_formula) return std::nullopt;
  return sheet_.formula(v.col, v.row);
}

}  // namespace tabulane::workbook
