#include "workbook/cell_snapshot.h"

#include "workbook/cell_read.h"
#include "workbook/cell_store.h"
#include "workbook/row_walk.h"
#include "workbook/worksheet_cells.h"

namespace tabulane::workbook {

xlsx::CellValue CellSnapshot::value() const {
  xlsx::CellValue v;
  v.kind = kind;
  switch (kind) {
    case xlsx::ValueKind::text:
    case xlsx::ValueKind::deferred_text:
      if (auto* s = std::get_if<std::string>(&payload)) v.text = *s;
      break;
    case xlsx::ValueKind::rich_text:
      if (auto* r = std::get_if<std::vector<xlsx::RichRun>>(&payload)) v.runs = *r;
      break;
    case xlsx::ValueKind::number:
      if (auto* d = std::get_if<double>(&payload)) v.number = *d;
      break;
    case xlsx::ValueKind::boolean: v.boolean = flag != 0; break;
    case xlsx::ValueKind::error: v.error = xlsx::ErrorCode(flag); break;
    case xlsx::ValueKind::empty: break;
  }
  return v;
}

namespace {

// The snapshot of a stored cell (the resolved cell of some position), read
// through the cell model with its date serials as stored: the model cell of
// `cell` gives the style, kind and value. Its style is interned one by one:
// a snapshot reads few cells, and the style map of a row reader would cost
// the size of the workbook's style table on each call.
CellSnapshot snapshot_of(const WorksheetCells& cells, CellStore& store, const xlsx::CellView& cell) {
  const Cell c = cells.cell(cell, store.intern_style(cells.sheet().style(cell.style)), store);
  CellSnapshot snap;
  snap.style = store.style(c);
  snap.kind = c.kind;
  switch (c.kind) {
    case xlsx::ValueKind::text:
    case xlsx::ValueKind::deferred_text: snap.payload = std::string(store.text(c)); break;
    case xlsx::ValueKind::rich_text: snap.payload = store.runs(c); break;
    case xlsx::ValueKind::number: snap.payload = CellStore::number(c); break;
    case xlsx::ValueKind::boolean:
    case xlsx::ValueKind::error: snap.flag = c.flag; break;
    case xlsx::ValueKind::empty: break;
  }
  snap.formula = cells.formula(cell);
  return snap;
}

}  // namespace

CellSnapshot read_cell_snapshot(const xlsx::Worksheet& sheet, uint32_t col, uint32_t row) {
  xlsx::CellRef at = resolve_cell(sheet, col, row);
  auto cell = sheet.cell(at.col, at.row);
  if (!cell) {
    CellSnapshot snap;
    snap.style = sheet.style(0);
    return snap;
  }
  const WorksheetCells cells(sheet, DateSerials::as_stored);
  CellStore store;
  return snapshot_of(cells, store, *cell);
}

std::vector<std::pair<uint32_t, CellSnapshot>> read_row_snapshots(const xlsx::Worksheet& sheet, uint32_t row,
                                                                  uint32_t last_col) {
  std::vector<std::pair<uint32_t, CellSnapshot>> out;
  const WorksheetCells cells(sheet, DateSerials::as_stored);
  CellStore store;
  RowWalk walk(sheet);
  for (const ResolvedCell& rc : walk.cells(row, last_col)) out.emplace_back(rc.col, snapshot_of(cells, store, rc.cell));
  return out;
}

}  // namespace tabulane::workbook
