#include "xlsx/package.h"

#include <isa-l.h>
#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "common/ascii.h"
#include "common/large_pages.h"
#include "common/ordered_pipeline.h"
#include "xlsx/compound_file.h"
#include "xlsx/zip_reason.h"

namespace xlsx {

namespace {

// First buffer of a whole-entry read; it doubles as data arrives.
constexpr size_t kInitialReadBytes = size_t{1} << 20;

zip_t* Z(void* p) { return static_cast<zip_t*>(p); }
zip_file_t* ZF(void* p) { return static_cast<zip_file_t*>(p); }

// A short Chinese reason for the zip library's error codes that a damaged or
// foreign file produces; the library's own text for the rest.
std::string zip_reason(int code, int sys_errno, const char* fallback) {
  switch (code) {
    case ZIP_ER_NOZIP: return "不是 zip 格式";
    case ZIP_ER_INCONS: return "zip 结构不完整或已损坏";
    case ZIP_ER_EOF: return "文件不完整";
    case ZIP_ER_CRC: return kChecksumErrorText;
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_ZLIB: return "压缩数据损坏";
    case ZIP_ER_COMPNOTSUPP: return "不支持的压缩方式";
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD: return "条目已加密";
    case ZIP_ER_MULTIDISK: return "不支持分卷 zip";
    default: break;
  }
  if (sys_errno != 0) return std::string(std::strerror(sys_errno)) + " (os error " + std::to_string(sys_errno) + ")";
  return fallback ? fallback : "未知错误";
}

std::string zip_error_reason(zip_error_t* err) {
  return zip_reason(zip_error_code_zip(err), zip_error_system_type(err) == ZIP_ET_SYS ? zip_error_code_system(err) : 0,
                    zip_error_strerror(err));
}

std::string not_xlsx(std::string reason) { return "不是有效的 xlsx 文件（" + reason + "）"; }

constexpr const char* kCompoundText = "不是有效的 xlsx 文件（可能是加密的工作簿或旧版 .xls 文件）";

std::string_view strip_slash(std::string_view name) {
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  return name;
}

}  // namespace

Package::Package(Package&& o) noexcept
    : zip_(o.zip_),
      bytes_(std::move(o.bytes_)),
      archive_bytes_(o.archive_bytes_),
      entries_(std::move(o.entries_)),
      by_name_(std::move(o.by_name_)) {
  o.zip_ = nullptr;
}

Package& Package::operator=(Package&& o) noexcept {
  if (this != &o) {
    if (zip_) zip_discard(Z(zip_));
    zip_ = o.zip_;
    o.zip_ = nullptr;
    bytes_ = std::move(o.bytes_);
    archive_bytes_ = o.archive_bytes_;
    entries_ = std::move(o.entries_);
    by_name_ = std::move(o.by_name_);
  }
  return *this;
}

Package::~Package() {
  if (zip_) zip_discard(Z(zip_));
}

Result<Package> Package::open_path(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    int e = errno;
    return common::fail(std::string(std::strerror(e)) + " (os error " + std::to_string(e) + ")");
  }
  char head[8] = {};
  size_t got = std::fread(head, 1, sizeof head, f);
  uint64_t archive_bytes = UINT64_MAX;  // unknown: no bound
  if (std::fseek(f, 0, SEEK_END) == 0)
    if (const long end = std::ftell(f); end >= 0) archive_bytes = uint64_t(end);
  // A compound file is no zip: a password-protected workbook, or an old .xls.
  const bool compound = has_compound_file_signature(std::string_view(head, got));
  const bool encrypted = compound && holds_encrypted_package(f);
  std::fclose(f);
  if (encrypted) return common::fail(kEncryptedWorkbookText);
  if (compound) return common::fail(kCompoundText);

  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_file_create(path.c_str(), 0, -1, &err);
  if (!src) {
    std::string r = zip_error_reason(&err);
    zip_error_fini(&err);
    return common::fail(not_xlsx(r));
  }
  zip_error_fini(&err);
  return from_source(src, nullptr, archive_bytes);
}

