// Writing the zip container of a workbook: new parts are deflated at a fast
// level, parts taken from an input package keep their compressed bytes as they
// were. The archive is built in memory and handed back as bytes, or handed to
// a sink as it is made (a file being written), with entries copied from
// another archive passing through in chunks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "xlsx/parallel_deflate.h"
#include "xlsx/spill_file.h"
#include "xlsx/zip_entry.h"

namespace xlsx {

// An entry whose stored bytes are copied into the archive while it is
// written rather than held before: `copy` hands exactly
// info.compressed_size bytes, in order, to the writer it is given.
struct DeferredEntry {
  using ByteSink = std::function<common::Status(std::string_view bytes)>;
  StoredEntryInfo info;
  std::function<common::Status(const ByteSink& write)> copy;
};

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
  // For a caller that knows about how many bytes the part will come to:
  // one that will pass the threshold goes out in chunks from here on.
  void expect_size(uint64_t bytes);
  // Whether the part has gone over to chunks (it stays so): from then on a
  // caller may hand over chunks made on the pool's threads, after what was
  // written before.
  bool chunked() const { return chunks_ != nullptr; }
  // After what is pending, a chunk `make` puts together on a pool thread
  // (ParallelDeflater::add_made). Only once chunked().
  void add_made(ParallelDeflater::ChunkMaker make);
  common::Result<CompressedEntry> finish();

  // Asked before the first write: once the data is cut into chunks, their
  // compressed bytes are set aside in an unnamed temporary file instead of
  // memory (when one can be made; else they are held as usual), for a part
  // that is finished long before the archive is written.
  void set_aside_output() { set_aside_ = true; }
  // The part as an entry copied from where it was kept: the temporary file,
  // or memory for a part that stayed small. The bytes are the same as
  // finish() gives. Fails as finish() does, or with "无法写入临时文件" when
  // the temporary file could not take the bytes.
  common::Result<DeferredEntry> finish_deferred();

 private:
  void go_chunked();
  std::string pending_;
  bool set_aside_ = false;
  // Ahead of the deflater, which writes to it: destroyed after it.
  std::shared_ptr<SpillFile> spill_;
  std::unique_ptr<ParallelDeflater> chunks_;
};

// Compresses `data` in one go (libdeflate, fast level).
CompressedEntry deflate_entry(std::string_view data);

class ZipWriter {
 public:
  using ByteSink = DeferredEntry::ByteSink;
  void add(std::string name, std::string_view data) { add(std::move(name), deflate_entry(data)); }
  void add(std::string name, CompressedEntry entry);
  void add(std::string name, DeferredEntry entry);
  // The archive's bytes: local headers and data in the order added, then the
  // central directory. Fails when the archive would need zip64.
  common::Result<std::string> finish();
  // The same bytes as a byte vector, the form a reply carries them in.
  common::Result<std::vector<uint8_t>> finish_bytes();
  // The same bytes handed to `sink` piece by piece as they are made, so an
  // archive of any size passes through the memory of its largest held entry;
  // deferred entries are copied through in the chunks they arrive in. Fails
  // as finish() does (before anything is written), or with the first failure
  // of the sink or of a copy. The writer is spent afterwards.
  common::Status write_to(const ByteSink& sink);

 private:
  template <class Bytes>
  common::Result<Bytes> finish_into();

  struct Item {
    std::string name;
    CompressedEntry entry;  // its bytes unused for a deferred entry
    std::function<common::Status(const ByteSink& write)> copy;
    uint64_t compressed_size = 0;
  };
  std::vector<Item> items_;
};

}  // namespace xlsx
