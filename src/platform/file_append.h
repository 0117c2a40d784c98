// Appending one record to a log file that the program keeps, kept to a
// bounded size.
//
// The bytes go in one write to a file opened for appending (created, 0600,
// when missing), so records of different writers land one after another,
// whole. A symbolic link at the path is not followed (ELOOP): a log name is
// the program's own, and a link planted there must not lead the write
// elsewhere; nor is anything but a regular file appended to.
//
// Bound: when the file would grow past `max_bytes`, it is first renamed to
// the same name with ".1" added (replacing the older one there), so at most
// twice the bound is ever kept and the newest records are always in the
// file of the plain name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_error.h"

namespace tabulane::platform {

FileStatus append_to_bounded_file(const std::string& path, std::string_view bytes, uint64_t max_bytes);

}  // namespace tabulane::platform
