#include "overlay/text_pool.h"

#include <algorithm>
#include <cstring>

namespace tabulane::overlay {

namespace {
constexpr size_t kBlockBytes = size_t{1} << 20;
}

TextPool::TextPool() { texts_.emplace_back(); }

uint32_t TextPool::add(std::string_view text) {
  if (text.empty()) return kEmpty;
  const bool shared = text.size() > kSharedFrom;
  if (shared)
    if (auto it = ids_.find(text); it != ids_.end()) return it->second;
  if (block_size_ - block_used_ < text.size()) {
    block_size_ = std::max(kBlockBytes, text.size());
    blocks_.push_back(std::make_unique<char[]>(block_size_));
    block_used_ = 0;
  }
  char* at = blocks_.back().get() + block_used_;
  std::memcpy(at, text.data(), text.size());
  block_used_ += text.size();
  const std::string_view kept(at, text.size());
  const auto id = static_cast<uint32_t>(texts_.size());
  texts_.push_back(kept);
  if (shared) ids_.emplace(kept, id);
  return id;
}

}  // namespace tabulane::overlay
