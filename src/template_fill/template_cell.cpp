#include "template_fill/template_cell.h"

#include <cstdint>

#include "xlsx/limits.h"

namespace tabulane::template_fill {

std::optional<xlsx::CellRef> parse_template_cell(std::string_view trimmed) {
  // The shared reference reader also takes "$B$3"; the template form is
  // plainer, so every character is looked at first: letters, then digits.
  bool seen_digit = false, seen_letter = false;
  for (char ch : trimmed) {
    const bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
    const bool digit = ch >= '0' && ch <= '9';
    if (letter) {
      if (seen_digit) return std::nullopt;
      seen_letter = true;
    } else if (digit) {
      seen_digit = true;
    } else {
      return std::nullopt;
    }
  }
  if (!seen_letter || !seen_digit) return std::nullopt;
  uint64_t col = 0, row = 0;
  if (!xlsx::parse_cell_ref_wide(trimmed, col, row)) return std::nullopt;
  // A cell past the sheet's last column or row cannot be written, so it is
  // no address (saturated values, far past 32 bits, land here too).
  if (col == 0 || row == 0 || col > xlsx::kMaxColumns || row > xlsx::kMaxRows) return std::nullopt;
  return xlsx::CellRef{uint32_t(col), uint32_t(row)};
}

}  // namespace tabulane::template_fill
