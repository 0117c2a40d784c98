// A downloaded update package, held in an unnamed temporary file rather
// than in memory: its bytes go to the file as they arrive, and are then
// seen whole through a read-only mapping of it (pages the system can drop
// and read back), for the signature check and the install. The file has no
// name and goes away with the last reference, also when the program ends
// abruptly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tabulane::updater {

class PackageFile {
 public:
  // A new, empty file in the system's temporary folder.
  static Result<std::shared_ptr<PackageFile>> create();
  ~PackageFile();
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;

  // Appends bytes; fails with the system's text once a write fails.
  Status append(std::string_view bytes);
  uint64_t size() const { return size_; }
  // Every byte appended, mapped whole; valid as long as the file lives and
  // nothing more is appended.
  Result<std::string_view> bytes();

 private:
  explicit PackageFile(int fd) : fd_(fd) {}
  int fd_ = -1;
  uint64_t size_ = 0;
  void* map_ = nullptr;
  uint64_t mapped_ = 0;
};

}  // namespace tabulane::updater
