// Small pieces of a hand-written XML tag scanner, used where parts are large
// (sheet XML, shared strings) and a DOM would cost too much. They work on
// complete tags held in memory; callers take care of chunk boundaries.
#pragma once

#include <cstdint>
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
