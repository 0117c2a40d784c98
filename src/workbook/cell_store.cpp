#include "workbook/cell_store.h"

#include <algorithm>
#include <bit>
#include <functional>

#include "common/large_pages.h"
#include "common/trim.h"
#include "workbook/cell_read.h"
#include "xlsx/cell_text.h"
#include "xlsx/style_hash.h"
#include "xlsx/styles_writer.h"

namespace tabulane::workbook {

namespace {

constexpr uint64_t kMaxPackedLength = (1ull << 24) - 1;
constexpr uint8_t kLongText = 1;

}  // namespace

CellRows::Row CellRows::row(size_t i) const {
  size_t first = i == 0 ? 0 : ends_[i - 1];
  return Row{cols_.data() + first, cells_.data() + first, ends_[i] - first};
}

CellRows::MutableRow CellRows::row(size_t i) {
  size_t first = i == 0 ? 0 : ends_[i - 1];
  return MutableRow{cols_.data() + first, cells_.data() + first, ends_[i] - first};
}

Cell CellRows::at(size_t i, uint32_t col) const {
  Row r = row(i);
  const uint16_t* end = r.cols + r.size;
  const uint16_t* it = std::lower_bound(r.cols, end, col);
  return it != end && *it == col ? r.cells[it - r.cols] : Cell{};
}

void CellRows::push_back(const std::vector<ColumnCell>& cells) {
  for (const ColumnCell& c : cells) {
    if (is_default_cell(c.cell)) continue;
    cols_.push_back(static_cast<uint16_t>(c.col));
    cells_.push_back(c.cell);
  }
  ends_.push_back(cells_.size());
}

void CellRows::clear() {
  cols_.clear();
  cells_.clear();
  ends_.clear();
}

void CellRows::reserve(size_t rows, size_t cells) {
  cols_.reserve(cells);
  cells_.reserve(cells);
  ends_.reserve(rows);
  // Room made once for many rows is filled front to back: in large pages
  // that is a few page faults instead of one per 4 KB.
  common::advise_large_pages(cols_.data(), cols_.capacity() * sizeof(uint16_t));
  common::advise_large_pages(cells_.data(), cells_.capacity() * sizeof(Cell));
  common::advise_large_pages(ends_.data(), ends_.capacity() * sizeof(size_t));
}

void CellRows::shrink_to_fit() {
  cols_.shrink_to_fit();
  cells_.shrink_to_fit();
  ends_.shrink_to_fit();
}

CellStore::CellStore() : styles_{xlsx::default_cell_style()} { style_index_[xlsx::hash_value(styles_[0])].push_back(0); }

uint32_t CellStore::intern_style(const xlsx::CellStyle& style) {
  auto& bucket = style_index_[xlsx::hash_value(style)];
  for (uint32_t i : bucket)
    if (styles_[i] == style) return i;
  styles_.push_back(style);
  uint32_t i = static_cast<uint32_t>(styles_.size() - 1);
  bucket.push_back(i);
  return i;
}

Cell CellStore::make_text(std::string_view text, uint32_t style, xlsx::ValueKind kind) {
  Cell c;
  c.style = style;
  c.kind = kind;
  if (text.size() >= kMaxPackedLength) {
    c.flag = kLongText;
    c.payload = long_texts_.size();
    long_texts_.emplace_back(text);
  } else {
    c.payload = (static_cast<uint64_t>(chars_.size()) << 24) | text.size();
    chars_.append(text);
  }
  return c;
}

Cell CellStore::make_cell(const xlsx::CellValue& v, uint32_t style) {
  using K = xlsx::ValueKind;
  Cell c;
  c.style = style;
  c.kind = v.kind;
  switch (v.kind) {
    case K::text:
    case K::deferred_text: return make_text(v.text, style, v.kind);
    case K::rich_text:
      c.payload = rich_.size();
      rich_.push_back(v.runs);
      break;
    case K::number: c.payload = std::bit_cast<uint64_t>(v.number); break;
    case K::boolean: c.flag = v.boolean ? 1 : 0; break;
    case K::error: c.flag = static_cast<uint8_t>(v.error); break;
    case K::empty: break;
  }
  return c;
}

std::string_view CellStore::text(const Cell& c) const {
  if (c.kind != xlsx::ValueKind::text && c.kind != xlsx::ValueKind::deferred_text) return {};
  if (c.flag == kLongText) return long_texts_[c.payload];
  return std::string_view(chars_).substr(c.payload >> 24, c.payload & kMaxPackedLength);
}

const std::vector<xlsx::RichRun>& CellStore::runs(const Cell& c) const { return rich_[c.payload]; }

double CellStore::number(const Cell& c) { return std::bit_cast<double>(c.payload); }

xlsx::CellValue CellStore::value(const Cell& c) const {
  using K = xlsx::ValueKind;
  xlsx::CellValue v;
  v.kind = c.kind;
  switch (c.kind) {
    case K::text:
    case K::deferred_text: v.text = std::string(text(c)); break;
    case K::rich_text: v.runs = runs(c); break;
    case K::number: v.number = number(c); break;
    case K::boolean: v.boolean = c.flag != 0; break;
    case K::error: v.error = static_cast<xlsx::ErrorCode>(c.flag); break;
    case K::empty: break;
  }
  return v;
}

bool CellStore::non_empty(const Cell& c) const {
  if (c.kind == xlsx::ValueKind::empty) return false;
  if (c.kind == xlsx::ValueKind::text) return !trim_view(text(c)).empty();
  return true;
}

void CellStore::trim_text(Cell& c) {
  if (c.kind != xlsx::ValueKind::text) return;
  if (c.flag == kLongText) {
    std::string& s = long_texts_[c.payload];
    s = std::string(trim_view(s));
    return;
  }
  std::string_view all = text(c);
  std::string_view t = trim_view(all);
  uint64_t offset = (c.payload >> 24) + static_cast<uint64_t>(t.data() - all.data());
  c.payload = (offset << 24) | t.size();
}

void CellStore::clear_values() {
  chars_.clear();
  long_texts_.clear();
  rich_.clear();
}

namespace {

// `c` as a view for the library's text functions; `joined` holds a rich
// text's runs joined while the view is used.
xlsx::CellView view_of(const CellStore& store, const Cell& c, std::string& joined) {
  using K = xlsx::ValueKind;
  xlsx::CellView v;
  v.kind = c.kind;
  switch (c.kind) {
    case K::text:
    case K::deferred_text: v.text = store.text(c); break;
    case K::rich_text:
      for (const xlsx::RichRun& run : store.runs(c)) joined += run.text;
      v.text = joined;
      v.runs = &store.runs(c);
      break;
    case K::number: v.number = CellStore::number(c); break;
    case K::boolean: v.boolean = c.flag != 0; break;
    case K::error: v.error = static_cast<xlsx::ErrorCode>(c.flag); break;
    case K::empty: break;
  }
  return v;
}

}  // namespace

std::string shown_text(const CellStore& store, const Cell& c, bool date1904) {
  std::string joined;
  const xlsx::CellView v = view_of(store, c, joined);
  std::string shown = xlsx::display_value_text(v, store.style(c).number_format.code, date1904);
  if (!shown.empty()) return shown;
  return xlsx::plain_value_text(v);
}

std::string written_text(const CellStore& store, const Cell& c, bool date1904) {
  std::string joined;
  return written_value_text(view_of(store, c, joined), store.style(c).number_format.code, date1904);
}

}  // namespace tabulane::workbook
