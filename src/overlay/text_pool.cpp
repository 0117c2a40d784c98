#include "overlay/text_pool.h"

#include <algorithm>
#include <cstring>

namespace tabulane::overlay {

namespace {
constexpr size_t kBlockBytes = size_t{1} << 20;
}

TextPool::TextPool() {
  // The empty text, in a block of its own that no other text shares.
  blocks_.push_back(std::make_unique<char[]>(1));
  texts_.push_back(0);
}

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
  const size_t offset = block_used_;
  char* at = blocks_.back().get() + offset;
  std::memcpy(at, text.data(), text.size());
  block_used_ += text.size();
  const std::string_view kept(at, text.size());
  const auto id = static_cast<uint32_t>(texts_.size());
  // A block is at most kBlockBytes (2^20) unless it holds one long text
  // alone, from its start, so the offset always fits.
  const uint64_t length = text.size() < kLengthMask ? text.size() : kLengthMask;
  if (length == kLengthMask) long_lengths_.emplace(id, text.size());
  texts_.push_back((uint64_t(blocks_.size() - 1) << kBlockShift) | (uint64_t(offset) << kOffsetShift) | length);
  if (shared) ids_.emplace(kept, id);
  return id;
}

}  // namespace tabulane::overlay
