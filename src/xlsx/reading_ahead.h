// A reader that runs ahead of a streamed part's consumer, on a thread of its
// own: handed the part's bytes as soon as they are inflated, ahead of the
// consumer, and told where each item the consumer comes to begins, so that
// it can match what it read ahead to the item the consumer is at.
#pragma once

#include <cstdint>
#include <string_view>

namespace xlsx {

class ReadingAhead {
 public:
  virtual ~ReadingAhead() = default;
  // Every byte of the part, once, in order, ahead of the consumer's reading
  // of it (maybe on the thread that inflates, which it must not hold up or
  // be thrown out of); `eof` with the last, or where inflating fails.
  virtual void bytes(std::string_view bytes, bool eof) noexcept = 0;
  // Just ahead of the consumer's handling of an item: where in the part the
  // item begins.
  virtual void item_at(uint64_t offset) = 0;
};

}  // namespace xlsx
