#include "platform/file_append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tabulane::platform {
namespace {

int open_for_append(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
}

}  // namespace

FileStatus append_to_bounded_file(const std::string& path, std::string_view bytes, uint64_t max_bytes) {
  if (path.find('\0') != std::string::npos) return unusable_path_error();
  int fd = open_for_append(path);
  if (fd < 0) return system_file_error(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return system_file_error(e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return not_regular_file_error();
  }
  if (st.st_size > 0 && uint64_t(st.st_size) + bytes.size() > max_bytes) {
    ::close(fd);
    // The full file steps aside whole; a failed rename keeps appending to it.
    (void)std::rename(path.c_str(), (path + ".1").c_str());
    fd = open_for_append(path);
    if (fd < 0) return system_file_error(errno);
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return system_file_error(e);
    }
    done += size_t(n);
  }
  ::close(fd);
  return {};
}

}  // namespace tabulane::platform
