#include "xlsx/sheet_reader.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "common/large_pages.h"
#include "common/utf8.h"
#include "xlsx/date_system.h"
#include "xlsx/limits.h"
#include "xlsx/sheet_patch.h"
#include "xlsx/sheet_quick_read.h"
#include "xlsx/xml_scan.h"

namespace xlsx {

// Fills a Worksheet's private parts while the XML streams by.
class WorksheetBuilder {
 public:
  WorksheetBuilder(std::shared_ptr<const WorkbookParts> parts, const SheetReadOptions& options)
      : ws_(std::move(parts)),
        last_row_(options.last_row),
        cap_every_cell_(options.cap_every_cell),
        quick_(options.quick_readings),
        max_text_bytes_(options.max_text_bytes) {
    date1904_ = ws_.parts_->date1904;
  }

  // Consumes complete items of data[0, len); returns how many bytes were used.
  // With `eof` every remaining byte must form complete items.
  common::Result<size_t> feed(const char* data, size_t len, bool eof);
  Worksheet finish();
  // Makes room at once for the cells an XML part of `declared_bytes` holds.
  void reserve_cells(uint64_t declared_bytes);
  // One row element on its own, the cells of the row before dropped
  // (RowReader); false when it does not read as it would within the sheet.
  common::Result<bool> read_row(std::string_view xml, uint32_t row);
  // The bytes after the cell table (RowReader).
  common::Result<size_t> feed_after_cells(const char* data, size_t len, bool eof) {
    if (!after_cells_) {
      // The bytes open inside the root element (and maybe the cell table):
      // the root's end tag takes them below where they began.
      after_cells_ = true;
      in_sheet_data_ = false;
      depth_ = 0;
      ended_ = false;
    }
    return feed(data, len, eof);
  }
  const Worksheet& sheet() const { return ws_; }
  uint64_t text_bytes() const { return text_bytes_; }
  // The cells of the row read_row read last, as the patcher walks them; none
  // unless every cell names its reference once in the plain form ("B7") and
  // only cells and text stand among the row's children.
  const std::vector<RowCellSpan>* row_spans() const { return spans_ok_ ? &spans_ : nullptr; }

 private:
  using Stored = Worksheet::Stored;

  using CellAttrs = quick_read::CellAttrs;
  // What a cell element was found to hold: nothing ("<c .../>"), children
  // to take, or (as a quick reading found it) its value or its text alone.
  enum class CellForm { nothing, children, value_only, plain_inline };
  // What a cell's children give: its value's raw text, its inline string
  // (or, plain, the one <t>'s raw text) and its formula (its own text, or
  // the shared formula it follows).
  struct CellContent {
    std::string_view value;
    bool has_value = false;
    std::string_view inline_item;
    bool has_inline = false, plain_inline = false;
    bool has_formula = false;
    uint32_t formula_source = 0;
  };

  bool on_row(std::string_view attrs);
  void read_cell_attrs(std::string_view attrs, CellAttrs& a) const;
  bool on_cell(const CellAttrs& a, CellForm form, std::string_view content);
  // The cell's position from its reference or, without one, after the cell
  // before; false (error_ set) past the grid. `keep` false for a cell below
  // the rows kept, which only counts for the sheet's extent.
  bool place_cell(const CellAttrs& a, uint64_t& col, uint64_t& row, bool& keep);
  // The cell's children (<v>, <f>, <is>, any prefix) from its content; a
  // formula is stored with the sheet's formulas. False (error_ set) past a cap.
  bool take_children(std::string_view content, uint32_t row, uint32_t col, CellContent& out);
  // The cell's value from what its children give and its type.
  bool decode_value(std::string_view type, const CellContent& c, Stored& s);
  // The cell whose start tag spans [p, q] of `s` (its name `qname`), its
  // attributes read into `a`: read, `next` set past its end, or npos when
  // its end is not in `s` yet. False (error_ set) when it fails the sheet.
  bool take_cell(std::string_view s, size_t p, size_t q, std::string_view qname, const CellAttrs& a, size_t& next);
  // The same for a cell a quick reading took.
  bool take_quick_cell(std::string_view s, size_t p, const quick_read::QuickCell& cell, size_t& next);
  // An inline string's one plain <t> holding `raw`, stored as the cell's
  // text; "</t></is></c>" follows `raw`.
  bool plain_inline_text(Stored& s, std::string_view raw);
  bool on_merge(std::string_view attrs);
  bool on_col(std::string_view attrs);
  void on_format(std::string_view attrs);
  // Stores a text of the sheet's own, already valid UTF-8, into `s`.
  bool local_text(Stored& s, ValueKind kind, std::string& text);
  bool local_text(Stored& s, ValueKind kind, std::string& text, std::vector<RichRun> runs);
  // Counts a text of `bytes` of the sheet's own and makes `s` refer to the
  // entry added next to the sheet's texts; false (error_ set) past the cap.
  bool next_local_text(Stored& s, ValueKind kind, size_t bytes);
  bool count_text(size_t bytes);
  bool fail(std::string text) {
    error_ = std::move(text);
    return false;
  }
  void sort_cells();
  void add_span(size_t begin, size_t end) {
    if (!plain_ref_) spans_ok_ = false;
    if (spans_ok_) spans_.push_back(RowCellSpan{last_col_, begin, end, true});
  }

