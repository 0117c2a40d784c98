// The texts of a sheet grid, laid one after another at the end of a
// caller's byte string, each with its UTF-16 length (what the page decodes),
// numbered in the order they are added. A text met again soon after (a
// class name down a column, the same date on many rows) is found among the
// recently added ones and its number reused; the rest are simply appended,
// so a sheet of distinct values costs no table of every text it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tabulane::sheet_grid {

class GridTexts {
 public:
  // Texts are appended to `out` from its current end.
  explicit GridTexts(std::string& out);

  // The number of `text` (valid UTF-8): a recently added equal text's, else
  // a new one.
  uint32_t add(std::string_view text);
  // The number of `text` as a new text.
  uint32_t append(std::string_view text);
  // The same for a text of ASCII alone (one UTF-16 unit a byte).
  uint32_t append_ascii(std::string_view text) {
    out_.append(text);
    lengths_.push_back(static_cast<uint32_t>(text.size()));
    return static_cast<uint32_t>(lengths_.size() - 1);
  }

  // Room for `texts` texts' lengths, so that they are not moved as they grow.
  void reserve(size_t texts) { lengths_.reserve(texts); }

  size_t size() const { return lengths_.size(); }
  // The bytes of all the texts together.
  size_t bytes() const { return out_.size() - base_; }
  // Each text's length in UTF-16 code units, by number.
  const std::vector<uint32_t>& lengths() const { return lengths_; }

 private:
  std::string& out_;
  const size_t base_;
  std::vector<uint32_t> lengths_;
  // The last text added at each hash slot: where it starts in the run, its
  // byte length and its number + 1 (0 = none). Small enough to stay in cache.
  struct Recent {
    uint64_t start = 0;
    uint32_t size = 0;
    uint32_t number = 0;
  };
  static constexpr size_t kRecentBits = 14;
  std::vector<Recent> recent_;
};

}  // namespace tabulane::sheet_grid