Result<Package> Package::open_bytes(std::string bytes) {
  if (has_compound_file_signature(bytes))
    return common::fail(holds_encrypted_package(bytes) ? kEncryptedWorkbookText : kCompoundText);
  auto owned = std::make_unique<std::string>(std::move(bytes));
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(owned->data(), owned->size(), 0, &err);
  if (!src) {
    std::string r = zip_error_reason(&err);
    zip_error_fini(&err);
    return common::fail(not_xlsx(r));
  }
  zip_error_fini(&err);
  const uint64_t archive_bytes = owned->size();
  return from_source(src, std::move(owned), archive_bytes);
}

Result<Package> Package::from_source(void* source, std::unique_ptr<std::string> bytes, uint64_t archive_bytes) {
  auto* src = static_cast<zip_source_t*>(source);
  zip_error_t err;
  zip_error_init(&err);
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (!z) {
    std::string r = zip_error_reason(&err);
    zip_error_fini(&err);
    zip_source_free(src);
    return common::fail(not_xlsx(r));
  }
  zip_error_fini(&err);

  Package p;
  p.zip_ = z;
  p.bytes_ = std::move(bytes);
  p.archive_bytes_ = archive_bytes;
  zip_int64_t n = zip_get_num_entries(z, 0);
  p.entries_.reserve(n > 0 ? size_t(n) : 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) continue;
    PackageEntry e;
    e.name = st.name;
    e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    e.compressed_size = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    e.method = (st.valid & ZIP_STAT_COMP_METHOD) ? uint16_t(st.comp_method) : 0;
    p.entries_.push_back(std::move(e));
  }
  p.by_name_.resize(p.entries_.size());
  for (uint32_t i = 0; i < p.by_name_.size(); ++i) p.by_name_[i] = i;
  std::stable_sort(p.by_name_.begin(), p.by_name_.end(),
                   [&](uint32_t a, uint32_t b) { return p.entries_[a].name < p.entries_[b].name; });
  return p;
}

size_t Package::memory_bytes() const {
  size_t n = entries_.capacity() * sizeof(PackageEntry) + by_name_.capacity() * sizeof(uint32_t);
  for (const auto& e : entries_) n += e.name.capacity() > 15 ? e.name.capacity() + 1 : 0;
  if (bytes_) n += bytes_->capacity();
  return n;
}

const PackageEntry* Package::find(std::string_view name) const {
  name = strip_slash(name);
  auto it = std::lower_bound(by_name_.begin(), by_name_.end(), name,
                             [&](uint32_t i, std::string_view n) { return entries_[i].name < n; });
  if (it != by_name_.end() && entries_[*it].name == name) return &entries_[*it];
  // Part names compare case-insensitively in the package format.
  for (const auto& e : entries_)
    if (common::ascii_iequals(e.name, name)) return &e;
  return nullptr;
}

// The inflating of a deflated entry read as its stored bytes. The zip
// library would inflate it as well, with zlib, and check the CRC-32 with
// zlib's table-driven code; here it is inflated with ISA-L's inflater, which
// takes well under half zlib's time on a large sheet (the streamed reading of
// every big sheet goes through it), and the CRC-32 is checked with
// libdeflate's. The refusals are the library's: the same codes, so the same
// texts.
struct Package::EntryReader::Inflater {
  static constexpr size_t kInput = size_t{64} << 10;
  bool stream_end = false;   // the deflate stream's last block was read
  bool input_end = false;    // every stored byte was read
  uint32_t crc = 0;          // of the bytes handed out so far
  uint32_t expected_crc = 0;
  uint64_t stored_size = UINT64_MAX;  // the stored bytes, as the directory states them
  // The inflater's state (some 90 KB) and the stored bytes' buffer, made
  // when the entry is first read as a stream: most entries are inflated
  // whole and never need them.
  std::unique_ptr<inflate_state> state;
  std::unique_ptr<char[]> input;
  inflate_state& stream() {
    if (!state) {
      input.reset(new char[kInput]);
      state = std::make_unique<inflate_state>();
      isal_inflate_init(state.get());
      state->crc_flag = ISAL_DEFLATE;  // a raw stream: the zip directory holds its CRC-32
    }
    return *state;
  }
};

Package::EntryReader::EntryReader(void* file, std::string name, uint64_t declared)
    : file_(file), name_(std::move(name)), declared_(declared) {}

