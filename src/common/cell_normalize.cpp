#include "common/cell_normalize.h"

#include <cstdint>

#include "common/trim.h"
#include "common/utf8.h"

namespace common {
namespace {

bool is_invisible(uint32_t c) { return (c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF; }

bool is_special_space(uint32_t c) {
  return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string normalize_cell_text(std::string_view text) {
  std::string spaced;
  spaced.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    const size_t n = utf8_sequence(text, i, cp);
    if (n == 0) {
      spaced.push_back(text[i++]);
      continue;
    }
    if (is_invisible(cp)) {
    } else if (is_special_space(cp)) {
      spaced.push_back(' ');
    } else {
      spaced.append(text.substr(i, n));
    }
    i += n;
  }
  const std::string_view trimmed = trim_view(spaced);
  std::string out;
  out.reserve(trimmed.size());
  bool in_run = false;
  for (char c : trimmed) {
    if (c == ' ' || c == '\t') {
      if (!in_run) out.push_back(' ');
      in_run = true;
    } else {
      out.push_back(c);
      in_run = false;
    }
  }
  return out;
}

}  // namespace common
