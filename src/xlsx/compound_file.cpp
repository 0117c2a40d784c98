#include "xlsx/compound_file.h"

#include <sys/stat.h>

#include <cstring>

namespace xlsx {

namespace {

uint32_t le16(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | (uint32_t(uint8_t(s[at + 1])) << 8);
}
uint32_t le32(const std::string& s, size_t at) { return le16(s, at) | (le16(s, at + 2) << 16); }

// Sector ids from here on are markers (free, end of chain, ...), not sectors.
constexpr uint32_t kFirstMarker = 0xFFFFFFFA;
// The header's own part of the table that locates the allocation table.
constexpr uint64_t kHeaderFatSectors = 109;
// A directory sector holds four or thirty-two entries; an encrypted
// workbook's directory has about a dozen, an old .xls a few dozen.
constexpr size_t kMaxDirectorySectors = 4096;
constexpr size_t kEntryBytes = 128;

// The name of a directory entry (UTF-16LE, 64 bytes, its length in bytes at
// 0x40 counting the terminator) equals the ASCII text `name`.
bool entry_named(const std::string& sector, size_t at, std::string_view name) {
  const uint32_t bytes = le16(sector, at + 0x40);
  if (bytes != 2 * (name.size() + 1)) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (le16(sector, at + 2 * i) != uint8_t(name[i])) return false;
  return true;
}

}  // namespace

bool has_compound_file_signature(std::string_view head) {
  return head.size() >= 8 && std::memcmp(head.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) == 0;
}

bool holds_encrypted_package(const ReadAt& read, uint64_t file_bytes) {
  std::string header;
  if (file_bytes < 512 || !read(0, 512, header) || !has_compound_file_signature(header)) return false;
  const uint32_t shift = le16(header, 0x1E);
  if (shift != 9 && shift != 12) return false;
  const uint64_t sector_bytes = uint64_t{1} << shift;
  const uint64_t ids_per_sector = sector_bytes / 4;
  // Sector n follows the header, which takes one sector's room.
  auto sector_offset = [&](uint32_t id) { return (uint64_t(id) + 1) << shift; };
  auto in_file = [&](uint32_t id) { return id < kFirstMarker && sector_offset(id) + sector_bytes <= file_bytes; };
  auto read_id = [&](uint32_t sector, uint64_t slot, uint32_t& out) {
    std::string b;
    if (!in_file(sector) || !read(sector_offset(sector) + 4 * slot, 4, b)) return false;
    out = le32(b, 0);
    return true;
  };
  // The sector of the allocation table's piece `index`: the header lists
  // the first 109, a chain of sectors (each ending in the next's id) the rest.
  auto table_sector = [&](uint64_t index, uint32_t& out) {
    if (index < kHeaderFatSectors) {
      out = le32(header, size_t(0x4C + 4 * index));
      return true;
    }
    index -= kHeaderFatSectors;
    const uint64_t per_link = ids_per_sector - 1;
    uint32_t link = le32(header, 0x44);
    for (uint64_t hops = index / per_link; hops > 0; --hops)
      if (!read_id(link, per_link, link)) return false;
    return read_id(link, index % per_link, out);
  };

  bool info = false, package = false;
  uint32_t id = le32(header, 0x30);  // the directory's first sector
  for (size_t step = 0; step < kMaxDirectorySectors && in_file(id); ++step) {
    std::string sector;
    if (!read(sector_offset(id), size_t(sector_bytes), sector)) return false;
    for (size_t at = 0; at + kEntryBytes <= sector.size(); at += kEntryBytes) {
      if (uint8_t(sector[at + 0x42]) != 2) continue;  // streams only
      info = info || entry_named(sector, at, "EncryptionInfo");
      package = package || entry_named(sector, at, "EncryptedPackage");
    }
    if (info && package) return true;
    uint32_t table = 0;
    if (!table_sector(id / ids_per_sector, table) || !read_id(table, id % ids_per_sector, id)) return false;
  }
  return false;
}

bool holds_encrypted_package(std::FILE* file) {
  struct stat st {};
  if (::fstat(fileno(file), &st) != 0 || st.st_size < 0) return false;
  return holds_encrypted_package(
      [file](uint64_t offset, size_t len, std::string& out) {
        out.assign(len, '\0');
        return fseeko(file, off_t(offset), SEEK_SET) == 0 && std::fread(out.data(), 1, len, file) == len;
      },
      uint64_t(st.st_size));
}

bool holds_encrypted_package(std::string_view bytes) {
  return holds_encrypted_package(
      [bytes](uint64_t offset, size_t len, std::string& out) {
        if (offset > bytes.size() || len > bytes.size() - offset) return false;
        out.assign(bytes.substr(size_t(offset), len));
        return true;
      },
      bytes.size());
}

}  // namespace xlsx
