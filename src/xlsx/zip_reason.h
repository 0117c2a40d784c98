// Reasons the package layer gives for entries it cannot read, where another
// reader of the same archive gives them too.
#pragma once

namespace xlsx {

// An entry whose data fails its CRC-32.
inline constexpr const char* kChecksumErrorText = "校验和错误，文件已损坏";

}  // namespace xlsx
