#include "workbook/cell_read.h"

#include "common/trim.h"
#include "xlsx/cell_text.h"
#include "xlsx/number_format.h"

namespace tabulane::workbook {

xlsx::CellRef resolve_cell(const xlsx::Worksheet& sheet, uint32_t col, uint32_t row) {
  if (const xlsx::MergedRange* m = sheet.merge_at(col, row)) return {*m->first_col, *m->first_row};
  return {col, row};
}

std::string trimmed_value_text(const xlsx::CellView& cell) { return trim_text(xlsx::plain_value_text(cell)); }

std::string read_cell_text(const xlsx::Worksheet& sheet, uint32_t col, uint32_t row) {
  xlsx::CellRef at = resolve_cell(sheet, col, row);
  auto cell = sheet.cell(at.col, at.row);
  if (!cell) return {};
  return trimmed_value_text(*cell);
}

std::string written_value_text(const xlsx::CellView& cell, std::string_view code, bool date1904) {
  if (cell.kind == xlsx::ValueKind::number && xlsx::is_date_format(code)) {
    std::string shown = xlsx::display_value_text(cell, code, date1904);
    if (!shown.empty()) return shown;
  }
  return xlsx::plain_value_text(cell);
}

std::string trimmed_written_text(const xlsx::Worksheet& sheet, const xlsx::CellView& cell) {
  std::string text = written_value_text(cell, sheet.number_format_code(cell.style), sheet.parts().date1904);
  // Trimmed where it stands: most texts have nothing to trim and are not copied.
  if (const std::string_view kept = trim_view(text); kept.size() != text.size()) {
    const size_t start = size_t(kept.data() - text.data()), size = kept.size();
    text.resize(start + size);
    text.erase(0, start);
  }
  // Only a date's text can differ from its plain value text.
  if (text.empty() && cell.kind == xlsx::ValueKind::number) return trimmed_value_text(cell);
  return text;
}

std::string shown_cell_text(const xlsx::Worksheet& sheet, const xlsx::CellView& cell) {
  std::string shown = xlsx::display_text(sheet, cell);
  if (!shown.empty()) return shown;
  return xlsx::plain_value_text(cell);
}

std::string row_cell_text(const xlsx::Worksheet& sheet, uint32_t row, uint32_t col) {
  xlsx::CellRef at = resolve_cell(sheet, col, row);
  auto cell = sheet.cell(at.col, at.row);
  if (!cell) return {};
  return shown_cell_text(sheet, *cell);
}

std::string header_cell_text(const xlsx::Worksheet& sheet, uint32_t col) { return row_cell_text(sheet, 1, col); }

std::string header_name_or_unnamed(const xlsx::Worksheet& sheet, uint32_t row, uint32_t col) {
  std::string text = read_cell_text(sheet, col, row);
  if (!text.empty()) return text;
  return "Unnamed: " + std::to_string(col - 1);
}

CellSpan cell_span(const xlsx::Worksheet& sheet, uint32_t row, uint32_t col) {
  const xlsx::MergedRange* m = sheet.merge_at(col, row);
  if (!m) return {};
  if (*m->first_col == col && *m->first_row == row) return {false, *m->last_col - col + 1, *m->last_row - row + 1};
  return {true, 1, 1};
}

std::vector<CellSpan> row_spans(const xlsx::Worksheet& sheet, uint32_t row, uint32_t n) {
  std::vector<CellSpan> out;
  out.reserve(n);
  for (uint32_t c = 1; c <= n; ++c) out.push_back(cell_span(sheet, row, c));
  return out;
}

}  // namespace tabulane::workbook