Package::EntryReader::EntryReader(EntryReader&& o) noexcept
    : file_(o.file_),
      name_(std::move(o.name_)),
      declared_(o.declared_),
      produced_(o.produced_),
      inflater_(std::move(o.inflater_)) {
  o.file_ = nullptr;
}

Package::EntryReader& Package::EntryReader::operator=(EntryReader&& o) noexcept {
  if (this != &o) {
    if (file_) zip_fclose(ZF(file_));
    file_ = o.file_;
    o.file_ = nullptr;
    name_ = std::move(o.name_);
    declared_ = o.declared_;
    produced_ = o.produced_;
    inflater_ = std::move(o.inflater_);
  }
  return *this;
}

Package::EntryReader::~EntryReader() {
  if (file_) zip_fclose(ZF(file_));
}

Result<size_t> Package::EntryReader::inflate_next(char* buffer, size_t want) {
  Inflater& in = *inflater_;
  auto refused = [&](int code) {
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    std::string reason = zip_error_reason(&err);
    zip_error_fini(&err);
    return common::fail(name_ + ": " + reason);
  };
  inflate_state& z = in.stream();
  z.next_out = reinterpret_cast<uint8_t*>(buffer);
  z.avail_out = uint32_t(want);
  while (z.avail_out > 0 && !in.stream_end) {
    if (z.avail_in == 0 && !in.input_end) {
      zip_int64_t got = zip_fread(ZF(file_), in.input.get(), Inflater::kInput);
      if (got < 0) {
        zip_error_t* e = zip_file_get_error(ZF(file_));
        return common::fail(name_ + ": " + zip_reason(zip_error_code_zip(e), 0, zip_file_strerror(ZF(file_))));
      }
      if (got == 0) in.input_end = true;
      z.next_in = reinterpret_cast<uint8_t*>(in.input.get());
      z.avail_in = uint32_t(got);
    }
    // The inflater may hold inflated bytes after taking the last stored
    // byte: it is asked until it makes no more.
    const uint32_t out_before = z.avail_out, in_before = z.avail_in;
    const int r = isal_inflate(&z);
    if (r < 0) return refused(ZIP_ER_COMPRESSED_DATA);
    if (z.block_state == ISAL_BLOCK_FINISH) {
      in.stream_end = true;
    } else if (z.avail_out == out_before && z.avail_in == in_before) {
      // Stored bytes that end before the stream does end the data there, as
      // the library's inflating ends it; the checks below then refuse it.
      if (in.input_end) break;
      // An inflater that takes no byte and makes none, with input before
      // it and room after, would not go on: the stream cannot be read.
      if (z.avail_in > 0) return refused(ZIP_ER_COMPRESSED_DATA);
    }
  }
  const size_t got = want - z.avail_out;
  in.crc = uint32_t(libdeflate_crc32(in.crc, buffer, got));
  produced_ += got;
  if (produced_ > declared_) return common::fail(name_ + ": 解压后的数据超过声明的大小，文件可能已损坏或被篡改");
  // At the end the library checks the CRC-32 (and takes fewer bytes than
  // declared as they are).
  if (got == 0 && in.crc != in.expected_crc) return refused(ZIP_ER_CRC);
  return got;
}

