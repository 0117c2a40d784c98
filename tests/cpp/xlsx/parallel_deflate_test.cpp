// Chunked parallel deflate: the concatenated chunks inflate to the data with
// the right CRC whatever the cuts, the bytes do not depend on timing, many
// parts can be deflated at once, and DeflateStream keeps small parts
// single-shot.
#include <gtest/gtest.h>

#include <libdeflate.h>
#include <zlib.h>

#include <new>
#include <string>
#include <thread>
#include <vector>

#include "xlsx/parallel_deflate.h"
#include "xlsx/zip_writer.h"

namespace {

using xlsx::CompressedEntry;

// Decodes with zlib, a different library from the libdeflate the expected bytes come from. The
// checks inside are non-fatal, so a broken stream still returns whatever was decoded up to the
// fault.
std::string inflate_raw(const std::string& in) {
  z_stream z{};
  // A window size of -15 means raw deflate with a 32 KiB window, with no zlib header and no
  // trailing checksum. Inflating therefore verifies no CRC, which is why the tests compare CRCs
  // separately.
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  char buf[1 << 16];
  // inflate() returns Z_OK as long as it makes progress, so each round drains up to 64 KiB. A
  // truncated stream ends in Z_BUF_ERROR once neither input nor output can advance, which stops
  // the loop and fails the final-block check.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
    if (rc == Z_BUF_ERROR) break;
  }
  EXPECT_EQ(rc, Z_STREAM_END) << "the stream must end with a final block";
  EXPECT_EQ(z.avail_in, 0u) << "nothing may follow the final block";
  inflateEnd(&z);
  return out;
}

// Starting from 0, the CRC of an empty string is 0, the value the empty part is expected to carry.
uint32_t crc_of(const std::string& s) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Sheet-like text with repeats both near and far apart (the far ones across
// chunk boundaries), and a stretch of noise that does not compress.
std::string sample(size_t size, uint64_t seed) {
  std::string s;
  // The last piece may run past size before the cut below. A text row is under 64 bytes, so the
  // extra room spares a reallocation.
  s.reserve(size + 64);
  // The xorshift state must not be zero, or it would stay zero for good. The same seed gives the
  // same bytes on every run.
  uint64_t x = seed * 2654435761u + 88172645463325252ull;
  size_t row = 0;
  while (s.size() < size) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // A text row advances the counter twice and a noise row once. Each cycle of 5000 is thus 300
    // noise rows (2400 bytes) followed by 2350 text rows, numbered 301, 303 and so on in the first
    // cycle.
    if (row % 5000 < 300) {
      for (int k = 0; k < 8; ++k) s += static_cast<char>(x >> (k * 8));
    } else {
      s += "<row r=\"" + std::to_string(++row) + "\"><c r=\"A1\" t=\"s\"><v>" + std::to_string(x % 997) +
           "</v></c></row>";
    }
    ++row;
  }
  s.resize(size);
  return s;
}

// How the chunks before the last are handed over.
enum class Handing { bytes, made, alternating };

// Hands over one chunk per cut and gives whatever is left to finish(), which closes the part. A
// failed finish() is recorded as a test failure and yields an empty entry, so callers can go on
// comparing.
CompressedEntry deflate_in_cuts(const std::string& data, const std::vector<size_t>& cuts,
                                Handing handing = Handing::bytes) {
  xlsx::ParallelDeflater d;
  size_t at = 0;
  std::string piece;
  for (size_t i = 0; i < cuts.size(); ++i) {
    // Cuts that ask for more than is left are clamped, so they become short or empty chunks and
    // the position never passes the end of the data.
    const size_t n = std::min(cuts[i], data.size() - at);
    if (handing == Handing::made || (handing == Handing::alternating && i % 2)) {
      // Made on the pool from what the maker holds: its own copy.
      d.add_made([copy = data.substr(at, n)](std::string& chunk) {
        EXPECT_TRUE(chunk.empty());
        chunk = copy;
      });
    } else {
      // One string serves for all the chunks handed over as bytes: add() must leave it empty, and
      // it is refilled here for the next.
      piece.assign(data, at, n);
      d.add(piece);
      EXPECT_TRUE(piece.empty());
    }
    at += n;
  }
  // The position may equal the data's length, which assign() accepts and turns into an empty last
  // chunk.
  piece.assign(data, at, std::string::npos);
  auto e = d.finish(piece);
  EXPECT_TRUE(e.ok());
  return e.ok() ? *e : CompressedEntry{};
}

}  // namespace

