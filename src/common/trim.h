// Trimming of texts read for matching (paths, sheet names, ids, cell texts):
// every character with the Unicode White_Space property is removed at both
// ends: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F and U+3000. Nothing inside the text changes.
// Input is UTF-8; invalid sequences are never removed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace common {

// Whether a code point is in the set above; the one set that trimming, the
// cell normalisation and the "trim" match mode all go by.
bool is_white_space(uint32_t cp);

std::string_view trim_view(std::string_view text);
inline std::string trim_text(std::string_view text) { return std::string(trim_view(text)); }

}  // namespace common

// The program names these unqualified, as it does Result (result.h).
namespace tabulane {
using common::trim_text;
using common::trim_view;
}  // namespace tabulane
