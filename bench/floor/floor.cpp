// The floors the benchmarks hold Tabulane against: the least work the
// hardware must do for a task, measured with the plain libraries and none of
// our code, so a ratio to it says how much of our time is our own.
//
//   tabulane-bench-floor scan [--threads N] [--entry NAME] [--rows N] FILE.xlsx...
//       inflates, streamed in 1 MiB chunks, the XML a reader must read (every
//       worksheet and the shared strings, or only NAME) and finds every tag in
//       it; with --rows it stops after the first N <row> tags of each entry
//       (what answering the first rows must at least do); with --threads the
//       files are shared out among N threads.
//   tabulane-bench-floor deflate [--entry NAME] [--zlib] FILE.xlsx
//       inflates the largest worksheet (or NAME) into memory untimed, then
//       times libdeflate level 1 over it in 1 MiB pieces into one reused
//       buffer; --zlib adds zlib's default level, for the size a fast level
//       is held to.
//   tabulane-bench-floor copy SRC DST
//       copies the file in 1 MiB reads and writes and syncs it to disk.
//   tabulane-bench-floor job [--read FILE.xlsx]... [--read-entry NAME]... [--rows N] [--write FILE.xml]...
//       the tight floor of a whole job, on one core: the streamed inflate and
//       tag scan of every part each --read workbook must give (as scan, or
//       only the entries named by --read-entry; with --rows only the first N
//       rows of each), then
//       libdeflate level 1 and the CRC of each --write file (the XML the job
//       wrote, taken out of its output beforehand), in 1 MiB pieces through
//       buffers made once and reused. The bench times this as a whole process
//       beside ours, CPU seconds beside wall: the pieces and reused buffers
//       keep page faults and system time out of it, as a tuned writer does.
//
// Each mode prints one JSON object: the bytes handled and the seconds of the
// work itself (process start and untimed set-up left out).
#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "tabulane-bench-floor: %s\n", what.c_str());
  std::exit(1);
}

zip_t* open_zip(const std::string& path) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!z) die("cannot open " + path);
  return z;
}

bool is_read_part(const char* name) {
  return (std::strncmp(name, "xl/worksheets/", 14) == 0 && std::strchr(name + 14, '/') == nullptr &&
          std::strlen(name) > 18 && std::strcmp(name + std::strlen(name) - 4, ".xml") == 0) ||
         std::strcmp(name, "xl/sharedStrings.xml") == 0;
}

struct ScanCount {
  uint64_t bytes = 0;
  uint64_t tags = 0;
};

// Streams one entry and counts its tags; stops after `rows` <row> tags when
// rows > 0. A tag split across two chunks is counted once, in the chunk
// holding its '<'.
void scan_entry(zip_t* z, zip_int64_t index, uint64_t rows, std::vector<char>& buf, ScanCount& count) {
  zip_file_t* f = zip_fopen_index(z, index, 0);
  if (!f) die(std::string("cannot open entry: ") + zip_strerror(z));
  uint64_t seen_rows = 0;
  // the letters after a '<' near the end of the last chunk: a "<row" tag may
  // straddle two chunks
  char carry[4];
  size_t carry_len = 0;
  auto is_row = [](const char* t) { return t[0] == 'r' && t[1] == 'o' && t[2] == 'w' && (t[3] == ' ' || t[3] == '>'); };
  for (;;) {
    zip_int64_t n = zip_fread(f, buf.data(), buf.size());
    if (n < 0) die(std::string("inflate failed: ") + zip_file_strerror(f));
    if (n == 0) break;
    count.bytes += uint64_t(n);
    const char* p = buf.data();
    const char* end = p + n;
    if (carry_len) {
      char t[4];
      std::memcpy(t, carry, carry_len);
      size_t more = std::min<size_t>(4 - carry_len, size_t(n));
      std::memcpy(t + carry_len, p, more);
      if (carry_len + more == 4 && is_row(t)) ++seen_rows;
      carry_len = 0;
    }
    while (p < end) {
      const char* lt = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
      if (!lt) break;
      ++count.tags;
      if (rows) {
        if (end - lt >= 5) {
          if (is_row(lt + 1)) ++seen_rows;
        } else {
          carry_len = size_t(end - lt - 1);
          std::memcpy(carry, lt + 1, carry_len);
        }
        if (seen_rows >= rows) {
          zip_fclose(f);
          return;
        }
      }
      p = lt + 1;
    }
  }
  zip_fclose(f);
}