TEST(ParallelDeflate, ChunksInflateToTheDataWithItsCrcWhateverTheCuts) {
  const std::string data = sample(9u << 20, 1);
  struct Case {
    const char* what;
    std::vector<size_t> cuts;  // sizes handed to add(); the rest goes to finish()
  };
  // Nine 1 MiB cuts use up the 9 MiB exactly, leaving finish() nothing, while 200 cuts of 33333
  // leave it 2770584 bytes. In the third case the 40000-byte chunk has only 25008 bytes before it,
  // less than the 32 KiB window, so its matches can reach back through all the earlier chunks.
  const std::vector<Case> cases = {
      {"nothing before the last chunk", {}},
      {"even 1 MiB chunks, the last one empty", std::vector<size_t>(9, 1u << 20)},
      {"chunks shorter than the window, so a dictionary spans several", {5000, 7, 20000, 1, 0, 40000, 1u << 20}},
      {"empty chunks among long ones", {0, 3u << 20, 0, 0, 2u << 20}},
      {"many more chunks than slots", std::vector<size_t>(200, 33333)},
  };
  for (const auto& c : cases) {
    // The baseline for the byte comparison. The loop deflates the bytes form once more, so that
    // round also shows that a repeated run gives identical output.
    const CompressedEntry given = deflate_in_cuts(data, c.cuts);
    for (Handing handing : {Handing::bytes, Handing::made, Handing::alternating}) {
      SCOPED_TRACE(std::string(c.what) + ", handed over " +
                   (handing == Handing::bytes ? "as bytes" : handing == Handing::made ? "as makers" : "both ways"));
      const CompressedEntry e = deflate_in_cuts(data, c.cuts, handing);
      EXPECT_EQ(e.method, 8);
      EXPECT_EQ(e.uncompressed_size, data.size());
      EXPECT_EQ(e.crc32, crc_of(data));
      EXPECT_LT(e.bytes.size(), data.size() / 2);
      EXPECT_TRUE(inflate_raw(e.bytes) == data);
      // The same cuts give the same bytes however the chunks came.
      EXPECT_TRUE(e.bytes == given.bytes);
    }
  }
  // An empty part is one empty final block.
  const CompressedEntry empty = deflate_in_cuts("", {0, 0});
  EXPECT_EQ(empty.uncompressed_size, 0u);
  EXPECT_EQ(empty.crc32, 0u);
  EXPECT_EQ(inflate_raw(empty.bytes), "");
}

// One piece (64 KiB) of two kinds of part: the rows of a sheet of numbers,
// which the lazy matcher packs some 12% tighter, and a shared-string table
// of names and codes, which the fast one packs about as tight at half the
// CPU.
std::string numbers_xml(size_t size) {
  std::string s;
  for (uint64_t r = 2; s.size() < size; ++r)
    s += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r - 1) +
         "</v></c><c r=\"C" + std::to_string(r) + "\"><v>" + std::to_string(double(r * 61114) / 7.0) +
         "</v></c><c r=\"F" + std::to_string(r) + "\"><v>" + std::to_string(double(r % 400) * 1.25) +
         "</v></c><c r=\"I" + std::to_string(r) + "\"><v>" + std::to_string(double(r) * 427.799) + "</v></c></row>";
  // The cut can fall inside a tag. That does no harm, since the text is only deflated and never
  // parsed.
  s.resize(size);
  return s;
}

std::string texts_xml(size_t size) {
  std::string s;
  // A fixed starting state keeps the table identical on every run, so the size comparison between
  // the two levels is repeatable.
  uint64_t x = 88172645463325252ull;
  const char* names[] = {"张三", "李四", "王五", "赵六", "项目", "列", "华东区", "办公用品"};
  while (s.size() < size) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    s += std::string("<si><t>") + names[x % 8] + std::to_string(x % 100000) + "</t></si><si><t>K" +
         std::to_string((x >> 20) % 10000) + "</t></si>";
  }
  s.resize(size);
  return s;
}

