// The General text of the numbers sheets hold most: whole numbers and
// amounts in hundredths of moderate size. Made directly from the integer
// count of hundredths rather than through the full General rendering (15
// significant digits, then rounding to the cell's width), which gives the
// same text for every such number: a double that is the nearest one to N/100
// (|N| < 10^10) has N/100 as its 15 significant digits, and at most 8
// integer digits leave room for both decimals.
#pragma once

#include <cstddef>

namespace tabulane::sheet_grid {

// Room for the longest text general_hundredths_text writes.
inline constexpr size_t kHundredthsTextRoom = 16;

// Writes the General text of `value` into `out` (at least
// kHundredthsTextRoom bytes) and gives its length, when `value` is the
// double nearest to a whole number of hundredths below 10^8 in size; else
// gives 0 and writes nothing.
size_t general_hundredths_text(double value, char* out);

}  // namespace tabulane::sheet_grid
