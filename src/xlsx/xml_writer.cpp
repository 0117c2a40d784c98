#include "xlsx/xml_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "common/utf8.h"

namespace xlsx {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void append_x_escape(std::string& out, uint32_t cp) {
  out += "_x";
  out += kHex[(cp >> 12) & 15];
  out += kHex[(cp >> 8) & 15];
  out += kHex[(cp >> 4) & 15];
  out += kHex[cp & 15];
  out += '_';
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A two-byte character, or a three-byte one led by E1-EC or EE, whose bytes
// are all there: well-formed whatever they hold (these leads start no
// overlong form, no surrogate and neither U+FFFE nor U+FFFF), so that the
// common case skips the general reading.
bool well_formed_short(std::string_view s, size_t i, unsigned char lead) {
  auto continues = [&](size_t k) { return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
  if (lead >= 0xC2 && lead <= 0xDF) return continues(i + 1);
  if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE) return continues(i + 1) && continues(i + 2);
  return false;
}



}  // namespace

void append_text(std::string& out, std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    // A run that needs nothing, appended at once: plain ASCII, and the
    // well-formed characters beyond it that XML carries (a text in Chinese
    // is nearly all three-byte characters).
    size_t j = i;
    while (j < n) {
      const auto c = static_cast<unsigned char>(s[j]);
      if (c >= 0x80) {
        if (well_formed_short(s, j, c)) {
          j += c < 0xE0 ? 2 : 3;
          continue;
        }
        uint32_t cp = 0;
        const size_t len = common::utf8_sequence(s, j, cp);
        if (len == 0 || cp == 0xFFFE || cp == 0xFFFF) break;
        j += len;
        continue;
      }
      if (c < 0x20 || c == '&' || c == '<' || c == '>' || c == '_') break;
      ++j;
    }
    out.append(s.data() + i, j - i);
    i = j;
    if (i >= n) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '&') { out += "&amp;"; ++i; continue; }
    if (c == '<') { out += "&lt;"; ++i; continue; }
    if (c == '>') { out += "&gt;"; ++i; continue; }
    if (c == '_') {
      // "_xHHHH_" in the text itself would be read back as an escape.
      if (i + 6 < n && s[i + 1] == 'x' && is_hex(s[i + 2]) && is_hex(s[i + 3]) && is_hex(s[i + 4]) &&
          is_hex(s[i + 5]) && s[i + 6] == '_')
        append_x_escape(out, '_');
      else
        out += '_';
      ++i;
      continue;
    }
    if (c < 0x20) {
      if (c == '\t' || c == '\n') out += static_cast<char>(c);
      else append_x_escape(out, c);
      ++i;
      continue;
    }
    uint32_t cp = 0;
    const size_t len = common::utf8_sequence(s, i, cp);
    if (len == 0) { out += common::kReplacementCharacter; ++i; continue; }
    if (cp == 0xFFFE || cp == 0xFFFF) append_x_escape(out, cp);
    else out.append(s.data() + i, len);
    i += len;
  }
}

std::string escape_for_tree(std::string_view s) {
  std::string escaped;
  append_text(escaped, s);
  // Undo the three entity escapes: the tree writes them again.
  std::string out;
  out.reserve(escaped.size());
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '&') {
      if (escaped.compare(i, 5, "&amp;") == 0) { out += '&'; i += 4; continue; }
      if (escaped.compare(i, 4, "&lt;") == 0) { out += '<'; i += 3; continue; }
      if (escaped.compare(i, 4, "&gt;") == 0) { out += '>'; i += 3; continue; }
    }
    out += escaped[i];
  }
  return out;
}

void append_attr(std::string& out, std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      uint32_t cp = 0;
      const size_t len = common::utf8_sequence(s, i, cp);
      if (len == 0) { out += common::kReplacementCharacter; ++i; continue; }
      if (cp != 0xFFFE && cp != 0xFFFF) out.append(s.data() + i, len);
      i += len;
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default:
        if (c >= 0x20) out += static_cast<char>(c);
    }
    ++i;
  }
}

