// The cell texts of one overlay, each kept once: a text that a thousand
// cells hold (a shared string, a repeated name) costs its bytes once, and
// two texts are equal exactly when their ids are.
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

  uint32_t intern(std::string_view text);
  std::string_view text(uint32_t id) const { return texts_[id]; }

 private:
  // Texts live in blocks that never move, so the views stay valid.
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t block_used_ = 0, block_size_ = 0;
  std::vector<std::string_view> texts_;
  std::unordered_map<std::string_view, uint32_t> ids_;
};

}  // namespace tabulane::overlay
