// Bytes set aside in an unnamed temporary file instead of memory: the
// compressed output of a large part whose place in the archive comes later,
// held on disk (or in the page cache, which the system may reclaim) rather
// than in the process while the rest of the package is made. The file has
// no name and goes away with the last reference, also when the program ends
// abruptly.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>

#include "common/result.h"

namespace xlsx {

class SpillFile {
 public:
  using ByteSink = std::function<common::Status(std::string_view bytes)>;

  // A new, empty file; nullptr when none can be made (no writable temporary
  // folder), and the caller then keeps its bytes in memory.
  static std::shared_ptr<SpillFile> create();
  ~SpillFile();
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  // Appends bytes; false once a write has failed (the disk is full), after
  // which the file's contents are not to be used.
  bool append(std::string_view bytes);
  bool failed() const { return failed_; }
  uint64_t size() const { return size_; }
  // Hands every byte appended, in order and in pieces of at most 1 MiB, to
  // `sink`. Fails with the sink's failure, or when the file cannot be read
  // back whole ("无法读写临时文件").
  common::Status copy_to(const ByteSink& sink);

 private:
  explicit SpillFile(std::FILE* f) : file_(f) {}
  std::FILE* file_;
  uint64_t size_ = 0;
  bool failed_ = false;
};

}  // namespace xlsx
