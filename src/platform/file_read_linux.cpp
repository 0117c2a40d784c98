#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/os_error.h"
#include "common/text_format.h"
#include "platform/path_names.h"

namespace tabulane::platform {

std::string unreadable_path_text(std::string_view path, int error_number) {
  const std::string p(path);
  switch (error_number) {
    case ENOENT: {
      // A link whose target is gone reads as a missing file, but the user
      // sees the link's name and would look for that file.
      struct stat st {};
      if (!p.empty() && ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return format_template("链接指向的文件不存在：{}", {p});
      return format_template("找不到文件：{}", {p});
    }
    case EISDIR: return format_template("这是文件夹，不是文件：{}", {p});
    case ELOOP:
      return format_template("链接指不到任何文件（链接绕成了环或层数过多）：{}（{}）", {p, os_error_text(error_number)});
    case EACCES:
    case EPERM: return format_template("没有权限读取文件：{}（{}）", {p, os_error_text(error_number)});
    case ENOTDIR: return format_template("路径中有一级不是文件夹：{}（{}）", {p, os_error_text(error_number)});
    default: return format_template("无法读取文件：{}（{}）", {p, os_error_text(error_number)});
  }
}

FileError unreadable_path_error(std::string_view path, int error_number) {
  return FileError{FileFailure::system, error_number, 0, unreadable_path_text(path, error_number)};
}

FileResult<std::string> read_regular_file(const std::string& path, uint64_t max_bytes) {
  // The system would read the file named by the text before the NUL.
  if (has_nul(path)) return unusable_path_error();
  // Look before opening too: opening a device can have effects of its own.
  struct stat before {};
  if (::stat(path.c_str(), &before) == 0) {
    if (S_ISDIR(before.st_mode)) return unreadable_path_error(path, EISDIR);
    if (!S_ISREG(before.st_mode)) return not_regular_file_error();
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return unreadable_path_error(path, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return unreadable_path_error(path, errno);
  if (S_ISDIR(st.st_mode)) return unreadable_path_error(path, EISDIR);
  if (!S_ISREG(st.st_mode)) return not_regular_file_error();
  const uint64_t length = st.st_size > 0 ? uint64_t(st.st_size) : 0;
  if (length > max_bytes) return too_large_file_error(length);
  // A regular file never waits; the flag goes only so reads behave as usual.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  std::string out;
  out.reserve(length);
  char buf[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      return unreadable_path_error(path, errno);
    }
    if (got == 0) break;
    if (uint64_t(got) > max_bytes - out.size()) return too_large_file_error(out.size() + uint64_t(got));
    out.append(buf, size_t(got));
  }
  return out;
}

std::optional<PathFacts> path_facts(const std::string& path, Links links) {
  struct stat st {};
  if ((links == Links::follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return std::nullopt;
  return PathFacts{S_ISDIR(st.st_mode), st.st_size < 0 ? 0 : uint64_t(st.st_size)};
}

bool path_exists(const std::string& path) { return path_facts(path).has_value(); }

}  // namespace tabulane::platform
