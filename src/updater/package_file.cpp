#include "updater/package_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/os_error.h"

namespace tabulane::updater {
namespace {

std::string temporary_folder() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

}  // namespace

Result<std::shared_ptr<PackageFile>> PackageFile::create() {
  const std::string folder = temporary_folder();
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // No O_TMPFILE there: a named file, unlinked at once.
    std::string pattern = folder + "/.tabulane-update-XXXXXX";
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return fail(os_error_text(errno));
    ::unlink(pattern.c_str());
  }
  return std::shared_ptr<PackageFile>(new PackageFile(fd));
}

PackageFile::~PackageFile() {
  if (map_ != nullptr) ::munmap(map_, mapped_);
  if (fd_ >= 0) ::close(fd_);
}

Status PackageFile::append(std::string_view bytes) {
  if (map_ != nullptr) {
    ::munmap(map_, mapped_);
    map_ = nullptr;
  }
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    bytes.remove_prefix(size_t(n));
    size_ += uint64_t(n);
  }
  return {};
}

Result<std::string_view> PackageFile::bytes() {
  if (size_ == 0) return std::string_view();
  if (map_ == nullptr) {
    void* m = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd_, 0);
    if (m == MAP_FAILED) return fail(os_error_text(errno));
    map_ = m;
    mapped_ = size_;
  }
  return std::string_view(static_cast<const char*>(map_), mapped_);
}

}  // namespace tabulane::updater