std::string libdeflate_at(int level, const std::string& data) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  // With the buffer sized to the compressor's own bound the output is sure to fit; the call
  // returns the real length, to which the string is then cut.
  std::string out(libdeflate_deflate_compress_bound(c, data.size()), '\0');
  out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

TEST(ParallelDeflate, EachChunkTakesTheFastLevelOnlyWhereItIsAboutAsSmall) {
  struct Case {
    const char* what;
    std::string data;
    int level;  // the level whose bytes the one-piece part must be
  };
  const std::vector<Case> cases = {
      {"a sheet of numbers", numbers_xml(64u << 10), 3},
      {"a table of names and codes", texts_xml(64u << 10), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // With a dense result of 10000 bytes, the numbers case needs a fast result above 10500 and the
    // texts case one of at most 10100. The gap keeps both cases away from a borderline choice.
    const std::string fast = libdeflate_at(1, c.data), dense = libdeflate_at(3, c.data);
    // The cases are what they claim: the choice between them matters.
    if (c.level == 3) EXPECT_GT(fast.size() * 100, dense.size() * 105);
    else EXPECT_LE(fast.size() * 100, dense.size() * 101);
    // Without cuts the whole piece goes to finish() as the only chunk. No earlier data precedes
    // it, so the bytes can be compared with a single plain libdeflate call.
    const CompressedEntry e = deflate_in_cuts(c.data, {});
    EXPECT_TRUE(e.bytes == (c.level == 1 ? fast : dense)) << e.bytes.size() << " vs " << fast.size() << "/"
                                                          << dense.size();
    EXPECT_TRUE(inflate_raw(e.bytes) == c.data);
  }
}

TEST(ParallelDeflate, SameCutsGiveTheSameBytesAndPartsMayBeDeflatedAtOnce) {
  // Twelve cuts take 8400000 bytes of each 9 MiB part and leave 1037184 for finish().
  const std::vector<size_t> cuts(12, 700000);
  std::vector<std::string> data;
  for (int i = 0; i < 4; ++i) data.push_back(sample(9u << 20, 10 + i));
  std::vector<CompressedEntry> alone;
  for (const auto& d : data) alone.push_back(deflate_in_cuts(d, cuts));

  // Sized before the threads start, so each thread writes only its own element and the vector
  // never reallocates under them; no lock is needed.
  std::vector<CompressedEntry> together(data.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < data.size(); ++i)
    threads.emplace_back([&, i] { together[i] = deflate_in_cuts(data[i], cuts); });
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < data.size(); ++i) {
    EXPECT_TRUE(together[i].bytes == alone[i].bytes) << i;
    EXPECT_EQ(together[i].crc32, crc_of(data[i]));
    EXPECT_TRUE(inflate_raw(together[i].bytes) == data[i]);
  }
}

TEST(ParallelDeflate, DroppedUnfinishedDeflaterWaitsForItsChunksAndIsThenSpent) {
  const std::string data = sample(6u << 20, 3);
  {
    xlsx::ParallelDeflater d;
    for (size_t at = 0; at < data.size(); at += 1u << 20) {
      std::string piece = data.substr(at, 1u << 20);
      d.add(piece);
    }
  }  // chunks still in flight: the destructor waits for them
  xlsx::ParallelDeflater d;
  std::string piece = data;
  // A deflater finishes one part only: the first finish() succeeds, and a second must return an
  // error instead of starting another stream.
  ASSERT_TRUE(d.finish(piece).ok());
  std::string more = "late";
  EXPECT_FALSE(d.finish(more).ok());
}

TEST(ParallelDeflate, AChunkThatCannotBeMadeFailsThePart) {
  const std::string data = sample(3u << 20, 4);
  xlsx::ParallelDeflater d;
  std::string piece = data.substr(0, 1u << 20);
  d.add(piece);
  // The failing chunk sits between good ones. Its exception must not escape from add_made() or the
  // later add(), but come back as the error of finish().
  d.add_made([](std::string&) { throw std::bad_alloc(); });
  piece = data.substr(1u << 20, 1u << 20);
  d.add(piece);
  piece = data.substr(2u << 20);
  const auto e = d.finish(piece);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error(), "压缩失败");
}

