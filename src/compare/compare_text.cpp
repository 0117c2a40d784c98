#include "compare/compare_text.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <vector>

#include "common/trim.h"
#include "common/utf8.h"

namespace tabulane::compare {
namespace {

// Calls f(code point, bytes) for each character; a byte that starts no
// well-formed sequence comes as code point 0xFFFFFFFF with its one byte.
template <class F>
void for_each_char(std::string_view s, F&& f) {
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    size_t n = common::utf8_sequence(s, i, cp);
    if (n == 0) {
      f(UINT32_MAX, s.substr(i, 1));
      ++i;
    } else {
      f(cp, s.substr(i, n));
      i += n;
    }
  }
}

// The case tables of the C.UTF-8 locale, whatever locale the process runs
// under, so that lower-casing never depends on the user's settings.
locale_t case_locale() {
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

uint32_t simple_lower(uint32_t cp, locale_t loc) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  if (!loc || cp > 0x10FFFF) return cp;
  return static_cast<uint32_t>(towlower_l(static_cast<wint_t>(cp), loc));
}

bool is_cased_letter(uint32_t cp, locale_t loc) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
  if (!loc || cp > 0x10FFFF) return false;
  const wint_t w = static_cast<wint_t>(cp);
  return iswupper_l(w, loc) || iswlower_l(w, loc);
}

}  // namespace

std::string remove_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_char(text, [&](uint32_t cp, std::string_view bytes) {
    if (!common::is_white_space(cp)) out.append(bytes);
  });
  return out;
}

std::string lowercase_text(std::string_view text) {
  struct Char {
    uint32_t cp;
    std::string_view bytes;
  };
  std::vector<Char> chars;
  bool ascii = true;
  for_each_char(text, [&](uint32_t cp, std::string_view bytes) {
    chars.push_back({cp, bytes});
    if (cp >= 0x80) ascii = false;
  });
  std::string out;
  out.reserve(text.size());
  if (ascii) {
    for (const Char& c : chars) out.push_back(static_cast<char>(simple_lower(c.cp, nullptr)));
    return out;
  }
  locale_t loc = case_locale();
  for (size_t i = 0; i < chars.size(); ++i) {
    const uint32_t cp = chars[i].cp;
    if (cp == UINT32_MAX) {
      out.append(chars[i].bytes);
    } else if (cp == 0x130) {
      out += "i\xCC\x87";
    } else if (cp == 0x3A3) {
      // Final sigma: after a cased letter and not before one.
      const bool after = i > 0 && is_cased_letter(chars[i - 1].cp, loc);
      const bool before = i + 1 < chars.size() && is_cased_letter(chars[i + 1].cp, loc);
      common::append_utf8(out, after && !before ? 0x3C2 : 0x3C3);
    } else {
      common::append_utf8(out, simple_lower(cp, loc));
    }
  }
  return out;
}

std::string apply_match_mode(std::string_view text, std::string_view mode) {
  if (mode == "trim") return remove_white_space(text);
  if (mode == "case-insensitive") return lowercase_text(text);
  return std::string(text);
}

}  // namespace tabulane::compare