  Worksheet ws_;
  uint32_t last_row_ = 0;     // 0: store every row
  bool cap_every_cell_ = false;
  uint64_t passed_cells_ = 0;  // cells below last_row
  bool quick_ = true;         // the quick readings (sheet_quick_read.h) are on
  uint64_t max_text_bytes_;
  // Elements open and whether the document's root element has ended: a part
  // whose XML does not end is damaged, however much of it reads.
  int64_t depth_ = 0;
  bool ended_ = false;
  bool whole_document_ = true;  // off while read_row reads one row element
  bool date1904_ = false;
  bool in_sheet_data_ = false, in_cols_ = false, in_merges_ = false;
  bool after_cells_ = false;  // fed the bytes after the cell table alone (RowReader)
  uint32_t row_ = 0;          // current row number
  uint32_t last_col_ = 0;     // last cell's column in the current row
  bool row_open_ = false;     // a run was started for the current row
  bool needs_sort_ = false;
  uint64_t text_bytes_ = 0;   // the texts the kept cells hand out, and formulas, so far
  uint64_t merged_cells_ = 0; // positions covered by the merged ranges so far
  std::unordered_map<uint32_t, uint32_t> master_of_si_;  // shared formula si -> master
  std::string error_;
  std::string scratch_;
  std::vector<RichRun> runs_scratch_;
  // The spans of the row read_row reads (spans_on_ only then).
  bool spans_on_ = false, spans_ok_ = false;
  bool plain_ref_ = false;  // the cell just read named its reference once, plainly
  std::vector<RowCellSpan> spans_;
};

namespace {

// A part that ends before its XML does: cut inside an element, or before
// its root element ends.
constexpr const char* kCutShort = "工作表数据不完整";

// Parts from this size on have their cells' room made at once.
constexpr uint64_t kReserveCellsFrom = uint64_t{8} << 20;
// Sheet XML deflates to between a fifth and a fifteenth of its size.
constexpr uint64_t kLikelyInflateRatio = 16;

// A reference as files write it: one to three capitals, then one to nine
// digits, so that every reading of it names the same cell.
bool plain_cell_ref(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && i < 4 && s[i] >= 'A' && s[i] <= 'Z') ++i;
  if (i == 0 || i > 3) return false;
  const size_t digits = s.size() - i;
  if (digits == 0 || digits > 9) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Whether a name or value read from the part is the literal `lit`: every
// tag and cell asks this several times, so it is spelled out to compile to
// a length check and a few compares.
template <size_t N>
[[gnu::always_inline]] inline bool named(std::string_view s, const char (&lit)[N]) {
  return s.size() == N - 1 && std::memcmp(s.data(), lit, N - 1) == 0;
}

inline bool name_end(char c) { return c == ' ' || c == '>' || c == '/' || c == '\t' || c == '\n' || c == '\r'; }

// Iterates name="value" pairs of a tag's attribute text.
template <class Fn>
inline void each_attr(std::string_view a, Fn&& fn) {
  const char* p = a.data();
  const char* end = p + a.size();
  while (p < end) {
    while (p < end && xml::is_space(*p)) ++p;
    const char* ns = p;
    while (p < end && *p != '=' && !xml::is_space(*p)) ++p;
    std::string_view name(ns, size_t(p - ns));
    while (p < end && *p != '"' && *p != '\'') ++p;
    if (p >= end) return;
    char q = *p++;
    const char* vs = p;
    // Values are short (a reference, a style index): a plain loop beats a
    // library call here.
    while (p < end && *p != q) ++p;
    if (p >= end) return;
    fn(name, std::string_view(vs, size_t(p - vs)));
    ++p;
  }
}

inline bool fast_u32(std::string_view s, uint32_t& out) {
  if (s.empty() || s.size() > 9) return xml::parse_u32(s, out);
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return xml::parse_u32(s, out);
    v = v * 10 + uint32_t(c - '0');
  }
  out = v;
  return true;
}

// A decimal of any length, saturating like the wide reference reader, so
// that "99999999999" reads as too large rather than as unreadable.
bool wide_u64(std::string_view s, uint64_t& out) {
  while (!s.empty() && xml::is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && xml::is_space(s.back())) s.remove_suffix(1);
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = std::min(v * 10 + uint64_t(c - '0'), kCellRefSaturated);
  }
  out = v;
  return true;
}

std::string outside_grid(std::string_view ref) {
  return "单元格 " + common::to_valid_utf8(ref) + " 超出工作表范围（最大为 XFD1048576）";
}

std::string over_cap(const char* what, size_t cap) {
  return std::string(what) + "超过 " + std::to_string(cap) + " 个，超出读取上限，文件可能已损坏或被篡改";
}

// Parses one end of a merged range ("B2", "B", "2"), leaving parts absent
// that are not there or lie outside the grid.
void parse_range_end(std::string_view s, std::optional<uint32_t>& col, std::optional<uint32_t>& row) {
  size_t i = 0;
  if (i < s.size() && s[i] == '$') ++i;
  size_t ls = i;
  while (i < s.size() && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))) ++i;
  uint32_t c = 0;
  if (i > ls && parse_column_letters(s.substr(ls, i - ls), c) && c >= 1 && c <= kMaxColumns) col = c;
  if (i < s.size() && s[i] == '$') ++i;
  uint64_t r = 0;
  if (i < s.size() && wide_u64(s.substr(i), r) && r >= 1 && r <= kMaxRows) row = uint32_t(r);
}

}  // namespace