namespace {

// libdeflate's decompressor, one per thread (it holds its tables).
libdeflate_decompressor* thread_decompressor() {
  struct Held {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Held() {
      if (d) libdeflate_free_decompressor(d);
    }
  };
  thread_local Held held;
  return held.d;
}

// A deflate stream is at most a little longer than its data (stored blocks
// add 5 bytes in 65,535; fixed codes an eighth); an entry whose stored bytes
// are claimed to be more is left to the streamed reading, which reads only up
// to the stream's end.
uint64_t most_stored_bytes(uint64_t declared) { return declared + declared / 4 + (uint64_t{64} << 10); }

// Room for an entry inflated whole and for its stored bytes, kept by each
// thread from one entry to the next: a tool reads a score of sheets on each
// of its threads, and fresh room for every one is zeroed page by page by the
// system each time (a few percent of a merge's CPU). A thread keeps at most
// one of each, no larger than the largest entry inflated whole, for as long
// as it lives; an entry read while the room is in use on the same thread
// (a consumer reading another entry) gets room of its own.
struct SpareRoom {
  std::unique_ptr<char[]> mem;
  size_t size = 0;
  bool in_use = false;
};

class RoomLease {
 public:
  RoomLease(SpareRoom& spare, size_t size, size_t most) {
    size = std::max<size_t>(size, 1);
    if (!spare.in_use) {
      if (spare.size < size) {
        // Grown in steps, so that entries of about one size share one room.
        constexpr size_t kStep = size_t{4} << 20;
        const size_t room = std::max(size, std::min(most, (size + kStep - 1) / kStep * kStep));
        spare.mem.reset();
        spare.size = 0;
        spare.mem.reset(new (std::nothrow) char[room]);
        if (spare.mem) {
          spare.size = room;
          // Filled front to back: in large pages that is a few page faults
          // instead of thousands.
          common::advise_large_pages(spare.mem.get(), room);
        }
      }
      if (spare.mem) {
        spare.in_use = true;
        held_ = &spare;
        data_ = spare.mem.get();
        return;
      }
    }
    own_.reset(new (std::nothrow) char[size]);
    if (own_) common::advise_large_pages(own_.get(), size);
    data_ = own_.get();
  }
  ~RoomLease() {
    if (held_) held_->in_use = false;
  }
  RoomLease(const RoomLease&) = delete;
  RoomLease& operator=(const RoomLease&) = delete;
  // Null when no room could be had.
  char* data() const { return data_; }

 private:
  SpareRoom* held_ = nullptr;
  std::unique_ptr<char[]> own_;
  char* data_ = nullptr;
};

thread_local SpareRoom whole_entry_room, stored_bytes_room;

}  // namespace

bool Package::EntryReader::inflates_whole() const {
  return inflater_ && produced_ == 0 && declared_ <= kInflateWholeUpTo &&
         inflater_->stored_size <= most_stored_bytes(declared_);
}

bool Package::EntryReader::inflate_whole(char* out, size_t& size) {
  if (!inflates_whole()) return false;
  // Spent from here on, whatever follows: next() finds the end.
  const std::unique_ptr<Inflater> in = std::move(inflater_);
  const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(ZF(file_), zip_fclose);
  file_ = nullptr;
  libdeflate_decompressor* d = thread_decompressor();
  if (!d) return false;
  const size_t stored = size_t(in->stored_size);
  const RoomLease bytes(stored_bytes_room, stored, size_t(most_stored_bytes(kInflateWholeUpTo)));
  if (!bytes.data()) return false;
  for (size_t at = 0; at < stored;) {
    const zip_int64_t got = zip_fread(file.get(), bytes.data() + at, stored - at);
    if (got <= 0) return false;
    at += size_t(got);
  }
  // Bytes after the end of the stream are not looked at, as in inflate_next;
  // fewer bytes than declared are the data, as there.
  size_t stream_bytes = 0, inflated = 0;
  if (libdeflate_deflate_decompress_ex(d, bytes.data(), stored, out, size_t(declared_), &stream_bytes, &inflated) !=
      LIBDEFLATE_SUCCESS)
    return false;
  if (uint32_t(libdeflate_crc32(0, out, inflated)) != in->expected_crc) return false;
  size = inflated;
  return true;
}

Result<size_t> Package::EntryReader::next(char* buffer, size_t capacity) {
  if (!file_) return size_t{0};
  // Ask for one byte more than may remain, so that data beyond the declared
  // size shows at once instead of after the whole stream.
  uint64_t remaining = declared_ - produced_;
  uint64_t want = std::min<uint64_t>(capacity, remaining + 1);
  if (want == 0) return size_t{0};
  if (inflater_) return inflate_next(buffer, size_t(std::min<uint64_t>(want, uint64_t{1} << 30)));
  zip_int64_t got = zip_fread(ZF(file_), buffer, want);
  if (got < 0) {
    zip_error_t* e = zip_file_get_error(ZF(file_));
    return common::fail(name_ + ": " + zip_reason(zip_error_code_zip(e), 0, zip_file_strerror(ZF(file_))));
  }
  produced_ += uint64_t(got);
  if (produced_ > declared_) return common::fail(name_ + ": 解压后的数据超过声明的大小，文件可能已损坏或被篡改");
  return size_t(got);
}

