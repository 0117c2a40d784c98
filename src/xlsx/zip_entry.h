// One zip entry's data as it stands in an archive, shared by the package
// reader (raw reads) and the zip writer (raw copies).
#pragma once

#include <cstdint>
#include <string>

namespace xlsx {

// Method 0 (stored) or 8 (deflate), the CRC-32 and size of the uncompressed
// data, and the stored bytes.
struct CompressedEntry {
  uint16_t method = 8;
  uint32_t crc32 = 0;
  uint64_t uncompressed_size = 0;
  std::string bytes;
};

// An entry's description as it stands in an archive's directory.
struct StoredEntryInfo {
  uint16_t method = 8;
  uint32_t crc32 = 0;
  uint64_t uncompressed_size = 0;
  uint64_t compressed_size = 0;
};

}  // namespace xlsx