bool WorksheetBuilder::count_text(size_t bytes) {
  text_bytes_ += bytes;
  if (text_bytes_ > max_text_bytes_)
    return fail("工作表的文本（含所引用的共享字符串）超过 " + std::to_string(max_text_bytes_ >> 20) +
                " MiB，超出读取上限，文件可能已损坏或被篡改");
  return true;
}

bool WorksheetBuilder::next_local_text(Stored& s, ValueKind kind, size_t bytes) {
  if (!count_text(bytes)) return false;
  s.kind = kind;
  s.bits |= Worksheet::kLocalText;
  s.text = ws_.local_.size();
  return true;
}

bool WorksheetBuilder::local_text(Stored& s, ValueKind kind, std::string& text, std::vector<RichRun> runs) {
  if (!next_local_text(s, kind, text.size())) return false;
  ws_.local_.add(text, std::move(runs));
  return true;
}

bool WorksheetBuilder::local_text(Stored& s, ValueKind kind, std::string& text) {
  if (!next_local_text(s, kind, text.size())) return false;
  ws_.local_.add(text);
  return true;
}

bool WorksheetBuilder::plain_inline_text(Stored& s, std::string_view raw) {
  // Decoded straight into the sheet's texts where they have the room: a
  // decoded text is never longer than its raw form.
  if (char* room = ws_.local_.spare_room(raw.size())) {
    if (char* end = xml::decode_simple_text(raw, room, raw.data() + raw.size() + 13)) {
      const size_t n = size_t(end - room);
      if (!next_local_text(s, ValueKind::text, n)) return false;
      ws_.local_.add_written(n);
      return true;
    }
  }
  parse_plain_item_text(raw, scratch_);
  return local_text(s, ValueKind::text, scratch_);
}

bool WorksheetBuilder::on_row(std::string_view attrs) {
  uint64_t r = 0;
  std::string_view r_text;
  RowProps props;
  bool any = false, custom_format = false;
  uint32_t style = 0;
  bool has_style = false;
  const bool quick = quick_ && quick_read::read_row_number(attrs, r, r_text);
  if (!quick) each_attr(attrs, [&](std::string_view name, std::string_view v) {
    name = xml::local_name(name);
    if (named(name, "r")) {
      if (!wide_u64(v, r)) r = 0;
      r_text = v;
    } else if (named(name, "ht")) {
      double h;
      if (xml::parse_double(v, h)) props.height = h, any = true;
    } else if (named(name, "customHeight")) {
      props.custom_height = xml::parse_bool(v, false);
      any = any || props.custom_height;
    } else if (named(name, "hidden")) {
      props.hidden = xml::parse_bool(v, false);
      any = any || props.hidden;
    } else if (named(name, "customFormat")) {
      custom_format = xml::parse_bool(v, false);
    } else if (named(name, "s")) {
      has_style = fast_u32(v, style);
    }
  });
  if (r > kMaxRows) return fail("行记录 r=\"" + std::string(r_text) + "\" 超出工作表范围（最多 1048576 行）");
  if (r == 0) {
    r = uint64_t(row_) + 1;
    if (r > kMaxRows) return fail("第 " + std::to_string(r) + " 行超出工作表范围（最多 1048576 行）");
  }
  if (custom_format && has_style) props.style = style, any = true;
  if (r <= row_ && !ws_.rows_.empty()) needs_sort_ = true;
  row_ = uint32_t(r);
  last_col_ = 0;
  row_open_ = false;
  if (any) {
    if (ws_.row_props_.size() >= kMaxSheetRowRecords) return fail(over_cap("行记录", kMaxSheetRowRecords));
    props.row = row_;
    ws_.row_props_.push_back(props);
  }
  return true;
}

void WorksheetBuilder::read_cell_attrs(std::string_view attrs, CellAttrs& a) const {
  if (quick_ && quick_read::read_cell_attrs(attrs, a)) return;
  a = CellAttrs{};
  each_attr(attrs, [&](std::string_view name, std::string_view v) {
    if (name.size() == 1) {
      if (name[0] == 'r') a.has_ref = parse_cell_ref_wide(v, a.col, a.row), a.ref_text = v, ++a.refs;
      else if (name[0] == 's') fast_u32(v, a.style);
      else if (name[0] == 't') a.type = v;
    } else if (spans_on_ && name.size() > 1 && name.back() == 'r' && name[name.size() - 2] == ':') {
      a.refs += 2;
    }
  });
}

