#include "split/split_names.h"

#include <optional>

#include "common/trim.h"
#include "common/utf8.h"
#include "platform/path_names.h"
#include "split/split_report.h"

namespace tabulane::split {

namespace {

constexpr size_t kMaxNameCodePoints = 60;

bool removed_from_file_name(uint32_t cp) {
  switch (cp) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|': return true;
    default: return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
  }
}

// Walks the code points of `text`; an ill-formed byte goes as one U+FFFD.
template <class Visit>
void each_code_point(std::string_view text, Visit visit) {
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    size_t n = common::utf8_sequence(text, i, cp);
    if (n == 0) {
      cp = 0xFFFD;
      n = 1;
    }
    if (!visit(cp)) return;
    i += n;
  }
}

}  // namespace

std::string sanitize_file_name(std::string_view key) {
  std::string kept;
  kept.reserve(key.size());
  each_code_point(key, [&](uint32_t cp) {
    if (!removed_from_file_name(cp)) common::append_utf8(kept, cp);
    return true;
  });
  std::string_view trimmed = trim_view(kept);
  if (trimmed.empty()) return kUngroupedKey;
  std::string out;
  size_t count = 0;
  each_code_point(trimmed, [&](uint32_t cp) {
    if (count == kMaxNameCodePoints) return false;
    common::append_utf8(out, cp);
    ++count;
    return true;
  });
  return out;
}

std::string source_stem(std::string_view trimmed_path) {
  auto last = platform::last_component(trimmed_path);
  if (!last) return kDefaultStem;
  std::string_view name = *last;
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
  return common::to_valid_utf8(name);
}


}  // namespace tabulane::split
