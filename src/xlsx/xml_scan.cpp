/*
 * Scans XML text held in memory without building a tree. next_tag moves a caller-held position
 * from tag to tag, split_tag cuts a tag into name and raw attributes, and find_attr and
 * element_end locate values and content. Their results are views or offsets into the caller's
 * text, which must outlive them, and are still encoded. Decoding is a separate step:
 * decode_simple_text takes the common forms and gives null for the rest, while append_decoded
 * accepts any text. The parsers at the end report failure by their return value, and nothing is
 * kept between calls.
 */
#include "xlsx/xml_scan.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <cstdlib>

namespace xlsx::xml {

// Expects `t` to run from '<' to its '>'. Declarations, comments and processing instructions give
// a Tag with no name. For `<c r="A1"/>` the name is `c`, attrs is ` r="A1"` with its leading
// space, and empty is set.
Tag split_tag(std::string_view t) {
  Tag tag;
  if (t.size() < 3 || t.front() != '<') return tag;
  size_t i = 1;
  if (t[i] == '?' || t[i] == '!') return tag;
  if (t[i] == '/') {
    tag.closing = true;
    ++i;
  }
  size_t start = i;
  while (i < t.size() && !is_space(t[i]) && t[i] != '>' && t[i] != '/') ++i;
  tag.name = t.substr(start, i - start);
  size_t end = t.size() - 1;  // the '>'
  // `end > i` keeps this from reading back into the name. In `<c/>` the slash is at 2 and the '>'
  // at 3, so the tag is empty and, with end moved down to 2, attrs stays empty.
  if (end > i && t[end - 1] == '/') {
    tag.empty = true;
    --end;
  }
  tag.attrs = end > i ? t.substr(i, end - i) : std::string_view();
  return tag;
}

// Finds where "</" followed by `qname` starts, at or after `from`. Only the beginning of the name
// is matched, so "</rows>" is also a hit for "row"; element_end checks what follows.
size_t find_end_tag(std::string_view s, size_t from, std::string_view qname) {
  if (qname.empty()) return s.find("</", from);
  const size_t tail = qname.size() + 1;  // from the '<' to the name's last character
  // Starting at from + tail means k - tail can't go below `from`. For "row" tail is 4, the
  // distance from '<' to 'w' in "</row".
  for (size_t k = from + tail; k < s.size(); ++k) {
    const void* hit = std::memchr(s.data() + k, qname.back(), s.size() - k);
    if (!hit) break;
    k = size_t(static_cast<const char*>(hit) - s.data());
    const size_t p = k - tail;
    // memchr has already matched the last character, so only the ones before it are compared.
    if (s[p] == '<' && s[p + 1] == '/' && s.compare(p + 2, qname.size() - 1, qname.substr(0, qname.size() - 1)) == 0)
      return p;
  }
  return std::string_view::npos;
}

// Returns the offset just past the end tag's '>' and sets content_end to its '<', leaving
// content_end alone when none is found. Nesting is not counted: the first end tag of that name
// closes the element.
size_t element_end(std::string_view s, size_t from, std::string_view qname, size_t& content_end) {
  size_t at = from;
  for (;;) {
    size_t p = find_end_tag(s, at, qname);
    if (p == std::string_view::npos) return p;
    size_t q = p + 2;
    if (s.compare(q, qname.size(), qname) == 0) {
      q += qname.size();
      while (q < s.size() && is_space(s[q])) ++q;
      // Only whitespace may stand between name and '>'. This turns down "</rows>" when looking for
      // "row", and the search goes on after that "</".
      if (q < s.size() && s[q] == '>') {
        content_end = p;
        return q + 1;
      }
    }
    at = p + 2;
  }
}

// Matches on the name without its prefix, so "id" finds `r:id`. The value is the raw text between
// the quotes, to be decoded by the caller. Malformed attributes end the search with false, even if
// a match stands further on.
bool find_attr(std::string_view a, std::string_view local, std::string_view& value) {
  size_t i = 0;
  const size_t n = a.size();
  while (i < n) {
    while (i < n && is_space(a[i])) ++i;
    size_t ns = i;
    while (i < n && a[i] != '=' && !is_space(a[i])) ++i;
    std::string_view name = a.substr(ns, i - ns);
    while (i < n && is_space(a[i])) ++i;
    if (i >= n || a[i] != '=') return false;
    ++i;
    while (i < n && is_space(a[i])) ++i;
    if (i >= n) return false;
    char q = a[i];
    if (q != '"' && q != '\'') return false;
    size_t vs = ++i;
    while (i < n && a[i] != q) ++i;
    if (i >= n) return false;
    // Namespace declarations are passed over, since `xmlns:r` would otherwise count as an
    // attribute called "r".
    if (local_name(name) == local && name.substr(0, 6) != "xmlns:" && name != "xmlns") {
      value = a.substr(vs, i - vs);
      return true;
    }
    ++i;
  }
  return false;
}


void append_with_line_feeds(std::string& out, std::string_view raw) {
  size_t i = 0;
  for (size_t cr; (cr = raw.find('\r', i)) != std::string_view::npos; i = cr + 1) {
    out.append(raw.substr(i, cr - i));
    out.push_back('\n');
    // Stepping over the line feed of a CR LF pair makes it one line break: "a\r\nb" becomes
    // "a\nb".
    if (cr + 1 < raw.size() && raw[cr + 1] == '\n') ++cr;
  }
  out.append(raw.substr(i));
}

namespace {

// Literal characters as the XML reader hands them over, written at `w`:
// line breaks in text content become line feeds, whitespace in attribute
// values becomes spaces (a CR LF pair one of either).
char* put_literal(char* w, const char* p, const char* end, bool attribute) {
  while (p < end) {
    const char c = *p++;
    if (c == '\r') {
      *w++ = attribute ? ' ' : '\n';
      if (p < end && *p == '\n') ++p;
    } else if (attribute && (c == '\t' || c == '\n')) {
      *w++ = ' ';
    } else {
      *w++ = c;
    }
  }
  return w;
}

// Text with its references decoded, in one pass written in place: what is
// decoded is never longer than how it is spelled, so the room the raw text
// takes holds it, and a text of character references (how many writers
// spell every character beyond ASCII) costs a few steps per character.
void append_decoded_as(std::string& out, std::string_view raw, bool attribute) {
  const size_t base = out.size();
  // The resize may move the buffer, so `raw` must not point into `out`.
  out.resize(base + raw.size());
  char* w = out.data() + base;
  const char* p = raw.data();
  const char* const end = p + raw.size();
  while (p < end) {
    // A run of plain characters, copied whole.
    const char* q = p;
    if (attribute) {
      while (q < end && *q != '&' && *q != '\r' && *q != '\n' && *q != '\t') ++q;
    } else {
      while (q < end && *q != '&' && *q != '\r') ++q;
    }
    std::memcpy(w, p, size_t(q - p));
    w += q - p;
    p = q;
    if (p == end) break;
    if (*p != '&') {
      // A CR LF pair is passed as one piece, because put_literal can only join the two when it
      // sees both.
      w = put_literal(w, p, p + 1 + (*p == '\r' && p + 1 < end && p[1] == '\n'), attribute);
      p += 1 + (*p == '\r' && p + 1 < end && p[1] == '\n');
      continue;
    }
    const size_t amp = size_t(p - raw.data());
    // A decimal character reference of up to seven digits ("&#38376;"),
    // read in place, as the general reading below reads it.
    if (amp + 3 < raw.size() && raw[amp + 1] == '#') {
      uint32_t cp = 0;
      size_t d = amp + 2;
      // Seven digits at most, starting at amp + 2, keep cp below 10,000,000, so it can't overflow.
      // With an eighth digit there is no ';' at d and the general reading takes over.
      const size_t digits_end = std::min(raw.size(), amp + 9);
      while (d < digits_end && unsigned(raw[d] - '0') < 10) cp = cp * 10 + uint32_t(raw[d++] - '0');
      if (d > amp + 2 && d < raw.size() && raw[d] == ';') {
        w = common::put_utf8(w, cp);
        p = raw.data() + d + 1;
        continue;
      }
    }
    const size_t semi = raw.find(';', amp);
    // With no ';' within 12 characters the '&' is kept as a literal, and what follows it is read
    // as ordinary text.
    if (semi == std::string_view::npos || semi - amp > 12) {
      *w++ = '&';
      ++p;
      continue;
    }
    const std::string_view ent = raw.substr(amp + 1, semi - amp - 1);
    const char* const after = raw.data() + semi + 1;
    if (ent == "amp") *w++ = '&';
    else if (ent == "lt") *w++ = '<';
    else if (ent == "gt") *w++ = '>';
    else if (ent == "quot") *w++ = '"';
    else if (ent == "apos") *w++ = '\'';
    else if (ent.size() > 1 && ent[0] == '#') {
      uint32_t cp = 0;
      const bool hex = ent[1] == 'x' || ent[1] == 'X';
      const std::string_view digits = ent.substr(hex ? 2 : 1);
      auto r = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
      // A number that is empty, has stray characters or overflows 32 bits leaves the whole
      // reference in the text as it was spelled.
      if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || digits.empty())
        w = put_literal(w, p, after, attribute);
      else
        w = common::put_utf8(w, cp);
    } else {
      w = put_literal(w, p, after, attribute);
    }
    p = after;
  }
  // Cuts off the room that decoding did not use.
  out.resize(size_t(w - out.data()));
}

}  // namespace