[[gnu::always_inline]] inline bool WorksheetBuilder::place_cell(const CellAttrs& a, uint64_t& col, uint64_t& row,
                                                                bool& keep) {
  col = a.col;
  row = a.row;
  if (spans_on_) plain_ref_ = a.has_ref && a.refs == 1 && plain_cell_ref(a.ref_text);
  if (a.has_ref) {
    if (col > kMaxColumns || row > kMaxRows) return fail(outside_grid(a.ref_text));
    if (row != row_) {
      // A cell outside its row element (or without one): follow the cell.
      if (row < row_) needs_sort_ = true;
      row_ = uint32_t(row);
      row_open_ = false;
      last_col_ = 0;
    }
  } else {
    // No reference (or an unreadable one): the next column of the current row.
    if (row_ == 0) row_ = 1;
    row = row_;
    col = uint64_t(last_col_) + 1;
    if (col > kMaxColumns) return fail(outside_grid(column_letters(uint32_t(col)) + std::to_string(row)));
  }
  if (row_open_ && col <= last_col_) needs_sort_ = true;
  last_col_ = uint32_t(col);
  keep = last_row_ == 0 || row <= last_row_;
  if (!keep) {
    if (cap_every_cell_ && ws_.cells_.size() + passed_cells_++ >= kMaxSheetCells)
      return fail(over_cap("单元格", kMaxSheetCells));
    // Not kept, but part of the sheet's extent.
    ws_.max_row_ = std::max(ws_.max_row_, uint32_t(row));
    ws_.max_col_ = std::max(ws_.max_col_, uint32_t(col));
  }
  return true;
}

bool WorksheetBuilder::take_children(std::string_view content, uint32_t row, uint32_t col, CellContent& out) {
  size_t p = 0;
  while ((p = content.find('<', p)) != std::string_view::npos) {
    size_t q = content.find('>', p);
    if (q == std::string_view::npos) break;
    std::string_view tag_text = content.substr(p, q - p + 1);
    if (tag_text.size() > 1 && tag_text[1] == '/') {
      p = q + 1;
      continue;
    }
    xml::Tag tag = xml::split_tag(tag_text);
    std::string_view name = xml::local_name(tag.name);
    size_t after = q + 1;
    if (named(name, "v")) {
      if (!tag.empty) {
        size_t e = content.find('<', after);
        if (e == std::string_view::npos) e = content.size();
        out.value = content.substr(after, e - after);
        p = e;
      } else {
        p = after;
      }
      out.has_value = true;
      continue;
    }
    if (named(name, "f")) {
      std::string_view ftext;
      size_t next = after;
      if (!tag.empty) {
        size_t e = content.find('<', after);
        if (e == std::string_view::npos) e = content.size();
        ftext = content.substr(after, e - after);
        next = e;
      }
      std::string_view ft, si_text;
      bool shared = xml::find_attr(tag.attrs, "t", ft) && ft == "shared";
      scratch_.clear();
      xml::append_decoded(scratch_, ftext);
      common::repair_utf8(scratch_);
      uint32_t si = 0;
      bool has_si = shared && xml::find_attr(tag.attrs, "si", si_text) && xml::parse_u32(si_text, si);
      if (!scratch_.empty()) {
        if (!count_text(scratch_.size())) return false;
        uint32_t text = uint32_t(ws_.formula_texts_.size());
        ws_.formula_texts_.add(scratch_);
        out.has_formula = true;
        out.formula_source = text;
        if (has_si) {
          master_of_si_[si] = uint32_t(ws_.shared_masters_.size());
          ws_.shared_masters_.push_back({text, row, col});
        }
      } else if (has_si) {
        if (auto it = master_of_si_.find(si); it != master_of_si_.end()) {
          out.has_formula = true;
          out.formula_source = Worksheet::kSharedFollower | it->second;
        }
      }
      p = next;
      continue;
    }
    if (named(name, "is")) {
      if (!tag.empty) {
        std::string close = "</" + std::string(tag.name);
        size_t e = content.find(close, after);
        if (e == std::string_view::npos) e = content.size();
        out.inline_item = content.substr(after, e - after);
        p = e;
      } else {
        p = after;
      }
      out.has_inline = true;
      continue;
    }
    p = after;
  }
  return true;
}

[[gnu::always_inline]] inline bool WorksheetBuilder::decode_value(std::string_view type, const CellContent& c,
                                                                  Stored& s) {
  const std::string_view v_raw = c.value;
  if ((c.has_inline && !c.has_value) || named(type, "inlineStr")) {
    if (c.plain_inline) {
      if (!plain_inline_text(s, c.inline_item)) return false;
    } else if (c.has_inline) {
      parse_string_item(c.inline_item, scratch_, runs_scratch_);
      if (runs_scratch_.empty()) {
        if (!local_text(s, ValueKind::text, scratch_)) return false;
      } else {
        if (!local_text(s, ValueKind::rich_text, scratch_, std::move(runs_scratch_))) return false;
        runs_scratch_ = {};
      }
    }
  } else if (c.has_value) {
    if (type.empty() || named(type, "n")) {
      double d;
      if (xml::parse_double(v_raw, d)) {
        s.kind = ValueKind::number;
        s.number = d;
      } else if (!v_raw.empty()) {
        scratch_.clear();
        xml::append_decoded(scratch_, v_raw);
        common::repair_utf8(scratch_);
        if (!local_text(s, ValueKind::text, scratch_)) return false;
      }
    } else if (named(type, "s")) {
      uint32_t index = 0;
      const SharedStrings& table = ws_.parts_->shared_strings;
      if (fast_u32(v_raw, index) && index < table.size()) {
        // The table holds a text once, but every cell that refers to it
        // hands it out whole: a few thousand references to one long entry
        // are as much text as the sheet holding it that many times.
        if (!count_text(table.text(index).size())) return false;
        s.kind = table.runs(index) ? ValueKind::rich_text : ValueKind::text;
        s.text = index;
      } else {
        scratch_.clear();
        if (!local_text(s, ValueKind::text, scratch_)) return false;
      }
    } else if (named(type, "str") || named(type, "inlineStr")) {
      scratch_.clear();
      xml::append_decoded(scratch_, v_raw);
      xml::decode_ooxml_escapes(scratch_);
      common::repair_utf8(scratch_);
      if (!local_text(s, ValueKind::text, scratch_)) return false;
    } else if (named(type, "b")) {
      s.kind = ValueKind::boolean;
      double d = 0;
      bool b = v_raw == "1" || v_raw == "true" || (xml::parse_double(v_raw, d) && d != 0);
      if (b) s.bits |= Worksheet::kBool;
    } else if (named(type, "e")) {
      s.kind = ValueKind::error;
      std::string text = xml::decoded(v_raw);
      s.text = uint64_t(parse_error_code(text).value_or(ErrorCode::value));
    } else if (named(type, "d")) {
      std::string text = xml::decoded(v_raw);
      if (auto serial = serial_from_iso8601(text, date1904_)) {
        s.kind = ValueKind::number;
        s.number = *serial;
      } else if (!text.empty()) {
        common::repair_utf8(text);
        if (!local_text(s, ValueKind::text, text)) return false;
      }
    } else {
      scratch_.clear();
      xml::append_decoded(scratch_, v_raw);
      common::repair_utf8(scratch_);
      if (!local_text(s, ValueKind::text, scratch_)) return false;
    }
  }
  return true;
}

