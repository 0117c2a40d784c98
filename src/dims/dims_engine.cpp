#include "dims/dims_engine.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "common/ascii.h"
#include "common/trim.h"
#include "common/utf8.h"

namespace tabulane::dims {

namespace {

bool positive_finite(double v) { return std::isfinite(v) && v > 0; }

// Rounds to hundredths, halves away from zero.
double round_hundredths(double v) { return std::round(v * 100.0) / 100.0; }

double shown_from_stored(double stored) {
  const double w = stored - kWidthPadding;
  return w < 0 ? 0.0 : round_hundredths(w);
}

// The height of a row without a height of its own.
double row_fallback_height(const xlsx::SheetFormat& f) {
  if (f.custom_height && f.default_row_height && positive_finite(*f.default_row_height)) return *f.default_row_height;
  return kFallbackRowHeight;
}

// The shown width of a column no record covers.
double default_shown_width(const xlsx::SheetFormat& f) {
  if (f.default_col_width && positive_finite(*f.default_col_width)) return shown_from_stored(*f.default_col_width);
  if (f.base_col_width && *f.base_col_width != 0) {
    const double b = *f.base_col_width;
    const double pixels = std::ceil((b * 7 + 5) / 8) * 8;
    return std::round((pixels - 5) / 7 * 16) / 16;
  }
  return kFallbackColumnWidth;
}

// For columns 1..cols, the width of the first record (file order) covering
// each; NaN where none does or that record has no width (the column then
// shows the default, as one whose record width is not positive does). Each column is filled once: a record's columns
// already taken are skipped through `next`, so overlapping wide records cost
// no more than their number plus `cols`.
std::vector<double> first_record_widths(const workbook::SheetSource& sheet, uint32_t cols) {
  std::vector<double> out(size_t(cols) + 1, std::nan(""));
  std::vector<uint32_t> next(size_t(cols) + 2);
  std::iota(next.begin(), next.end(), 0u);
  auto find = [&](uint32_t c) {
    uint32_t root = c;
    while (next[root] != root) root = next[root];
    while (next[c] != root) {
      const uint32_t up = next[c];
      next[c] = root;
      c = up;
    }
    return root;
  };
  for (const auto& rec : sheet.column_records()) {
    if (rec.min == 0 || rec.min > cols || rec.max < rec.min) continue;
    const uint32_t last = std::min(rec.max, cols);
    for (uint32_t c = find(rec.min); c <= last; c = find(c)) {
      out[c] = rec.width ? *rec.width : std::nan("");
      next[c] = c + 1;
    }
  }
  return out;
}

template <class Key>
Key most_frequent(const std::map<Key, uint32_t>& counts) {
  auto best = counts.begin();
  for (auto it = counts.begin(); it != counts.end(); ++it)
    if (it->second > best->second) best = it;
  return best->first;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
uint32_t hex_value(char c) { return is_digit(c) ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10); }

// The reference starting at s[i] ("&#"), decoded into `cp` with `end` just
// past its ";"; false when it is not a valid one.
bool decode_reference(std::string_view s, size_t i, uint32_t& cp, size_t& end) {
  size_t p = i + 2;
  bool hex = false;
  if (p < s.size() && (s[p] == 'x' || s[p] == 'X')) {
    hex = true;
    ++p;
  } else if (p < s.size() && s[p] == '+') {
    ++p;
  }
  const size_t digits_start = p;
  uint64_t value = 0;
  while (p < s.size() && s[p] != ';') {
    if (hex ? !is_hex(s[p]) : !is_digit(s[p])) return false;
    value = hex ? value * 16 + hex_value(s[p]) : value * 10 + uint32_t(s[p] - '0');
    if (value > 0x10FFFF) return false;
    ++p;
  }
  if (p >= s.size() || p == digits_start) return false;
  if (value >= 0xD800 && value <= 0xDFFF) return false;
  cp = uint32_t(value);
  end = p + 1;
  return true;
}

}  // namespace

double row_height_at(const workbook::SheetSource& sheet, uint32_t row) {
  const xlsx::RowProps* rec = sheet.row_record(row);
  if (rec && rec->height && positive_finite(*rec->height)) return *rec->height;
  return row_fallback_height(sheet.sheet_format());
}

double shown_column_width(const workbook::SheetSource& sheet, uint32_t col) {
  for (const auto& rec : sheet.column_records()) {
    if (rec.min <= col && col <= rec.max) {
      if (rec.width && positive_finite(*rec.width)) return shown_from_stored(*rec.width);
      break;
    }
  }
  return default_shown_width(sheet.sheet_format());
}

double stored_column_width(double shown) {
  const double r = std::round(shown * 100) / 100;
  if (!(r > 0)) return 0.0;
  return std::trunc((r + kWidthPadding) * 256) / 256;
}

std::string normalize_font_name(std::string_view name) {
  const std::string_view trimmed = trim_view(name);
  std::string out;
  out.reserve(trimmed.size());
  for (size_t i = 0; i < trimmed.size();) {
    uint32_t cp = 0;
    size_t end = 0;
    if (trimmed[i] == '&' && i + 1 < trimmed.size() && trimmed[i + 1] == '#' && decode_reference(trimmed, i, cp, end)) {
      common::append_utf8(out, cp);
      i = end;
    } else {
      out.push_back(trimmed[i++]);
    }
  }
  if (out == "ＭＳ Ｐゴシック" || out == "MS PGothic") return "MS PGothic";
  return out;
}

PreviewFont preview_font(const workbook::SheetSource* first_sheet, const xlsx::Theme& theme) {
  std::map<int64_t, uint32_t> sizes;
  std::map<std::string, uint32_t> names;
  if (first_sheet && first_sheet->max_row() > 0 && first_sheet->max_col() > 0) {
    const uint32_t rows = std::min<uint32_t>(first_sheet->max_row(), 12);
    const uint32_t cols = std::min<uint32_t>(first_sheet->max_col(), 8);
    for (uint32_t r = 1; r <= rows; ++r) {
      for (const xlsx::Font* font : first_sheet->stored_fonts(r, cols)) {
        if (positive_finite(font->size)) ++sizes[std::llround(font->size * 100)];
        if (font->scheme.empty() || font->scheme == "none") {
          std::string n = normalize_font_name(font->name);
          if (!n.empty()) ++names[std::move(n)];
        }
      }
    }
  }
  PreviewFont out;
  out.size_pt = sizes.empty() ? 11.0 : double(most_frequent(sizes)) / 100.0;
  if (!names.empty()) {
    out.name = most_frequent(names);
    return out;
  }
  auto script_face = [&](std::string_view script) -> std::string {
    for (const auto& [s, face] : theme.body.by_script) {
      if (!common::ascii_iequals(s, script)) continue;
      if (!trim_view(face).empty()) return normalize_font_name(face);
    }
    return {};
  };
  for (std::string candidate : {script_face("hans"), script_face("hant"), normalize_font_name(theme.body.east_asian),
                                normalize_font_name(theme.body.latin)}) {
    if (!candidate.empty()) {
      out.name = std::move(candidate);
      return out;
    }
  }
  out.name = "宋体";
  return out;
}

SheetDimensions sheet_dimensions(const std::string& name, const workbook::SheetSource& sheet, const PreviewFont& font) {
  SheetDimensions d;
  d.name = name;
  d.preview_font_name = font.name;
  d.preview_font_size_pt = font.size_pt;
  const uint32_t R = sheet.max_row(), C = sheet.max_col();
  if (R == 0 || C == 0) return d;
  d.rows = R;
  d.cols = C;
  // The height range over rows 1..R from the row records (the first one of
  // each row) and, when some row in 1..R has no height of its own, the
  // fallback: the walk follows the records, not the extent.
  d.height_min = d.height_max = row_height_at(sheet, 1);
  uint32_t own_heights = 0;
  const std::vector<xlsx::RowProps>& records = sheet.row_records();
  for (size_t i = 0; i < records.size() && records[i].row <= R; ++i) {
    if (i > 0 && records[i - 1].row == records[i].row) continue;
    if (records[i].row == 0 || !records[i].height || !positive_finite(*records[i].height)) continue;
    d.height_min = std::min(d.height_min, *records[i].height);
    d.height_max = std::max(d.height_max, *records[i].height);
    ++own_heights;
  }
  if (own_heights < R) {
    const double fallback = row_fallback_height(sheet.sheet_format());
    d.height_min = std::min(d.height_min, fallback);
    d.height_max = std::max(d.height_max, fallback);
  }
  for (uint32_t r = 1; r <= std::min<uint32_t>(R, 6); ++r) d.sample_heights.push_back(row_height_at(sheet, r));
  const std::vector<double> recorded = first_record_widths(sheet, C);
  const double fallback = default_shown_width(sheet.sheet_format());
  for (uint32_t c = 1; c <= C; ++c) {
    const double w = positive_finite(recorded[c]) ? shown_from_stored(recorded[c]) : fallback;
    if (c == 1) d.width_min = d.width_max = w;
    d.width_min = std::min(d.width_min, w);
    d.width_max = std::max(d.width_max, w);
    if (c <= 6) d.sample_widths.push_back(w);
  }
  const uint32_t rows = std::min<uint32_t>(R, 6), cols = std::min<uint32_t>(C, 6);
  std::vector<bool> sampled(size_t(cols) + 1, true);
  sampled[0] = false;
  for (uint32_t r = 1; r <= rows; ++r) {
    std::vector<std::string> texts(cols);
    // Each cell reads where it stands: a cell under a merged range is itself.
    for (auto& [c, text] : sheet.stored_shown_texts(r, sampled)) texts[c - 1] = std::move(text);
    d.sample_rows.push_back(std::move(texts));
  }
  return d;
}

SheetPlan plan_sheet(uint32_t max_row, uint32_t max_col, bool set_height, bool set_width) {
  SheetPlan p;
  p.empty = max_row == 0 || max_col == 0;
  if (set_height) p.rows = max_row;
  if (set_width) p.cols = max_col;
  return p;
}

}  // namespace tabulane::dims