void scan_file(const std::string& path, const std::vector<std::string>& only, uint64_t rows, ScanCount& count) {
  zip_t* z = open_zip(path);
  std::vector<char> buf(1 << 20);
  zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(z, zip_uint64_t(i), 0);
    if (!name) continue;
    if (only.empty() ? !is_read_part(name) : std::find(only.begin(), only.end(), name) == only.end()) continue;
    scan_entry(z, i, rows, buf, count);
  }
  zip_close(z);
}

int scan(const std::vector<std::string>& files, const std::string& only, uint64_t rows, unsigned threads) {
  threads = std::max(1u, std::min<unsigned>(threads, unsigned(files.size())));
  std::vector<ScanCount> counts(files.size());
  std::atomic<size_t> next{0};
  double t0 = now();
  std::vector<std::string> entries;
  if (!only.empty()) entries.push_back(only);
  auto work = [&] {
    for (size_t i; (i = next++) < files.size();) scan_file(files[i], entries, rows, counts[i]);
  };
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  double secs = now() - t0;
  ScanCount total;
  for (auto& c : counts) total.bytes += c.bytes, total.tags += c.tags;
  std::printf("{\"mode\":\"scan\",\"files\":%zu,\"threads\":%u,\"xml_bytes\":%llu,\"tags\":%llu,\"seconds\":%.4f}\n",
              files.size(), threads, (unsigned long long)total.bytes, (unsigned long long)total.tags, secs);
  return 0;
}

std::string inflate_whole(const std::string& path, std::string only) {
  zip_t* z = open_zip(path);
  zip_int64_t n = zip_get_num_entries(z, 0);
  zip_int64_t pick = -1;
  zip_uint64_t best = 0;
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    if (zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0) continue;
    bool sheet = std::strncmp(st.name, "xl/worksheets/", 14) == 0 && std::strchr(st.name + 14, '/') == nullptr;
    if (only.empty() ? (sheet && st.size >= best) : only == st.name) pick = i, best = st.size;
  }
  if (pick < 0) die("no such entry in " + path);
  std::string data(best, '\0');
  zip_file_t* f = zip_fopen_index(z, zip_uint64_t(pick), 0);
  if (!f) die("cannot open entry");
  zip_uint64_t got = 0;
  while (got < best) {
    zip_int64_t r = zip_fread(f, data.data() + got, best - got);
    if (r <= 0) die("inflate failed");
    got += zip_uint64_t(r);
  }
  zip_fclose(f);
  zip_close(z);
  return data;
}

int deflate_floor(const std::string& path, const std::string& only, bool with_zlib) {
  std::string data = inflate_whole(path, only);
  libdeflate_compressor* c = libdeflate_alloc_compressor(1);
  // 1 MiB pieces into one reused buffer, as a tuned writer compresses: one
  // buffer for the whole would be charged the page faults of fresh memory
  const size_t piece = size_t(1) << 20;
  std::vector<char> out(libdeflate_deflate_compress_bound(c, piece));
  double t0 = now();
  size_t fast = 0;
  uint32_t crc = 0;
  for (size_t off = 0; off < data.size(); off += piece) {
    size_t n = std::min(piece, data.size() - off);
    size_t got = libdeflate_deflate_compress(c, data.data() + off, n, out.data(), out.size());
    if (got == 0) die("libdeflate failed");
    fast += got;
    crc = libdeflate_crc32(crc, data.data() + off, n);
  }
  double fast_s = now() - t0;
  libdeflate_free_compressor(c);
  std::printf("{\"mode\":\"deflate\",\"xml_bytes\":%zu,\"crc\":%u,\"libdeflate1_bytes\":%zu,\"libdeflate1_seconds\":%.4f",
              data.size(), crc, fast, fast_s);
  if (with_zlib) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) die("zlib");
    std::vector<unsigned char> chunk(1 << 20);
    size_t total = 0;
    double t1 = now();
    zs.next_in = reinterpret_cast<Bytef*>(data.data());
    zs.avail_in = 0;
    size_t left = data.size();
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      if (zs.avail_in == 0 && left) {
        uInt take = uInt(std::min<size_t>(left, 1u << 30));
        zs.avail_in = take;
        left -= take;
      }
      zs.next_out = chunk.data();
      zs.avail_out = uInt(chunk.size());
      rc = deflate(&zs, left == 0 ? Z_FINISH : Z_NO_FLUSH);
      if (rc == Z_STREAM_ERROR) die("zlib deflate");
      total += chunk.size() - zs.avail_out;
    }
    double zlib_s = now() - t1;
    deflateEnd(&zs);
    std::printf(",\"zlib_default_bytes\":%zu,\"zlib_default_seconds\":%.4f", total, zlib_s);
  }
  std::printf("}\n");
  return 0;
}