Result<Package::EntryReader> Package::open_entry(std::string_view name, uint64_t ceiling) const {
  const PackageEntry* e = find(name);
  if (!e) return common::fail("缺少 " + std::string(strip_slash(name)));
  if (e->size > ceiling)
    return common::fail(e->name + ": 条目过大（" + std::to_string(e->size) + " 字节），拒绝读取");
  zip_int64_t idx = zip_name_locate(Z(zip_), e->name.c_str(), 0);
  if (idx < 0) return common::fail("缺少 " + e->name);
  // A deflated entry without encryption is inflated by the reader itself
  // (EntryReader::Inflater); any other is left to the library.
  zip_stat_t st;
  zip_stat_init(&st);
  constexpr zip_uint64_t kNeeded = ZIP_STAT_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  if (zip_stat_index(Z(zip_), zip_uint64_t(idx), 0, &st) == 0 && (st.valid & kNeeded) == kNeeded &&
      st.comp_method == ZIP_CM_DEFLATE && st.encryption_method == ZIP_EM_NONE && st.size == e->size) {
    auto inflater = std::make_unique<EntryReader::Inflater>();
    inflater->expected_crc = st.crc;
    if (st.valid & ZIP_STAT_COMP_SIZE) inflater->stored_size = st.comp_size;
    if (zip_file_t* raw = zip_fopen_index(Z(zip_), zip_uint64_t(idx), ZIP_FL_COMPRESSED)) {
      EntryReader reader(raw, e->name, e->size);
      reader.inflater_ = std::move(inflater);
      return reader;
    }
  }
  zip_file_t* f = zip_fopen_index(Z(zip_), zip_uint64_t(idx), 0);
  if (!f) {
    zip_error_t* err = zip_get_error(Z(zip_));
    return common::fail(e->name + ": " + zip_error_reason(err));
  }
  return EntryReader(f, e->name, e->size);
}

Result<std::string> Package::read(std::string_view name, uint64_t ceiling) const {
  RESULT_ASSIGN_OR_RETURN(EntryReader r, open_entry(name, ceiling));
  if (r.inflates_whole()) {
    std::string whole;
    size_t size = 0;
    try {
      whole.reserve(size_t(r.declared_size()));
      common::advise_large_pages(whole.data(), whole.capacity());
      whole.resize(size_t(r.declared_size()));
    } catch (const std::bad_alloc&) {
      // Left empty: read as a stream.
    }
    if (whole.size() == r.declared_size() && r.inflate_whole(whole.data(), size)) {
      whole.resize(size);
      return whole;
    }
    // Read as a stream from the start, which refuses the entry as it would.
    RESULT_ASSIGN_OR_RETURN(r, open_entry(name, ceiling));
  }
  // The declared size is the file's word only: the buffer grows with the data
  // that really arrives, so a small entry claiming a gigabyte costs nothing.
  const size_t declared = size_t(r.declared_size());
  std::string out;
  out.resize(std::min(declared, kInitialReadBytes));
  size_t at = 0;
  for (;;) {
    if (at == declared) {
      // Only a probe for data beyond the declared size is left.
      char probe[1];
      RESULT_ASSIGN_OR_RETURN(size_t got, r.next(probe, 1));
      (void)got;  // next() fails when data follows the declared size
      break;
    }
    if (at == out.size()) out.resize(std::min(declared, std::max(out.size() * 2, kInitialReadBytes)));
    RESULT_ASSIGN_OR_RETURN(size_t got, r.next(out.data() + at, out.size() - at));
    if (got == 0) break;
    at += got;
  }
  out.resize(at);
  return out;
}