bool WorksheetBuilder::on_cell(const CellAttrs& a, CellForm form, std::string_view content) {
  uint64_t col = 0, row = 0;
  bool keep = false;
  if (!place_cell(a, col, row, keep)) return false;
  if (!keep) return true;
  if (ws_.cells_.size() >= kMaxSheetCells) return fail(over_cap("单元格", kMaxSheetCells));

  CellContent c;
  switch (form) {
    case CellForm::nothing: break;
    case CellForm::children:
      if (!take_children(content, uint32_t(row), uint32_t(col), c)) return false;
      break;
    case CellForm::value_only:
      c.value = content;
      c.has_value = true;
      break;
    case CellForm::plain_inline:
      c.inline_item = content;
      c.has_inline = c.plain_inline = true;
      break;
  }
  Stored s;
  s.col = uint16_t(col);
  s.kind = ValueKind::empty;
  s.bits = 0;
  s.style = a.style;
  s.number = 0;
  if (!decode_value(a.type, c, s)) return false;

  if (!row_open_) {
    if (ws_.rows_.size() >= kMaxSheetRowRecords) return fail(over_cap("行记录", kMaxSheetRowRecords));
    ws_.rows_.push_back({uint32_t(row), uint32_t(ws_.cells_.size()), 0});
    row_open_ = true;
  }
  if (c.has_formula) {
    s.bits |= Worksheet::kFormula;
    ws_.formula_refs_.push_back({uint32_t(ws_.cells_.size()), c.formula_source});
  }
  ws_.cells_.push_back(s);
  ws_.rows_.back().count++;
  ws_.max_row_ = std::max(ws_.max_row_, uint32_t(row));
  ws_.max_col_ = std::max(ws_.max_col_, uint32_t(col));
  return true;
}

bool WorksheetBuilder::on_merge(std::string_view attrs) {
  std::string_view ref;
  if (!xml::find_attr(attrs, "ref", ref)) return true;
  if (ws_.merges_.size() >= kMaxSheetMergedRanges) return fail(over_cap("合并区域", kMaxSheetMergedRanges));
  MergedRange m;
  auto colon = ref.find(':');
  parse_range_end(ref.substr(0, colon), m.first_col, m.first_row);
  if (colon == std::string_view::npos) {
    m.last_col = m.first_col;
    m.last_row = m.first_row;
  } else {
    parse_range_end(ref.substr(colon + 1), m.last_col, m.last_row);
  }
  if (m.complete() && *m.first_col <= *m.last_col && *m.first_row <= *m.last_row) {
    merged_cells_ += uint64_t{*m.last_col - *m.first_col + 1} * (*m.last_row - *m.first_row + 1);
    if (merged_cells_ > kMaxSheetMergedCells) return fail(over_cap("合并区域内的单元格", kMaxSheetMergedCells));
  }
  ws_.merges_.push_back(m);
  return true;
}

bool WorksheetBuilder::on_col(std::string_view attrs) {
  ColumnProps c;
  each_attr(attrs, [&](std::string_view name, std::string_view v) {
    name = xml::local_name(name);
    if (named(name, "min")) xml::parse_u32(v, c.min);
    else if (named(name, "max")) {
      uint64_t m = 0;
      if (wide_u64(v, m)) c.max = uint32_t(std::min<uint64_t>(m, kMaxColumns));
    } else if (named(name, "width")) {
      double w;
      if (xml::parse_double(v, w)) c.width = w;
    } else if (named(name, "customWidth")) c.custom_width = xml::parse_bool(v, false);
    else if (named(name, "hidden")) c.hidden = xml::parse_bool(v, false);
    else if (named(name, "style")) xml::parse_u32(v, c.style);
  });
  // Columns past XFD do not exist: a record starting there says nothing, one
  // reaching past it ends at XFD (as Excel writes "all columns").
  if (c.min > kMaxColumns) return true;
  if (c.max < c.min) c.max = c.min;
  if (ws_.col_props_.size() >= kMaxSheetColumnRecords) return fail(over_cap("列记录", kMaxSheetColumnRecords));
  ws_.col_props_.push_back(c);
  return true;
}

