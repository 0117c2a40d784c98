#include "dispatch/json_text.h"

#include <algorithm>

#include "common/parallel_tasks.h"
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
  // A large table is written a block of rows per thread, the blocks'
  // texts then joined in order.
  constexpr size_t kBlockRows = 4096;
  const size_t blocks = (rows.size() + kBlockRows - 1) / kBlockRows;
  std::vector<std::string> texts(blocks > 1 ? blocks : 0);
  if (blocks > 1) {
    common::run_parallel_tasks(blocks, [&](size_t b) {
      std::string& text = texts[b];
      for (size_t i = b * kBlockRows; i < std::min(rows.size(), (b + 1) * kBlockRows); ++i) {
        if (i) text += ',';
        append_json_string_list(text, rows[i]);
      }
    });
  }
  out += '[';
  if (blocks > 1) {
    for (std::string& text : texts) {
      out += text;
      text = {};
    }
  } else {
    for (size_t i = 0; i < rows.size(); ++i) {
      if (i) out += ',';
      append_json_string_list(out, rows[i]);
    }
  }
  out += ']';
}

}  // namespace tabulane::dispatch
