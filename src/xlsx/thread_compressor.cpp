#include "xlsx/thread_compressor.h"

#include <libdeflate.h>

#include <array>

namespace xlsx {

namespace {

struct ThreadCompressors {
  std::array<libdeflate_compressor*, 13> by_level{};
  ~ThreadCompressors() {
    for (libdeflate_compressor* c : by_level)
      if (c) libdeflate_free_compressor(c);
  }
};

}  // namespace

libdeflate_compressor* thread_compressor(int level) {
  if (level < 0 || level >= 13) return nullptr;
  thread_local ThreadCompressors t;
  libdeflate_compressor*& c = t.by_level[static_cast<size_t>(level)];
  if (!c) c = libdeflate_alloc_compressor(level);
  return c;
}

}  // namespace xlsx
