// Reopening a whole deflate stream: whatever block kinds it is made of, the
// reopened stream followed by another inflates (by zlib) to both data one
// after the other; a stream that is not one whole valid stream is refused
// and left as it was.
#include <gtest/gtest.h>

#include <libdeflate.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "xlsx/deflate_sync.h"

namespace {

std::string sync_zlib_raw(const std::string& data, int level, int strategy) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

std::string sync_libdeflate_raw(const std::string& data, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  std::string out(libdeflate_deflate_compress_bound(c, data.size()), '\0');
  out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

std::string sync_inflate_whole(const std::string& in, bool& ended) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buf[1 << 16];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  ended = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return out;
}

// Rows of sheet-like XML with a stretch of noise in the middle, so that
// compressors choose dynamic, fixed and stored blocks alike.
std::string sync_sample(size_t size) {
  std::string s;
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (size_t row = 1; s.size() < size; ++row) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    if (row % 4000 < 200) {
      for (int k = 0; k < 8; ++k) s += static_cast<char>(x >> (k * 8));
    } else {
      s += "<row r=\"" + std::to_string(row) + "\"><c r=\"B" + std::to_string(row) + "\" t=\"s\"><v>" +
           std::to_string(x % 1009) + "</v></c></row>";
    }
  }
  s.resize(size);
  return s;
}

// Sheet-like rows alone, which a one-shot compressor keeps in one block up to
// its longest.
std::string sync_rows(size_t size) {
  std::string s;
  for (size_t row = 1; s.size() < size; ++row) {
    const std::string r = std::to_string(row);
    s += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + std::to_string(row * 7919 % 100003) + "</v></c><c r=\"B" + r +
         "\" t=\"s\"><v>" + std::to_string(row % 97) + "</v></c></row>";
  }
  s.resize(size);
  return s;
}

}  // namespace

TEST(DeflateSync, ReopenedStreamsOfEveryBlockKindContinueIntoTheNext) {
  const std::string big = sync_sample(3u << 20);
  const std::string short_rows = big.substr(0, 1200);
  std::string random_bytes;
  for (uint32_t x = 7; random_bytes.size() < 70000;)
    random_bytes += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  struct Case {
    const char* what;
    std::string data;
    std::string stream;
  };
  std::vector<Case> cases = {
      {"empty, libdeflate", "", sync_libdeflate_raw("", 3)},
      {"empty, zlib", "", sync_zlib_raw("", 6, Z_DEFAULT_STRATEGY)},
      {"stored blocks (zlib level 0, more than one 64 KiB block)", random_bytes, sync_zlib_raw(random_bytes, 0, Z_DEFAULT_STRATEGY)},
      {"incompressible data, libdeflate", random_bytes, sync_libdeflate_raw(random_bytes, 3)},
      {"fixed codes", big.substr(0, 200000), sync_zlib_raw(big.substr(0, 200000), 6, Z_FIXED)},
      {"one short dynamic block", short_rows, sync_zlib_raw(short_rows, 9, Z_DEFAULT_STRATEGY)},
      {"many dynamic blocks, zlib level 1", big, sync_zlib_raw(big, 1, Z_DEFAULT_STRATEGY)},
      {"libdeflate level 1", big, sync_libdeflate_raw(big, 1)},
      {"libdeflate level 3", big, sync_libdeflate_raw(big, 3)},
      {"libdeflate level 12", big, sync_libdeflate_raw(big, 12)},
  };
  // Streams of one block, whose end is found without a walk: their lengths
  // run through every count of padding bits and many end codes.
  const std::string rows = sync_rows(256000);
  for (size_t n = 3000; n < rows.size(); n = n * 9 / 8 + 7) {
    const std::string data = rows.substr(0, n);
    cases.push_back({"one libdeflate block", data, sync_libdeflate_raw(data, 3)});
    ASSERT_EQ(cases.back().stream[0] & 7, 5);  // final and dynamic: the stream is one block
  }
  const std::string next_data = "<row r=\"9\"><c><v>1</v></c></row>";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string s = c.stream;
    ASSERT_TRUE(xlsx::end_on_sync_flush(s));
    EXPECT_EQ(s.substr(s.size() - 4), std::string("\x00\x00\xff\xff", 4));
    // Reopened twice over: a chunk may follow a chunk.
    std::string again = sync_libdeflate_raw(next_data, 3);
    ASSERT_TRUE(xlsx::end_on_sync_flush(again));
    bool ended = false;
    const std::string out = sync_inflate_whole(s + again + sync_libdeflate_raw(next_data, 1), ended);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(out == c.data + next_data + next_data);
  }
}

TEST(DeflateSync, AStreamThatIsNotOneWholeStreamIsRefusedAndKept) {
  const std::string data = sync_sample(400000);
  const std::string good = sync_libdeflate_raw(data, 3);
  const std::string one_block = sync_libdeflate_raw(sync_rows(100000), 3);
  ASSERT_EQ(one_block[0] & 7, 5);  // final and dynamic: a stream of one block
  std::string reopened = good;
  ASSERT_TRUE(xlsx::end_on_sync_flush(reopened));
  std::string bad_stored = sync_zlib_raw("abc", 0, Z_DEFAULT_STRATEGY);
  bad_stored[3] ^= 0x01;  // the length's complement no longer matches
  struct Case {
    const char* what;
    std::string stream;
  };
  const std::vector<Case> cases = {
      {"empty input", ""},
      {"cut short", good.substr(0, good.size() - 1)},
      {"cut in half", good.substr(0, good.size() / 2)},
      {"a byte after the final block", good + "x"},
      {"one block cut short", one_block.substr(0, one_block.size() - 1)},
      {"a zero byte after one block", one_block + std::string(1, '\0')},
      {"a byte after one block", one_block + "x"},
      {"already reopened: no final block", reopened},
      {"reserved block type", std::string("\x07\x00", 2)},
      {"stored length and complement disagree", bad_stored},
      {"garbage", std::string(5000, '\xff')},
      {"a match before the start of the data", std::string("\x03\x02\x00", 3)},  // fixed block, length 3 at distance 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string s = c.stream;
    EXPECT_FALSE(xlsx::end_on_sync_flush(s));
    EXPECT_TRUE(s == c.stream);
  }
}
