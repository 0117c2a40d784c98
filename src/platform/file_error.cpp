#include "platform/file_error.h"

#include <cerrno>

#include "common/os_error.h"
#include "platform/path_names.h"

namespace tabulane::platform {

FileError system_file_error(int error_number) {
  return FileError{FileFailure::system, error_number, 0, os_error_text(error_number)};
}

FileError not_regular_file_error() {
  return FileError{FileFailure::not_regular_file, EINVAL, 0, std::string(kNotRegularFileText)};
}

FileError too_large_file_error(uint64_t size) {
  return FileError{FileFailure::too_large, EFBIG, size, os_error_text(EFBIG)};
}

FileError unusable_path_error() {
  return FileError{FileFailure::unusable_path, EINVAL, 0, std::string(kControlCharacterPathText)};
}

}  // namespace tabulane::platform