// Nothing is promised about bytes after `raw`, so its own end is the reading limit.
char* decode_simple_text(std::string_view raw, char* w) { return decode_simple_text(raw, w, raw.data() + raw.size()); }

// Writes at `w`, which needs room for raw.size() bytes, and returns the new end. Null means the
// text holds something not handled here; bytes may already have been written by then and must be
// ignored.
char* decode_simple_text(std::string_view raw, char* w, const char* readable_end) {
  const char* p = raw.data();
  const char* const end = p + raw.size();
  unsigned high = 0;  // any byte past ASCII: the raw text's UTF-8 is checked
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c != '&') {
      // A carriage return needs line-break handling, and an underscore may begin an escape that
      // decode_ooxml_escapes reads.
      if (c == '\r' || c == '_' || c == '<') return nullptr;
      high |= c;
      *w++ = char(c);
      ++p;
      continue;
    }
    if (end - p >= 4 && p[1] == '#') {
      // As append_decoded's own quick reading of "&#38376;": up to seven digits.
      const char* d = p + 2;
      uint32_t cp = 0;
      // The eight-byte reading may look past the end of `raw`, though not past readable_end.
      // Digits found out there don't belong to the text, hence the check of n against end - d.
      if (readable_end - d >= 8) {
        const unsigned n = leading_digits8(d, cp);
        if (n == 0 || n == 8 || n >= size_t(end - d)) return nullptr;
        d += n;
      } else {
        const char* const stop = end - d > 7 ? d + 7 : end;
        while (d < stop && unsigned(*d - '0') < 10) cp = cp * 10 + uint32_t(*d++ - '0');
        if (d == p + 2 || d == end) return nullptr;
      }
      // `&#95;` is refused like a plain underscore, as it too could begin an escape.
      if (*d != ';' || cp == '_') return nullptr;
      p = d + 1;
      if (cp < 0x80) {
        *w++ = char(cp);
      } else if (cp >= 0x800 && cp < 0x10000 && (cp < 0xD800 || cp > 0xDFFF)) {
        // Three-byte UTF-8, written directly: 38376 is 0x95E8 and gives E9 97 A8.
        w[0] = char(0xE0 | (cp >> 12));
        w[1] = char(0x80 | ((cp >> 6) & 0x3F));
        w[2] = char(0x80 | (cp & 0x3F));
        w += 3;
      } else {
        w = common::put_utf8(w, cp);
      }
      continue;
    }
    if (end - p >= 4 && p[3] == ';' && p[2] == 't' && (p[1] == 'l' || p[1] == 'g')) {
      *w++ = p[1] == 'l' ? '<' : '>';
      p += 4;
    } else if (end - p >= 5 && std::memcmp(p, "&amp;", 5) == 0) {
      *w++ = '&';
      p += 5;
    } else if (end - p >= 6 && std::memcmp(p, "&quot;", 6) == 0) {
      *w++ = '"';
      p += 6;
    } else if (end - p >= 6 && std::memcmp(p, "&apos;", 6) == 0) {
      *w++ = '\'';
      p += 6;
    } else {
      return nullptr;
    }
  }
  // The check runs over the raw text, and only if some byte had its top bit set, so plain ASCII
  // skips it.
  if ((high & 0x80) && !common::is_valid_utf8(raw)) return nullptr;
  return w;
}

