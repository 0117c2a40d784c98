#include "workbook/worksheet_cells.h"

#include <algorithm>
#include <bit>

#include "xlsx/number_format.h"

namespace tabulane::workbook {

namespace {

// Days between the 1904 and the 1900 date systems.
constexpr double kDate1904Offset = 1462.0;
constexpr uint32_t kNotInterned = UINT32_MAX;

}  // namespace

WorksheetCells::WorksheetCells(const xlsx::Worksheet& sheet, DateSerials serials)
    : sheet_(sheet), move_dates_(serials == DateSerials::in_1900_system && sheet.parts().date1904) {}

Cell WorksheetCells::cell(const xlsx::CellView& v, CellStore& store) const {
  if (store_ != &store) {
    style_map_.assign(sheet_.parts().styles.cell_styles.size() + 1, kNotInterned);
    store_ = &store;
  }
  // Indexes beyond the workbook's formats read as its default style (last slot).
  const size_t slot = std::min<size_t>(v.style, style_map_.size() - 1);
  uint32_t& style = style_map_[slot];
  if (style == kNotInterned) style = store.intern_style(sheet_.style(v.style));
  return cell(v, style, store);
}

Cell WorksheetCells::cell(const xlsx::CellView& v, uint32_t style, CellStore& store) const {
  using K = xlsx::ValueKind;
  switch (v.kind) {
    case K::text:
    case K::deferred_text: return store.make_text(v.text, style, v.kind);
    case K::rich_text: return store.make_cell(xlsx::Worksheet::to_value(v), style);
    default: {
      // The cell make_cell builds for these kinds, made without a value in
      // between: every data cell of a bulk read passes here.
      Cell c;
      c.style = style;
      c.kind = v.kind;
      if (v.kind == K::number) c.payload = std::bit_cast<uint64_t>(number(v));
      else if (v.kind == K::boolean) c.flag = v.boolean ? 1 : 0;
      else if (v.kind == K::error) c.flag = static_cast<uint8_t>(v.error);
      return c;
    }
  }
}

double WorksheetCells::number(const xlsx::CellView& v) const {
  if (move_dates_ && xlsx::shows_calendar_date(sheet_.number_format_code(v.style))) return v.number + kDate1904Offset;
  return v.number;
}

std::optional<std::string> WorksheetCells::formula(const xlsx::CellView& v) const {
  if (!v.has_formula) return std::nullopt;
  return sheet_.formula(v.col, v.row);
}

}  // namespace tabulane::workbook
