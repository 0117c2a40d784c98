// JSON text written straight from strings, for replies that carry tables of
// texts too large to build as JSON values first (a value per cell costs
// more than the reading that made the cells). The text is exactly what
// to_json_text (page_call.h) writes for the same value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tabulane::dispatch {

// Appends `s` as one JSON string, quotes included.
void append_json_string(std::string& out, std::string_view s);
// Appends ["a","b",...].
void append_json_string_list(std::string& out, const std::vector<std::string>& list);
// Appends [["a",...],...].
void append_json_string_rows(std::string& out, const std::vector<std::vector<std::string>>& rows);

}  // namespace tabulane::dispatch
