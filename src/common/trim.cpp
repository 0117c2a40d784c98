#include "common/trim.h"

#include <cstdint>

namespace common {

bool is_white_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

namespace {

// Length of the white-space character that starts at `s[i]`, or 0.
size_t leading_space_length(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c0 = b(i);
  if (c0 < 0x80) return is_white_space(c0) ? 1 : 0;
  if ((c0 & 0xE0) == 0xC0 && i + 1 < s.size() && (b(i + 1) & 0xC0) == 0x80) {
    uint32_t c = ((c0 & 0x1Fu) << 6) | (b(i + 1) & 0x3Fu);
    return is_white_space(c) ? 2 : 0;
  }
  if ((c0 & 0xF0) == 0xE0 && i + 2 < s.size() && (b(i + 1) & 0xC0) == 0x80 &&
      (b(i + 2) & 0xC0) == 0x80) {
    uint32_t c = ((c0 & 0x0Fu) << 12) | ((b(i + 1) & 0x3Fu) << 6) | (b(i + 2) & 0x3Fu);
    return is_white_space(c) ? 3 : 0;
  }
  return 0;
}

// Length of the white-space character that ends just before `s[end]`, or 0.
size_t trailing_space_length(std::string_view s, size_t end) {
  for (size_t len = 1; len <= 3 && len <= end; ++len) {
    size_t start = end - len;
    unsigned char c = static_cast<unsigned char>(s[start]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte: look further back
    return leading_space_length(s, start) == len ? len : 0;
  }
  return 0;
}

// Whether a white-space character, as the functions above decode one, can
// start with this byte: the ASCII ones, and the lead bytes of the two- and
// three-byte forms that decode into the set (C2 and E1..E3, with C0 and E0
// for the over-long forms, which they decode too).
bool may_start_space(unsigned char c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xC0 || c == 0xC2 || (c >= 0xE0 && c <= 0xE3);
}

// Whether `text` surely neither starts nor ends with white space: its first
// byte and the lead byte of its last character cannot start one. Most cell
// texts are told this way without decoding.
bool surely_trimmed(std::string_view text) {
  if (text.empty()) return true;
  if (may_start_space(static_cast<unsigned char>(text.front()))) return false;
  for (size_t len = 1; len <= 3 && len <= text.size(); ++len) {
    unsigned char c = static_cast<unsigned char>(text[text.size() - len]);
    if ((c & 0xC0) != 0x80) return !may_start_space(c);
  }
  return true;  // no character starts in the last three bytes: none ends there
}

}  // namespace

std::string_view trim_view(std::string_view text) {
  if (surely_trimmed(text)) return text;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t n = leading_space_length(text, begin);
    if (n == 0) break;
    begin += n;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t n = trailing_space_length(text, end);
    if (n == 0 || end - n < begin) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

}  // namespace common
