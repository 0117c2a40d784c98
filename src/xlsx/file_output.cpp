#include "xlsx/file_output.h"

#include "platform/file_write.h"

namespace xlsx {

common::Status write_file_replacing(const std::string& path, std::string_view bytes) {
  return tabulane::platform::replace_file(path, bytes);
}

common::Status write_file_streamed(const std::string& path,
                                   const std::function<common::Status(const ByteWriter& write)>& produce) {
  return tabulane::platform::replace_file_streamed(path, produce);
}

}  // namespace xlsx