TEST(DeflateStream, SmallPartsStaySingleShotAndLargeOnesGoOutInChunks) {
  // Below the threshold the bytes are exactly those of one libdeflate call.
  const std::string small = sample(3u << 20, 5);
  xlsx::DeflateStream s;
  for (size_t at = 0; at < small.size(); at += 4000) s.write(std::string_view(small).substr(at, 4000));
  auto e = s.finish();
  ASSERT_TRUE(e.ok());
  const CompressedEntry one = xlsx::deflate_entry(small);
  EXPECT_TRUE(e->bytes == one.bytes);
  EXPECT_EQ(e->crc32, one.crc32);

  // A large part, written both through write() and straight into buffer().
  const std::string large = sample(45u << 20, 6);
  xlsx::DeflateStream big;
  for (size_t at = 0; at < large.size(); at += 3000) {
    const std::string_view piece = std::string_view(large).substr(at, 3000);
    // Even pieces, the first included, go straight into the buffer and are followed by
    // maybe_flush(); odd ones go through write(). The two ways must keep the bytes in the order
    // given.
    if ((at / 3000) % 2) big.write(piece);
    else {
      big.buffer().append(piece);
      big.maybe_flush();
    }
  }
  auto b = big.finish();
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->method, 8);
  EXPECT_EQ(b->uncompressed_size, large.size());
  EXPECT_EQ(b->crc32, crc_of(large));
  EXPECT_TRUE(inflate_raw(b->bytes) == large);
}

TEST(DeflateStream, APartSaidToBeLongGoesOutInChunksFromTheStart) {
  const std::string data = sample(20u << 20, 8);
  struct Case {
    const char* what;
    // What expect_size() is told, not what is written: the first case announces 1 MiB and then
    // writes 20 MiB, so a wrong estimate must still give a complete part.
    uint64_t expected;
    bool chunked_at_once;
  } cases[] = {
      {"said to be short", 1u << 20, false},
      {"said to be long", data.size(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    xlsx::DeflateStream s;
    // These 1000 bytes are written before the size is announced, so switching to chunks must not
    // lose or reorder them.
    s.write(std::string_view(data).substr(0, 1000));
    s.expect_size(c.expected);
    EXPECT_EQ(s.chunked(), c.chunked_at_once);
    for (size_t at = 1000; at < data.size(); at += 7000) s.write(std::string_view(data).substr(at, 7000));
    EXPECT_TRUE(s.chunked());  // past the threshold either way
    auto e = s.finish();
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(e->crc32, crc_of(data));
    EXPECT_EQ(e->uncompressed_size, data.size());
    EXPECT_TRUE(inflate_raw(e->bytes) == data);
  }
}

TEST(DeflateStream, OutputSetAsideInAFileComesBackAsTheSameBytes) {
  auto collect = [](const std::string& data, bool set_aside) {
    xlsx::DeflateStream s;
    // Asked for before the first write, so the setting covers the whole part.
    if (set_aside) s.set_aside_output();
    for (size_t at = 0; at < data.size(); at += 5000) s.write(std::string_view(data).substr(at, 5000));
    auto d = s.finish_deferred();
    EXPECT_TRUE(d.ok());
    std::string bytes;
    if (!d.ok()) return std::make_pair(xlsx::StoredEntryInfo{}, bytes);
    // The callback appends, so the result is the same whether copy() delivers the output in one
    // piece or several.
    EXPECT_TRUE(d->copy([&](std::string_view b) -> common::Status {
                   bytes.append(b);
                   return {};
                 }).ok());
    return std::make_pair(d->info, bytes);
  };
  // The 2 MiB part stays below the size at which parts go out in chunks and the 40 MiB part passes
  // it, so both paths are compared.
  for (size_t size : {size_t{2} << 20, size_t{40} << 20}) {
    SCOPED_TRACE(size);
    const std::string data = sample(size, 9);
    const auto [held_info, held] = collect(data, false);
    const auto [kept_info, kept] = collect(data, true);
    EXPECT_TRUE(kept == held);
    EXPECT_EQ(kept_info.compressed_size, kept.size());
    EXPECT_EQ(kept_info.crc32, crc_of(data));
    EXPECT_EQ(kept_info.uncompressed_size, data.size());
    EXPECT_EQ(kept_info.method, held_info.method);
    // Only method 8 is deflate; bytes under another method could not be inflated, and are covered
    // by the comparison with the held copy.
    if (kept_info.method == 8) {
      EXPECT_TRUE(inflate_raw(kept) == data);
    }
  }
}
