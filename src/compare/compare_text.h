// The text rules of the compare family: how a match mode transforms a key or
// a check value. How a cell text is normalised before two sides are compared
// by eye is the program's one rule, common::normalize_cell_text
// (common/cell_normalize.h), so the pair export colours what the view does.
//
// White space here is the set trimming uses, common::is_white_space
// (common/trim.h). Input is UTF-8; bytes that are not part of a well-formed
// sequence pass through unchanged.
#pragma once

#include <string>
#include <string_view>

namespace tabulane::compare {

// The text as the match mode compares it: "trim" removes every white-space
// character wherever it stands, "case-insensitive" lower-cases the whole text
// (full Unicode lower-casing), any other mode leaves it as it is. The mode
// text is compared exactly.
std::string apply_match_mode(std::string_view text, std::string_view mode);

// Every white-space character removed.
std::string remove_white_space(std::string_view text);

// Full Unicode lower-casing: each letter's lower-case mapping, İ (U+0130) as
// "i̇" and a capital sigma at the end of a word as the final sigma ς.
std::string lowercase_text(std::string_view text);

}  // namespace tabulane::compare
