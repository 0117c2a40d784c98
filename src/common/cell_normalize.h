// The normalised form of a cell text for a visual comparison, the same rule
// as the page's normalizeCellText (page/src/lib/normalizeCellText.ts), proven
// on one shared table of odd white space (tests/fixtures/text/normalize_cases.json):
//   1. the invisible characters U+200B, U+200C, U+200D, U+2060 and U+FEFF
//      are removed;
//   2. U+00A0, U+1680, U+2000..U+200A, U+202F, U+205F and U+3000 become a
//      plain space;
//   3. white space (the set trim_view removes, U+0085 and the line breaks
//      included) is removed at both ends;
//   4. each run of spaces and tabs becomes one space; other white space
//      inside the text (line breaks, U+0085) stays.
// Input is UTF-8; invalid bytes pass through unchanged.
#pragma once

#include <string>
#include <string_view>

namespace common {

std::string normalize_cell_text(std::string_view text);

}  // namespace common

namespace tabulane {
using common::normalize_cell_text;
}  // namespace tabulane
