// Stored cells of a worksheet as model cells (cell_store.h): the one
// conversion every reader of the cell model goes through, whether it reads
// rows for a bulk tool (sheet_source_reader.h) or one cell for a snapshot.
#pragma once

#include <algorithm>
#include <bit>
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
  // remembers the last store it was given. Inline, as the next one: every
  // data cell of a bulk read passes here.
  Cell cell(const xlsx::CellView& v, CellStore& store) const {
    if (store_ != &store) bind(store);
    // Indexes beyond the workbook's formats read as its default style (last slot).
    const size_t slot = std::min<size_t>(v.style, style_map_.size() - 1);
    const uint32_t style = style_map_[slot];
    return cell(v, style != kNotInterned ? style : intern(slot, v.style, store), store);
  }
  // The model cell of `v` with its style index in `store` already chosen.
  Cell cell(const xlsx::CellView& v, uint32_t style, CellStore& store) const {
    using K = xlsx::ValueKind;
    // The cell make_cell builds for these kinds, made without a value in
    // between.
    Cell c;
    c.style = style;
    c.kind = v.kind;
    switch (v.kind) {
      case K::number: c.payload = std::bit_cast<uint64_t>(number(v)); return c;
      case K::boolean: c.flag = v.boolean ? 1 : 0; return c;
      case K::error: c.flag = static_cast<uint8_t>(v.error); return c;
      case K::empty: return c;
      default: return text_cell(v, style, store);
    }
  }
  // The number the model cell of a number cell `v` holds (cell(v).number).
  double number(const xlsx::CellView& v) const { return move_dates_ ? moved_number(v) : v.number; }
  // The formula of the stored cell `v` (without "="), when it has one.
  std::optional<std::string> formula(const xlsx::CellView& v) const;

  const xlsx::Worksheet& sheet() const { return sheet_; }

 private:
  static constexpr uint32_t kNotInterned = UINT32_MAX;
  void bind(const CellStore& store) const;
  uint32_t intern(size_t slot, uint32_t sheet_style, CellStore& store) const;
  Cell text_cell(const xlsx::CellView& v, uint32_t style, CellStore& store) const;
  double moved_number(const xlsx::CellView& v) const;

  const xlsx::Worksheet& sheet_;
  const bool move_dates_;
  mutable std::vector<uint32_t> style_map_;  // the sheet's style index -> store index, sized on first use
  mutable const CellStore* store_ = nullptr;
};

}  // namespace tabulane::workbook
