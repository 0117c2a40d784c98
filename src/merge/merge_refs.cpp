#include "merge/merge_refs.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "common/ascii.h"

namespace tabulane::merge {

namespace {

std::string letters_of(uint64_t col) {
  return xlsx::column_letters(static_cast<uint32_t>(std::min<uint64_t>(col, 0xFFFFFFFFull)));
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Column number of the leading letters; saturates instead of overflowing.
uint64_t column_of(std::string_view letters) {
  uint64_t col = 0;
  for (char c : letters) {
    uint64_t digit = static_cast<uint64_t>(common::ascii_lower(c) - 'a') + 1;
    if (col > (std::numeric_limits<uint64_t>::max() - digit) / 26) return std::numeric_limits<uint64_t>::max() - 1;
    col = col * 26 + digit;
  }
  return col;
}

std::optional<uint32_t> parse_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint32_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

struct Corner {
  uint64_t col;
  std::optional<uint32_t> row;
};

Corner split_ref(std::string_view ref) {
  size_t n = 0;
  while (n < ref.size() && is_ascii_letter(ref[n])) ++n;
  return Corner{column_of(ref.substr(0, n)), parse_u32(ref.substr(n))};
}

}  // namespace

std::string range_a1_text(const xlsx::MergedRange& r) {
  return letters_of(r.first_col.value_or(0)) + std::to_string(r.first_row.value_or(0)) + ":" +
         letters_of(r.last_col.value_or(0)) + std::to_string(r.last_row.value_or(0));
}

std::string shift_cell_ref_right(std::string_view ref) {
  Corner c = split_ref(ref);
  return letters_of(c.col + 1) + std::to_string(c.row.value_or(1));
}

std::optional<xlsx::MergedRange> parse_range_a1(std::string_view text) {
  size_t colon = text.find(':');
  std::string_view a = text.substr(0, colon);
  std::string_view b = colon == std::string_view::npos ? a : text.substr(colon + 1);
  Corner s = split_ref(a), e = split_ref(b);
  auto fits = [](const Corner& c) { return c.col >= 1 && c.col <= 0xFFFFFFFFull && c.row && *c.row >= 1; };
  if (!fits(s) || !fits(e)) return std::nullopt;
  xlsx::MergedRange r;
  r.first_col = static_cast<uint32_t>(std::min(s.col, e.col));
  r.last_col = static_cast<uint32_t>(std::max(s.col, e.col));
  r.first_row = std::min(*s.row, *e.row);
  r.last_row = std::max(*s.row, *e.row);
  return r;
}

}  // namespace tabulane::merge
