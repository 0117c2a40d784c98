#include "xlsx/zip_writer.h"

#include <libdeflate.h>

#include <cstring>
#include <memory>

#include "common/large_pages.h"
#include "xlsx/thread_compressor.h"

namespace xlsx {

namespace {

constexpr size_t kStreamThreshold = 16u << 20;  // above this, deflate in chunks
constexpr size_t kChunk = 1u << 20;
constexpr size_t kChunkSlack = 64u << 10;
constexpr size_t kFirstRoom = 2 * kStreamThreshold;
constexpr size_t kFirstRoomAt = kChunk / 4;
constexpr int kLibdeflateLevel = 1;
constexpr uint16_t kDosTime = 0;                 // 00:00:00
constexpr uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01

void put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void put32(std::string& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v & 0xFFFF));
  put16(out, static_cast<uint16_t>(v >> 16));
}

// The fields a local header and its central directory record share, from
// the version needed to the name's length.
void put_entry_fields(std::string& out, const CompressedEntry& e, uint64_t compressed_size, size_t name_size) {
  put16(out, e.method == 8 ? 20 : 10);  // version needed
  put16(out, 1u << 11);                  // UTF-8 names
  put16(out, e.method);
  put16(out, kDosTime);
  put16(out, kDosDate);
  put32(out, e.crc32);
  put32(out, static_cast<uint32_t>(compressed_size));
  put32(out, static_cast<uint32_t>(e.uncompressed_size));
  put16(out, static_cast<uint16_t>(name_size));
}

}  // namespace

DeflateStream::DeflateStream() = default;
DeflateStream::~DeflateStream() = default;
DeflateStream::DeflateStream(DeflateStream&&) noexcept = default;
DeflateStream& DeflateStream::operator=(DeflateStream&&) noexcept = default;

void DeflateStream::write(std::string_view data) {
  pending_.append(data);
  maybe_flush();
}

void DeflateStream::expect_size(uint64_t bytes) {
  if (chunks_ || bytes < kStreamThreshold) return;
  go_chunked();
  maybe_flush();
}

void DeflateStream::go_chunked() {
  ParallelDeflater::ChunkSink sink;
  if (set_aside_ && (spill_ = SpillFile::create()))
    sink = [spill = spill_.get()](std::string_view bytes) { return spill->append(bytes); };
  chunks_ = std::make_unique<ParallelDeflater>(std::move(sink));
  std::string piece;
  size_t at = 0;
  for (; pending_.size() - at >= 2 * kChunk; at += kChunk) {
    piece.assign(pending_, at, kChunk);
    chunks_->add(piece);
  }
  pending_.erase(0, at);
}

void DeflateStream::maybe_flush() {
  if (!chunks_) {
    if (pending_.size() < kStreamThreshold) {
      // A part past a quarter of a chunk may well grow to the threshold: room for
      // all of it at once, and for a large piece appended just before it,
      // spares copying (and faulting in afresh) what has gathered at every
      // doubling on the way. Room is address space until written, its
      // pages asked large: a part of a few megabytes then faults in a few
      // times, not once per small page.
      if (pending_.size() >= kFirstRoomAt && pending_.capacity() < kFirstRoom) {
        pending_.reserve(kFirstRoom);
        common::advise_large_pages(pending_.data(), pending_.capacity());
      }
      return;
    }
    // The part is large: from here on it goes out in chunks, starting with
    // what has gathered so far.
    go_chunked();
  }
  if (pending_.size() >= kChunk) {
    chunks_->add(pending_);
    // The buffer handed back is a spare one; room for a chunk and the row
    // that overshoots it keeps it from growing again.
    if (pending_.capacity() < kChunk + kChunkSlack) pending_.reserve(kChunk + kChunkSlack);
  }
}

void DeflateStream::add_made(ParallelDeflater::ChunkMaker make) {
  if (!pending_.empty()) {
    chunks_->add(pending_);
    if (pending_.capacity() < kChunk + kChunkSlack) pending_.reserve(kChunk + kChunkSlack);
  }
  chunks_->add_made(std::move(make));
}

common::Result<CompressedEntry> DeflateStream::finish() {
  if (!chunks_) return deflate_entry(pending_);
  auto e = chunks_->finish(pending_);
  chunks_.reset();
  return e;
}

common::Result<DeferredEntry> DeflateStream::finish_deferred() {
  DeferredEntry d;
  if (chunks_ && spill_) {
    auto finished = finish();
    // A full disk under the temporary folder shows as the part failing.
    if (spill_->failed()) return common::fail("无法写入临时文件");
    RESULT_ASSIGN_OR_RETURN(CompressedEntry e, std::move(finished));
    d.info = StoredEntryInfo{e.method, e.crc32, e.uncompressed_size, spill_->size()};
    d.copy = [spill = std::move(spill_)](const DeferredEntry::ByteSink& write) { return spill->copy_to(write); };
    return d;
  }
  RESULT_ASSIGN_OR_RETURN(CompressedEntry e, finish());
  d.info = StoredEntryInfo{e.method, e.crc32, e.uncompressed_size, e.bytes.size()};
  d.copy = [held = std::make_shared<std::string>(std::move(e.bytes))](const DeferredEntry::ByteSink& write) {
    return write(*held);
  };
  return d;
}

