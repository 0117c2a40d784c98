// Which positions a sheet's merged ranges cover: a position is covered when
// the range that holds it (the first complete range in list order that
// contains it, as the merge-aware reader resolves it) starts elsewhere. The
// overlay never examines a covered position, in the base or in a copy.
#pragma once

#include <cstdint>
#include <vector>

#include "xlsx/cell.h"

namespace tabulane::overlay {

class MergeCover {
 public:
  // The ranges must outlive the cover.
  explicit MergeCover(const std::vector<xlsx::MergedRange>& ranges);

  // Any position may be asked; asking rows in ascending order is cheapest
  // (the ranges are then swept once).
  bool covered(uint32_t col, uint32_t row);

 private:
  void sweep_to(uint32_t row);

  const std::vector<xlsx::MergedRange>& ranges_;
  std::vector<uint32_t> by_first_row_;  // usable ranges, by first row
  size_t next_ = 0;
  uint32_t row_ = 0;
  std::vector<uint32_t> active_;        // ranges holding row_, in list order
};

}  // namespace tabulane::overlay
