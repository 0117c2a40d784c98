#include "dispatch/json_text.h"

#include "common/utf8.h"
#include "dispatch/page_call.h"

namespace tabulane::dispatch {

namespace {

// Whether the JSON writer copies `s` between its quotes as it is: valid
// UTF-8 with no quote, backslash or control character to escape.
bool copied_as_is(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == '"' || c == '\\') return false;
  return common::is_valid_utf8(s);
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  if (copied_as_is(s)) {
    out += '"';
    out += s;
    out += '"';
    return;
  }
  // Escapes and repairs: the one writer's own rules.
  out += to_json_text(ReplyJson(std::string(s)));
}

void append_json_string_list(std::string& out, const std::vector<std::string>& list) {
  out += '[';
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    append_json_string(out, list[i]);
  }
  out += ']';
}

void append_json_string_rows(std::string& out, const std::vector<std::vector<std::string>>& rows) {
  out += '[';
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) out += ',';
    append_json_string_list(out, rows[i]);
  }
  out += ']';
}

}  // namespace tabulane::dispatch
