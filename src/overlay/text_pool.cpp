#include "overlay/text_pool.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace tabulane::overlay {

namespace {
constexpr size_t kBlockBytes = size_t{1} << 20;
}

TextPool::TextPool() {
  // The empty text, in a block of its own that no other text shares.
  blocks_.push_back(std::make_unique<char[]>(1));
  block_sizes_.push_back(0);
  texts_.push_back(0);
}

void TextPool::clear() {
  texts_.resize(1);
  long_lengths_.clear();
  ids_.clear();
  // A block made for one long text is let go; the others wait for reuse.
  size_t kept = 1;
  for (size_t i = 1; i < blocks_.size(); ++i)
    if (block_sizes_[i] == kBlockBytes) {
      blocks_[kept] = std::move(blocks_[i]);
      block_sizes_[kept++] = kBlockBytes;
    }
  blocks_.resize(kept);
  block_sizes_.resize(kept);
  block_ = 0;
  block_used_ = block_size_ = 0;
}

void TextPool::next_block(size_t need) {
  ++block_;
  block_used_ = 0;
  if (need <= kBlockBytes && block_ < blocks_.size()) {
    block_size_ = kBlockBytes;
    return;
  }
  // Not zero-filled: every byte handed out is written first.
  block_size_ = std::max(kBlockBytes, need);
  blocks_.insert(blocks_.begin() + ptrdiff_t(block_), std::unique_ptr<char[]>(new char[block_size_]));
  block_sizes_.insert(block_sizes_.begin() + ptrdiff_t(block_), block_size_);
}

uint32_t TextPool::add(std::string_view text) {
  if (text.empty()) return kEmpty;
  const bool shared = text.size() > kSharedFrom;
  if (shared)
    if (auto it = ids_.find(text); it != ids_.end()) return it->second;
  if (block_size_ - block_used_ < text.size()) next_block(text.size());
  const size_t offset = block_used_;
  char* at = blocks_[block_].get() + offset;
  std::memcpy(at, text.data(), text.size());
  block_used_ += text.size();
  const std::string_view kept(at, text.size());
  const auto id = static_cast<uint32_t>(texts_.size());
  // A block is at most kBlockBytes (2^20) unless it holds one long text
  // alone, from its start, so the offset always fits.
  const uint64_t length = text.size() < kLengthMask ? text.size() : kLengthMask;
  if (length == kLengthMask) long_lengths_.emplace(id, text.size());
  texts_.push_back((uint64_t(block_) << kBlockShift) | (uint64_t(offset) << kOffsetShift) | length);
  if (shared) ids_.emplace(kept, id);
  return id;
}

}  // namespace tabulane::overlay