int copy_floor(const std::string& src, const std::string& dst) {
  double t0 = now();
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) die("cannot open " + src);
  int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) die("cannot create " + dst);
  std::vector<char> buf(1 << 20);
  uint64_t total = 0;
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) die("read failed");
    if (n == 0) break;
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(out, buf.data() + off, size_t(n - off));
      if (w <= 0) die("write failed");
      off += w;
    }
    total += uint64_t(n);
  }
  if (::fsync(out) != 0) die("fsync failed");
  ::close(out);
  ::close(in);
  std::printf("{\"mode\":\"copy\",\"bytes\":%llu,\"seconds\":%.4f}\n", (unsigned long long)total, now() - t0);
  return 0;
}

// Compresses one file in 1 MiB pieces through the caller's buffers, as a
// writer that deflates its output piece by piece does; returns the bytes in.
uint64_t deflate_pieces(const std::string& path, libdeflate_compressor* c, std::vector<char>& in,
                        std::vector<char>& out, uint64_t& deflated, uint32_t& crc) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) die("cannot open " + path);
  uint64_t total = 0;
  for (;;) {
    size_t have = 0;
    while (have < in.size()) {
      ssize_t n = ::read(fd, in.data() + have, in.size() - have);
      if (n < 0) die("read failed: " + path);
      if (n == 0) break;
      have += size_t(n);
    }
    if (have == 0) break;
    size_t got = libdeflate_deflate_compress(c, in.data(), have, out.data(), out.size());
    if (got == 0) die("libdeflate failed");
    crc = libdeflate_crc32(crc, in.data(), have);
    deflated += got;
    total += have;
    if (have < in.size()) break;
  }
  ::close(fd);
  return total;
}

int job_floor(const std::vector<std::string>& reads, const std::vector<std::string>& read_entries, uint64_t rows,
              const std::vector<std::string>& writes) {
  double t0 = now();
  ScanCount count;
  for (const auto& path : reads) scan_file(path, read_entries, rows, count);
  libdeflate_compressor* c = libdeflate_alloc_compressor(1);
  std::vector<char> in(1 << 20);
  std::vector<char> out(libdeflate_deflate_compress_bound(c, in.size()));
  uint64_t written = 0, deflated = 0;
  uint32_t crc = 0;
  for (const auto& path : writes) written += deflate_pieces(path, c, in, out, deflated, crc);
  libdeflate_free_compressor(c);
  std::printf("{\"mode\":\"job\",\"read_files\":%zu,\"read_xml_bytes\":%llu,\"tags\":%llu,\"write_files\":%zu,"
              "\"write_xml_bytes\":%llu,\"deflated_bytes\":%llu,\"crc\":%u,\"seconds\":%.4f}\n",
              reads.size(), (unsigned long long)count.bytes, (unsigned long long)count.tags, writes.size(),
              (unsigned long long)written, (unsigned long long)deflated, crc, now() - t0);
  return 0;
}

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: tabulane-bench-floor scan [--threads N] [--entry NAME] [--rows N] FILE.xlsx...\n"
               "       tabulane-bench-floor deflate [--entry NAME] [--zlib] FILE.xlsx\n"
               "       tabulane-bench-floor copy SRC DST\n"
               "       tabulane-bench-floor job [--read FILE.xlsx]... [--read-entry NAME]... [--rows N] [--write FILE.xml]...\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) usage();
  const std::string mode = argv[1];
  std::string entry;
  uint64_t rows = 0;
  unsigned threads = 1;
  bool with_zlib = false;
  std::vector<std::string> files, reads, read_entries, writes;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--read" && i + 1 < argc) {
      reads.push_back(argv[++i]);
      continue;
    }
    if (a == "--read-entry" && i + 1 < argc) {
      read_entries.push_back(argv[++i]);
      continue;
    }
    if (a == "--write" && i + 1 < argc) {
      writes.push_back(argv[++i]);
      continue;
    }
    if (a == "--entry" && i + 1 < argc) entry = argv[++i];
    else if (a == "--rows" && i + 1 < argc) rows = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--threads" && i + 1 < argc) threads = unsigned(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--zlib") with_zlib = true;
    else if (a.rfind("--", 0) == 0) usage();
    else files.push_back(a);
  }
  if (mode == "scan" && !files.empty()) return scan(files, entry, rows, threads);
  if (mode == "deflate" && files.size() == 1) return deflate_floor(files[0], entry, with_zlib);
  if (mode == "copy" && files.size() == 2) return copy_floor(files[0], files[1]);
  if (mode == "job" && files.empty() && !(reads.empty() && writes.empty())) return job_floor(reads, read_entries, rows, writes);
  usage();
}