Result<CompressedEntry> Package::read_raw(std::string_view name, uint64_t ceiling) const {
  RESULT_ASSIGN_OR_RETURN(StoredEntryInfo info, stored_info(name));
  if (info.compressed_size > ceiling)
    return common::fail(find(name)->name + ": 条目过大（" + std::to_string(info.compressed_size) + " 字节），拒绝读取");
  CompressedEntry out;
  out.method = info.method;
  out.crc32 = info.crc32;
  out.uncompressed_size = info.uncompressed_size;
  // As in read(): the stored size is only claimed, the buffer follows the data.
  out.bytes.reserve(size_t(std::min<uint64_t>(info.compressed_size, kInitialReadBytes)));
  RESULT_TRY(stream_stored(name, [&](std::string_view chunk) {
    out.bytes.append(chunk);
    return Status{};
  }));
  return out;
}

Result<StoredEntryInfo> Package::stored_info(std::string_view name) const {
  const PackageEntry* e = find(name);
  if (!e) return common::fail("缺少 " + std::string(strip_slash(name)));
  const zip_int64_t idx = zip_name_locate(Z(zip_), e->name.c_str(), 0);
  if (idx < 0) return common::fail("缺少 " + e->name);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(Z(zip_), zip_uint64_t(idx), 0, &st) != 0)
    return common::fail(e->name + ": " + zip_error_reason(zip_get_error(Z(zip_))));
  const zip_uint64_t need = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
  if ((st.valid & need) != need) return common::fail(e->name + ": 条目信息不完整");
  if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)
    return common::fail(e->name + ": 不支持的压缩方式 " + std::to_string(st.comp_method));
  StoredEntryInfo info;
  info.method = static_cast<uint16_t>(st.comp_method);
  info.crc32 = st.crc;
  info.uncompressed_size = st.size;
  info.compressed_size = st.comp_size;
  return info;
}

Status Package::stream_stored(std::string_view name, const StoredSink& sink, size_t chunk_bytes) const {
  RESULT_ASSIGN_OR_RETURN(StoredEntryInfo info, stored_info(name));
  const PackageEntry* e = find(name);
  const zip_int64_t idx = zip_name_locate(Z(zip_), e->name.c_str(), 0);
  if (idx < 0) return common::fail("缺少 " + e->name);
  zip_file_t* f = zip_fopen_index(Z(zip_), zip_uint64_t(idx), ZIP_FL_COMPRESSED);
  if (!f) return common::fail(e->name + ": " + zip_error_reason(zip_get_error(Z(zip_))));
  std::string buf(std::max<size_t>(1, std::min<uint64_t>(chunk_bytes, std::max<uint64_t>(info.compressed_size, 1))),
                  '\0');
  uint64_t at = 0;
  Status status;
  while (at < info.compressed_size) {
    const size_t want = size_t(std::min<uint64_t>(buf.size(), info.compressed_size - at));
    const zip_int64_t got = zip_fread(f, buf.data(), want);
    if (got < 0) {
      status = common::fail(e->name + ": " + zip_error_reason(zip_file_get_error(f)));
      break;
    }
    if (got == 0) break;
    at += uint64_t(got);
    status = sink(std::string_view(buf.data(), size_t(got)));
    if (!status.ok()) break;
  }
  zip_fclose(f);
  if (!status.ok()) return status;
  if (at != info.compressed_size) return common::fail(e->name + ": 数据不完整");
  return {};
}

Status Package::stream(std::string_view name, const ChunkSink& sink, size_t chunk_bytes, uint64_t ceiling) const {
  RESULT_ASSIGN_OR_RETURN(EntryReader r, open_entry(name, ceiling));
  std::string buf(std::max<size_t>(chunk_bytes, 1), '\0');
  for (;;) {
    RESULT_ASSIGN_OR_RETURN(size_t got, r.next(buf.data(), buf.size()));
    if (got == 0) return {};
    if (!sink(std::string_view(buf.data(), got))) return {};
  }
}

namespace {

// A consumer's bytes: what it left of the last chunk, followed by the next.
// Kept between chunks so that an item may span them.
struct Carry {
  const char* data = nullptr;
  size_t len = 0;
};

// Inflating runs on a thread of its own, a few chunks ahead of the consumer,
// so that the two overlap instead of taking turns. Each chunk is inflated
// behind a head room where the consumer's left-over bytes (the item cut by
// the last chunk's end, usually a few dozen bytes) are copied, so the
// consumer scans the inflated bytes where they landed; only an item larger
// than the head room is gathered in a separate buffer. The consumer keeps
// the chunk it took last until it has copied those bytes out of it.
class InflateAhead {
 public:
  static constexpr size_t kSlots = 4;
  // With a reader running ahead of the consumer, room for more: the reader
  // then does not wait for the consumer whenever one of them is held up.
  static constexpr size_t kSlotsReadAhead = 16;
  static constexpr size_t kChunk = size_t{1} << 20;
  static constexpr size_t kHead = size_t{64} << 10;

