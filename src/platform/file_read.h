// Reading a whole file without ever hanging on it or running out of memory.
//
// The path is opened with O_NONBLOCK, so a pipe with no writer (or a device
// that would wait) cannot block the open, and the open file's kind is looked
// at before a byte is read: only a regular file is read. Its length at the
// open is a hint for the buffer, not a bound: files that report no length
// (/proc) are read to their end, and one that grows past the caller's limit
// while it is read is refused as too large.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_error.h"

namespace tabulane::platform {

// What a reader tells the user of a path that cannot be read, whose system
// call failed with `error_number`: what is wrong in words the user reads (no
// such file, a link whose target is gone or that leads nowhere, a folder and
// not a file, no permission, a part of the path that is no folder), the
// path, and after it the system's text "(... (os error N))" where the words
// alone do not say everything. The system's text stays in it for every
// error but the plain ones (missing file, dangling link, folder), so texts
// that recognise "Permission denied" keep working on it.
std::string unreadable_path_text(std::string_view path, int error_number);
// The same as a FileError of the system call (its number kept).
FileError unreadable_path_error(std::string_view path, int error_number);

// The bytes of the regular file at `path` (links followed), at most
// `max_bytes`. Fails with the system's error number and unreadable_path_text
// (a folder: EISDIR), with not_regular_file for a device, pipe or socket, or
// with too_large (its `size` the length seen) for a file over `max_bytes`.
// A path holding NUL is refused (unusable_path) rather than read as the
// name before it.
FileResult<std::string> read_regular_file(const std::string& path,
                                          uint64_t max_bytes = std::numeric_limits<uint64_t>::max());

// What the system says of the file at a path: whether it is a folder, and
// its length in bytes.
struct PathFacts {
  bool folder = false;
  uint64_t size = 0;
};

enum class Links {
  follow,  // the file a link leads to
  own,     // a link itself: a link that leads nowhere still takes its name
};

// The facts of what exists at `path`; nullopt when nothing does (or the
// system cannot tell).
std::optional<PathFacts> path_facts(const std::string& path, Links links = Links::follow);

// True when something exists at `path` (links followed).
bool path_exists(const std::string& path);

}  // namespace tabulane::platform
