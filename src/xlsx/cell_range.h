// A rectangle of cells as a merge or an array formula's ref names it
// ("B2:D4", or "B2" for one cell), its corners put in order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "xlsx/cell_ref.h"

namespace xlsx {

struct CellRange {
  uint32_t c1, r1, c2, r2;
  bool contains(CellRef ref) const { return c1 <= ref.col && ref.col <= c2 && r1 <= ref.row && ref.row <= r2; }
};

inline std::optional<CellRange> parse_cell_range(std::string_view text) {
  const auto colon = text.find(':');
  auto a = parse_cell_ref(text.substr(0, colon));
  if (!a) return std::nullopt;
  auto b = colon == std::string_view::npos ? a : parse_cell_ref(text.substr(colon + 1));
  if (!b) return std::nullopt;
  return CellRange{std::min(a->col, b->col), std::min(a->row, b->row), std::max(a->col, b->col),
                   std::max(a->row, b->row)};
}

inline std::string cell_range_text(const CellRange& r) {
  if (r.c1 == r.c2 && r.r1 == r.r2) return cell_ref_text({r.c1, r.r1});
  return cell_ref_text({r.c1, r.r1}) + ":" + cell_ref_text({r.c2, r.r2});
}

}  // namespace xlsx
