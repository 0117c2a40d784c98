// Reading a saved record's JSON text strictly: an object anywhere in the text
// that holds one key twice refuses the whole text, so a hand-edited or torn
// scheme file is never read with one of its two values silently dropped.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace tabulane::storage {

// Parses `text`. Fails with "duplicate field `{key}`" for the first key given
// twice in one object; for text that is not JSON, with `invalid_text` when it
// is given, else with the parser's own message (where, and what it expected).
Result<nlohmann::json> parse_json_refusing_duplicates(std::string_view text, std::string_view invalid_text = {});

}  // namespace tabulane::storage
