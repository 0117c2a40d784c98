// Small pieces of a hand-written XML tag scanner, used where parts are large
// (sheet XML, shared strings) and a DOM would cost too much. They work on
// complete tags held in memory; callers take care of chunk boundaries.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/utf8.h"

namespace xlsx::xml {

// The local part of a qualified name ("x:row" -> "row").
inline std::string_view local_name(std::string_view qname) {
  // Names are a few letters: a plain loop beats a library search, and every
  // tag of a sheet passes here.
  for (size_t i = 0; i < qname.size(); ++i)
    if (qname[i] == ':') return qname.substr(i + 1);
  return qname;
}

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// How many decimal digits (0 to 8) begin the eight bytes at `p`, all of
// which must be readable; when at least one, `value` is the number they
// spell. Eight bytes at once: a reference's row or a character reference's
// code point costs a few steps instead of a few per digit.
inline unsigned leading_digits8(const char* p, uint32_t& value) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  // Per byte (the first in the lowest): its high nibble, and that of the
  // byte plus 6, are both 3 exactly for '0'..'9'. A carry out of a byte
  // only reaches the bytes after the first that is not a digit.
  constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull;
  const uint64_t nibbles = (w & kHigh) | (((w + 0x0606060606060606ull) & kHigh) >> 4);
  const uint64_t other = nibbles ^ 0x3333333333333333ull;
  const unsigned n = other == 0 ? 8 : unsigned(__builtin_ctzll(other)) / 8;
  if (n == 0) return 0;
  // The digits moved to the top, zeros before them, then summed in pairs,
  // fours and eights.
  uint64_t v = (w << (8 * (8 - n))) & 0x0F0F0F0F0F0F0F0Full;
  v = (v * 2561) >> 8;
  v = ((v & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
  value = uint32_t(((v & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32);
  return n;
}

// One start or empty-element tag: `text` runs from "<" to ">" inclusive.
struct Tag {
  std::string_view name;   // qualified name as written
  std::string_view attrs;  // text between the name and ">" or "/>"
  bool closing = false;    // "</name>"
  bool empty = false;      // "<name ... />"
};

// Splits a tag's text ("<...>"). Processing instructions, comments and
// declarations give an empty name.
Tag split_tag(std::string_view text);

// Steps to the next tag of `s` at or after `pos`, skipping comments; on
// success `pos` is just past the tag's ">". False when no complete tag is left.
bool next_tag(std::string_view s, size_t& pos, Tag& tag);

// The end of the element whose start tag (qualified name `qname`, not an
// empty-element tag) ends just before `from`: the position just past its end
// tag, with `content_end` at the end tag's "<"; npos when the end tag is not
// in `s`. Elements of the same name must not nest (true of the parts read so).
size_t element_end(std::string_view s, size_t from, std::string_view qname, size_t& content_end);
// The first position at or after `from` where "</" + qname stands, or npos.
// Found by the name's last character, so that the other end tags on the way
// ("</c>" and "</t>" inside a row) cost no search each.
size_t find_end_tag(std::string_view s, size_t from, std::string_view qname);

// Finds the attribute with this local name; returns false when absent. The
// value is raw (entities not decoded).
bool find_attr(std::string_view attrs, std::string_view local, std::string_view& value);

// Appends the text content `raw` with the XML entities decoded (&amp; &lt;
// &gt; &quot; &apos; &#N; &#xH;). An unknown entity is kept as written. A line
// break written literally as CR LF, or as a lone CR, reads as one LF, as an
// XML parser hands it over; a carriage return written as a character
// reference (&#13;) stays the character it encodes.
void append_decoded(std::string& out, std::string_view raw);
inline std::string decoded(std::string_view raw) {
  std::string s;
  append_decoded(s, raw);
  return s;
}

// The quick reading of a text content that reads as itself but for decimal
// character references of up to seven digits and the five named entities,
// the form nearly every writer gives: written at `out`, which has room for
// raw.size() bytes, answering the end of what it wrote. nullptr for a text
// holding anything else (another reference, a '&' that starts none, '\r',
// '_', '<', bytes that are not valid UTF-8) or a reference to '_', which
// the general reading (append_decoded, then escapes and repair) takes; where
// it answers, its text is what that reading gives.
char* decode_simple_text(std::string_view raw, char* out);
// The same where the bytes after `raw` up to `readable_end` may be read
// (never taken as part of the text).
char* decode_simple_text(std::string_view raw, char* out, const char* readable_end);

// The same for an attribute's raw value, normalized as XML normalizes one:
// a tab, a line feed or a line break (CR LF, a lone CR) written literally
// reads as one space; written as a character reference it stays that character.
void append_decoded_attribute(std::string& out, std::string_view raw);
inline std::string decoded_attribute(std::string_view raw) {
  std::string s;
  append_decoded_attribute(s, raw);
  return s;
}

// Appends `raw` (text or CDATA content, no entities decoded) with its literal
// line breaks read as XML reads them: CR LF and a lone CR as one LF.
void append_with_line_feeds(std::string& out, std::string_view raw);

// Decodes the "_xHHHH_" escapes with which spreadsheet strings carry control
// characters ("_x000D_" is a carriage return, "_x005F_" an underscore), in place.
void decode_ooxml_escapes(std::string& s);

using common::append_utf8;

// Parses an unsigned decimal; false when `s` is not one.
bool parse_u32(std::string_view s, uint32_t& out);
// Parses a double as written in the file ("1", "-2.5E-3", "INF" is refused).
bool parse_double(std::string_view s, double& out);
// An XML boolean attribute ("1"/"true" true, "0"/"false" false).
bool parse_bool(std::string_view s, bool fallback);

}  // namespace xlsx::xml