void WorksheetBuilder::on_format(std::string_view attrs) {
  SheetFormat& f = ws_.format_;
  each_attr(attrs, [&](std::string_view name, std::string_view v) {
    name = xml::local_name(name);
    double d;
    uint32_t n;
    if (named(name, "defaultRowHeight") && xml::parse_double(v, d)) f.default_row_height = d;
    else if (named(name, "customHeight")) f.custom_height = xml::parse_bool(v, false);
    else if (named(name, "defaultColWidth") && xml::parse_double(v, d)) f.default_col_width = d;
    else if (named(name, "baseColWidth") && xml::parse_u32(v, n)) f.base_col_width = n;
  });
}


common::Result<size_t> WorksheetBuilder::feed(const char* data, size_t len, bool eof) {
  std::string_view s(data, len);
  const bool quick = quick_;
  size_t p = 0;
  for (;;) {
    // Tags mostly follow one another directly: no search for those.
    if (p >= len || data[p] != '<') {
      const void* lt = p < len ? std::memchr(data + p, '<', len - p) : nullptr;
      if (!lt) {
        // Every byte formed whole items; at the part's end its root
        // element must have ended too.
        if (eof && whole_document_ && !ended_) return common::fail(kCutShort);
        return len;
      }
      p = size_t(static_cast<const char*>(lt) - data);
    }
    if (p + 1 >= len) break;
    char c1 = data[p + 1];
    if (c1 == '!' || c1 == '?') {
      spans_ok_ = false;
      const char* close = c1 == '?' ? "?>" : (s.compare(p, 4, "<!--") == 0 ? "-->" : ">");
      if (s.compare(p, 9, "<![CDATA[") == 0) close = "]]>";
      size_t e = s.find(close, p + 2);
      if (e == std::string_view::npos) break;
      p = e + std::strlen(close);
      continue;
    }
    if (quick && in_sheet_data_ && c1 == 'c' && p + 2 < len && data[p + 2] == ' ') {
      quick_read::QuickCell cell;
      if (quick_read::read_cell(s, p, cell)) {
        size_t next = 0;
        if (!take_quick_cell(s, p, cell, next)) return common::fail(error_);
        if (next == std::string_view::npos) break;  // need more data
        p = next;
        continue;
      }
    }
    const void* gt = std::memchr(data + p, '>', len - p);
    if (!gt) break;
    size_t q = size_t(static_cast<const char*>(gt) - data);
    // Name of the tag.
    bool closing = c1 == '/';
    size_t ns = p + 1 + (closing ? 1 : 0);
    size_t ne = ns;
    while (ne < q && !name_end(data[ne])) ++ne;
    std::string_view qname(data + ns, ne - ns);
    std::string_view name = xml::local_name(qname);
    bool empty = data[q - 1] == '/';
    std::string_view attrs(data + ne, (empty ? q - 1 : q) - ne);

    if (closing) {
      if (spans_on_ && !named(name, "row")) spans_ok_ = false;
      if (named(name, "sheetData")) in_sheet_data_ = false;
      else if (named(name, "cols")) in_cols_ = false;
      else if (named(name, "mergeCells")) in_merges_ = false;
      // Read whole, the root's end brings the bytes back to where they
      // began; read after the cell table, they may close the cell table
      // they began in, and the root's end takes them below where they began.
      if (!(after_cells_ && depth_ == 0 && named(name, "sheetData"))) {
        --depth_;
        if (after_cells_ ? depth_ < 0 : depth_ == 0) ended_ = true;
      }
      p = q + 1;
      continue;
    }
    bool ok = true;
    if (in_sheet_data_ && named(name, "c")) {
      CellAttrs a;
      read_cell_attrs(attrs, a);
      size_t next = 0;
      if (!take_cell(s, p, q, qname, a, next)) return common::fail(error_);
      if (next == std::string_view::npos) break;  // need more data
      p = next;
      continue;
    }
    if (!empty) ++depth_;
    else if (depth_ == 0 && !after_cells_) ended_ = true;  // an empty root element
    if (spans_on_ && !named(name, "row")) spans_ok_ = false;
    if (in_sheet_data_ && named(name, "row")) {
      ok = on_row(attrs);
    } else if (named(name, "sheetData")) {
      in_sheet_data_ = !empty;
    } else if (named(name, "cols")) {
      in_cols_ = !empty;
    } else if (in_cols_ && named(name, "col")) {
      ok = on_col(attrs);
    } else if (named(name, "mergeCells")) {
      in_merges_ = !empty;
    } else if (in_merges_ && named(name, "mergeCell")) {
      ok = on_merge(attrs);
    } else if (named(name, "sheetFormatPr")) {
      on_format(attrs);
    }
    if (!ok) return common::fail(error_);
    p = q + 1;
  }
  if (eof) return common::fail(kCutShort);
  return p;
}

