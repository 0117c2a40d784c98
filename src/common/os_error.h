// Texts of failed file operations: the system's message followed by
// " (os error {})" with the error number, e.g.
// "No such file or directory (os error 2)".
#pragma once

#include <string>
#include <system_error>

namespace common {

std::string os_error_text(int error_number);
inline std::string os_error_text(const std::error_code& ec) { return os_error_text(ec.value()); }

}  // namespace common

// The program names these unqualified, as it does Result (result.h).
namespace tabulane {
using common::os_error_text;
}  // namespace tabulane
