// The sheet reader's quick readings (sheet_reader.cpp only): the forms
// nearly every cell and row of a real part takes, read straight out of the
// chunk buffer without the general reading's searching. Each answers "not
// mine" (false) for anything else, which the general reading then takes
// from its start; what a quick reading gives is what the general reading
// gives for the same bytes, so turning them off (SheetReadOptions) changes
// nothing but the time a read takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "xlsx/cell_ref.h"
#include "xlsx/xml_scan.h"

namespace xlsx::quick_read {

// What a cell's start tag says.
struct CellAttrs {
  uint64_t col = 0, row = 0;
  uint32_t style = 0;
  std::string_view type, ref_text;
  bool has_ref = false;
  uint32_t refs = 0;  // attributes of local name r, with any prefix
};

// How far a quick reading took a cell.
enum class CellForm {
  start_tag,     // its start tag alone, up to `tag_end`: the rest goes the general way
  value_only,    // "<c ...><v>V</v></c>": `content` is V
  plain_inline,  // "<c ...><is><t>T</t></is></c>" (T holding no markup): `content` is T
};

// Filled by read_cell; the fields past `attrs` only as its form says (no
// room is cleared ahead for them: this is made for every cell).
struct QuickCell {
  CellAttrs attrs;
  CellForm form;
  size_t tag_end;            // the offset of the start tag's '>'
  const char* content;       // value_only, plain_inline: the value or text
  size_t content_size;
  size_t end;                // past the element: value_only, plain_inline
};

namespace detail {

// Reads a cell's attributes from just past "<c" (`p`, a space there) when
// they take the form ` r="A1" s="2" t="n"` (one-letter names, each after
// one space and followed by `="`), up to the tag's end within [p, end):
// answers the tag's '>' and fills `a` as the general reading fills it from
// the attribute text it cuts out. nullptr for anything else (another
// layout, a value holding '>', the tag cut off). A plain reference ("B12")
// is read on the way to its closing quote.
[[gnu::always_inline]] inline const char* start_tag(const char* p, const char* end, CellAttrs& a) {
  while (end - p >= 5 && p[0] == ' ') {
    const char name = p[1];
    if (name < 'a' || name > 'z' || p[2] != '=' || p[3] != '"') return nullptr;
    const char* const vs = p + 4;
    if (name == 'r') {
      // As parse_cell_ref_wide's quick reading: one to three capitals, one
      // to nine digits, not row 0.
      const char* x = vs;
      uint32_t c = 0;
      while (x < end && x < vs + 3 && unsigned(*x - 'A') < 26) c = c * 26 + uint32_t(*x++ - 'A' + 1);
      if (x > vs) {
        const char* const ds = x;
        uint32_t r = 0;
        if (end - x >= 8) {
          // Up to seven digits at once; eight or more go the loop's way.
          const unsigned n = xml::leading_digits8(x, r);
          if (n < 8) x += n;
          else r = 0;
        }
        if (r == 0) {
          x = ds;
          while (x < end && x < ds + 9 && unsigned(*x - '0') < 10) r = r * 10 + uint32_t(*x++ - '0');
        }
        if (x > ds && x < end && *x == '"' && r != 0) {
          a.col = c;
          a.row = r;
          a.has_ref = true;
          a.ref_text = std::string_view(vs, size_t(x - vs));
          ++a.refs;
          p = x + 1;
          continue;
        }
      }
    }
    const char* ve = vs;
    if (name == 't' && end - vs >= 2 && vs[1] == '"' && vs[0] != '"' && vs[0] != '>') {
      // A one-letter type ("n", "s", "b", "e").
      ve = vs + 1;
    } else if (name == 't' && end - vs >= 10 && std::memcmp(vs, "inlineStr\"", 10) == 0) {
      ve = vs + 9;
    } else if (name == 's' && end - vs >= 8) {
      // A style index of up to seven digits.
      uint32_t style = 0;
      const unsigned n = xml::leading_digits8(vs, style);
      if (n > 0 && n < 8 && vs[n] == '"') {
        a.style = style;
        p = vs + n + 1;
        continue;
      }
    }
    while (ve < end && *ve != '"' && *ve != '>') ++ve;
    if (ve == end || *ve == '>') return nullptr;
    const std::string_view v(vs, size_t(ve - vs));
    if (name == 'r') a.has_ref = parse_cell_ref_wide(v, a.col, a.row), a.ref_text = v, ++a.refs;
    else if (name == 's') xml::parse_u32(v, a.style);
    else if (name == 't') a.type = v;
    p = ve + 1;
  }
  if (p < end && *p == '>') return p;
  if (end - p >= 2 && p[0] == '/' && p[1] == '>') return p + 1;
  return nullptr;
}

}  // namespace detail

// The cell element whose "<c " starts at `p` of `s`: false (not mine) when
// its start tag takes another form or is cut off by the end of `s`. Else
// its attributes, and the whole element when it takes one of the two forms
// of CellForm, both ending "</c>" right after the value or text.
[[gnu::always_inline]] inline bool read_cell(std::string_view s, size_t p, QuickCell& out) {
  const char* const data = s.data();
  const char* const end = data + s.size();
  const char* const gt = detail::start_tag(data + p + 2, end, out.attrs);
  if (!gt) return false;
  out.tag_end = size_t(gt - data);
  out.form = CellForm::start_tag;
  if (gt[-1] == '/') return true;
  if (end - gt > 4 && std::memcmp(gt + 1, "<v>", 3) == 0) {
    const char* vs = gt + 4;
    const char* ve = vs;
    if (end - vs >= 8) {
      // A value of up to seven bytes, its '<' found among eight at once.
      uint64_t w;
      std::memcpy(&w, vs, 8);
      const uint64_t x = w ^ 0x3C3C3C3C3C3C3C3Cull;
      const uint64_t zero = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
      ve = zero ? vs + __builtin_ctzll(zero) / 8 : vs + 8;
    }
    while (ve < end && *ve != '<') ++ve;
    if (end - ve >= 8 && std::memcmp(ve, "</v></c>", 8) == 0) {
      out.form = CellForm::value_only;
      out.content = vs;
      out.content_size = size_t(ve - vs);
      out.end = size_t(ve + 8 - data);
    }
    return true;
  }
  if (end - gt > 7 && std::memcmp(gt + 1, "<is><t", 6) == 0) {
    constexpr std::string_view kPreserved = " xml:space=\"preserve\">", kEnd = "</t></is></c>";
    const char* t = gt + 7;
    if (*t == '>') ++t;
    else if (size_t(end - t) >= kPreserved.size() && std::memcmp(t, kPreserved.data(), kPreserved.size()) == 0)
      t += kPreserved.size();
    else return true;
    const char* lt = static_cast<const char*>(std::memchr(t, '<', size_t(end - t)));
    if (lt && size_t(end - lt) >= kEnd.size() && std::memcmp(lt, kEnd.data(), 8) == 0 &&
        std::memcmp(lt + 8, kEnd.data() + 8, 4) == 0 && lt[12] == kEnd[12]) {
      out.form = CellForm::plain_inline;
      out.content = t;
      out.content_size = size_t(lt - t);
      out.end = size_t(lt - data) + kEnd.size();
    }
  }
  return true;
}

// A cell's attribute text (as the general reading cuts it out) in the form
// of detail::start_tag: false (not mine, `a` partly filled) for any other.
inline bool read_cell_attrs(std::string_view attrs, CellAttrs& a) {
  const char* p = attrs.data();
  const char* const end = p + attrs.size();
  while (end - p >= 5 && p[0] == ' ' && p[1] >= 'a' && p[1] <= 'z' && p[2] == '=' && p[3] == '"') {
    const char* const vs = p + 4;
    const char* ve = vs;
    while (ve < end && *ve != '"') ++ve;
    if (ve == end) break;
    const std::string_view v(vs, size_t(ve - vs));
    if (p[1] == 'r') a.has_ref = parse_cell_ref_wide(v, a.col, a.row), a.ref_text = v, ++a.refs;
    else if (p[1] == 's') xml::parse_u32(v, a.style);
    else if (p[1] == 't') a.type = v;
    p = ve + 1;
  }
  return p == end;
}

// A row's attribute text in the form most rows take, ` r="7"`: its number
// and the number's text. False (not mine) for any other.
inline bool read_row_number(std::string_view attrs, uint64_t& row, std::string_view& row_text) {
  if (attrs.size() < 6 || attrs.size() > 13 || std::memcmp(attrs.data(), " r=\"", 4) != 0 || attrs.back() != '"')
    return false;
  uint64_t r = 0;
  for (size_t i = 4; i + 1 < attrs.size(); ++i) {
    if (unsigned(attrs[i] - '0') >= 10) return false;
    r = r * 10 + uint64_t(attrs[i] - '0');
  }
  row = r;
  row_text = attrs.substr(4, attrs.size() - 5);
  return true;
}

}  // namespace xlsx::quick_read
