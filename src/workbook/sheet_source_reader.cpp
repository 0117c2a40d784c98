#include "workbook/sheet_source_reader.h"

#include "common/text_format.h"
#include "workbook/cell_read.h"
#include "workbook/error_texts.h"
#include "workbook/open_workbook.h"
#include "workbook/sheet_lookup.h"
#include "xlsx/cell_text.h"
#include "xlsx/number_format.h"
#include "xlsx/workbook.h"

namespace tabulane::workbook {

WorksheetSource::WorksheetSource(const xlsx::Worksheet& sheet, DateSerials serials)
    : sheet_(sheet), serials_(serials), cells_(sheet, serials), walk_(sheet) {}

std::unique_ptr<SheetSource> WorksheetSource::concurrent_reader() const {
  return std::make_unique<WorksheetSource>(sheet_, serials_);
}

void WorksheetSource::read_row(uint32_t row, uint32_t width, CellStore& store, std::vector<ColumnCell>& out) const {
  out.clear();
  if (sheet_.merged_ranges().empty()) {
    // Without merged ranges every position reads its own stored cell: the
    // row's cells are taken as they are stored, as the walk would give them.
    sheet_.for_each_cell_in_row(row, [&](const xlsx::CellView& v) {
      if (v.col > width) return;
      Cell c = cells_.cell(v, store);
      if (!is_default_cell(c)) out.push_back({v.col - 1, c});
    });
    return;
  }
  for (const ResolvedCell& rc : walk_.cells(row, width)) {
    Cell c = cells_.cell(rc.cell, store);
    if (!is_default_cell(c)) out.push_back({rc.col - 1, c});
  }
}

void SheetSource::read_rows(uint32_t first_row, uint32_t width, CellStore& store, std::vector<ColumnCell>& cells,
                            const RowCells& row) const {
  const uint32_t last = max_row();
  for (uint32_t r = first_row <= last ? next_row(first_row, last) : 0; r != 0; r = r < last ? next_row(r + 1, last) : 0) {
    read_row(r, width, store, cells);
    row(r, cells);
  }
}

void WorksheetSource::read_rows(uint32_t first_row, uint32_t width, CellStore& store, std::vector<ColumnCell>& cells,
                                const RowCells& row) const {
  if (!sheet_.merged_ranges().empty()) {
    SheetSource::read_rows(first_row, width, store, cells, row);
    return;
  }
  // Without merged ranges the rows that may read a stored cell are the rows
  // the sheet stores, which it keeps in ascending order, each once: one walk
  // over its cells gives each of them as read_row does.
  uint32_t at = 0;  // the row whose cells are being gathered; 0 before the first
  cells.clear();
  sheet_.for_each_cell([&](const xlsx::CellView& v) {
    if (v.row < first_row) return;
    if (v.row != at) {
      if (at != 0) row(at, cells);
      at = v.row;
      cells.clear();
    }
    if (v.col > width) return;
    Cell c = cells_.cell(v, store);
    if (!is_default_cell(c)) cells.push_back({v.col - 1, c});
  });
  if (at != 0) row(at, cells);
}

std::vector<std::pair<uint32_t, std::string>> WorksheetSource::row_texts(uint32_t row, uint32_t width) const {
  return row_value_texts(walk_, row, width);
}

std::vector<std::pair<uint32_t, std::string>> WorksheetSource::written_texts(uint32_t row, uint32_t width) const {
  std::vector<std::pair<uint32_t, std::string>> out;
  const std::vector<ResolvedCell>& cells = walk_.cells(row, width);
  out.reserve(cells.size());
  for (const ResolvedCell& rc : cells)
    if (std::string text = trimmed_written_text(sheet_, rc.cell); !text.empty()) out.emplace_back(rc.col, std::move(text));
  return out;
}

std::vector<WrittenValue> SheetSource::written_values(uint32_t row, uint32_t width, CellStore& store,
                                                     std::vector<ColumnCell>& scratch) const {
  std::vector<WrittenValue> out;
  for (auto& [c, t] : written_texts(row, width)) out.push_back(WrittenValue{c, std::move(t)});
  if (out.empty()) return out;
  read_row(row, width, store, scratch);
  size_t i = 0;
  for (WrittenValue& w : out) {
    while (i < scratch.size() && scratch[i].col + 1 < w.col) ++i;
    if (i == scratch.size()) break;
    const Cell& cell = scratch[i].cell;
    if (scratch[i].col + 1 != w.col || cell.kind != xlsx::ValueKind::number) continue;
    w.is_number = true;
    w.date_format = xlsx::is_date_format(store.style(cell).number_format.code);
    w.number = CellStore::number(cell);
  }
  return out;
}

std::vector<WrittenValue> WorksheetSource::written_values(uint32_t row, uint32_t width, CellStore&,
                                                         std::vector<ColumnCell>&) const {
  // What the default gives, from the one walk: a number cell's model cell
  // is its stored number in the style the sheet gives it, a calendar date
  // moved as the cell reader moves it.
  std::vector<WrittenValue> out;
  const std::vector<ResolvedCell>& cells = walk_.cells(row, width);
  out.reserve(cells.size());
  for (const ResolvedCell& rc : cells) {
    std::string text = trimmed_written_text(sheet_, rc.cell);
    if (text.empty()) continue;
    WrittenValue& w = out.emplace_back(WrittenValue{rc.col, std::move(text)});
    if (rc.cell.kind != xlsx::ValueKind::number) continue;
    w.is_number = true;
    w.date_format = xlsx::is_date_format(sheet_.style(rc.cell.style).number_format.code);
    w.number = cells_.number(rc.cell);
  }
  return out;
}

std::vector<CellSpan> WorksheetSource::row_spans(uint32_t row, uint32_t n) const {
  return workbook::row_spans(sheet_, row, n);
}

std::vector<std::pair<uint32_t, std::string>> WorksheetSource::shown_texts(uint32_t row, uint32_t width) const {
  std::vector<std::pair<uint32_t, std::string>> out;
  for (const ResolvedCell& rc : walk_.cells(row, width))
    if (std::string text = shown_cell_text(sheet_, rc.cell); !text.empty()) out.emplace_back(rc.col, std::move(text));
  return out;
}

std::vector<std::pair<uint32_t, std::string>> WorksheetSource::stored_shown_texts(
    uint32_t row, const std::vector<bool>& columns) const {
  std::vector<std::pair<uint32_t, std::string>> out;
  sheet_.for_each_cell_in_row(row, [&](const xlsx::CellView& cell) {
    // An empty cell shows nothing under any format.
    if (cell.kind == xlsx::ValueKind::empty || cell.col >= columns.size() || !columns[cell.col]) return;
    if (std::string text = shown_cell_text(sheet_, cell); !text.empty()) out.emplace_back(cell.col, std::move(text));
  });
  return out;
}

std::string WorksheetSource::text_shown_at(uint32_t col, uint32_t row, const std::string& text) const {
  auto stored = sheet_.cell(col, row);
  xlsx::CellView v;
  v.kind = xlsx::ValueKind::text;
  v.text = text;
  v.style = stored ? stored->style : 0;
  std::string shown = xlsx::display_text(sheet_, v);
  return shown.empty() ? text : shown;
}

std::vector<const xlsx::Font*> WorksheetSource::stored_fonts(uint32_t row, uint32_t width) const {
  std::vector<const xlsx::Font*> out;
  sheet_.for_each_cell_in_row(row, [&](const xlsx::CellView& cell) {
    if (cell.col <= width) out.push_back(&sheet_.style(cell.style).font);
  });
  return out;
}

namespace {

// The workbook a source reads from, held before the source is built over
// one of its sheets (whose address stays while any source holds it).
struct HeldWorkbook {
  std::shared_ptr<const xlsx::Workbook> workbook;
};

class WorkbookSheetSource final : private HeldWorkbook, public WorksheetSource {
 public:
  // The sources of one workbook's sheets share it; it lives as long as the last of them.
  WorkbookSheetSource(std::shared_ptr<const xlsx::Workbook> workbook, const xlsx::Worksheet* sheet)
      : HeldWorkbook{std::move(workbook)}, WorksheetSource(*sheet, DateSerials::in_1900_system) {}
};

// A sheet read on its own (not a part of a held workbook), held by its source.
struct HeldWorksheet {
  xlsx::Worksheet sheet;
};

class OwnedSheetSource final : private HeldWorksheet, public WorksheetSource {
 public:
  explicit OwnedSheetSource(xlsx::Worksheet sheet)
      : HeldWorksheet{std::move(sheet)}, WorksheetSource(HeldWorksheet::sheet, DateSerials::in_1900_system) {}
};

}  // namespace

Result<std::unique_ptr<SheetSource>> read_sheet_source_rows(const xlsx::Workbook& workbook, const std::string& path,
                                                          size_t index, uint32_t last_row) {
  auto sheet = workbook.read_sheet_rows(index, last_row);
  if (!sheet.ok()) return fail(path_error_text(path, sheet.error()));
  return std::unique_ptr<SheetSource>(new OwnedSheetSource(std::move(sheet).value()));
}

Result<std::unique_ptr<SheetSource>> open_sheet_source(const std::string& path,
                                                     const std::optional<std::string>& sheet) {
  RESULT_ASSIGN_OR_RETURN(xlsx::Workbook wb, open_workbook_lazy(path));
  const xlsx::Worksheet* ws = nullptr;
  if (!sheet) {
    if (wb.sheet_count() == 0) return fail(format_template("{}: 无工作表", {path}));
    auto first = wb.sheet(0);
    if (!first.ok()) return fail(path_error_text(path, first.error()));
    ws = *first;
  } else {
    RESULT_ASSIGN_OR_RETURN(size_t index, find_sheet_index(wb, *sheet));
    auto found = wb.sheet(index);
    if (!found.ok()) return fail(path_error_text(path, found.error()));
    ws = *found;
  }
  auto shared = std::make_shared<const xlsx::Workbook>(std::move(wb));
  return std::unique_ptr<SheetSource>(new WorkbookSheetSource(std::move(shared), ws));
}

Result<std::vector<NamedSheetSource>> open_all_sheet_sources(const std::string& path) {
  RESULT_ASSIGN_OR_RETURN(xlsx::Workbook wb, open_workbook_checked(path));
  std::vector<const xlsx::Worksheet*> parsed;
  for (size_t i = 0; i < wb.sheet_count(); ++i) {
    auto ws = wb.sheet(i);  // parsed already: the checked opening read every sheet
    if (!ws.ok()) return fail(path_error_text(path, ws.error()));
    parsed.push_back(*ws);
  }
  std::vector<NamedSheetSource> out;
  std::vector<std::string> names;
  for (const auto& info : wb.sheets()) names.push_back(info.name);
  auto shared = std::make_shared<const xlsx::Workbook>(std::move(wb));
  for (size_t i = 0; i < parsed.size(); ++i)
    out.push_back({std::move(names[i]), std::unique_ptr<SheetSource>(new WorkbookSheetSource(shared, parsed[i]))});
  return out;
}

}  // namespace tabulane::workbook
