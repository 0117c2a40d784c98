// UTF-8 validity and the one repair rule every text handed out follows.
//
// The repair replaces each maximal subpart of an ill-formed sequence with one
// U+FFFD, as the Unicode standard recommends and browsers decode: a lead byte
// followed by some but not all of its continuation bytes is one replacement;
// a byte that can never start a sequence (80..BF, C0, C1, F5..FF) is one each.
// Surrogates (ED A0..BF) and overlong forms (E0 80..9F, F0 80..8F) are refused
// at their second byte. Knows nothing of the program: the xlsx library uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace common {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Length of the well-formed sequence at s[i] (1 to 4) and its code point in
// `cp`; 0 when the bytes there are not one.
size_t utf8_sequence(std::string_view s, size_t i, uint32_t& cp);

bool is_valid_utf8(std::string_view s);

// `s` with every ill-formed part replaced as described above.
std::string to_valid_utf8(std::string_view s);
// The same in place; no copy when the text is already valid.
void repair_utf8(std::string& s);

// Appends the UTF-8 form of a code point; surrogates and values past
// U+10FFFF give U+FFFD.
void append_utf8(std::string& out, uint32_t cp);
// The same written at `out`, which has room for four bytes; gives the end.
char* put_utf8(char* out, uint32_t cp);

// Number of code points of a valid text (each replaced part of an invalid one
// counts one).
size_t utf8_length(std::string_view s);

}  // namespace common
