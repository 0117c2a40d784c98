#include "workbook/row_cells.h"

#include <cstring>

#include "xlsx/cell_ref.h"
#include "xlsx/limits.h"
#include "xlsx/xml_scan.h"

namespace tabulane::workbook {
namespace {

bool is_cell_tag(std::string_view qname) {
  return qname.size() == 1 ? qname[0] == 'c' : xlsx::xml::local_name(qname) == "c";
}

constexpr size_t kNone = std::string_view::npos;

// A short name's local part, as xml::local_name gives it, without a call
// into the library for the one or two characters of a cell's attributes.
std::string_view short_local_name(std::string_view qname) {
  for (size_t i = 0; i < qname.size(); ++i)
    if (qname[i] == ':') return qname.substr(i + 1);
  return qname;
}

// xml::next_tag from `pos`, also telling where the first '<' on the way
// stands (a comment's, where one is passed over).
bool next_tag_from(std::string_view s, size_t& pos, xlsx::xml::Tag& tag, size_t& first_lt) {
  first_lt = s.find('<', pos);
  if (first_lt == kNone) {
    pos = s.size();
    return false;
  }
  const size_t at = first_lt;
  if (at + 1 < s.size() && s[at + 1] == '!') return xlsx::xml::next_tag(s, pos = at, tag);
  const size_t q = s.find('>', at);
  if (q == kNone) {
    pos = s.size();
    return false;
  }
  tag = xlsx::xml::split_tag(s.substr(at, q - at + 1));
  pos = q + 1;
  return true;
}

// The r and t attributes of a cell's start tag in one pass over them (raw
// values); false for attributes that do not read as name="value".
bool cell_attrs(std::string_view a, std::string_view& ref, bool& has_ref, std::string_view& type, bool& prefixed) {
  using xlsx::xml::is_space;
  size_t i = 0;
  const size_t n = a.size();
  for (;;) {
    while (i < n && is_space(a[i])) ++i;
    if (i >= n || a[i] == '/') return true;
    const size_t name_at = i;
    while (i < n && a[i] != '=' && !is_space(a[i])) ++i;
    const std::string_view name = short_local_name(a.substr(name_at, i - name_at));
    prefixed = prefixed || name.size() != i - name_at;
    while (i < n && is_space(a[i])) ++i;
    if (i >= n || a[i] != '=') return false;
    ++i;
    while (i < n && is_space(a[i])) ++i;
    if (i >= n || (a[i] != '"' && a[i] != '\'')) return false;
    const char quote = a[i++];
    size_t end = i;
    while (end < n && a[end] != quote) ++end;  // values are short: no call for them
    if (end == n) return false;
    if (name == "r") {
      if (has_ref) return false;  // readers differ on which one counts
      ref = a.substr(i, end - i), has_ref = true;
    }
    else if (name == "t") type = a.substr(i, end - i);
    i = end + 1;
  }
}

// The same for the layout nearly every cell's start tag takes (one-letter
// names, each after one space and followed by '="'), read without looking
// for spaces and prefixes; false (nothing taken) for any other layout.
bool quick_cell_attrs(std::string_view a, std::string_view& ref, bool& has_ref, std::string_view& type) {
  const char* p = a.data();
  const char* const end = p + a.size();
  std::string_view r, t;
  bool got_ref = false;
  while (p < end) {
    if (*p == '/' && p + 1 == end) break;
    if (end - p < 5 || p[0] != ' ' || p[2] != '=' || p[3] != '"') return false;
    const char name = p[1];
    const char* const vs = p + 4;
    const char* const ve = static_cast<const char*>(std::memchr(vs, '"', size_t(end - vs)));
    if (!ve) return false;
    if (name == 'r') {
      if (got_ref) return false;
      r = std::string_view(vs, size_t(ve - vs)), got_ref = true;
    } else if (name == 't') {
      t = std::string_view(vs, size_t(ve - vs));
    }
    p = ve + 1;
  }
  ref = r, has_ref = got_ref, type = t;
  return true;
}

// Where the content of a <c> element starting at `pos` (just past its start
// tag) ends and the element does, for the forms nearly every cell takes
// ("<v>V</v></c>", "<is><t>T</t></is></c>", V and T holding no markup):
// as xml::element_end finds them, without its search. False for another form.
bool quick_cell_end(std::string_view s, size_t pos, size_t& content_end, size_t& end) {
  constexpr std::string_view kValue = "<v>", kValueEnd = "</v></c>";
  constexpr std::string_view kText = "<is><t>", kKeptText = "<is><t xml:space=\"preserve\">", kTextEnd = "</t></is></c>";
  const std::string_view rest = s.substr(pos);
  std::string_view tail;
  size_t at = 0;
  if (rest.starts_with(kValue)) at = kValue.size(), tail = kValueEnd;
  else if (rest.starts_with(kText)) at = kText.size(), tail = kTextEnd;
  else if (rest.starts_with(kKeptText)) at = kKeptText.size(), tail = kTextEnd;
  else return false;
  const size_t lt = rest.find('<', at);
  if (lt == kNone || rest.compare(lt, tail.size(), tail) != 0) return false;
  end = pos + lt + tail.size();
  content_end = end - 4;  // at "</c>"
  return true;
}

}  // namespace

bool scan_row_cells(std::string_view row_xml, uint32_t row, RowCells& out) {
  out.cells.clear();
  size_t pos = 0;
  xlsx::xml::Tag tag;
  if (!xlsx::xml::next_tag(row_xml, pos, tag) || tag.closing || xlsx::xml::local_name(tag.name) != "row") return false;
  out.qname = tag.name;
  out.start_end = pos;
  out.empty = tag.empty;
  if (tag.empty) return true;
  uint32_t last = 0;
  for (;;) {
    size_t first_lt = 0;
    if (!next_tag_from(row_xml, pos, tag, first_lt)) return false;
    if (tag.closing) return tag.name == out.qname;
    if (!is_cell_tag(tag.name)) return false;
    RowCell cell;
    cell.begin = first_lt;
    std::string_view ref, type;
    bool has_ref = false;
    if (!quick_cell_attrs(tag.attrs, ref, has_ref, type) &&
        !cell_attrs(tag.attrs, ref, has_ref, type, cell.prefixed))
      return false;
    if (has_ref) {
      uint64_t col = 0, at_row = 0;
      bool entity = false;
      for (char ch : ref) entity = entity || ch == '&';
      if (entity || !xlsx::parse_cell_ref_wide(ref, col, at_row, 3, 9)) return false;
      if (at_row != row || col <= last || col > xlsx::kMaxColumns) return false;
      cell.col = uint32_t(col);
    } else {
      cell.col = last + 1;
      if (cell.col > xlsx::kMaxColumns) return false;
    }
    last = cell.col;
    cell.has_ref = has_ref;
    cell.type = type.empty() || type == "n" ? CellType::number
                : type == "s"                 ? CellType::shared_string
                : type == "b"                 ? CellType::boolean
                : type == "e"                 ? CellType::error
                                              : CellType::other;
    if (tag.empty) {
      cell.end = pos;
    } else {
      size_t content_end = 0;
      if (tag.name.size() != 1 || !quick_cell_end(row_xml, pos, content_end, cell.end))
        cell.end = xlsx::xml::element_end(row_xml, pos, tag.name, content_end);
      if (cell.end == kNone) return false;
      cell.content = row_xml.substr(pos, content_end - pos);
      pos = cell.end;
    }
    out.cells.push_back(cell);
  }
}

bool patch_spans(std::string_view row_xml, const RowCells& cells, std::vector<xlsx::RowCellSpan>& out) {
  out.clear();
  for (const RowCell& c : cells.cells) {
    if (c.begin + 1 >= row_xml.size() || row_xml[c.begin + 1] == '!') return false;
    out.push_back(xlsx::RowCellSpan{c.col, c.begin, c.end, c.has_ref});
  }
  return true;
}

void row_with_cells(std::string_view row_xml, const RowCells& cells, const std::function<bool(uint32_t)>& keep,
                    std::string& out) {
  out.assign(row_xml.substr(0, cells.start_end));
  if (cells.empty) return;
  for (const RowCell& c : cells.cells)
    if (keep(c.col)) out.append(row_xml.substr(c.begin, c.end - c.begin));
  out += "</";
  out += cells.qname;
  out += '>';
}

// Each form as the sheet reader reads it (its quick readings and its general
// one agree on them): nothing held, or a value alone, hands out no text but
// a shared string's (an index past the table reads as an empty text) and a
// value that does not read as a number; an inline text alone, of any type,
// hands out its decoded text.
bool plain_cell(std::string_view row_xml, const RowCell& c, const xlsx::SharedStrings& shared, std::string& buffer,
                PlainCell& out) {
  constexpr std::string_view kValue = "<v>", kValueEnd = "</v>";
  constexpr std::string_view kText = "<is><t>", kKeptText = "<is><t xml:space=\"preserve\">", kTextEnd = "</t></is>";
  out = PlainCell{};
  if (c.prefixed) return false;  // the reader takes a prefixed type for none
  const std::string_view s = c.content;
  if (s.empty()) return true;
  if (s.size() >= kValue.size() + kValueEnd.size() && s.starts_with(kValue) && s.ends_with(kValueEnd)) {
    const std::string_view v = s.substr(kValue.size(), s.size() - kValue.size() - kValueEnd.size());
    if (v.find('<') != kNone) return false;
    if (c.type == CellType::number) {
      double number = 0;
      return xlsx::xml::parse_double(v, number);
    }
    if (c.type == CellType::boolean || c.type == CellType::error) return true;
    if (c.type != CellType::shared_string || v.empty() || v.size() > 9) return false;
    uint32_t index = 0;
    for (char ch : v) {
      if (ch < '0' || ch > '9') return false;
      index = index * 10 + uint32_t(ch - '0');
    }
    out.is_text = true;
    if (index < shared.size()) out.text = shared.text(index);
    return true;
  }
  size_t at = kNone;
  if (s.starts_with(kText)) at = kText.size();
  else if (s.starts_with(kKeptText)) at = kKeptText.size();
  if (at == kNone || s.size() < at + kTextEnd.size() || !s.ends_with(kTextEnd)) return false;
  const std::string_view raw = s.substr(at, s.size() - at - kTextEnd.size());
  if (raw.find('<') != kNone) return false;
  if (buffer.size() < raw.size()) buffer.resize(raw.size());
  // The text's end tag follows it in the row: the quick decoding may look ahead.
  const char* end = xlsx::xml::decode_simple_text(raw, buffer.data(), row_xml.data() + row_xml.size());
  if (!end) return false;
  out.is_text = true;
  out.text = std::string_view(buffer.data(), size_t(end - buffer.data()));
  return true;
}

SheetCaps::SheetCaps(std::shared_ptr<const xlsx::WorkbookParts> parts, const xlsx::SheetReadOptions& options)
    : parts_(parts), reader_(std::move(parts), options), max_text_bytes_(options.max_text_bytes) {}

bool SheetCaps::add_row(uint32_t row, std::string_view row_xml, const RowCells& cells) {
  cells_ += cells.cells.size();
  if (cells_ > xlsx::kMaxSheetCells) return false;
  uint64_t bytes = 0;
  for (const RowCell& c : cells.cells) {
    PlainCell plain;
    if (!plain_cell(row_xml, c, parts_->shared_strings, decoded_, plain)) {
      auto read = reader_.read_row(row_xml, row);
      if (!read.ok() || !*read) return false;
      bytes = 0;  // the reader has counted the row
      break;
    }
    bytes += plain.text.size();
  }
  text_bytes_ += bytes;
  return text_bytes_ + reader_.text_bytes() <= max_text_bytes_;
}

Result<size_t> PartRows::consume(const char* data, size_t len, bool eof) {
  const std::string_view s(data, len);
  size_t used = 0;
  if (state_ == State::head) {
    RESULT_ASSIGN_OR_RETURN(used, head(s, eof));
    if (state_ == State::head) return used;
  }
  if (state_ == State::rows) {
    RESULT_ASSIGN_OR_RETURN(used, rows(s, used, eof));
    if (state_ == State::rows) return used;
  }
  if (rows_only_) return used;
  RESULT_ASSIGN_OR_RETURN(const size_t took, reader_.read_after_cells(data + used, len - used, eof));
  return used + took;
}

Result<size_t> PartRows::head(std::string_view s, bool eof) {
  size_t pos = 0;
  xlsx::xml::Tag tag;
  for (;;) {
    const size_t at = pos;
    if (!xlsx::xml::next_tag(s, pos, tag)) {
      if (eof) return fail("no cell table");
      return at;
    }
    const std::string_view local = xlsx::xml::local_name(tag.name);
    if (tag.closing) {
      if (local == "cols") in_cols_ = false;
      continue;
    }
    if (local == "cols") {
      in_cols_ = !tag.empty;
    } else if (in_cols_ && local == "col") {
      // The whole sheet's reading refuses a sheet past its cap of column
      // records; every record is counted here (the reader passes over those
      // starting past the grid), so a sheet near the cap is left to it.
      if (++col_records_ > xlsx::kMaxSheetColumnRecords) return fail("too many column records");
    } else if (local == "dimension") {
      std::string_view ref;
      if (xlsx::xml::find_attr(tag.attrs, "ref", ref))
        if (auto range = xlsx::parse_cell_range(xlsx::xml::decoded(ref))) on_dimension_(*range);
    } else if (local == "sheetData") {
      state_ = tag.empty ? State::rest : State::rows;
      return pos;
    }
  }
}

Result<size_t> PartRows::rows(std::string_view s, size_t pos, bool eof) {
  for (;;) {
    const size_t lt = s.find('<', pos);
    if (lt == kNone) {
      if (eof) return fail("incomplete");
      return s.size();
    }
    if (lt + 1 >= s.size()) {
      if (eof) return fail("incomplete");
      return lt;
    }
    if (s[lt + 1] == '!' || s[lt + 1] == '?') return fail("other content among the rows");
    size_t end = lt;
    xlsx::xml::Tag tag;
    if (!xlsx::xml::next_tag(s, end, tag)) {
      if (eof) return fail("incomplete");
      return lt;
    }
    if (tag.closing) {
      if (xlsx::xml::local_name(tag.name) != "sheetData") return fail("other content among the rows");
      state_ = State::rest;
      return end;
    }
    if (xlsx::xml::local_name(tag.name) != "row") return fail("other content among the rows");
    if (!tag.empty) {
      size_t content_end = 0;
      end = xlsx::xml::element_end(s, end, tag.name, content_end);
      if (end == kNone) {
        if (eof) return fail("incomplete");
        return lt;
      }
    }
    std::string_view r;
    uint32_t row = 0;
    if (!xlsx::xml::find_attr(tag.attrs, "r", r)) row = last_row_ + 1;
    else if (!xlsx::xml::parse_u32(r, row)) return fail("unreadable row number");
    if (row <= last_row_ || row > xlsx::kMaxRows) return fail("rows out of order");
    last_row_ = row;
    if (!on_row_(row, s.substr(lt, end - lt))) return fail("given up");
    pos = end;
  }
}

}  // namespace tabulane::workbook
