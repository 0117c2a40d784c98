// Putting a finished file in place, through the program's file layer
// (platform/file_write.h): the target is the old file or the complete new one
// at every moment, a failure leaves it as it was and no temporary file
// behind, an existing file keeps its permissions and a symbolic link is
// written through to the file it names.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace xlsx {

// Writes `bytes` to `path` (replacing it). Errors read "{} (os error {})":
// the system's message and its error number, or the file layer's text for a
// target that is not a regular file.
common::Status write_file_replacing(const std::string& path, std::string_view bytes);

// As write_file_replacing, the bytes made while the file is written: `produce`
// hands them piece by piece to `write`; its failure fails the write.
using ByteWriter = std::function<common::Status(std::string_view bytes)>;
common::Status write_file_streamed(const std::string& path,
                                   const std::function<common::Status(const ByteWriter& write)>& produce);

}  // namespace xlsx