void append_decoded(std::string& out, std::string_view raw) { append_decoded_as(out, raw, false); }

// Only literal tabs and line breaks turn into spaces; a referenced one such as `&#10;` stays a
// line feed.
void append_decoded_attribute(std::string& out, std::string_view raw) { append_decoded_as(out, raw, true); }

namespace {
int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// Replaces each `_xHHHH_` by the character with that hex code; anything not exactly of this form
// is copied as it is. Output is not read again, so `_x005F_x000D_` ends as the literal text
// `_x000D_`.
void decode_ooxml_escapes(std::string& s) {
  if (s.find("_x") == std::string::npos) return;
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
      int h0 = hexval(s[i + 2]), h1 = hexval(s[i + 3]), h2 = hexval(s[i + 4]), h3 = hexval(s[i + 5]);
      if (h0 >= 0 && h1 >= 0 && h2 >= 0 && h3 >= 0) {
        append_utf8(out, uint32_t((h0 << 12) | (h1 << 8) | (h2 << 4) | h3));
        i += 7;
        continue;
      }
    }
    out.push_back(s[i++]);
  }
  s.swap(out);
}

// The whole text between outer whitespace must be digits: a sign, trailing characters or a value
// over 32 bits give false. `out` counts only when the result is true.
bool parse_u32(std::string_view s, uint32_t& out) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