CompressedEntry deflate_entry(std::string_view data) {
  CompressedEntry e;
  e.crc32 = static_cast<uint32_t>(libdeflate_crc32(0, data.data(), data.size()));
  e.uncompressed_size = data.size();
  // The output goes into room that is not zero-filled and is copied out at
  // its true size.
  size_t n = 0;
  if (libdeflate_compressor* const c = thread_compressor(kLibdeflateLevel)) {
    const size_t room = libdeflate_deflate_compress_bound(c, data.size());
    std::unique_ptr<char[]> out(new (std::nothrow) char[room]);
    if (out) n = libdeflate_deflate_compress(c, data.data(), data.size(), out.get(), room);
    if (n != 0 && n < data.size()) e.bytes.assign(out.get(), n);
  }
  if (n == 0 || n >= data.size()) {  // incompressible (or tiny): store it
    e.method = 0;
    e.bytes.assign(data);
  } else {
    e.method = 8;
  }
  return e;
}

void ZipWriter::add(std::string name, CompressedEntry entry) {
  const uint64_t size = entry.bytes.size();
  items_.push_back(Item{std::move(name), std::move(entry), nullptr, size});
}

void ZipWriter::add(std::string name, DeferredEntry entry) {
  CompressedEntry head;
  head.method = entry.info.method;
  head.crc32 = entry.info.crc32;
  head.uncompressed_size = entry.info.uncompressed_size;
  items_.push_back(Item{std::move(name), std::move(head), std::move(entry.copy), entry.info.compressed_size});
}

template <class Bytes>
common::Result<Bytes> ZipWriter::finish_into() {
  uint64_t total = 0;
  for (const auto& it : items_) total += it.compressed_size + 30 + it.name.size();
  Bytes out;
  out.reserve(total + items_.size() * 80 + 64);
  // Filled front to back: a large archive takes a few faults of large pages.
  common::advise_large_pages(out.data(), out.capacity());
  RESULT_TRY(write_to([&](std::string_view bytes) -> common::Status {
    // As the element type's own pointers, so the bytes are copied as a block
    // rather than converted one by one into a byte vector.
    const auto* data = reinterpret_cast<const typename Bytes::value_type*>(bytes.data());
    out.insert(out.end(), data, data + bytes.size());
    return {};
  }));
  return out;
}

common::Result<std::string> ZipWriter::finish() { return finish_into<std::string>(); }
common::Result<std::vector<uint8_t>> ZipWriter::finish_bytes() { return finish_into<std::vector<uint8_t>>(); }

common::Status ZipWriter::write_to(const ByteSink& sink) {
  uint64_t total = 0;
  for (const auto& it : items_) total += it.compressed_size + 30 + it.name.size();
  if (items_.size() > 0xFFFF || total > 0xFFFFFFFFull)
    return common::fail("工作簿过大：超出 zip 格式的 4 GB 上限");
  for (const auto& it : items_)
    if (it.entry.uncompressed_size > 0xFFFFFFFFull || it.name.size() > 0xFFFF)
      return common::fail("工作簿过大：一个部件超出 zip 格式的 4 GB 上限");

  uint64_t written = 0;
  auto emit = [&](std::string_view bytes) -> common::Status {
    written += bytes.size();
    return sink(bytes);
  };
  std::vector<uint32_t> offsets;
  offsets.reserve(items_.size());
  std::string head;
  for (auto& it : items_) {
    offsets.push_back(static_cast<uint32_t>(written));
    const auto& e = it.entry;
    head.clear();
    put32(head, 0x04034b50);
    put_entry_fields(head, e, it.compressed_size, it.name.size());
    put16(head, 0);
    head += it.name;
    RESULT_TRY(emit(head));
    if (it.copy) {
      const uint64_t start = written;
      RESULT_TRY(it.copy(emit));
      if (written - start != it.compressed_size) return common::fail(it.name + ": 数据不完整");
      it.copy = nullptr;
    } else {
      RESULT_TRY(emit(e.bytes));
      std::string().swap(it.entry.bytes);  // the archive holds them now
    }
  }
  const uint64_t cd_start = written;
  std::string cd;
  for (size_t i = 0; i < items_.size(); ++i) {
    const auto& it = items_[i];
    const auto& e = it.entry;
    put32(cd, 0x02014b50);
    put16(cd, (3 << 8) | 20);  // made by: unix, 2.0
    put_entry_fields(cd, e, it.compressed_size, it.name.size());
    put16(cd, 0);  // extra
    put16(cd, 0);  // comment
    put16(cd, 0);  // disk
    put16(cd, 0);  // internal attributes
    put32(cd, 0100644u << 16);  // external attributes: regular file rw-r--r--
    put32(cd, offsets[i]);
    cd += it.name;
  }
  const uint64_t cd_size = cd.size();
  if (cd_start + cd_size > 0xFFFFFFFFull) return common::fail("工作簿过大：超出 zip 格式的 4 GB 上限");
  put32(cd, 0x06054b50);
  put16(cd, 0);
  put16(cd, 0);
  put16(cd, static_cast<uint16_t>(items_.size()));
  put16(cd, static_cast<uint16_t>(items_.size()));
  put32(cd, static_cast<uint32_t>(cd_size));
  put32(cd, static_cast<uint32_t>(cd_start));
  put16(cd, 0);
  items_.clear();
  return emit(cd);
}

}  // namespace xlsx
