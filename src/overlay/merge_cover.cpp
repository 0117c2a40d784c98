#include "overlay/merge_cover.h"

#include <algorithm>

namespace tabulane::overlay {

MergeCover::MergeCover(const std::vector<xlsx::MergedRange>& ranges) : ranges_(ranges) {
  for (uint32_t i = 0; i < ranges.size(); ++i) {
    const auto& m = ranges[i];
    if (!m.complete() || *m.first_row > *m.last_row || *m.first_col > *m.last_col) continue;
    by_first_row_.push_back(i);
  }
  std::stable_sort(by_first_row_.begin(), by_first_row_.end(),
                   [&](uint32_t a, uint32_t b) { return *ranges[a].first_row < *ranges[b].first_row; });
}

void MergeCover::sweep_to(uint32_t row) {
  if (row == row_ && row != 0) return;
  if (row < row_) {
    next_ = 0;
    active_.clear();
  }
  row_ = row;
  bool added = false;
  while (next_ < by_first_row_.size() && *ranges_[by_first_row_[next_]].first_row <= row) {
    active_.push_back(by_first_row_[next_++]);
    added = true;
  }
  std::erase_if(active_, [&](uint32_t i) { return *ranges_[i].last_row < row; });
  if (added) std::sort(active_.begin(), active_.end());
}

bool MergeCover::covered(uint32_t col, uint32_t row) {
  if (by_first_row_.empty()) return false;
  sweep_to(row);
  for (uint32_t i : active_) {
    const auto& m = ranges_[i];
    if (col < *m.first_col || col > *m.last_col) continue;
    return !(col == *m.first_col && row == *m.first_row);
  }
  return false;
}

}  // namespace tabulane::overlay