[[gnu::always_inline]] inline bool WorksheetBuilder::take_quick_cell(std::string_view s, size_t p,
                                                                     const quick_read::QuickCell& cell, size_t& next) {
  using quick_read::CellForm;
  if (cell.form == CellForm::start_tag) return take_cell(s, p, cell.tag_end, s.substr(p + 1, 1), cell.attrs, next);
  if (!on_cell(cell.attrs, cell.form == CellForm::value_only ? WorksheetBuilder::CellForm::value_only
                                                             : WorksheetBuilder::CellForm::plain_inline,
               std::string_view(cell.content, cell.content_size)))
    return false;
  if (spans_on_) add_span(p, cell.end);
  next = cell.end;
  return true;
}

[[gnu::always_inline]] inline bool WorksheetBuilder::take_cell(std::string_view s, size_t p, size_t q,
                                                               std::string_view qname, const CellAttrs& a,
                                                               size_t& next) {
  const char* const data = s.data();
  const size_t len = s.size();
  next = std::string_view::npos;
  if (data[q - 1] == '/') {
    if (!on_cell(a, CellForm::nothing, {})) return false;
    if (spans_on_) add_span(p, q + 1);
    next = q + 1;
    return true;
  }
  // The whole element up to its end tag.
  size_t e = q + 1;
  size_t content_end = std::string_view::npos;
  for (;;) {
    size_t f = xml::find_end_tag(s, e, qname);
    if (f == std::string_view::npos) break;
    if (s.compare(f + 2, qname.size(), qname) == 0) {
      size_t g = f + 2 + qname.size();
      while (g < len && xml::is_space(data[g])) ++g;
      if (g < len && data[g] == '>') {
        content_end = f;
        e = g + 1;
        break;
      }
      if (g >= len) break;
    }
    e = f + 2;
  }
  if (content_end == std::string_view::npos) return true;  // need more data
  if (!on_cell(a, CellForm::children, s.substr(q + 1, content_end - q - 1))) return false;
  if (spans_on_) add_span(p, e);
  next = e;
  return true;
}

// Puts the cells in (row, column) order in place, a later cell at the same
// position replacing an earlier one. Files list rows in order, so this runs
// only for unusual ones; it takes one index per cell beside the cells, so that
// a sheet at the cell cap stays well inside the memory the cap allows.
void WorksheetBuilder::sort_cells() {
  auto& cells = ws_.cells_;
  auto& runs = ws_.rows_;
  auto& refs = ws_.formula_refs_;
  const size_t n = cells.size();
  // Runs in row order; runs of one row keep their file order.
  std::stable_sort(runs.begin(), runs.end(),
                   [](const Worksheet::RowSlice& a, const Worksheet::RowSlice& b) { return a.row < b.row; });
  // order[k]: the cell that goes to place k. Cells were stored in file order,
  // so within a row sorting by (column, index) keeps file order among equals.
  std::vector<uint32_t> order;
  order.reserve(n);
  PodVector<Worksheet::RowSlice> rows;
  for (size_t i = 0; i < runs.size();) {
    uint32_t first = uint32_t(order.size());
    size_t j = i;
    for (; j < runs.size() && runs[j].row == runs[i].row; ++j)
      for (uint32_t k = runs[j].first; k < runs[j].first + runs[j].count; ++k) order.push_back(k);
    std::sort(order.begin() + first, order.end(), [&](uint32_t a, uint32_t b) {
      return cells[a].col != cells[b].col ? cells[a].col < cells[b].col : a < b;
    });
    rows.push_back({runs[i].row, first, uint32_t(order.size()) - first});
    i = j;
  }
  runs = {};
  // A formula cell carries the index of its formula reference through the
  // move in its style field; the style waits in the reference meanwhile.
  for (uint32_t e = 0; e < refs.size(); ++e) {
    Stored& c = cells[refs[e].cell];
    refs[e].cell = c.style;
    c.style = e;
  }
  // Move every cell to its place by following the cycles of `order`.
  for (size_t i = 0; i < n; ++i) {
    if (order[i] == i) continue;
    Stored held = cells[i];
    size_t j = i;
    for (;;) {
      size_t from = order[j];
      order[j] = uint32_t(j);
      if (from == i) {
        cells[j] = held;
        break;
      }
      cells[j] = cells[from];
      j = from;
    }
  }
  order = {};
  for (uint32_t k = 0; k < n; ++k) {
    if (!(cells[k].bits & Worksheet::kFormula)) continue;
    uint32_t e = cells[k].style;
    cells[k].style = refs[e].cell;
    refs[e].cell = k;
  }
  std::sort(refs.begin(), refs.end(),
            [](const Worksheet::FormulaRef& a, const Worksheet::FormulaRef& b) { return a.cell < b.cell; });
  // Drop the cells replaced by a later one at the same position.
  constexpr uint32_t kDropped = UINT32_MAX;
  size_t w = 0, e = 0;
  for (auto& r : rows) {
    uint32_t first = uint32_t(w);
    for (uint32_t k = r.first; k < r.first + r.count; ++k) {
      bool replaced = k + 1 < r.first + r.count && cells[k + 1].col == cells[k].col;
      bool formula = (cells[k].bits & Worksheet::kFormula) != 0;
      if (formula) refs[e].cell = replaced ? kDropped : uint32_t(w);
      if (formula) ++e;
      if (replaced) continue;
      cells[w++] = cells[k];
    }
    r.first = first;
    r.count = uint32_t(w) - first;
  }
  cells.truncate(w);
  refs.truncate(size_t(std::remove_if(refs.begin(), refs.end(),
                                      [](const Worksheet::FormulaRef& f) { return f.cell == kDropped; }) -
                       refs.begin()));
  runs = std::move(rows);
}

