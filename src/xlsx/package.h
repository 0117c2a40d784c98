// The zip package of a workbook, read side: opened from a path or from bytes,
// its entries listed, one entry read whole or streamed in chunks.
//
// Every read is bounded. An entry is refused before any inflating when its
// declared size is above the ceiling of the read, and refused as soon as it
// inflates past its declared size (a crafted entry that claims a few bytes and
// inflates to gigabytes costs at most one chunk of memory, or the size it
// claims where that is at most kInflateWholeUpTo). Damaged data
// (a bad deflate stream, a wrong checksum) fails with the zip library's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "xlsx/reading_ahead.h"
#include "xlsx/zip_entry.h"

namespace xlsx {

using common::Result;
using common::Status;

// Ceiling of a whole-entry read (workbook, styles, shared strings, ...).
inline constexpr uint64_t kMaxEntryBytes = uint64_t{1} << 30;         // 1 GiB
// Ceiling of a streamed entry (sheet XML); memory stays one chunk either way.
inline constexpr uint64_t kMaxStreamedEntryBytes = uint64_t{4} << 30;  // 4 GiB
// A deflated entry up to this size is inflated whole, at about twice the
// speed of inflating it in chunks; this is the memory one entry may take at
// once (its inflated bytes, and its stored bytes while they are inflated),
// which each thread keeps as room for the next entry it inflates whole.
inline constexpr uint64_t kInflateWholeUpTo = uint64_t{32} << 20;     // 32 MiB

struct PackageEntry {
  std::string name;            // as stored, e.g. "xl/worksheets/sheet1.xml"
  uint64_t size = 0;           // declared uncompressed size
  uint64_t compressed_size = 0;
  uint16_t method = 0;         // 0 stored, 8 deflate, ...
};

class Package {
 public:
  // Opens the zip at `path`. Fails with "不是有效的 xlsx 文件（{reason}）" for a
  // file that is not a readable zip (not a zip, truncated, damaged directory),
  // or the system's text when the file cannot be opened.
  static Result<Package> open_path(const std::string& path);
  // Opens a zip held in memory; the package keeps the bytes.
  static Result<Package> open_bytes(std::string bytes);

  Package(Package&&) noexcept;
  Package& operator=(Package&&) noexcept;
  ~Package();

  // Every entry in directory order (directories included, as stored).
  const std::vector<PackageEntry>& entries() const { return entries_; }
  // The entry of exactly this name (a leading "/" is ignored), or nullptr.
  const PackageEntry* find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }

  // The archive's own size in bytes, which no entry's stored bytes can
  // exceed whatever its directory claims (UINT64_MAX if it is not known).
  uint64_t archive_bytes() const { return archive_bytes_; }

  // Approximate heap held: the directory, and the bytes of a package opened
  // from memory.
  size_t memory_bytes() const;

  // The whole uncompressed entry. Fails for a missing entry ("缺少 {name}"),
  // a declared size above `ceiling`, data longer than declared, damaged data.
  Result<std::string> read(std::string_view name, uint64_t ceiling = kMaxEntryBytes) const;

  // The entry exactly as stored: its compressed bytes, method, CRC-32 and
  // size, for copying it into another archive unchanged. Same refusals as
  // `read`, the ceiling applying to the stored bytes.
  Result<CompressedEntry> read_raw(std::string_view name, uint64_t ceiling = kMaxEntryBytes) const;

  // The entry as stored, without its bytes: method, CRC-32, sizes. Same
  // refusals as `read_raw` (a method other than stored or deflate included).
  Result<StoredEntryInfo> stored_info(std::string_view name) const;
  // Streams the entry's stored (compressed) bytes in chunks of at most
  // `chunk_bytes` to `sink`, without inflating them, so an entry of any size
  // is copied through one chunk of memory. Fails when fewer bytes arrive than
  // the directory states, or with the sink's own failure.
  using StoredSink = std::function<Status(std::string_view chunk)>;
  Status stream_stored(std::string_view name, const StoredSink& sink, size_t chunk_bytes = 1 << 20) const;

