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

bool holds_value(const std::vector<workbook::ColumnCell>& cells) {
  return std::any_of(cells.begin(), cells.end(),
                     [](const workbook::ColumnCell& c) { return c.cell.kind != xlsx::ValueKind::empty; });
}

}  // namespace

const std::vector<workbook::ColumnCell>& SplitRowReader::read(size_t i, uint32_t width) {
  // Only the row in hand is kept: the texts of the row before go.
  store_.clear_values();
  sheet_.read_row(static_cast<uint32_t>(i + 2), width, store_, cells_);
  return cells_;
}

workbook::Cell SplitRowReader::cell(size_t i, uint32_t col) {
  const auto& cells = read(i, col + 1);
  return !cells.empty() && cells.back().col == col ? cells.back().cell : workbook::Cell{};
}

std::vector<std::string> SplitGrid::row_texts(size_t i) const {
  std::vector<std::string> out(text_width);
  for (const auto& c : reader->read(i, text_width))
    if (c.col < text_width) out[c.col] = value_text(reader->store(), c.cell);
  return out;
}

std::unique_ptr<SplitRowReader> SplitGrid::concurrent_reader() const {
  auto other = sheet->concurrent_reader();
  if (!other) return nullptr;
  return std::make_unique<SplitRowReader>(std::move(other));
}

SplitGrid sheet_to_grid(std::unique_ptr<const workbook::SheetSource> sheet) {
  SplitGrid grid;
  grid.width = std::max<uint32_t>(sheet->max_col(), 1);
  const uint32_t h = sheet->max_row();
  grid.sheet = std::move(sheet);
  grid.reader = std::make_unique<SplitRowReader>(*grid.sheet);
  uint32_t text_width = 1;
  if (h >= 1) {
    grid.sheet->read_row(1, grid.width, grid.store, grid.header);
    widen_to_values(text_width, grid.header);
  }
  // Rows without a stored cell are blank data rows and are not visited.
  // The data end at the last row holding a value: rows below it that hold
  // only styles (a stray formatted cell at row 1,048,576) are no data. The
  // rows are walked once in order, each row's texts let go after it.
  if (h >= 2) {
    workbook::CellStore store;
    std::vector<workbook::ColumnCell> scratch;
    grid.sheet->read_rows(2, grid.width, store, scratch, [&](uint32_t r, std::vector<workbook::ColumnCell>& cells) {
      widen_to_values(text_width, cells);
      if (holds_value(cells)) grid.data_rows = r - 1;
      store.clear_values();
    });
  }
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