  struct Slot {
    std::unique_ptr<char[]> mem{new char[kHead + kChunk]};  // made with the slots, before the thread starts
    size_t len = 0;
  };

  InflateAhead(Package::EntryReader& reader, ReadingAhead* ahead)
      : chunks_(ahead ? kSlotsReadAhead : kSlots, 1, [&reader, ahead](common::BackgroundProducer<Slot>::Out& out) {
          return inflate(reader, ahead, out);
        }) {}

  // Waits for the next chunk; its bytes start at `chunk()`, with kHead bytes
  // of room before them. Returns how many bytes (0 at the end) or the
  // inflate's failure.
  Result<size_t> take() {
    // The last chunk the thread makes is the empty one at the end, so every
    // take finds one until then.
    RESULT_ASSIGN_OR_RETURN(Slot* s, chunks_.take());
    last_ = s;
    return s->len;
  }
  char* chunk() { return last_->mem.get() + kHead; }
  // Gives back every chunk taken before the last one.
  void release_older() { chunks_.give_back(1); }

 private:
  static Status inflate(Package::EntryReader& reader, ReadingAhead* ahead,
                        common::BackgroundProducer<Slot>::Out& out) {
    for (;;) {
      Slot* s = out.slot();
      if (!s) return {};
      Status failed;
      try {
        auto got = reader.next(s->mem.get() + kHead, kChunk);
        if (got.ok()) s->len = *got;
        else failed = common::fail(got.error());
      } catch (const std::bad_alloc&) {
        failed = common::fail("内存不足");
      }
      const bool last = !failed.ok() || s->len == 0;
      if (ahead) ahead->bytes(std::string_view(s->mem.get() + kHead, failed.ok() ? s->len : 0), last);
      if (!failed.ok()) return failed;
      out.put();
      if (last) return {};
    }
  }

  common::BackgroundProducer<Slot> chunks_;
  Slot* last_ = nullptr;
};

// Entries up to this size are inflated on the calling thread: a thread of
// their own would cost more than it saves.
constexpr uint64_t kInflateAheadFrom = uint64_t{4} << 20;

}  // namespace

