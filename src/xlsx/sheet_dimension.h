// The used range a worksheet part declares (its <dimension ref>). Writers
// may declare more than the cells they store: openpyxl counts every cell it
// was asked for, written or not, so a form's empty input cells are part of
// the declared range though the sheet holds no cell there.
#pragma once

#include <string_view>

#include "xlsx/cell.h"
#include "xlsx/package.h"

namespace xlsx {

// The declared range of the worksheet part `part`, read from the part's
// head (the element comes before the cells); clamped to the grid. Not
// complete when the part declares none, cannot be read, or names an end
// that is not a cell.
MergedRange declared_sheet_range(const Package& package, std::string_view part);

}  // namespace xlsx
