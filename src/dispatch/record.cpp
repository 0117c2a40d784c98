#include "dispatch/record.h"

#include <algorithm>
#include <set>

namespace tabulane::dispatch {

std::string invalid_length_text(size_t n, std::string_view record, size_t k) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(record) + " with " +
         std::to_string(k) + (k == 1 ? " element" : " elements");
}

std::string too_many_elements_text(size_t n) {
  return "invalid length " + std::to_string(n) + ", expected fewer elements in array";
}

Result<Json> parse_record_text(std::string_view text, std::string_view invalid_text, Duplicates rule,
                               const std::vector<std::string_view>& fields) {
  // The keys seen in each object still open, innermost last, and the
  // record's own keys seen in the objects of the first level together. A
  // hand-edited or torn file whose object holds a key twice is refused
  // whole, never read with one of its two values silently dropped.
  std::vector<std::set<std::string>> open;
  std::set<std::string> first_level;
  std::string duplicate;
  auto note = [&](const std::string& key) {
    if (rule == Duplicates::anywhere) return open.back().insert(key).second;
    if (open.size() != 1 || std::find(fields.begin(), fields.end(), key) == fields.end()) return true;
    return first_level.insert(key).second;
  };
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) {
      open.emplace_back();
    } else if (event == Json::parse_event_t::object_end) {
      if (!open.empty()) open.pop_back();
    } else if (event == Json::parse_event_t::key && duplicate.empty() && !open.empty()) {
      std::string key = parsed.get<std::string>();
      if (!note(key)) duplicate = key;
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

}  // namespace tabulane::dispatch