namespace {

// Plain decimals ("-123.45") whose digits form an integer of at most 2^53
// with at most 22 of them after the point, the bulk of a sheet's numbers:
// the integer and the power of ten are both exact doubles, so one division
// gives the correctly rounded value, the same double a full decimal parser
// gives ("79941.46000000001" too).
bool quick_decimal(std::string_view s, double& out) {
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* p = s.data();
  const char* const end = p + s.size();
  const bool negative = p < end && *p == '-';
  p += negative;
  const char* const int_start = p;
  // Past 19 digits the integer wraps; such texts are refused below by their
  // length before the integer is looked at.
  uint64_t m = 0;
  while (p < end && unsigned(*p - '0') < 10) m = m * 10 + uint64_t(*p++ - '0');
  size_t digits = size_t(p - int_start);
  if (digits == 0) return false;
  size_t fraction = 0;
  if (p < end && *p == '.') {
    const char* const frac_start = ++p;
    while (p < end && unsigned(*p - '0') < 10) m = m * 10 + uint64_t(*p++ - '0');
    fraction = size_t(p - frac_start);
    if (fraction == 0) return false;
    digits += fraction;
  }
  // Nineteen digits always fit in 64 bits, so m is exact once the length passes. False here only
  // means that parse_double must use the full parser.
  if (p != end || digits > 19 || m > (uint64_t{1} << 53) || fraction > 22) return false;
  // "-123.45" gives m = 12345 and fraction = 2, so 12345 / 100, with the sign put on after.
  const double v = double(m) / kPow10[fraction];
  out = negative ? -v : v;
  return true;
}

}  // namespace

bool parse_double(std::string_view s, double& out) {
  if (quick_decimal(s, out)) return true;
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  if (s.empty()) return false;
  // from_chars takes no leading plus sign.
  if (s.front() == '+') s.remove_prefix(1);
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  if (r.ec == std::errc::result_out_of_range) return false;
  // from_chars also reads "inf" and "nan", which isfinite turns down.
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(out);
}

// Matching is exact and case-sensitive; any other text, empty included, gives `fallback`.
bool parse_bool(std::string_view s, bool fallback) {
  if (s == "1" || s == "true" || s == "on") return true;
  if (s == "0" || s == "false" || s == "off") return false;
  return fallback;
}

// Reads the next tag at or after `pos` and leaves `pos` just past it, so repeated calls walk the
// text: in `<a><b/>` it goes 0, 3, 7. Declarations are returned too, as tags without a name. At
// the end, or at a tag that is never closed, `pos` becomes s.size() and the result is false.
bool next_tag(std::string_view s, size_t& pos, Tag& tag) {
  while ((pos = s.find('<', pos)) != std::string_view::npos) {
    if (s.compare(pos, 4, "<!--") == 0) {
      size_t e = s.find("-->", pos);
      // Comments are skipped whole, so markup inside them is not taken for tags. One without an
      // end uses up the rest of the text.
      pos = e == std::string_view::npos ? s.size() : e + 3;
      continue;
    }
    size_t q = s.find('>', pos);
    if (q == std::string_view::npos) break;
    tag = split_tag(s.substr(pos, q - pos + 1));
    pos = q + 1;
    return true;
  }
  pos = s.size();
  return false;
}

}  // namespace xlsx::xml