bool needs_space_preserve(std::string_view s) {
  if (s.empty()) return false;
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  if (ws(s.front()) || ws(s.back())) return true;
  // A tab, a line break or two spaces in a row, in one pass.
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    const char c = s[i];
    if (c == '\t' || c == '\n' || c == '\r' || (c == ' ' && s[i + 1] == ' ')) return true;
  }
  return false;
}

void append_text_element(std::string& out, std::string_view name, std::string_view text) {
  out += '<';
  out += name;
  if (needs_space_preserve(text)) out += " xml:space=\"preserve\"";
  out += '>';
  append_text(out, text);
  out += "</";
  out += name;
  out += '>';
}

namespace {

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// How many decimal digits `v` has (one for zero).
unsigned digit_count(uint64_t v) {
  unsigned n = 1;
  for (;;) {
    if (v < 10) return n;
    if (v < 100) return n + 1;
    if (v < 1000) return n + 2;
    if (v < 10000) return n + 3;
    v /= 10000;
    n += 4;
  }
}

// Writes `v` as exactly `len` digits at `out`, with leading zeros when it
// has fewer, two at a time from the end; gives their end. Below 2^32 the
// divisions are the cheaper 32-bit ones.
char* write_digits(char* out, uint64_t v, unsigned len) {
  char* const end = out + len;
  char* p = end;
  for (; v > UINT32_MAX; len -= 2) {  // ten digits or more
    const uint64_t rest = v / 100;
    p -= 2;
    std::memcpy(p, kDigitPairs + static_cast<unsigned>(v - rest * 100) * 2, 2);
    v = rest;
  }
  auto w = static_cast<uint32_t>(v);
  for (; len >= 2; len -= 2) {
    const uint32_t rest = w / 100;
    p -= 2;
    std::memcpy(p, kDigitPairs + (w - rest * 100) * 2, 2);
    w = rest;
  }
  if (len != 0) *--p = static_cast<char>('0' + w % 10);
  return end;
}

// `x` rounded to the nearest whole number, ties to even, as nearbyint gives
// it in the default rounding mode, for 0 <= x < 2^52: adding 2^52 leaves no
// bits below the units, and the addition rounds so.
inline double round_half_even(double x) {
  constexpr double kTwo52 = 4503599627370496.0;
  return (x + kTwo52) - kTwo52;
}

// The shortest form of a positive number with a fraction and at most twelve
// significant digits when it is the fixed one ("4057.99", "0.9655"): the
// fewest decimals k for which the nearest multiple of 10^-k reads back as
// the number. Below 10^12 significant digits the number's neighbours lie far
// closer together than 10^-k, so at most one multiple of 10^-k reads back
// and it is the nearest one, which the scaling finds; m / 10^k, both exact,
// rounds once, as reading the text does. Gives the end of what it wrote at
// `out`, or null (to_chars decides) for any other number, or when the
// scientific form is shorter ("1e-04"). `magnitude` is not whole.
char* write_short_decimal(char* out, double magnitude) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  constexpr double kDigitsBelow = 1e12;
  if (!(magnitude >= 1e-4) || magnitude >= kDigitsBelow) return nullptr;
  for (unsigned k = 1; k <= 9; ++k) {
    const double scaled = magnitude * kPow10[k];
    if (scaled >= kDigitsBelow) return nullptr;
    const double nearest = round_half_even(scaled);
    // A number that is m / 10^k scales to within a few units in the last
    // place of m: one further off is no such number, found without the
    // division (a number of full precision goes through every k).
    if (std::fabs(scaled - nearest) > scaled * 1e-15) continue;
    if (nearest / kPow10[k] != magnitude) continue;
    const auto digits = static_cast<uint64_t>(nearest);
    // The whole part's digits: those above the k decimals, or a zero.
    const unsigned significant = digit_count(digits), whole_len = significant > k ? significant - k : 1;
    // Fixed "W.FFF" against scientific "D.DDDe-XX" (a two-digit exponent
    // here); to_chars takes the fixed form on a tie.
    if (significant + (significant > 1 ? 1 : 0) + 4 < whole_len + 1 + k) return nullptr;
    // All the digits at once, then the decimals moved one place on for the
    // point: sixteen bytes whatever k is, well inside the room (a sign, at
    // most twelve whole digits and the point come before them).
    write_digits(out, digits, whole_len + k);
    char decimals[16];
    std::memcpy(decimals, out + whole_len, 16);
    std::memcpy(out + whole_len + 1, decimals, 16);
    out[whole_len] = '.';
    return out + whole_len + 1 + k;
  }
  return nullptr;
}

