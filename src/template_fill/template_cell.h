// The address of a template cell as the user types it: ASCII letters (either
// case) followed by decimal digits, nothing else. "b3" and "B03" name B3;
// "$B$3", "B3:C4", "3B", "B", "A0" and full-width letters are refused.
#pragma once

#include <optional>
#include <string_view>

#include "xlsx/cell_ref.h"

namespace tabulane::template_fill {

// The cell of an already trimmed address, or nothing when the text is not an
// address. Column and row are at least 1 and inside the sheet (XFD, row
// 1,048,576); an address past them is refused.
std::optional<xlsx::CellRef> parse_template_cell(std::string_view trimmed);

}  // namespace tabulane::template_fill