void WorksheetBuilder::reserve_cells(uint64_t declared_bytes) {
  // Cells written the shortest way take about 20 bytes of XML; the room is
  // bounded by the cell cap too. Room never touched takes no memory, and
  // finish() gives the unused tail back.
  if (last_row_ != 0) return;
  ws_.cells_.reserve(size_t(std::min<uint64_t>(declared_bytes / 20, kMaxSheetCells)));
  // Filled front to back, the cells are the one large block a read touches
  // page by page; in large pages that is a few hundred page faults instead
  // of tens of thousands.
  common::advise_large_pages(ws_.cells_.begin(), ws_.cells_.capacity() * sizeof(*ws_.cells_.begin()));
}

common::Result<bool> WorksheetBuilder::read_row(std::string_view xml, uint32_t row) {
  ws_.cells_.clear();
  ws_.rows_.clear();
  ws_.formula_refs_.clear();
  ws_.row_props_.clear();
  ws_.shared_masters_.clear();
  ws_.local_.clear();
  ws_.formula_texts_.clear();
  master_of_si_.clear();
  ws_.max_row_ = ws_.max_col_ = 0;
  in_sheet_data_ = true;
  row_ = row - 1;  // a row element without a number follows the one before
  needs_sort_ = false;
  spans_.clear();
  spans_on_ = spans_ok_ = true;
  whole_document_ = false;
  depth_ = 0;
  auto fed = feed(xml.data(), xml.size(), true);
  whole_document_ = true;
  spans_on_ = false;
  if (!fed.ok()) {
    spans_ok_ = false;
    return common::fail(fed.error());
  }
  if (needs_sort_ || ws_.rows_.size() > 1) return false;
  return ws_.rows_.empty() || ws_.rows_[0].row == row;
}

Worksheet WorksheetBuilder::finish() {
  if (needs_sort_) sort_cells();
  if (!std::is_sorted(ws_.row_props_.begin(), ws_.row_props_.end(),
                      [](const RowProps& a, const RowProps& b) { return a.row < b.row; }))
    std::stable_sort(ws_.row_props_.begin(), ws_.row_props_.end(),
                     [](const RowProps& a, const RowProps& b) { return a.row < b.row; });
  ws_.build_merge_index();
  // The arrays grew by doubling; their untouched tails are given back
  // (realloc shrinks in place).
  ws_.cells_.shrink_to_fit();
  ws_.rows_.shrink_to_fit();
  ws_.formula_refs_.shrink_to_fit();
  return std::move(ws_);
}

common::Result<Worksheet> read_worksheet(const Package& package, const std::string& part,
                                         std::shared_ptr<const WorkbookParts> parts, const SheetReadOptions& options) {
  WorksheetBuilder b(std::move(parts), options);
  // The declared sizes are only claimed; what the stored bytes (no more than
  // the archive holds) can inflate to at a ratio real sheets reach bounds
  // the room made from them.
  if (const PackageEntry* e = package.find(part)) {
    const uint64_t stored = std::min(e->compressed_size, package.archive_bytes());
    const uint64_t likely = std::min(e->size, stored * kLikelyInflateRatio);
    if (likely >= kReserveCellsFrom) b.reserve_cells(likely);
  }
  RESULT_TRY(package.consume(part, kMaxSheetXmlBytes, kMaxSheetItemBytes,
                             [&](const char* data, size_t len, bool eof) { return b.feed(data, len, eof); }));
  return b.finish();
}

common::Result<Worksheet> read_worksheet_xml(std::string_view xml, std::shared_ptr<const WorkbookParts> parts,
                                             const SheetReadOptions& options) {
  WorksheetBuilder b(std::move(parts), options);
  auto used = b.feed(xml.data(), xml.size(), true);
  if (!used.ok()) return common::fail(used.error());
  return b.finish();
}

RowReader::RowReader(std::shared_ptr<const WorkbookParts> parts, const SheetReadOptions& options)
    : builder_(std::make_unique<WorksheetBuilder>(std::move(parts), options)) {}
RowReader::~RowReader() = default;

common::Result<bool> RowReader::read_row(std::string_view row_xml, uint32_t row) {
  if (row == 0) return false;
  RESULT_ASSIGN_OR_RETURN(const bool alone, builder_->read_row(row_xml, row));
  if (!alone) return false;
  const Worksheet& ws = builder_->sheet();
  // The whole sheet's cap on cells, counted over the rows as they pass.
  cells_ += ws.cell_count();
  if (cells_ > kMaxSheetCells) return false;
  max_col_ = std::max(max_col_, ws.max_col());
  return true;
}

const Worksheet& RowReader::row_sheet() const { return builder_->sheet(); }

uint64_t RowReader::text_bytes() const { return builder_->text_bytes(); }

const std::vector<RowCellSpan>* RowReader::row_cell_spans() const { return builder_->row_spans(); }

common::Result<size_t> RowReader::read_after_cells(const char* data, size_t len, bool eof) {
  return builder_->feed_after_cells(data, len, eof);
}

const std::vector<MergedRange>& RowReader::merged_ranges() const { return builder_->sheet().merged_ranges(); }

}  // namespace xlsx