// A whole number's shortest form is its digits, unless the exponent form is
// shorter (1E+05 for a one and five zeros): then the general path gives it.
// Written as an integer, it skips the search for the shortest digits. Gives
// the end of what it wrote at `out` (the sign written already), or null,
// writing nothing. `magnitude` is whole and below 10^15.
char* write_whole_number(char* out, uint64_t magnitude) {
  const unsigned digits = digit_count(magnitude);
  // Five digits or fewer are never longer than an exponent form (d.ddE+XX
  // takes at least five characters).
  if (digits > 5) {
    unsigned trailing_zeros = 0;
    for (uint64_t rest = magnitude; rest % 10 == 0; rest /= 10) ++trailing_zeros;
    const unsigned significant = digits - trailing_zeros;
    const unsigned exponent_form = significant + (significant > 1 ? 1 : 0) + 4;  // d.ddE+XX
    if (digits > exponent_form) return nullptr;
  }
  return write_digits(out, magnitude, digits);
}

}  // namespace

char* write_number(char* out, double value) {
  if (!std::isfinite(value) || value == 0) {  // zero also for -0
    *out = '0';
    return out + 1;
  }
  char* p = out;
  if (value < 0) *p++ = '-';
  const double magnitude = std::fabs(value);
  if (magnitude < 1e15) {
    // Below 10^15 the conversion to a whole number is exact for a whole
    // number and changes any other.
    const auto whole = static_cast<uint64_t>(magnitude);
    if (static_cast<double>(whole) == magnitude) {
      if (char* end = write_whole_number(p, whole)) return end;
    } else if (char* end = write_short_decimal(p, magnitude)) {
      return end;
    }
  }
  char* const end = std::to_chars(out, out + kNumberTextRoom, value).ptr;
  // An exponent is written last and takes at most five characters ("e-308"):
  // its letter, if there is one, lies among them.
  for (char* q = end - std::min<ptrdiff_t>(end - out, 5); q < end; ++q)
    if (*q == 'e') *q = 'E';
  return end;
}

void append_number(std::string& out, double value) {
  char buf[kNumberTextRoom];
  out.append(buf, write_number(buf, value));
}

std::string number_text(double value) {
  std::string s;
  append_number(s, value);
  return s;
}

char* write_uint(char* out, uint64_t value) { return write_digits(out, value, digit_count(value)); }

void append_uint(std::string& out, uint64_t value) {
  char buf[24];
  out.append(buf, write_uint(buf, value));
}

void XmlWriter::declaration() { out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"; }

XmlWriter& XmlWriter::open(std::string_view name) {
  out_ += '<';
  out_ += name;
  return *this;
}

XmlWriter& XmlWriter::attr(std::string_view name, std::string_view value) {
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  append_attr(out_, value);
  out_ += '"';
  return *this;
}

XmlWriter& XmlWriter::attr(std::string_view name, int64_t value) {
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, r.ptr);
  out_ += '"';
  return *this;
}

XmlWriter& XmlWriter::attr_number(std::string_view name, double value) {
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  append_number(out_, value);
  out_ += '"';
  return *this;
}

XmlWriter& XmlWriter::close() { out_ += '>'; return *this; }
XmlWriter& XmlWriter::close_empty() { out_ += "/>"; return *this; }
XmlWriter& XmlWriter::end(std::string_view name) {
  out_ += "</";
  out_ += name;
  out_ += '>';
  return *this;
}
XmlWriter& XmlWriter::text(std::string_view t) { append_text(out_, t); return *this; }
XmlWriter& XmlWriter::raw(std::string_view xml) { out_ += xml; return *this; }

}  // namespace xlsx
