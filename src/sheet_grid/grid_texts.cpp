#include "sheet_grid/grid_texts.h"

#include <cstring>
#include <functional>

#include "xlsx/limits.h"

namespace tabulane::sheet_grid {

GridTexts::GridTexts(std::string& out) : out_(out), base_(out.size()), recent_(size_t{1} << kRecentBits) {}

uint32_t GridTexts::add(std::string_view s) {
  Recent& r = recent_[std::hash<std::string_view>{}(s) & (recent_.size() - 1)];
  if (r.number != 0 && r.size == s.size() && std::memcmp(out_.data() + base_ + r.start, s.data(), s.size()) == 0)
    return r.number - 1;
  r = Recent{out_.size() - base_, static_cast<uint32_t>(s.size()), static_cast<uint32_t>(lengths_.size()) + 1};
  return append(s);
}

uint32_t GridTexts::append(std::string_view s) {
  const uint32_t n = static_cast<uint32_t>(lengths_.size());
  out_.append(s);
  lengths_.push_back(static_cast<uint32_t>(xlsx::utf16_length(s)));
  return n;
}

}  // namespace tabulane::sheet_grid
