// Stored cells of a worksheet as model cells (cell_store.h): the one
// conversion every reader of the cell model goes through, whether it reads
// rows for a bulk tool (sheet_source_reader.h) or one cell for a snapshot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "workbook/cell_store.h"
#include "xlsx/worksheet.h"

namespace tabulane::workbook {

// How the serial numbers of calendar dates are read.
enum class DateSerials : uint8_t {
  // As the workbook stores them, in its own date system.
  as_stored,
  // A 1904-based workbook's calendar dates moved into the 1900 system, so
  // that a copy in a new workbook (which uses the 1900 system) shows the
  // same date. A duration or a time of day means the same in both systems
  // and is not moved.
  in_1900_system,
};

class WorksheetCells {
 public:
  // The sheet must outlive this reader.
  WorksheetCells(const xlsx::Worksheet& sheet, DateSerials serials);

  // The model cell of the stored cell `v`, its style interned in `store`.
  // Each of the sheet's styles is looked up in a store once; the reader
  // remembers the last store it was given.
  Cell cell(const xlsx::CellView& v, CellStore& store) const;
  // The model cell of `v` with its style index in `store` already chosen.
  Cell cell(const xlsx::CellView& v, uint32_t style, CellStore& store) const;
  // The number the model cell of a number cell `v` holds (cell(v).number).
  double number(const xlsx::CellView& v) const;
  // The formula of the stored cell `v` (without "="), when it has one.
  std::optional<std::string> formula(const xlsx::CellView& v) const;

  const xlsx::Worksheet& sheet() const { return sheet_; }

 private:
  const xlsx::Worksheet& sheet_;
  const bool move_dates_;
  mutable std::vector<uint32_t> style_map_;  // the sheet's style index -> store index, sized on first use
  mutable const CellStore* store_ = nullptr;
};

}  // namespace tabulane::workbook
