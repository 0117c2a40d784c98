// Base64 with the standard alphabet and canonical padding, as the update
// package signatures and the public key are written. Decoding fails with the
// texts the update flow reports: "Invalid symbol {}, offset {}." (the byte's
// value and its offset), "Invalid input length: {}", "Invalid last symbol {},
// offset {}." (a last symbol whose unused bits are not zero) and "Invalid
// padding".
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace tabulane::updater {

Result<std::string> base64_decode(std::string_view text);
std::string base64_encode(std::string_view bytes);

}  // namespace tabulane::updater
