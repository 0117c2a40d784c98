// The text rules of the compare family: how a match mode transforms a key or
// a check value, and how a cell text is normalised before two sides are
// compared by eye (the pair export and the view colour the same positions).
//
// White space here is the Unicode White_Space set, the one trimming uses
// (common/trim.h): U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000. Input is UTF-8;
// bytes that are not part of a well-formed sequence pass through unchanged.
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

// The text as two sides are compared by eye: the invisible U+200B, U+200C,
// U+200D, U+2060 and U+FEFF removed; U+00A0, U+1680, U+2000..U+200A, U+202F,
// U+205F and U+3000 turned into plain spaces; white space trimmed at both
// ends; each run of spaces and tabs made one space. Line breaks inside stay.
std::string normalize_cell_text(std::string_view text);

}  // namespace tabulane::compare
