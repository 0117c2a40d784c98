#include "xlsx_walk.h"

#include <cstdint>
#include <string>
#include <vector>

#include "workbook/cell_read.h"
#include "workbook/cell_snapshot.h"
#include "workbook/header_rows.h"
#include "workbook/sheet_source_reader.h"
#include "xlsx/cell_text.h"
#include "xlsx/number_format.h"
#include "xlsx/workbook.h"

namespace fuzz {
namespace {

namespace wb = tabulane::workbook;

// Keeps the texts from being optimised away.
volatile size_t g_sink = 0;
void keep(const std::string& s) { g_sink = g_sink + s.size(); }

void walk_sheet(const xlsx::Worksheet& sheet) {
  sheet.for_each_cell([&](const xlsx::CellView& v) {
    keep(xlsx::display_text(sheet, v));
    keep(xlsx::plain_value_text(v));
    const std::string& code = sheet.number_format_code(v.style);
    g_sink = g_sink + xlsx::is_date_format(code);
    keep(xlsx::display_value_text(v, code, !sheet.parts().date1904));
    if (auto f = sheet.formula(v.col, v.row)) keep(*f);
    keep(wb::read_cell_text(sheet, v.col, v.row));
    keep(wb::row_cell_text(sheet, v.row, v.col));
    wb::CellSpan span = wb::cell_span(sheet, v.row, v.col);
    g_sink = g_sink + span.colspan + span.rowspan;
    wb::CellSnapshot snap = wb::read_cell_snapshot(sheet, v.col, v.row);
    keep(xlsx::plain_value_text(snap.value()));
  });
  for (const xlsx::MergedRange& m : sheet.merged_ranges()) {
    if (!m.complete()) continue;
    g_sink = g_sink + (sheet.merge_at(*m.first_col, *m.first_row) != nullptr);
    keep(wb::header_cell_text(sheet, *m.last_col));
  }
  // The header row and the table under it, as the tools read them.
  wb::HeaderNames header = wb::read_header_names(wb::WorksheetSource(sheet), 1);
  wb::ColumnListing listing = wb::read_sheet_columns(wb::WorksheetSource(sheet), 1);
  g_sink = g_sink + listing.names.size();
  for (const auto& row : wb::read_data_rows(wb::WorksheetSource(sheet), 1, header.cols)) {
    std::vector<size_t> key_positions{0, row.size()};
    keep(wb::join_row_key(key_positions, row));
  }
}

}  // namespace

void walk_workbook(std::string bytes) {
  auto opened = xlsx::Workbook::open_bytes(std::move(bytes));
  if (!opened.ok()) return;
  xlsx::Workbook& book = *opened;
  for (const xlsx::SheetInfo& info : book.sheets()) keep(info.name);
  for (size_t i = 0; i < book.sheet_count(); ++i) {
    auto sheet = book.sheet(i);
    if (!sheet.ok()) continue;
    walk_sheet(**sheet);
  }
}

}  // namespace fuzz
