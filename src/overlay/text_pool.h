// The cell texts of one overlay, in blocks that never move. A long text is
// kept once however many cells hold it (a shared string of 32,767
// characters in a million cells must not cost a million copies); short
// texts are appended as they come, which is far cheaper than looking each
// one up, and costs no more than the cell that holds it. Ids are not unique:
// compare texts, not ids.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tabulane::overlay {

class TextPool {
 public:
  static constexpr uint32_t kEmpty = 0;  // the id of the empty text

  TextPool();
  TextPool(TextPool&&) noexcept = default;
  TextPool& operator=(TextPool&&) noexcept = default;

  // Texts longer than this are kept once.
  static constexpr size_t kSharedFrom = 64;

  uint32_t add(std::string_view text);
  // Forgets every text but the empty one and keeps the blocks of the usual
  // size for the texts added next: a pool that is refilled, copy after
  // copy, meets memory it has touched already instead of faulting in tens
  // of MiB afresh each time.
  void clear();
  std::string_view text(uint32_t id) const {
    const uint64_t e = texts_[id];
    const size_t len = size_t(e & kLengthMask);
    return {blocks_[e >> kBlockShift].get() + ((e >> kOffsetShift) & kOffsetMask),
            len == kLengthMask ? long_lengths_.at(id) : len};
  }

 private:
  // Each text is eight bytes beside its characters (an overlay holds a few
  // million): its block, where it starts there, and its length, or all ones
  // for a length kept aside (no cell holds that much, but nothing here
  // relies on it). Texts live in blocks that never move, so views of them
  // stay valid.
  static constexpr unsigned kOffsetShift = 22, kBlockShift = 44;
  static constexpr uint64_t kLengthMask = (uint64_t{1} << kOffsetShift) - 1;
  static constexpr uint64_t kOffsetMask = (uint64_t{1} << (kBlockShift - kOffsetShift)) - 1;
  void next_block(size_t need);

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<size_t> block_sizes_;
  size_t block_ = 0;  // the block being filled; those after it are kept empty
  size_t block_used_ = 0, block_size_ = 0;
  std::vector<uint64_t> texts_;
  std::unordered_map<uint32_t, size_t> long_lengths_;
  std::unordered_map<std::string_view, uint32_t> ids_;
};

}  // namespace tabulane::overlay
