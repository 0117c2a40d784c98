// Writing the zip container of a workbook: new parts are deflated at a fast
// level, parts taken from an input package keep their compressed bytes as they
// were. The archive is built in memory and handed back as bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "xlsx/parallel_deflate.h"
#include "xlsx/zip_entry.h"

namespace xlsx {

// Deflates data handed over in pieces. Small parts are compressed in one go
// with libdeflate; once the data passes a threshold it is cut into chunks of
// about 1 MiB deflated side by side (see parallel_deflate.h), so
// a sheet of hundreds of megabytes is never held whole and its compression
// keeps pace with the code producing it. The bytes depend only on the data
// and on when maybe_flush() is called, not on the threads.
class DeflateStream {
 public:
  DeflateStream();
  ~DeflateStream();
  DeflateStream(DeflateStream&&) noexcept;
  DeflateStream& operator=(DeflateStream&&) noexcept;

  void write(std::string_view data);
  // The pending buffer that write() appends to; callers that build XML can
  // append to it directly and call maybe_flush() now and then.
  std::string& buffer() { return pending_; }
  void maybe_flush();
  common::Result<CompressedEntry> finish();

 private:
  std::string pending_;
  std::unique_ptr<ParallelDeflater> chunks_;
};

// Compresses `data` in one go (libdeflate, fast level).
CompressedEntry deflate_entry(std::string_view data);

class ZipWriter {
 public:
  void add(std::string name, std::string_view data) { add(std::move(name), deflate_entry(data)); }
  void add(std::string name, CompressedEntry entry);
  // The archive's bytes: local headers and data in the order added, then the
  // central directory. Fails when the archive would need zip64.
  common::Result<std::string> finish();

 private:
  struct Item {
    std::string name;
    CompressedEntry entry;
  };
  std::vector<Item> items_;
};

}  // namespace xlsx