Status Package::consume(std::string_view name, uint64_t ceiling, size_t max_item_bytes, const ItemConsumer& consume,
                        ReadingAhead* ahead_of_it) const {
  constexpr size_t kChunk = InflateAhead::kChunk;
  RESULT_ASSIGN_OR_RETURN(EntryReader reader, open_entry(name, ceiling));
  const std::string shown = reader.name_;
  auto too_large = [&] {
    return common::fail(shown + ": 单个元素超过 " + std::to_string(max_item_bytes >> 20) +
                        " MiB，文件可能已损坏或被篡改");
  };

  if (reader.inflates_whole()) {
    const uint64_t declared = reader.declared_size();
    std::optional<RoomLease> whole;
    whole.emplace(whole_entry_room, size_t(declared), size_t(kInflateWholeUpTo));
    size_t size = 0;
    if (whole->data() && reader.inflate_whole(whole->data(), size)) {
      // Handed out in the pieces the streamed reading below hands out (what
      // a consumer makes may follow them: a patched sheet's deflate blocks
      // end where its input's pieces do): chunks where it inflates ahead,
      // else what its buffer has room for. The reader ahead is handed each
      // piece before the consumer, and where the entry would be inflated
      // ahead, as many pieces ahead of it as that thread's slots hold.
      const bool in_chunks = declared >= kInflateAheadFrom;
      const size_t lead = in_chunks ? (InflateAhead::kSlotsReadAhead - 1) * kChunk : 0;
      const char* data = whole->data();
      size_t taken = 0, handed = 0, room = kChunk * 2;
      size_t ahead_at = 0;
      bool ahead_ended = !ahead_of_it;
      for (;;) {
        size_t piece = std::min(kChunk, size - handed);
        if (!in_chunks) {
          if (room - (handed - taken) < kChunk / 2) room *= 2;
          piece = std::min(room - (handed - taken), size - handed);
        }
        while (!ahead_ended && ahead_at <= handed + lead) {
          const size_t n = in_chunks ? std::min(kChunk, size - ahead_at) : piece;
          ahead_of_it->bytes(std::string_view(data + ahead_at, n), n == 0);
          ahead_at += n;
          ahead_ended = n == 0;
        }
        handed += piece;
        const bool eof = piece == 0;
        auto used = consume(data + taken, handed - taken, eof);
        if (!used.ok()) return common::fail(shown + ": " + used.error());
        if (eof) return {};
        taken += std::min(*used, handed - taken);
        if (handed - taken > max_item_bytes) return too_large();
      }
    }
    whole.reset();
    // Read as a stream from the start, which refuses the entry as it would.
    RESULT_ASSIGN_OR_RETURN(reader, open_entry(name, ceiling));
  }

  std::optional<InflateAhead> ahead;
  if (reader.declared_size() >= kInflateAheadFrom) {
    try {
      ahead.emplace(reader, ahead_of_it);
    } catch (const std::system_error&) {
      // No thread to be had: inflate on this one.
    }
  }
  if (ahead) {
    std::string gathered;  // an item larger than the head room, while it lasts
    Carry left;
    for (;;) {
      RESULT_ASSIGN_OR_RETURN(size_t got, ahead->take());
      char* chunk = ahead->chunk();
      Carry now;
      if (left.len <= InflateAhead::kHead) {
        if (left.len) std::memcpy(chunk - left.len, left.data, left.len);
        now = {chunk - left.len, left.len + got};
        gathered.clear();
      } else {
        if (left.data != gathered.data()) gathered.assign(left.data, left.len);
        gathered.append(chunk, got);
        now = {gathered.data(), gathered.size()};
      }
      ahead->release_older();
      const bool eof = got == 0;
      auto used = consume(now.data, now.len, eof);
      if (!used.ok()) return common::fail(shown + ": " + used.error());
      if (eof) return {};
      const size_t u = std::min(*used, now.len);
      left = {now.data + u, now.len - u};
      if (left.len > max_item_bytes) return too_large();
      if (left.data != now.data && now.data == gathered.data()) {
        // Keep only the unused tail of a gathered item.
        gathered.erase(0, u);
        left.data = gathered.data();
      }
    }
  }

  std::string buf(kChunk * 2, '\0');
  size_t len = 0;
  for (;;) {
    // Only an item cut by a chunk's end is kept between reads, so the buffer
    // grows only for an item larger than a chunk.
    if (buf.size() - len < kChunk / 2) buf.resize(buf.size() * 2);
    auto read = reader.next(buf.data() + len, buf.size() - len);
    if (!read.ok() && ahead_of_it) ahead_of_it->bytes(std::string_view(), true);
    RESULT_ASSIGN_OR_RETURN(size_t got, std::move(read));
    if (ahead_of_it) ahead_of_it->bytes(std::string_view(buf.data() + len, got), got == 0);
    len += got;
    const bool eof = got == 0;
    auto used = consume(buf.data(), len, eof);
    if (!used.ok()) return common::fail(shown + ": " + used.error());
    if (eof) return {};
    if (size_t u = *used; u > 0) {
      std::memmove(buf.data(), buf.data() + u, len - u);
      len -= u;
    }
    if (len > max_item_bytes) return too_large();
  }
}

std::string resolve_part_path(std::string_view owner_part, std::string_view target) {
  std::string joined;
  if (!target.empty() && target.front() == '/') {
    joined = std::string(target);
  } else {
    auto slash = owner_part.rfind('/');
    joined = slash == std::string_view::npos ? std::string() : std::string(owner_part.substr(0, slash + 1));
    joined += target;
  }
  std::vector<std::string_view> parts;
  std::string_view s = joined;
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string_view::npos) j = s.size();
    std::string_view seg = s.substr(i, j - i);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    i = j + 1;
  }
  std::string out;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  return out;
}

}  // namespace xlsx
