#include "common/utf8.h"

#include <cstring>

namespace common {

namespace {

inline unsigned byte_at(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }

// Expected length of a sequence led by `b0`; 0 for a byte that leads none.
inline size_t lead_length(unsigned b0) {
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) return 2;
  if (b0 >= 0xE0 && b0 <= 0xEF) return 3;
  if (b0 >= 0xF0 && b0 <= 0xF4) return 4;
  return 0;
}

// Whether `b1` may follow `b0` as the second byte (narrower ranges after E0,
// ED, F0, F4 keep out overlongs, surrogates and values past U+10FFFF).
inline bool second_ok(unsigned b0, unsigned b1) {
  switch (b0) {
    case 0xE0: return b1 >= 0xA0 && b1 <= 0xBF;
    case 0xED: return b1 >= 0x80 && b1 <= 0x9F;
    case 0xF0: return b1 >= 0x90 && b1 <= 0xBF;
    case 0xF4: return b1 >= 0x80 && b1 <= 0x8F;
    default: return (b1 & 0xC0) == 0x80;
  }
}

// Length of the maximal subpart at s[i]: the well-formed length when the
// sequence is complete, else how many bytes form its valid beginning (at
// least 1). `complete` tells which.
inline size_t subpart(std::string_view s, size_t i, bool& complete) {
  const unsigned b0 = byte_at(s, i);
  const size_t n = lead_length(b0);
  complete = false;
  if (n == 0) return 1;
  if (n == 1) {
    complete = true;
    return 1;
  }
  size_t k = 1;
  if (i + 1 >= s.size() || !second_ok(b0, byte_at(s, i + 1))) return 1;
  k = 2;
  while (k < n && i + k < s.size() && (byte_at(s, i + k) & 0xC0) == 0x80) ++k;
  complete = k == n;
  return k;
}

inline bool common_three_byte_form(std::string_view s, size_t i) {
  const unsigned b0 = byte_at(s, i);
  return b0 >= 0xE1 && b0 <= 0xEF && b0 != 0xED && (byte_at(s, i + 1) & 0xC0) == 0x80 &&
         (byte_at(s, i + 2) & 0xC0) == 0x80;
}

}  // namespace

size_t utf8_sequence(std::string_view s, size_t i, uint32_t& cp) {
  bool complete = false;
  const size_t k = subpart(s, i, complete);
  if (!complete) return 0;
  const unsigned b0 = byte_at(s, i);
  if (k == 1) {
    cp = b0;
    return 1;
  }
  cp = b0 & (0x7Fu >> k);
  for (size_t j = 1; j < k; ++j) cp = (cp << 6) | (byte_at(s, i + j) & 0x3F);
  return k;
}

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    // Plain ASCII runs, 32 and then 8 bytes at a time (a row of cell markup
    // is mostly ASCII, and every row of a large sheet may pass here).
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    while (i + 32 <= n) {
      uint64_t w[4];
      std::memcpy(w, s.data() + i, sizeof w);
      if ((w[0] | w[1] | w[2] | w[3]) & kHigh) break;
      i += 32;
    }
    while (i + 8 <= n) {
      uint64_t w = 0;
      std::memcpy(&w, s.data() + i, sizeof w);
      if (w & kHigh) break;
      i += 8;
    }
    if (i >= n) break;
    if (byte_at(s, i) < 0x80) {
      ++i;
      continue;
    }
    // A run of three-byte forms whose second byte may be any continuation
    // byte (every lead but E0 and ED: nearly all CJK text), read on without
    // looking for ASCII between them.
    const size_t run_begin = i;
    while (i + 3 <= n && common_three_byte_form(s, i)) i += 3;
    if (i != run_begin) continue;
    bool complete = false;
    const size_t k = subpart(s, i, complete);
    if (!complete) return false;
    i += k;
  }
  return true;
}

void repair_utf8(std::string& s) {
  if (is_valid_utf8(s)) return;
  s = to_valid_utf8(s);
}

std::string to_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  size_t i = 0;
  while (i < s.size()) {
    bool complete = false;
    const size_t k = subpart(s, i, complete);
    if (complete)
      out.append(s.data() + i, k);
    else
      out.append(kReplacementCharacter);
    i += k;
  }
  return out;
}

char* put_utf8(char* out, uint32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    *out = static_cast<char>(cp);
    return out + 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return out + 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return out + 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return out + 4;
}

void append_utf8(std::string& out, uint32_t cp) {
  // The bytes are put together first and appended at once.
  char bytes[4];
  out.append(bytes, put_utf8(bytes, cp));
}

size_t utf8_length(std::string_view s) {
  size_t count = 0, i = 0;
  while (i < s.size()) {
    bool complete = false;
    i += subpart(s, i, complete);
    ++count;
  }
  return count;
}

}  // namespace common
