// Layouts of empty rows inside a table, each with what the table rule makes
// of it: one list that every reader of tables is checked against (the plain
// read of a sheet and the passes that stream one).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/sheet_fixtures.h"

namespace gap_layouts {

struct GapLayout {
  const char* name;
  // One letter a row, from the layout's first row down: 'd' values in the
  // table's columns, '-' no row element, 'b' an element whose cells in the
  // table hold only blanks, 'r' a value right of the table only.
  const char* rows;
  size_t data_rows;   // the layout's rows read as data rows
  uint64_t after_gap; // its rows below the table's end that hold a value
};

inline const std::vector<GapLayout>& gap_layouts() {
  static const std::vector<GapLayout> layouts = {
      {"five rows without an element end the table", "d-----dr", 1, 2},
      {"four rows without an element do not", "d----d", 2, 0},
      {"five blank rows end it", "dbbbbbd", 1, 1},
      {"four blank rows do not", "dbbbbd", 2, 0},
      {"blank rows right below the header end it", "bbbbbd", 0, 1},
      {"missing and blank rows count together", "d---bbdd", 1, 2},
      {"blank rows, then missing ones", "dbb---d", 1, 1},
      {"rows with values right of the table only are empty in it", "drrrrrd", 1, 1},
      {"a value right of the table and three missing rows are four", "dr---d", 2, 0},
      {"a data row starts the run again", "d----d----d", 3, 0},
      {"below the end, every row holding a value counts", "d-----d-b-rd", 1, 3},
  };
  return layouts;
}

// The column a layout's 'r' row holds its value in: right of the tables the
// tests lay out (at most four columns wide).
inline constexpr uint32_t kRightColumn = 9;

inline bool reaches_right(const GapLayout& layout) { return std::strchr(layout.rows, 'r') != nullptr; }

// `base` with rows first..first+len-1 laid out as `layout` says, a 'd' row
// being the row `base` gives.
inline sheet_fixtures::RowMaker with_layout(const GapLayout& layout, uint32_t first, sheet_fixtures::RowMaker base) {
  using sheet_fixtures::FixtureCell;
  const std::string rows = layout.rows;
  return [rows, first, base](uint32_t r) -> std::vector<FixtureCell> {
    if (r < first || r - first >= rows.size()) return base(r);
    switch (rows[r - first]) {
      case '-': return {};
      case 'b': return {{1, FixtureCell::text, " "}, {3, FixtureCell::text, ""}};
      case 'r': return {{kRightColumn, FixtureCell::number, "1"}};
      default: return base(r);
    }
  };
}

}  // namespace gap_layouts
