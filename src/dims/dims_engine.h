// Row heights and column widths: the figures the dimensions tool shows for a
// workbook's sheets, and the plan it applies to the chosen sheets.
//
// Units. Row heights are points, as stored. Column widths come in two forms:
// the shown width (characters, as Excel displays it) and the stored width
// (what column records and the sheet's default column width hold), which is
// the shown width plus 0.5555555555555556 in steps of 1/256.
//
// Everything here reads a sheet through its SheetSource and walks only what the
// sheet holds (its row and column records, the cells of the sampled rows)
// plus columns 1..C of its used extent, so a stray styled cell far out costs
// neither a grid nor a pass over a million rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dims/dims_replies.h"
#include "workbook/sheet_source.h"
#include "xlsx/theme.h"

namespace tabulane::dims {

// Padding between the stored and the shown width of a column.
inline constexpr double kWidthPadding = 0.5555555555555556;
// The height of a row without a record when the sheet sets no default.
inline constexpr double kFallbackRowHeight = 13.5;
// The shown width of a column when neither the sheet nor a record sets one.
inline constexpr double kFallbackColumnWidth = 8.4375;

// The height of row `row`: its record's height when positive and finite, else
// the sheet default (when flagged custom and positive), else 13.5.
double row_height_at(const workbook::SheetSource& sheet, uint32_t row);

// The shown width of column `col`: from the first column record covering it,
// else from the sheet's default or base column width, else 8.4375.
double shown_column_width(const workbook::SheetSource& sheet, uint32_t col);

// The stored width for a requested shown width: 8.43 gives 8.984375, 0 gives 0.
double stored_column_width(double shown);

// A font name trimmed, its numeric character references decoded where valid,
// and the Japanese gothic face given its Latin name "MS PGothic".
std::string normalize_font_name(std::string_view name);

struct PreviewFont {
  std::string name;
  double size_pt = 11.0;
};

// The preview font from the first 12 × 8 cells of `first_sheet` (nullptr when
// the workbook has no sheet), else from the theme's body font, else "宋体".
PreviewFont preview_font(const workbook::SheetSource* first_sheet, const xlsx::Theme& theme);

// The figures of one sheet. `font` is copied into the entry.
SheetDimensions sheet_dimensions(const std::string& name, const workbook::SheetSource& sheet, const PreviewFont& font);

// What setting the dimensions does to one sheet, given its used extent.
struct SheetPlan {
  // Rows 1..rows take the height (0 when it is not set or the sheet is
  // empty): those the sheet holds get a record, the others show the new
  // default; every one of them counts.
  uint32_t rows = 0;
  uint32_t cols = 0;  // columns 1..cols get a record (likewise for the width)
  bool empty = false; // the sheet has no used area
};
SheetPlan plan_sheet(uint32_t max_row, uint32_t max_col, bool set_height, bool set_width);

}  // namespace tabulane::dims
