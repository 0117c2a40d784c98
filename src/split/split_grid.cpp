#include "split/split_grid.h"

#include <algorithm>

#include "common/trim.h"
#include "split/split_cell_text.h"

namespace tabulane::split {

namespace {

void widen_to_values(uint32_t& width, const std::vector<workbook::ColumnCell>& cells) {
  for (auto it = cells.rbegin(); it != cells.rend() && it->col + 1 > width; ++it)
    if (it->cell.kind != xlsx::ValueKind::empty) {
      width = it->col + 1;
      break;
    }
}

}  // namespace

std::vector<std::string> SplitGrid::row_texts(size_t i) const {
  std::vector<std::string> out(text_width);
  const workbook::CellRows::Row row = rows.row(i);
  for (size_t k = 0; k < row.size && row.cols[k] < text_width; ++k) out[row.cols[k]] = value_text(store, row.cells[k]);
  return out;
}

SplitGrid sheet_to_grid(const workbook::SheetSource& sheet) {
  SplitGrid grid;
  grid.width = std::max<uint32_t>(sheet.max_col(), 1);
  const uint32_t h = sheet.max_row();
  uint32_t text_width = 1;
  std::vector<workbook::ColumnCell> cells;
  if (h >= 1) {
    sheet.read_row(1, grid.width, grid.store, grid.header);
    widen_to_values(text_width, grid.header);
  }
  // Rows without a stored cell are blank data rows: they cost one entry each.
  // The data end at the last row holding a value: rows below it that hold
  // only styles (a stray formatted cell at row 1,048,576) are no data.
  size_t value_rows = 0;
  uint32_t next = h >= 2 ? sheet.next_row(2, h) : 0;
  for (uint32_t r = 2; r <= h && h >= 2; ++r) {
    if (next != 0 && r == next) {
      sheet.read_row(r, grid.width, grid.store, cells);
      widen_to_values(text_width, cells);
      grid.rows.push_back(cells);
      if (std::any_of(cells.begin(), cells.end(),
                      [](const workbook::ColumnCell& c) { return c.cell.kind != xlsx::ValueKind::empty; }))
        value_rows = grid.rows.size();
      next = r < h ? sheet.next_row(r + 1, h) : 0;
    } else {
      cells.clear();
      grid.rows.push_back(cells);
    }
    if (r == UINT32_MAX) break;
  }
  if (value_rows < grid.rows.size()) {
    size_t index = 0;
    grid.rows.keep_if([&](const workbook::CellRows::MutableRow&) { return index++ < value_rows; });
  }
  grid.rows.shrink_to_fit();
  grid.text_width = std::min(text_width, grid.width);
  grid.header_texts.assign(grid.text_width, std::string());
  for (const auto& c : grid.header)
    if (c.col < grid.text_width) grid.header_texts[c.col] = workbook::shown_text(grid.store, c.cell, false);
  return grid;
}

std::optional<uint32_t> find_column(const SplitGrid& grid, std::string_view column, std::optional<uint32_t> picked) {
  const std::string_view wanted = trim_view(column);
  if (picked && *picked < grid.header_texts.size() && trim_view(grid.header_texts[*picked]) == wanted) return picked;
  for (uint32_t j = 0; j < grid.header_texts.size(); ++j)
    if (trim_view(grid.header_texts[j]) == wanted) return j;
  return std::nullopt;
}

}  // namespace tabulane::split
