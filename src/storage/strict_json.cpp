#include "storage/strict_json.h"

#include <set>
#include <string>
#include <vector>

namespace tabulane::storage {

using Json = nlohmann::json;

Result<Json> parse_json_refusing_duplicates(std::string_view text, std::string_view invalid_text) {
  std::vector<std::set<std::string>> open;
  std::string duplicate;
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) {
      open.emplace_back();
    } else if (event == Json::parse_event_t::object_end) {
      if (!open.empty()) open.pop_back();
    } else if (event == Json::parse_event_t::key && duplicate.empty() && !open.empty()) {
      std::string key = parsed.get<std::string>();
      if (!open.back().insert(key).second) duplicate = key;
    }
    return true;
  };
  Json value;
  try {
    value = Json::parse(text.begin(), text.end(), watch, true);
  } catch (const Json::parse_error& e) {
    if (!invalid_text.empty()) return fail(std::string(invalid_text));
    std::string what = e.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
    if (auto close = what.find("] "); close != std::string::npos) what.erase(0, close + 2);
    return fail(what);
  }
  if (!duplicate.empty()) return fail("duplicate field `" + duplicate + "`");
  return value;
}

}  // namespace tabulane::storage
