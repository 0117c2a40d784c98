#include "xlsx/sheet_patch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "xlsx/cell.h"
#include "xlsx/cell_range.h"
#include "xlsx/limits.h"
#include "xlsx/sheet_reader.h"
#include "xlsx/xml_scan.h"
#include "xlsx/column_records.h"
#include "xlsx/xml_writer.h"
#include "xlsx/zip_writer.h"

namespace xlsx {

namespace {

constexpr size_t npos = std::string_view::npos;
// Largest single piece held while patching: the elements ahead of the cells,
// or one row.
constexpr size_t kMaxItemBytes = size_t{256} << 20;
// A part smaller than the first inflates on the caller's thread in reads of
// changing size; its decided output is held to below the second, where the
// deflater still compresses it in one go.
constexpr uint64_t kDecidedSmallPart = uint64_t{4} << 20;
constexpr uint64_t kDecidedSmallOutput = uint64_t{8} << 20;
// The consumer's way of saying "this layout needs the tree": a failure the
// caller recognises by the flag it sets, never shown.
constexpr const char* kNeedsTree = "needs the tree";

// The end (just past it) of the markup starting at s[pos] == '<': a comment,
// a CDATA section, a processing instruction, or a tag, whose attribute values
// may hold '>'. npos while it is incomplete.
size_t markup_end(std::string_view s, size_t pos) {
  auto past = [&](size_t from, std::string_view what) {
    const size_t e = s.find(what, from);
    return e == npos ? npos : e + what.size();
  };
  if (s.compare(pos, 4, "<!--") == 0) return past(pos + 4, "-->");
  if (s.compare(pos, 9, "<![CDATA[") == 0) return past(pos + 9, "]]>");
  if (pos + 1 < s.size() && s[pos + 1] == '?') return past(pos + 2, "?>");
  char quote = 0;
  for (size_t i = pos + 1; i < s.size(); ++i) {
    const char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return npos;
}

struct Item {
  size_t begin = 0, end = 0;
  xml::Tag tag;
  bool markup_only() const { return tag.name.empty(); }  // comment, PI, declaration, CDATA
  std::string_view local() const { return xml::local_name(tag.name); }
};

Item item_at(std::string_view s, size_t begin, size_t end) {
  Item it;
  it.begin = begin;
  it.end = end;
  it.tag = xml::split_tag(s.substr(begin, end - begin));
  return it;
}

struct Attr {
  std::string name, value;  // value as written (entities not decoded)
};

bool is_namespace(std::string_view name) { return name == "xmlns" || name.substr(0, 6) == "xmlns:"; }

bool parse_attrs(std::string_view a, std::vector<Attr>& out) {
  size_t i = 0;
  const size_t n = a.size();
  for (;;) {
    while (i < n && xml::is_space(a[i])) ++i;
    if (i >= n) return true;
    const size_t ns = i;
    while (i < n && a[i] != '=' && !xml::is_space(a[i])) ++i;
    std::string_view name = a.substr(ns, i - ns);
    while (i < n && xml::is_space(a[i])) ++i;
    if (i >= n || a[i] != '=' || name.empty()) return false;
    ++i;
    while (i < n && xml::is_space(a[i])) ++i;
    if (i >= n || (a[i] != '"' && a[i] != '\'')) return false;
    const char q = a[i];
    const size_t vs = ++i;
    while (i < n && a[i] != q) ++i;
    if (i >= n) return false;
    std::string value(a.substr(vs, i - vs));
    if (q == '\'') {  // written back between double quotes
      std::string v;
      for (char c : value) v += c == '"' ? std::string("&quot;") : std::string(1, c);
      value = std::move(v);
    }
    out.push_back(Attr{std::string(name), std::move(value)});
    ++i;
  }
}

Attr* find(std::vector<Attr>& attrs, std::string_view local) {
  for (auto& a : attrs)
    if (!is_namespace(a.name) && xml::local_name(a.name) == local) return &a;
  return nullptr;
}

void set_attr(std::vector<Attr>& attrs, std::string_view local, std::string value) {
  if (Attr* a = find(attrs, local)) a->value = std::move(value);
  else attrs.push_back(Attr{std::string(local), std::move(value)});
}

void remove_attr(std::vector<Attr>& attrs, std::string_view local) {
  for (auto it = attrs.begin(); it != attrs.end(); ++it)
    if (!is_namespace(it->name) && xml::local_name(it->name) == local) {
      attrs.erase(it);
      return;
    }
}

void append_start(std::string& out, std::string_view qname, const std::vector<Attr>& attrs, bool empty) {
  out += '<';
  out += qname;
  for (const auto& a : attrs) {
    out += ' ';
    out += a.name;
    out += "=\"";
    out += a.value;
    out += '"';
  }
  out += empty ? "/>" : ">";
}

// strtoll's reading of an attribute, as the tree reads row numbers and
// column bounds: leading digits, else the fallback.
int64_t attr_int(std::string_view raw, int64_t fallback) {
  std::string v(raw);
  char* end = nullptr;
  const long long n = std::strtoll(v.c_str(), &end, 10);
  return end && end != v.c_str() ? n : fallback;
}

bool all_space(std::string_view s) {
  for (char c : s)
    if (!xml::is_space(c)) return false;
  return true;
}

// Elements that follow the cell table in a worksheet: meeting one at the top
// before any <sheetData> means the sheet has none.
bool follows_sheet_data(std::string_view local) {
  static const char* const kFollowers[] = {
      "sheetCalcPr", "sheetProtection", "protectedRanges", "scenarios", "autoFilter", "sortState",
      "dataConsolidate", "customSheetViews", "mergeCells", "phoneticPr", "conditionalFormatting",
      "dataValidations", "hyperlinks", "printOptions", "pageMargins", "pageSetup", "headerFooter", "rowBreaks",
      "colBreaks", "customProperties", "cellWatches", "ignoredErrors", "smartTags", "drawing", "legacyDrawing",
      "legacyDrawingHF", "picture", "oleObjects", "controls", "webPublishItems", "tableParts", "extLst"};
  for (const char* f : kFollowers)
    if (local == f) return true;
  return false;
}

class StreamPatcher {
 public:
  StreamPatcher(const SheetChanges& ch, DeflateStream& out) : ch_(&ch), out_(out) {
    for (const auto& [key, _] : ch_->texts) change_rows_.push_back(key.first);
    for (const auto& [r, _] : ch_->row_heights) change_rows_.push_back(r);
    std::sort(change_rows_.begin(), change_rows_.end());
    change_rows_.erase(std::unique(change_rows_.begin(), change_rows_.end()), change_rows_.end());
    if (!ch_->texts.empty()) max_text_row_ = ch_->texts.rbegin()->first.first;
    if (ch_->held_rows_height) held_last_row_ = ch_->held_rows_height->last_row;
  }

  // Each row's texts decided as it passes.
  StreamPatcher(RowDecider& decider, DeflateStream& out, ReadingAhead* ahead)
      : ch_(&decided_), out_(out), decider_(&decider), ahead_(ahead) {}

  bool needs_tree() const { return needs_tree_; }
  bool formulas_removed() const { return formulas_removed_; }
  uint64_t cells_set() const { return cells_set_; }

  common::Result<size_t> consume(const char* data, size_t len, bool eof) {
    RESULT_ASSIGN_OR_RETURN(const size_t used, consume_here(data, len, eof));
    in_base_ += used;
    if (held_.size() > kMaxHeldBytes) return to_tree();
    return used;
  }

  // Hands on what is still held once the part has streamed through.
  void finish() { release_held_as_rest(); }

 private:
  common::Result<size_t> consume_here(const char* data, size_t len, bool eof) {
    const std::string_view s(data, len);
    size_t used = 0;
    if (holding_) rest_cuts_.push_back(in_base_ + len);
    if (state_ == State::head) {
      RESULT_ASSIGN_OR_RETURN(used, head(s, eof));
      if (state_ == State::head) return used;
    }
    if (state_ == State::rows) {
      RESULT_ASSIGN_OR_RETURN(used, rows(s, used, eof));
      if (state_ == State::rows) return used;
    }
    // The rest passes through unread; only its end is checked, so that a
    // part cut short is left to the tree to refuse. A decider reads it for
    // what follows the cells (the merged ranges).
    std::string_view rest = s.substr(used);
    if (decider_) {
      auto took = decider_->after_cells(rest.data(), rest.size(), eof);
      if (!took.ok()) return to_tree();
      rest = rest.substr(0, std::min(*took, rest.size()));
      len = used + rest.size();
    }
    emit(rest);
    tail_.append(rest.substr(rest.size() > 256 ? rest.size() - 256 : 0));
    if (tail_.size() > 512) tail_.erase(0, tail_.size() - 256);
    if (eof && !ends_with_root_end()) return to_tree();
    return len;
  }

  enum class State { head, rows, rest };

  // The deflater cuts a large part where the writes fall, so the output's
  // bytes follow the pieces it is handed. A decided part is handed the very
  // pieces the same changes known ahead would give: up to each change they
  // agree as they come; what follows a change is held until the next change
  // shows it was rows to patch on, or the end shows it was the untouched rest,
  // which goes out in the pieces the input arrived in.
  void emit(std::string_view piece) {
    if (!holding_) {
      out_.write(piece);
      return;
    }
    held_.append(piece);
    held_cuts_.push_back(held_.size());
  }

  void release_held_as_rows() {
    size_t at = 0;
    for (size_t cut : held_cuts_) {
      out_.write(std::string_view(held_).substr(at, cut - at));
      at = cut;
    }
    held_.clear();
    held_cuts_.clear();
    rest_cuts_.clear();
    holding_ = false;
  }

  void release_held_as_rest() {
    if (!holding_) return;
    size_t at = 0;
    for (uint64_t cut_in : rest_cuts_) {
      if (cut_in <= held_from_) continue;
      const size_t cut = std::min(size_t(cut_in - held_from_), held_.size());
      if (cut <= at) continue;
      out_.write(std::string_view(held_).substr(at, cut - at));
      at = cut;
    }
    out_.write(std::string_view(held_).substr(at));
    held_.clear();
    held_cuts_.clear();
    rest_cuts_.clear();
    holding_ = false;
  }

  // A decided row: its texts asked of the decider, and the row patched
  // when some change; nothing else of the row is touched.
  common::Result<bool> decide(std::string_view s, const Item& it, size_t lt, size_t row_end, std::string_view content,
                              uint32_t row, size_t& keep_from, std::string& out) {
    row_texts_.clear();
    if (ahead_) ahead_->item_at(in_base_ + lt);
    auto got = decider_->decide_row(row, s.substr(lt, row_end - lt), row_texts_);
    if (!got.ok() || !*got) return to_tree();
    if (row_texts_.empty()) return false;
    // A change the dimension does not hold would grow it, ahead in the
    // part and written already.
    if (dimension_ && (row < dimension_->r1 || row > dimension_->r2 || row_texts_.begin()->first < dimension_->c1 ||
                       row_texts_.rbegin()->first > dimension_->c2))
      return to_tree();
    decided_.texts.clear();
    for (auto& [col, text] : row_texts_) decided_.texts.emplace(std::make_pair(row, col), std::move(text));
    cells_set_ += decided_.texts.size();
    if (keep_from < lt) emit(s.substr(keep_from, lt - keep_from));
    keep_from = lt;
    release_held_as_rows();
    out.clear();
    RESULT_TRY(patch_row(it, content, row, out, decider_->row_cells(), it.end - lt));
    emit(out);
    keep_from = row_end;
    holding_ = true;
    held_from_ = in_base_ + row_end;
    rest_cuts_.assign(1, in_base_ + s.size());
    return true;
  }

  // Leaves the part to the tree: the failure every step hands back then.
  common::Error to_tree() {
    needs_tree_ = true;
    return common::fail(kNeedsTree);
  }

  // An element ahead of the cell table, by its offsets in the buffer (which
  // may move while the head is gathered, so no views into it are kept).
  struct Node {
    size_t begin, end;  // the whole element
    size_t start_end;   // just past its start tag
  };

  // Gathers the elements ahead of <sheetData>; once it is reached they are
  // written, patched, and the rows follow.
  common::Result<size_t> head(std::string_view s, bool eof) {
    for (;;) {
      const size_t lt = s.find('<', head_pos_);
      if (lt == npos) {
        if (eof) return to_tree();
        head_pos_ = s.size();
        return size_t{0};
      }
      const size_t end = markup_end(s, lt);
      if (end == npos) {
        if (eof) return to_tree();
        head_pos_ = lt;
        return size_t{0};
      }
      head_pos_ = end;
      Item it = item_at(s, lt, end);
      if (it.markup_only()) continue;
      if (!root_seen_) {
        if (it.tag.closing || it.local() != "worksheet") return to_tree();  // the tree words the refusal
        if (it.tag.empty) return to_tree();
        root_seen_ = true;
        root_qname_ = std::string(it.tag.name);
        const auto colon = root_qname_.find(':');
        if (colon != std::string::npos) prefix_ = root_qname_.substr(0, colon + 1);
        make_text_pieces();
        depth_ = 1;
        continue;
      }
      if (depth_ == 1) {
        if (it.tag.closing) return to_tree();  // the root ends without a cell table
        if (it.local() == "sheetData") return sheet_data(s, it);
        if (follows_sheet_data(it.local())) return to_tree();
        if (it.tag.empty) {
          nodes_.push_back(Node{lt, end, end});
        } else {
          depth_ = 2;
          open_begin_ = lt;
          open_start_end_ = end;
        }
        continue;
      }
      if (it.tag.closing) {
        if (--depth_ == 1) nodes_.push_back(Node{open_begin_, end, open_start_end_});
      } else if (!it.tag.empty) {
        ++depth_;
      }
    }
  }

  common::Result<size_t> sheet_data(std::string_view s, const Item& tag) {
    std::string out;
    RESULT_TRY(write_head(s, tag.begin, out));
    if (tag.tag.empty) {
      if (change_rows_.empty()) {
        out.append(s.substr(tag.begin, tag.end - tag.begin));
      } else {
        out += '<';
        out += tag.tag.name;
        out += tag.tag.attrs;
        out += '>';
        while (next_change_ < change_rows_.size()) new_row(change_rows_[next_change_++], out);
        out += "</";
        out += tag.tag.name;
        out += '>';
      }
      emit(out);
      state_ = State::rest;
      return tag.end;
    }
    out.append(s.substr(tag.begin, tag.end - tag.begin));
    emit(out);
    state_ = !decider_ && change_rows_.empty() && held_last_row_ == 0 ? State::rest : State::rows;
    return tag.end;
  }

  common::Status write_head(std::string_view s, size_t head_end, std::string& out) {
    const bool defaults = ch_->default_row_height || ch_->default_col_width;
    const bool widths = !ch_->col_widths.empty();
    bool have_fmt = false, have_cols = false, have_dim = false;
    for (const auto& n : nodes_) {
      const auto l = start_of(s, n).local();
      have_fmt = have_fmt || l == "sheetFormatPr";
      have_cols = have_cols || l == "cols";
    }
    size_t at = 0;
    bool fmt_done = false, cols_done = false;
    for (const auto& n : nodes_) {
      out.append(s.substr(at, n.begin - at));
      at = n.end;
      const Item start = start_of(s, n);
      const auto l = start.local();
      const std::string_view whole = s.substr(n.begin, n.end - n.begin);
      if (l == "dimension" && !have_dim) {
        have_dim = true;
        if (!ch_->texts.empty() || decider_) {
          RESULT_TRY(rewrite_start(s, n, out, [&](std::vector<Attr>& attrs) { grow_dimension(attrs); }));
          continue;
        }
      } else if (l == "sheetFormatPr" && !fmt_done) {
        fmt_done = true;
        if (defaults) {
          RESULT_TRY(rewrite_start(s, n, out, [&](std::vector<Attr>& attrs) { set_defaults(attrs); }));
          continue;
        }
      } else if (l == "cols") {
        const bool first_cols = !cols_done;
        cols_done = true;
        if (first_cols && defaults && !have_fmt) new_format(out);  // the defaults go ahead of the columns
        if (widths) {
          if (first_cols) RESULT_TRY(write_cols(s, out));
          continue;  // the first record list holds them all; the others go
        }
      }
      out.append(whole);
    }
    out.append(s.substr(at, head_end - at));
    if (defaults && !have_fmt && !have_cols) new_format(out);
    if (widths && !have_cols) RESULT_TRY(write_cols(s, out));
    return {};
  }

  static Item start_of(std::string_view s, const Node& n) { return item_at(s, n.begin, n.start_end); }

  template <class Fn>
  common::Status rewrite_start(std::string_view s, const Node& n, std::string& out, Fn fn) {
    const Item start = start_of(s, n);
    std::vector<Attr> attrs;
    if (!parse_attrs(start.tag.attrs, attrs)) return to_tree();
    fn(attrs);
    append_start(out, start.tag.name, attrs, start.tag.empty);
    out.append(s.substr(start.end, n.end - start.end));
    return {};
  }

  void grow_dimension(std::vector<Attr>& attrs) {
    Attr* ref = find(attrs, "ref");
    if (!ref) return;
    auto range = parse_cell_range(xml::decoded(ref->value));
    if (!range) return;
    CellRange r = *range;
    if (decider_) {  // as stored or as the decider grows it; a change outside it gives the part up
      if (auto grown = decider_->dimension_ahead(r)) {
        r = *grown;
        ref->value = cell_range_text(r);
      }
      dimension_ = r;
      return;
    }
    for (const auto& [key, _] : ch_->texts) {
      r.c1 = std::min(r.c1, key.second);
      r.c2 = std::max(r.c2, key.second);
    }
    r.r1 = std::min(r.r1, ch_->texts.begin()->first.first);
    r.r2 = std::max(r.r2, ch_->texts.rbegin()->first.first);
    ref->value = cell_range_text(r);
  }

  void set_defaults(std::vector<Attr>& attrs) {
    if (ch_->default_row_height) {
      set_attr(attrs, "defaultRowHeight", number_text(*ch_->default_row_height));
      set_attr(attrs, "customHeight", "1");
    }
    if (ch_->default_col_width) set_attr(attrs, "defaultColWidth", number_text(*ch_->default_col_width));
  }

  void new_format(std::string& out) {
    std::vector<Attr> attrs{{"defaultRowHeight", "15"}};
    set_defaults(attrs);
    append_start(out, prefix_ + "sheetFormatPr", attrs, true);
  }

  // Every column record of the head, cut at the columns given a width and
  // joined again where neighbours agree, as one record list.
  common::Status write_cols(std::string_view s, std::string& out) {
    std::vector<ColumnRecord> spans;
    std::optional<Item> first;
    for (const auto& n : nodes_) {
      const Item start = start_of(s, n);
      if (start.local() != "cols") continue;
      if (!first) first = start;
      if (start.tag.empty) continue;
      const std::string_view body = s.substr(start.end, n.end - start.end);
      size_t pos = 0;
      while ((pos = body.find('<', pos)) != npos) {
        const size_t e = markup_end(body, pos);
        if (e == npos) return to_tree();
        Item it = item_at(body, pos, e);
        pos = e;
        if (it.markup_only() || it.tag.closing || it.local() != "col") continue;
        std::vector<Attr> attrs;
        if (!parse_attrs(it.tag.attrs, attrs)) return to_tree();
        ColumnRecord sp{0, 0, {}};
        const Attr* mn = find(attrs, "min");
        const Attr* mx = find(attrs, "max");
        sp.min = uint32_t(mn ? attr_int(mn->value, 0) : 0);
        sp.max = uint32_t(mx ? attr_int(mx->value, 0) : 0);
        if (sp.min == 0 || sp.max < sp.min) continue;
        for (auto& a : attrs) {
          const auto ln = xml::local_name(a.name);
          if (ln != "min" && ln != "max") sp.attrs.emplace_back(a.name, a.value);
        }
        spans.push_back(std::move(sp));
      }
    }
    const std::vector<ColumnRecord> merged = apply_column_widths(std::move(spans), ch_->col_widths);
    std::string qname = prefix_ + "cols";
    std::vector<Attr> cols_attrs;
    if (first) {
      qname = std::string(first->tag.name);
      if (!parse_attrs(first->tag.attrs, cols_attrs)) return to_tree();
    }
    append_start(out, qname, cols_attrs, false);
    for (const auto& sp : merged) {
      out += '<';
      out += prefix_;
      out += "col min=\"";
      append_uint(out, sp.min);
      out += "\" max=\"";
      append_uint(out, sp.max);
      out += '"';
      for (const auto& [k, v] : sp.attrs) {
        out += ' ';
        out += k;
        out += "=\"";
        out += v;
        out += '"';
      }
      out += "/>";
    }
    out += "</";
    out += qname;
    out += '>';
    return {};
  }

  // The rows up to the last one that changes; rows that do not change pass
  // through in one piece with the bytes around them.
  common::Result<size_t> rows(std::string_view s, size_t pos, bool eof) {
    size_t keep_from = pos;  // untouched bytes not yet written
    auto flush_kept = [&](size_t to) {
      if (to > keep_from) emit(s.substr(keep_from, to - keep_from));
      keep_from = to;
    };
    std::string out;
    for (;;) {
      const size_t lt = s.find('<', pos);
      if (lt == npos) {
        if (eof) return to_tree();
        flush_kept(s.size());
        return s.size();
      }
      const size_t end = markup_end(s, lt);
      if (end == npos) {
        if (eof) return to_tree();
        flush_kept(lt);
        return lt;
      }
      Item it = item_at(s, lt, end);
      if (it.markup_only()) {
        pos = end;
        continue;
      }
      if (it.tag.closing) {
        if (it.local() != "sheetData") return to_tree();
        flush_kept(lt);
        out.clear();
        while (next_change_ < change_rows_.size()) new_row(change_rows_[next_change_++], out);
        emit(out);
        state_ = State::rest;
        return lt;
      }
      if (it.local() != "row") return to_tree();
      size_t row_end = end, content_end = end;
      if (!it.tag.empty) {
        row_end = xml::element_end(s, end, it.tag.name, content_end);
        if (row_end == npos) {
          if (eof) return to_tree();
          flush_kept(lt);
          return lt;
        }
      }
      std::string_view rv;
      int64_t r = xml::find_attr(it.tag.attrs, "r", rv) ? attr_int(rv, 0) : 0;
      if (r <= 0) r = int64_t(last_row_) + 1;
      if (r > int64_t(kMaxRows) || uint32_t(r) <= last_row_) return to_tree();  // out of order: left to the tree
      const uint32_t row = uint32_t(r);
      last_row_ = row;
      const std::string_view content = s.substr(end, content_end - end);
      if (decider_) {
        // An array formula covers the rows below it, which may change later
        // in the pass: breaking it up is left to the tree.
        if (content.find("array") != npos || content.find("dataTable") != npos) return to_tree();
        RESULT_TRY(decide(s, it, lt, row_end, content, row, keep_from, out));
        pos = row_end;
        continue;
      }
      if (row <= max_text_row_ && covers_edit(content)) return to_tree();
      const bool made_before = next_change_ < change_rows_.size() && change_rows_[next_change_] < row;
      const bool changed =
          row <= held_last_row_ || std::binary_search(change_rows_.begin(), change_rows_.end(), row);
      if (made_before || changed) {
        flush_kept(lt);
        out.clear();
        while (next_change_ < change_rows_.size() && change_rows_[next_change_] < row)
          new_row(change_rows_[next_change_++], out);
        if (changed) {
          if (next_change_ < change_rows_.size() && change_rows_[next_change_] == row) ++next_change_;
          RESULT_TRY(patch_row(it, content, row, out));
        } else {
          out.append(s.substr(lt, row_end - lt));
        }
        emit(out);
        keep_from = row_end;
      }
      pos = row_end;
      if (next_change_ == change_rows_.size() && row >= held_last_row_) {
        flush_kept(pos);
        state_ = State::rest;
        return pos;
      }
    }
  }

  // Whether an array or data-table formula in these cells covers an edited
  // cell: breaking it up is left to the tree.
  bool covers_edit(std::string_view content) const {
    if (content.find("array") == npos && content.find("dataTable") == npos) return false;
    size_t pos = 0;
    while ((pos = content.find('<', pos)) != npos) {
      const size_t e = markup_end(content, pos);
      if (e == npos) return true;
      Item it = item_at(content, pos, e);
      pos = e;
      if (it.markup_only() || it.tag.closing || it.local() != "f") continue;
      std::string_view t, ref;
      if (!xml::find_attr(it.tag.attrs, "t", t) || (t != "array" && t != "dataTable")) continue;
      if (!xml::find_attr(it.tag.attrs, "ref", ref)) continue;
      auto range = parse_cell_range(xml::decoded(ref));
      if (!range) continue;
      for (auto k = ch_->texts.lower_bound({range->r1, 0}); k != ch_->texts.end() && k->first.first <= range->r2; ++k)
        if (range->c1 <= k->first.second && k->first.second <= range->c2) return true;
    }
    return false;
  }

  void row_start(std::vector<Attr>& attrs, uint32_t row, bool had_r) {
    if (!had_r) attrs.push_back(Attr{"r", std::to_string(row)});
    std::optional<double> height;
    if (auto h = ch_->row_heights.find(row); h != ch_->row_heights.end()) height = h->second;
    else if (row <= held_last_row_) height = ch_->held_rows_height->height;
    if (height) {
      set_attr(attrs, "ht", number_text(*height));
      set_attr(attrs, "customHeight", "1");
    }
  }

  // The fixed markup around a text a cell is given, with the part's prefix,
  // made once the root names it: a sheet given a million texts writes each
  // piece a million times.
  void make_text_pieces() {
    const std::string& p = prefix_;
    const std::string is_open = "<" + p + "is><" + p + "t";
    pieces_.is_open = is_open + ">";
    pieces_.is_open_preserve = is_open + " xml:space=\"preserve\">";
    pieces_.is_close = "</" + p + "t></" + p + "is>";
    pieces_.cell_open = "<" + p + "c r=\"";
    pieces_.cell_is_open = "\" t=\"inlineStr\">" + pieces_.is_open;
    pieces_.cell_is_open_preserve = "\" t=\"inlineStr\">" + pieces_.is_open_preserve;
    pieces_.cell_close = pieces_.is_close + "</" + p + "c>";
  }

  void new_cell(CellRef ref, const std::string& text, std::string& out) {
    out += pieces_.cell_open;
    append_column_letters(out, ref.col);  // as cell_ref_text writes it, with no text of its own
    append_uint(out, ref.row);
    out += needs_space_preserve(text) ? pieces_.cell_is_open_preserve : pieces_.cell_is_open;
    append_text(out, text);
    out += pieces_.cell_close;
  }

  void inline_text(const std::string& text, std::string& out) {
    out += needs_space_preserve(text) ? pieces_.is_open_preserve : pieces_.is_open;
    append_text(out, text);
    out += pieces_.is_close;
  }

  void new_row(uint32_t row, std::string& out) {
    std::vector<Attr> attrs{{"r", std::to_string(row)}};
    row_start(attrs, row, true);
    auto k = ch_->texts.lower_bound({row, 0});
    const bool cells = k != ch_->texts.end() && k->first.first == row;
    append_start(out, prefix_ + "row", attrs, !cells);
    if (!cells) return;
    for (; k != ch_->texts.end() && k->first.first == row; ++k) new_cell({k->first.second, row}, k->second, out);
    out += "</";
    out += prefix_;
    out += "row>";
  }

  // A child element of a row or a cell, by its offsets in the content:
  // where it begins, where its start tag ends, where its content ends and
  // where it ends (the three last the same for an empty element).
  struct Child {
    Item item;
    size_t begin = 0, open_end = 0, inner_end = 0, end = 0;
  };

  // The next child element of `content` at or after `from`, text, comments
  // and stray closing tags passed over; false at the end of the content. An
  // element cut short is left to the tree.
  common::Result<bool> next_child(std::string_view content, size_t from, Child& child) {
    size_t pos = from;
    while ((pos = content.find('<', pos)) != npos) {
      const size_t e = markup_end(content, pos);
      if (e == npos) return to_tree();
      Item it = item_at(content, pos, e);
      if (it.markup_only() || it.tag.closing) {
        pos = e;
        continue;
      }
      child.begin = pos;
      child.open_end = child.inner_end = child.end = e;
      if (!it.tag.empty) {
        child.end = xml::element_end(content, e, it.tag.name, child.inner_end);
        if (child.end == npos) return to_tree();
      }
      child.item = std::move(it);
      return true;
    }
    return false;
  }

  // `spans`, where the decider gives them, are the row's cells by their
  // offsets in the row's text, whose content starts at `content_at`.
  common::Status patch_row(const Item& tag, std::string_view content, uint32_t row, std::string& out,
                           const std::vector<RowCellSpan>* spans = nullptr, size_t content_at = 0) {
    std::vector<Attr> attrs;
    if (!parse_attrs(tag.tag.attrs, attrs)) return to_tree();
    row_start(attrs, row, find(attrs, "r") != nullptr);
    auto k = ch_->texts.lower_bound({row, 0});
    const auto stop = ch_->texts.lower_bound({row + 1, 0});
    if (k == stop) {  // only the height changes
      append_start(out, tag.tag.name, attrs, tag.tag.empty);
      if (!tag.tag.empty) {
        out.append(content);
        out += "</";
        out += tag.tag.name;
        out += '>';
      }
      return {};
    }
    append_start(out, tag.tag.name, attrs, false);
    uint32_t last_col = 0;
    size_t kept = 0;
    Child c;
    // The cells made ahead of column `col`, whose cell starts at `pos`;
    // whether the cell itself changes.
    auto ahead_of = [&](uint32_t col, size_t pos) {
      while (k != stop && k->first.second < col) {
        out.append(content.substr(kept, pos - kept));
        kept = pos;
        new_cell({k->first.second, row}, k->second, out);
        ++k;
      }
      return k != stop && k->first.second == col;
    };
    // The cell `c` of column `col`, changed or given the reference it lacks.
    auto rewrite = [&](const Child& c, uint32_t col, bool had_r, bool changes) -> common::Status {
      const Item& it = c.item;
      if (changes) {
        out.append(content.substr(kept, c.begin - kept));
        RESULT_TRY(patch_cell(it, content.substr(c.open_end, c.inner_end - c.open_end), {col, row}, had_r, k->second,
                              out));
        kept = c.end;
        ++k;
      } else if (!had_r) {
        // In a row that changes every cell names its column, so a cell made
        // ahead of it cannot shift where it is read.
        std::vector<Attr> attrs;
        if (!parse_attrs(it.tag.attrs, attrs)) return to_tree();
        attrs.insert(attrs.begin(), Attr{"r", cell_ref_text({col, row})});
        out.append(content.substr(kept, c.begin - kept));
        append_start(out, it.tag.name, attrs, it.tag.empty);
        kept = c.open_end;
      }
      return {};
    };
    if (spans) {
      // The decider's reading of the cells: only a cell that is rewritten
      // is read again, and checked to stand where the decider found it.
      for (const RowCellSpan& sp : *spans) {
        if (sp.begin < content_at || sp.end - content_at > content.size() || sp.col <= last_col) return to_tree();
        const size_t pos = sp.begin - content_at;
        last_col = sp.col;
        const bool changes = ahead_of(sp.col, pos);
        if (!changes && sp.has_ref) continue;
        RESULT_ASSIGN_OR_RETURN(const bool found, next_child(content, pos, c));
        if (!found || c.begin != pos || c.end != sp.end - content_at || c.item.local() != "c") return to_tree();
        RESULT_TRY(rewrite(c, sp.col, sp.has_ref, changes));
      }
    } else {
      for (size_t from = 0;; from = c.end) {
        RESULT_ASSIGN_OR_RETURN(const bool found, next_child(content, from, c));
        if (!found) break;
        const Item& it = c.item;
        if (it.local() != "c") continue;
        std::string_view rv;
        uint32_t col = last_col + 1;
        const bool had_r = xml::find_attr(it.tag.attrs, "r", rv);
        if (had_r)
          if (auto parsed = parse_cell_ref(xml::decoded(rv))) col = parsed->col;
        if (col <= last_col) return to_tree();
        last_col = col;
        const bool changes = ahead_of(col, c.begin);
        RESULT_TRY(rewrite(c, col, had_r, changes));
      }
    }
    out.append(content.substr(kept));
    for (; k != stop; ++k) new_cell({k->first.second, row}, k->second, out);
    out += "</";
    out += tag.tag.name;
    out += '>';
    return {};
  }

  // A changed cell's start tag in the form files write (each attribute
  // ` name="value"`, none with a prefix, nothing else) is written from its
  // own text: the attributes kept as they stand, which is what parsing them
  // and writing them out again gives. False for any other form.
  bool cell_start_as_written(const Item& tag, CellRef ref, bool had_r, std::string& out) {
    const std::string_view a = tag.tag.attrs;
    struct Span {
      size_t begin, end;  // the attribute with the space ahead of it
      std::string_view name;
    };
    constexpr size_t kMost = 16;
    Span spans[kMost];
    size_t n = 0;
    for (size_t i = 0; i < a.size();) {
      if (a[i] != ' ' || n == kMost) return false;
      const size_t name_at = i + 1;
      size_t e = name_at;
      while (e < a.size() && a[e] != '=' && a[e] != ':' && a[e] != '"' && a[e] != '\'' && !xml::is_space(a[e])) ++e;
      if (e == name_at || e + 1 >= a.size() || a[e] != '=' || a[e + 1] != '"') return false;
      const size_t close = a.find('"', e + 2);
      if (close == npos) return false;
      spans[n++] = Span{i, close + 1, a.substr(name_at, e - name_at)};
      i = close + 1;
    }
    // The first attribute of each name the new text replaces goes.
    bool dropped[kMost] = {};
    for (std::string_view gone : {std::string_view("t"), std::string_view("cm"), std::string_view("vm")})
      for (size_t k = 0; k < n; ++k)
        if (!dropped[k] && spans[k].name == gone) {
          dropped[k] = true;
          break;
        }
    out += '<';
    out += tag.tag.name;
    if (!had_r) {
      out += " r=\"";
      append_column_letters(out, ref.col);  // as cell_ref_text writes it
      append_uint(out, ref.row);
      out += '"';
    }
    for (size_t k = 0; k < n; ++k)
      if (!dropped[k]) out.append(a, spans[k].begin, spans[k].end - spans[k].begin);
    out += " t=\"inlineStr\">";
    return true;
  }

  common::Status patch_cell(const Item& tag, std::string_view inner, CellRef ref, bool had_r, const std::string& text,
                            std::string& out) {
    if (!cell_start_as_written(tag, ref, had_r, out)) {
      std::vector<Attr> attrs;
      if (!parse_attrs(tag.tag.attrs, attrs)) return to_tree();
      for (const char* a : {"t", "cm", "vm"}) remove_attr(attrs, a);
      if (!had_r) attrs.insert(attrs.begin(), Attr{"r", cell_ref_text(ref)});
      attrs.push_back(Attr{"t", "inlineStr"});
      append_start(out, tag.tag.name, attrs, false);
    }
    size_t kept = 0;
    Child c;
    for (size_t from = 0;; from = c.end) {
      RESULT_ASSIGN_OR_RETURN(const bool found, next_child(inner, from, c));
      if (!found) break;
      const Item& it = c.item;
      const auto l = it.local();
      if (l == "f" || l == "v" || l == "is") {
        if (l == "f") {
          std::string_view t, r;
          // A shared formula's master hands its text on to the next cell of
          // the block: the tree does that.
          if (xml::find_attr(it.tag.attrs, "t", t) && t == "shared" && xml::find_attr(it.tag.attrs, "ref", r) &&
              c.inner_end > c.open_end)
            return to_tree();
          formulas_removed_ = true;
        }
        const std::string_view between = inner.substr(kept, c.begin - kept);
        if (!all_space(between)) out.append(between);
        kept = c.end;
      }
    }
    const std::string_view left = inner.substr(kept);
    if (!all_space(left)) out.append(left);
    inline_text(text, out);
    out += "</";
    out += tag.tag.name;
    out += '>';
    return {};
  }

  bool ends_with_root_end() const {
    size_t e = tail_.size();
    while (e > 0 && xml::is_space(tail_[e - 1])) --e;
    const std::string end = "</" + root_qname_;
    const size_t lt = tail_.rfind('<', e);
    if (lt == npos || e == 0 || tail_[e - 1] != '>') return false;
    if (tail_.compare(lt, end.size(), end) != 0) return false;
    for (size_t i = lt + end.size(); i + 1 < e; ++i)
      if (!xml::is_space(tail_[i])) return false;
    return true;
  }

  // A held piece past this gives the decided part up: a sheet whose only
  // changes are near its top is patched through the tree rather than held.
  static constexpr size_t kMaxHeldBytes = size_t{64} << 20;

  const SheetChanges* ch_;
  DeflateStream& out_;
  // deciding
  RowDecider* decider_ = nullptr;
  ReadingAhead* ahead_ = nullptr;  // the decider's reading ahead, told where each row is
  SheetChanges decided_;  // the texts of the row being patched
  std::map<uint32_t, std::string> row_texts_;
  uint64_t cells_set_ = 0;
  std::optional<CellRange> dimension_;
  uint64_t in_base_ = 0;  // where the bytes handed over start in the part
  bool holding_ = false;
  std::string held_;
  std::vector<size_t> held_cuts_;
  uint64_t held_from_ = 0;           // where in the part the held bytes start
  std::vector<uint64_t> rest_cuts_;  // where the input's pieces end in the part
  State state_ = State::head;
  bool needs_tree_ = false, formulas_removed_ = false;
  // head
  size_t head_pos_ = 0;
  int depth_ = 0;
  bool root_seen_ = false;
  std::string root_qname_, prefix_;
  struct TextPieces {
    std::string is_open, is_open_preserve, is_close;  // <is><t>, ... </t></is>
    std::string cell_open;                            // <c r="
    std::string cell_is_open, cell_is_open_preserve;  // " t="inlineStr"><is><t>
    std::string cell_close;                           // </t></is></c>
  } pieces_;
  std::vector<Node> nodes_;
  size_t open_begin_ = 0, open_start_end_ = 0;
  // rows
  std::vector<uint32_t> change_rows_;
  size_t next_change_ = 0;
  uint32_t last_row_ = 0;
  uint32_t max_text_row_ = 0;
  uint32_t held_last_row_ = 0;  // rows up to it that the sheet holds get the held height
  std::string tail_;
};

}  // namespace

// A worksheet part is bounded here as the sheet reader bounds it
// (kMaxSheetXmlBytes): a part no reader takes is refused at once, not
// streamed through.
namespace {

// The patched part's stream, told the size the part declares: a large part
// goes out in chunks from its first byte instead of being gathered up to the
// stream's threshold and then cut, which copies and faults in all of that.
DeflateStream patched_stream(const Package& package, const std::string& part) {
  DeflateStream out;
  out.set_aside_output();
  if (const PackageEntry* entry = package.find(part)) out.expect_size(entry->size);
  return out;
}

}  // namespace

common::Result<std::optional<PatchedSheet>> patch_sheet_streamed(const Package& package, const std::string& part,
                                                                const SheetChanges& changes) {
  DeflateStream out = patched_stream(package, part);
  StreamPatcher patcher(changes, out);
  auto status = package.consume(part, kMaxSheetXmlBytes, kMaxItemBytes,
                                [&](const char* data, size_t len, bool eof) { return patcher.consume(data, len, eof); });
  if (patcher.needs_tree()) return std::optional<PatchedSheet>();
  if (!status.ok()) return common::fail(status.error());
  PatchedSheet patched;
  RESULT_ASSIGN_OR_RETURN(patched.entry, out.finish_deferred());
  patched.formulas_removed = patcher.formulas_removed();
  return std::optional<PatchedSheet>(std::move(patched));
}

common::Result<std::optional<DecidedSheet>> patch_sheet_deciding(const Package& package, const std::string& part,
                                                                RowDecider& decider) {
  DeflateStream out = patched_stream(package, part);
  ReadingAhead* ahead = decider.reading_ahead();
  StreamPatcher patcher(decider, out, ahead);
  auto status = package.consume(
      part, kMaxSheetXmlBytes, kMaxItemBytes,
      [&](const char* data, size_t len, bool eof) { return patcher.consume(data, len, eof); }, ahead);
  if (patcher.needs_tree()) return std::optional<DecidedSheet>();
  if (!status.ok()) return common::fail(status.error());
  DecidedSheet decided;
  decided.cells_set = patcher.cells_set();
  if (decided.cells_set == 0) return std::optional<DecidedSheet>(std::move(decided));
  patcher.finish();
  RESULT_ASSIGN_OR_RETURN(decided.patched.entry, out.finish_deferred());
  decided.patched.formulas_removed = patcher.formulas_removed();
  // The pieces of the untouched rest are those the input arrived in, which
  // is whole chunks only where the package inflates ahead (parts of a few
  // MiB and more); a smaller part's pieces matter only once its output is
  // large enough for the deflater to cut it, which replacing texts rarely
  // makes of it.
  const PackageEntry* entry = package.find(part);
  if (decider.bytes_as_known_ahead() && entry && entry->size < kDecidedSmallPart &&
      decided.patched.entry.info.uncompressed_size >= kDecidedSmallOutput)
    return std::optional<DecidedSheet>();
  return std::optional<DecidedSheet>(std::move(decided));
}

}  // namespace xlsx
