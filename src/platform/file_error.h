// The one error form of the file layer (file_write.h, file_read.h): what
// failed, the system's error number and the text a caller shows.
//
// A failure of a system call reads as the system's text, "{message} (os error
// {number})" (common/os_error.h), so texts that recognise a file held open
// (EBUSY, ETXTBSY, "Permission denied") keep working on it; a failed read
// says in words what is wrong with the path, that text after it where it
// helps (unreadable_path_text, file_read.h). The layer's own
// refusals, where no system call failed, carry a text of their own and the
// nearest error number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"

namespace tabulane::platform {

// Text of a file that is a device, a pipe, a socket or anything else that is
// neither a regular file nor a folder: it is neither read nor written.
inline constexpr std::string_view kNotRegularFileText = "不是普通文件（设备、管道等特殊文件）";

enum class FileFailure {
  system,            // a system call failed: `error_number` is its errno
  not_regular_file,  // a device, pipe or socket: EINVAL, kNotRegularFileText
  too_large,         // longer than the caller allows: EFBIG, `size` the length seen
  unusable_path,     // a path holding a control character: EINVAL (path_names.h)
};

struct FileError {
  FileFailure failure = FileFailure::system;
  int error_number = 0;
  uint64_t size = 0;
  std::string text;
};

// The failure of a system call with error number `error_number`.
FileError system_file_error(int error_number);
FileError not_regular_file_error();
FileError too_large_file_error(uint64_t size);
FileError unusable_path_error();

// A value or a FileError. It converts to common::Result<T> (the text kept),
// and RESULT_TRY / RESULT_ASSIGN_OR_RETURN take it as it is.
template <class T>
class [[nodiscard]] FileResult {
 public:
  FileResult(T value) : value_(std::move(value)) {}            // NOLINT: implicit on purpose
  FileResult(FileError error) : error_(std::move(error)) {}    // NOLINT

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T* operator->() { return &*value_; }

  const FileError& file_error() const { return error_; }
  const std::string& error() const { return error_.text; }
  int error_number() const { return error_.error_number; }

  operator common::Result<T>() && {  // NOLINT
    if (ok()) return std::move(*value_);
    return common::fail(error_.text);
  }

 private:
  std::optional<T> value_;
  FileError error_;
};

template <>
class [[nodiscard]] FileResult<void> {
 public:
  FileResult() = default;
  FileResult(FileError error) : failed_(true), error_(std::move(error)) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const FileError& file_error() const { return error_; }
  const std::string& error() const { return error_.text; }
  int error_number() const { return error_.error_number; }

  operator common::Status() const {  // NOLINT
    if (ok()) return {};
    return common::fail(error_.text);
  }

 private:
  bool failed_ = false;
  FileError error_;
};

using FileStatus = FileResult<void>;

}  // namespace tabulane::platform

// RESULT_TRY and RESULT_ASSIGN_OR_RETURN for functions that return a
// FileResult themselves: the whole FileError travels, its number included.
#define FILE_TRY(expr)                                   \
  do {                                                   \
    auto&& file_try_r_ = (expr);                         \
    if (!file_try_r_.ok()) return file_try_r_.file_error(); \
  } while (0)

#define FILE_ASSIGN_OR_RETURN(lhs, expr) FILE_ASSIGN_OR_RETURN_IMPL_(RESULT_CAT_(file_r_, __LINE__), lhs, expr)
#define FILE_ASSIGN_OR_RETURN_IMPL_(tmp, lhs, expr) \
  auto tmp = (expr);                                \
  if (!tmp.ok()) return tmp.file_error();           \
  lhs = std::move(tmp).value()
