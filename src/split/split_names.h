// Names the split tools give their outputs: the cleaned name part of a part
// file, the single sheet's name, and the source's stem.
#pragma once

#include <string>
#include <string_view>

#include "workbook/output_sheet_name.h"

namespace tabulane::split {

// The name part of a file name made from a group key: the nine characters
// " * / : < > ? \ | and every control character (U+0000..U+001F, U+007F,
// U+0080..U+009F) removed, the rest trimmed, "未分组" when nothing is left,
// and cut to its first 60 code points (not trimmed again). A decoded
// "_x0000_" in a cell would otherwise cut the path short.
std::string sanitize_file_name(std::string_view key);

// The name of an output workbook's one sheet (the rule every tool that
// writes one sheet shares).
using workbook::output_sheet_name;

// The last component of a trimmed path without its last extension (a name
// starting with its only dot keeps it), invalid UTF-8 repaired; "拆分" when
// the path has no last component (empty, "..", the root).
std::string source_stem(std::string_view trimmed_path);

}  // namespace tabulane::split