  // Streams the entry in chunks of at most `chunk_bytes` to `sink`, which
  // returns false to stop early (then the result is success). Same refusals as
  // `read` with `ceiling` kMaxStreamedEntryBytes by default.
  using ChunkSink = std::function<bool(std::string_view chunk)>;
  Status stream(std::string_view name, const ChunkSink& sink, size_t chunk_bytes = 1 << 20,
                uint64_t ceiling = kMaxStreamedEntryBytes) const;

  // Streams the entry through a consumer of complete items (elements of a
  // large part): `consume(data, len, eof)` is handed every byte it has not
  // taken yet followed by the next chunk, and returns how many bytes from the
  // front it took; `eof` is set on the last call. What it leaves is kept for
  // the next call, so an item may span chunks, but one that stays incomplete
  // past `max_item_bytes` fails ("{name}: 单个元素超过 {} MiB，..."), and so
  // does the consumer ("{name}: {its text}"). Same refusals as `read`. An
  // entry inflated whole (kInflateWholeUpTo) is handed out in the same pieces.
  // With `ahead`, every byte is also handed to ahead->bytes once, in order,
  // as soon as it is inflated (on the thread that inflates, which may be
  // another one; `eof` with the last, or where inflating fails); the pieces
  // `consume` is handed are the same.
  using ItemConsumer = std::function<Result<size_t>(const char* data, size_t len, bool eof)>;
  Status consume(std::string_view name, uint64_t ceiling, size_t max_item_bytes, const ItemConsumer& consume,
                 ReadingAhead* ahead = nullptr) const;

  // Low-level streaming: an open entry read by repeated calls of `next`, which
  // fills `buffer` with up to `capacity` bytes and returns how many (0 at the
  // end). The reader must not outlive its package.
  class EntryReader {
   public:
    EntryReader(EntryReader&&) noexcept;
    EntryReader& operator=(EntryReader&&) noexcept;
    ~EntryReader();
    Result<size_t> next(char* buffer, size_t capacity);
    uint64_t declared_size() const { return declared_; }

   private:
    friend class Package;
    struct Inflater;
    EntryReader(void* file, std::string name, uint64_t declared);
    Result<size_t> inflate_next(char* buffer, size_t want);
    // Whether the reader inflates the entry itself and it is small enough to
    // be inflated whole (kInflateWholeUpTo).
    bool inflates_whole() const;
    // Inflates the whole entry at once into `out` (room for the declared
    // size) and sets `size`; false for anything but a clean success (damaged
    // data, more bytes than declared, a wrong checksum, a stored-bytes read
    // that fails, no memory), and then the reader is spent: the entry is to
    // be opened again and read as a stream, which refuses it as it would.
    bool inflate_whole(char* out, size_t& size);
    void* file_ = nullptr;  // zip_file_t*
    std::string name_;
    uint64_t declared_ = 0;
    uint64_t produced_ = 0;
    // A deflated entry is read as its stored bytes and inflated here (see
    // inflate_next); none for the entries the zip library inflates itself.
    std::unique_ptr<Inflater> inflater_;
  };
  Result<EntryReader> open_entry(std::string_view name,
                                 uint64_t ceiling = kMaxStreamedEntryBytes) const;

 private:
  Package() = default;
  static Result<Package> from_source(void* source, std::unique_ptr<std::string> bytes, uint64_t archive_bytes);
  void* zip_ = nullptr;                  // zip_t*
  std::unique_ptr<std::string> bytes_;   // backing store of open_bytes
  uint64_t archive_bytes_ = UINT64_MAX;
  std::vector<PackageEntry> entries_;
  std::vector<uint32_t> by_name_;        // entry indexes sorted by name
};

// Resolves a relationship target against the folder of the part that owns the
// relationship: "worksheets/sheet1.xml" from "xl/workbook.xml" gives
// "xl/worksheets/sheet1.xml"; an absolute "/xl/x.xml" gives "xl/x.xml"; "." and
// ".." segments are folded.
std::string resolve_part_path(std::string_view owner_part, std::string_view target);

}  // namespace xlsx
