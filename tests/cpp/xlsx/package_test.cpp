// The package on hostile input: entries that lie about their size, files that
// are not zips or are cut short.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <mutex>

#include "support/temp_dir.h"
#include "support/zip_craft.h"
#include "xlsx/package.h"
#include "xlsx/workbook.h"

namespace {

long max_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

std::string stored_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(Package, EntryInflatingPastItsDeclaredSizeIsRefusedQuicklyWithBoundedMemory) {
  // 64 MiB of zeros declared as 1,000 bytes.
  zip_craft::Entry bomb{"xl/worksheets/sheet1.xml", zip_craft::deflated_zeros(uint64_t{64} << 20), 8, 1000, 0};
  std::string zip = zip_craft::build({zip_craft::stored("[Content_Types].xml", "<Types/>"), bomb});
  long before = max_rss_kib();
  auto p = xlsx::Package::open_bytes(zip);
  ASSERT_TRUE(p.ok()) << p.error();
  auto whole = p->read("xl/worksheets/sheet1.xml");
  ASSERT_FALSE(whole.ok());
  EXPECT_NE(whole.error().find("超过声明的大小"), std::string::npos) << whole.error();
  size_t seen = 0;
  auto streamed = p->stream("xl/worksheets/sheet1.xml", [&](std::string_view c) {
    seen += c.size();
    return true;
  });
  ASSERT_FALSE(streamed.ok());
  EXPECT_LE(seen, 1000u);  // stopped at the declared size, not after the stream
  EXPECT_LT(max_rss_kib() - before, 64 * 1024);  // never near the inflated size
}

TEST(Package, DeclaredSizeAboveTheCeilingIsRefusedBeforeInflating) {
  zip_craft::Entry big{"big.xml", zip_craft::raw_deflate(std::string(100, 'x')), 8, 0xF0000000u, 0};
  auto p = xlsx::Package::open_bytes(zip_craft::build({big}));
  ASSERT_TRUE(p.ok());
  auto r = p->read("big.xml");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("条目过大"), std::string::npos) << r.error();
  EXPECT_FALSE(p->read("big.xml", 1 << 20).ok());
}

TEST(Package, ForeignAndDamagedFilesFailWithClearTexts) {
  TempDir dir;
  std::string good = stored_bytes(std::string(TABULANE_FIXTURES) + "/reader/basic.xlsx");
  struct Case {
    const char* name;
    std::string bytes;
    const char* expect;
  };
  const Case cases[] = {
      {"text.xlsx", std::string(100, 'a'), "不是有效的 xlsx 文件（"},
      {"empty.xlsx", "", "不是有效的 xlsx 文件（"},
      {"truncated.xlsx", good.substr(0, good.size() / 2), "不是有效的 xlsx 文件（"},
      {"legacy.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'),
       "加密的工作簿或旧版 .xls"},
  };
  for (const auto& c : cases) {
    zip_craft::write_file(dir.file(c.name), c.bytes);
    auto p = xlsx::Workbook::open(dir.file(c.name));
    ASSERT_FALSE(p.ok()) << c.name;
    EXPECT_NE(p.error().find(c.expect), std::string::npos) << c.name << ": " << p.error();
    auto b = xlsx::Workbook::open_bytes(c.bytes);
    EXPECT_FALSE(b.ok()) << c.name;
  }
  auto missing = xlsx::Workbook::open(dir.file("missing.xlsx"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  // A zip without a workbook part.
  auto no_book = xlsx::Workbook::open_bytes(zip_craft::build({zip_craft::stored("a.txt", "x")}));
  ASSERT_FALSE(no_book.ok());
  EXPECT_NE(no_book.error().find("缺少 xl/workbook.xml"), std::string::npos);
}

TEST(Package, ReadsFromBytesAndStreamsInChunks) {
  std::string bytes = stored_bytes(std::string(TABULANE_FIXTURES) + "/reader/many_sheets.xlsx");
  auto p = xlsx::Package::open_bytes(bytes);
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(p->contains("xl/workbook.xml"));
  EXPECT_TRUE(p->contains("/XL/Workbook.xml"));  // part names ignore case
  auto whole = p->read("xl/workbook.xml");
  ASSERT_TRUE(whole.ok());
  std::string joined;
  ASSERT_TRUE(p->stream("xl/workbook.xml", [&](std::string_view c) {
    EXPECT_LE(c.size(), 100u);
    joined.append(c);
    return true;
  }, 100).ok());
  EXPECT_EQ(joined, *whole);
  auto wb = xlsx::Workbook::open_bytes(bytes);
  ASSERT_TRUE(wb.ok());
  EXPECT_EQ(wb->sheet_count(), 120u);
}

// Items "<i>...</i>" of many sizes, some far longer than a chunk, in an entry
// large enough to be inflated ahead of its consumer.
std::string items_xml(std::vector<std::string>& items) {
  std::string xml;
  uint32_t seed = 7;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; xml.size() < (size_t{9} << 20); ++i) {
    size_t n = next() % 300;
    if (i == 40) n = 200 << 10;   // beyond the room kept ahead of a chunk
    if (i == 900) n = 3 << 20;    // beyond a whole chunk
    std::string body(n, char('a' + i % 26));
    items.push_back("<i>" + body + "</i>");
    xml += items.back();
  }
  return xml;
}

// Takes the complete items at the front of the bytes it is handed.
xlsx::Package::ItemConsumer collect(std::vector<std::string>& got) {
  return [&got](const char* data, size_t len, bool) -> xlsx::Result<size_t> {
    std::string_view s(data, len);
    size_t used = 0;
    for (;;) {
      size_t end = s.find("</i>", used);
      if (end == std::string_view::npos) return used;
      got.emplace_back(s.substr(used, end + 4 - used));
      used = end + 4;
    }
  };
}

TEST(Package, ConsumeOfALargeEntryHandsOverEveryItemWholeAndKeepsItsRefusals) {
  std::vector<std::string> items;
  const std::string xml = items_xml(items);
  const zip_craft::Entry good = zip_craft::deflated("big.xml", xml);
  {
    auto p = xlsx::Package::open_bytes(zip_craft::build({good}));
    ASSERT_TRUE(p.ok()) << p.error();
    std::vector<std::string> got;
    auto st = p->consume("big.xml", xlsx::kMaxEntryBytes, size_t{64} << 20, collect(got));
    ASSERT_TRUE(st.ok()) << st.error();
    EXPECT_EQ(got, items);
    // An item past the cap, and a consumer that fails, stop the read.
    got.clear();
    st = p->consume("big.xml", xlsx::kMaxEntryBytes, size_t{1} << 20, collect(got));
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().find("big.xml: 单个元素超过 1 MiB"), std::string::npos) << st.error();
    int calls = 0;
    st = p->consume("big.xml", xlsx::kMaxEntryBytes, size_t{64} << 20,
                    [&](const char*, size_t, bool) -> xlsx::Result<size_t> {
                      if (++calls == 2) return common::fail("坏数据");
                      return size_t{0};
                    });
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "big.xml: 坏数据");
  }
  struct Case {
    const char* what;
    zip_craft::Entry entry;
    const char* error;
  };
  zip_craft::Entry short_declared = good, bad_crc = good, cut = good, damaged = good;
  short_declared.declared_size = uint32_t(xml.size() - 100);
  bad_crc.crc ^= 1;
  cut.data.resize(cut.data.size() / 2);
  damaged.data[0] ^= 0x5A;  // the first block's header no longer reads
  const Case cases[] = {{"declared smaller", short_declared, "超过声明的大小"},
                        {"wrong checksum", bad_crc, "big.xml: 校验和错误，文件已损坏"},
                        {"cut short", cut, "big.xml: 校验和错误，文件已损坏"},
                        {"damaged", damaged, "big.xml: 压缩数据损坏"}};
  for (const auto& c : cases) {
    auto p = xlsx::Package::open_bytes(zip_craft::build({c.entry}));
    ASSERT_TRUE(p.ok()) << c.what << ": " << p.error();
    std::vector<std::string> got;
    auto st = p->consume("big.xml", xlsx::kMaxEntryBytes, size_t{64} << 20, collect(got));
    ASSERT_FALSE(st.ok()) << c.what;
    EXPECT_NE(st.error().find(c.error), std::string::npos) << c.what << ": " << st.error();
  }
  // Fewer bytes than declared are taken as they are, the checksum holding.
  zip_craft::Entry long_declared = good;
  long_declared.declared_size = uint32_t(xml.size() + 100);
  auto p = xlsx::Package::open_bytes(zip_craft::build({long_declared}));
  ASSERT_TRUE(p.ok()) << p.error();
  std::vector<std::string> got;
  auto st = p->consume("big.xml", xlsx::kMaxEntryBytes, size_t{64} << 20, collect(got));
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_EQ(got, items);
}

// Items "<i>...</i>" up to `bytes` in all, mostly short, one of 200 KiB and
// one of 2.5 MiB, so that many cross the ends of the pieces handed out.
std::string sized_items_xml(size_t bytes) {
  std::string xml;
  uint32_t seed = 11;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; xml.size() < bytes; ++i) {
    size_t n = next() % 400;
    if (i == 30) n = 200 << 10;
    if (i == 5000) n = 5 << 19;
    xml += "<i>" + std::string(n, char('a' + i % 26)) + "</i>";
  }
  xml.resize(std::min(xml.size(), bytes));
  return xml;
}

zip_craft::Entry deflated_fast(std::string name, const std::string& data) {
  zip_craft::Entry e = zip_craft::stored(std::move(name), data);
  e.data = zip_craft::raw_deflate(data, 1);
  e.method = 8;
  return e;
}

// A consumer's view of one consume: each call's offset in the entry, length,
// eof and how much it took; the pieces the reader ahead of it was handed; the
// result.
struct Handed {
  struct Call {
    uint64_t at;
    size_t len;
    bool eof;
    size_t took;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
  std::vector<std::pair<size_t, bool>> ahead;
  std::string status;
};

enum class Taking { items, items_after_idling };

// Consumes `name` with a consumer that takes complete items (or first takes
// nothing for three calls; it fails at call `fail_at`) and checks on the way that
// every call is handed the entry's own bytes, which the reader ahead of it
// was handed before.
Handed consume_recorded(const xlsx::Package& p, const std::string& content, Taking taking, size_t max_item,
                        bool with_ahead, size_t fail_at = 0) {
  Handed h;
  std::mutex mu;
  std::string ahead_bytes;
  uint64_t taken = 0;
  struct Recorder final : xlsx::ReadingAhead {
    Handed& h;
    std::mutex& mu;
    std::string& bytes_seen;
    Recorder(Handed& handed, std::mutex& m, std::string& seen) : h(handed), mu(m), bytes_seen(seen) {}
    void bytes(std::string_view bytes, bool eof) noexcept override {
      std::lock_guard<std::mutex> lock(mu);
      h.ahead.emplace_back(bytes.size(), eof);
      bytes_seen.append(bytes);
    }
    void item_at(uint64_t) override {}
  } ahead(h, mu, ahead_bytes);
  auto consumer = [&](const char* data, size_t len, bool eof) -> xlsx::Result<size_t> {
    EXPECT_LE(taken + len, content.size());
    EXPECT_EQ(std::string_view(data, len), std::string_view(content).substr(taken, len)) << "at " << taken;
    if (with_ahead) {
      std::lock_guard<std::mutex> lock(mu);
      EXPECT_GE(ahead_bytes.size(), taken + len);
    }
    Handed::Call c{taken, len, eof, 0};
    const size_t call = h.calls.size() + 1;
    if (call == fail_at) return common::fail("坏数据");
    if (taking != Taking::items_after_idling || call > 3) {
      const std::string_view s(data, len);
      const size_t end = s.rfind("</i>");
      c.took = end == std::string_view::npos ? 0 : end + 4;
    }
    taken += c.took;
    h.calls.push_back(c);
    return c.took;
  };
  const xlsx::Status st = with_ahead ? p.consume("big.xml", xlsx::kMaxEntryBytes, max_item, consumer, &ahead)
                                     : p.consume("big.xml", xlsx::kMaxEntryBytes, max_item, consumer);
  h.status = st.ok() ? "ok" : st.error();
  if (st.ok() && with_ahead) {
    EXPECT_EQ(ahead_bytes, content);
    EXPECT_TRUE(!h.ahead.empty() && h.ahead.back() == std::make_pair(size_t{0}, true));
  }
  return h;
}

TEST(Package, ConsumeHandsOutTheSamePiecesWhetherAnEntryIsInflatedWholeOrInChunks) {
  const std::string small = sized_items_xml(size_t{15} << 18);   // read on the calling thread
  const std::string ahead = sized_items_xml(size_t{9} << 20);    // inflated ahead
  const std::string above = sized_items_xml(size_t(xlsx::kInflateWholeUpTo + (1 << 20)));
  for (size_t end : {size_t{1} << 20, size_t{2} << 20})  // the first piece's end, ahead and on the calling thread
    ASSERT_NE(small.compare(end - 4, 4, "</i>"), 0) << "an item crosses " << end;
  zip_craft::Entry longer = deflated_fast("big.xml", small);
  longer.declared_size += 100;  // fewer bytes than declared are the data
  struct Case {
    const char* what;
    const std::string& content;
    zip_craft::Entry deflated;
  };
  const Case entries[] = {
      {"small", small, deflated_fast("big.xml", small)},
      {"ahead", ahead, deflated_fast("big.xml", ahead)},
      {"above the whole inflating", above, deflated_fast("big.xml", above)},
      {"declared longer", small, longer},
      {"empty", std::string(), deflated_fast("big.xml", "")},
  };
  struct Consumer {
    Taking taking;
    size_t max_item;
    bool with_ahead;
    size_t fail_at;
  };
  const Consumer consumers[] = {
      {Taking::items, size_t{64} << 20, true, 0},
      {Taking::items, size_t{64} << 20, false, 0},
      {Taking::items_after_idling, size_t{64} << 20, true, 0},
      {Taking::items, size_t{64} << 20, false, 3},
      {Taking::items, size_t{1} << 20, true, 0},  // the 2.5 MiB item is refused
  };
  for (const auto& e : entries) {
    auto whole = xlsx::Package::open_bytes(zip_craft::build({e.deflated}));
    auto stored = xlsx::Package::open_bytes(zip_craft::build({zip_craft::stored("big.xml", e.content)}));
    ASSERT_TRUE(whole.ok() && stored.ok()) << e.what;
    for (const auto& c : consumers) {
      const std::string what = std::string(e.what) + ", consumer " + std::to_string(&c - consumers);
      const Handed got = consume_recorded(*whole, e.content, c.taking, c.max_item, c.with_ahead, c.fail_at);
      const Handed want = consume_recorded(*stored, e.content, c.taking, c.max_item, c.with_ahead, c.fail_at);
      EXPECT_EQ(got.status, want.status) << what;
      EXPECT_TRUE(got.calls == want.calls) << what << ": " << got.calls.size() << " calls, " << want.calls.size();
      if (want.status == "ok") { EXPECT_EQ(got.ahead, want.ahead) << what; }
    }
  }
  // The refusal of an item too large names the entry and the cap.
  for (const std::string* content : {&small, &ahead}) {
    auto p = xlsx::Package::open_bytes(zip_craft::build({deflated_fast("big.xml", *content)}));
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(consume_recorded(*p, *content, Taking::items, size_t{1} << 20, false).status,
              "big.xml: 单个元素超过 1 MiB，文件可能已损坏或被篡改");
  }
}

// Entries inflated whole one after another on one thread, larger after
// smaller, and one read by a consumer while another's bytes are being
// consumed: each consumer sees its own entry's bytes throughout.
TEST(Package, EntriesInflatedWholeOnOneThreadKeepTheirOwnBytes) {
  const std::string outer = sized_items_xml(size_t{6} << 20), inner = sized_items_xml(size_t{3} << 20) + "<x/>";
  const std::string larger = sized_items_xml(size_t{13} << 20);
  auto p = xlsx::Package::open_bytes(zip_craft::build(
      {deflated_fast("outer.xml", outer), deflated_fast("inner.xml", inner), deflated_fast("larger.xml", larger)}));
  ASSERT_TRUE(p.ok());
  auto whole_of = [&](const std::string& name, const std::function<void()>& during) {
    std::string got;
    size_t calls = 0;
    const xlsx::Status st = p->consume(name, xlsx::kMaxEntryBytes, size_t{64} << 20,
                                       [&](const char* data, size_t len, bool) -> xlsx::Result<size_t> {
                                         if (++calls == 2 && during) during();
                                         std::string_view s(data, len);
                                         const size_t end = s.rfind("</i>");
                                         const size_t took = end == std::string_view::npos ? 0 : end + 4;
                                         got.append(data, took);
                                         return took;
                                       });
    EXPECT_TRUE(st.ok()) << st.error();
    return got;
  };
  std::string inner_seen;
  const std::string outer_seen = whole_of("outer.xml", [&] { inner_seen = whole_of("inner.xml", nullptr); });
  EXPECT_TRUE(outer_seen == outer.substr(0, outer.rfind("</i>") + 4));
  EXPECT_TRUE(inner_seen == inner.substr(0, inner.rfind("</i>") + 4));
  EXPECT_TRUE(whole_of("larger.xml", nullptr) == larger.substr(0, larger.rfind("</i>") + 4));
  EXPECT_TRUE(whole_of("inner.xml", nullptr) == inner_seen);
}

// The first `good` bytes of `data` deflated and flushed, then a block of the
// reserved type: a stream that inflates that far and then fails.
std::string deflated_then_invalid(const std::string& data, size_t good) {
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, good) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(good);
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_SYNC_FLUSH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out + '\x07';  // last block, type 3
}

TEST(Package, DamagedEntriesAreRefusedInTheirPlaceAmongTheConsumersOwnFailures) {
  const std::string small = sized_items_xml(size_t{3} << 20);
  const std::string ahead = sized_items_xml(size_t{9} << 20);
  const std::string kDamaged = "big.xml: 压缩数据损坏";
  const std::string kChecksum = "big.xml: 校验和错误，文件已损坏";
  const std::string kLonger = "big.xml: 解压后的数据超过声明的大小，文件可能已损坏或被篡改";
  const std::string kConsumer = "big.xml: 坏数据";
  struct Case {
    const char* what;
    void (*spoil)(zip_craft::Entry&);
    std::string items_status;     // with a consumer taking items
    std::string failing_status;   // with one failing at its first call
  };
  const Case cases[] = {
      {"damaged", [](zip_craft::Entry& e) { e.data[0] ^= 0x5A; }, kDamaged, kDamaged},
      {"damaged near the end", nullptr, kDamaged, kConsumer},
      {"wrong checksum", [](zip_craft::Entry& e) { e.crc ^= 1; }, kChecksum, kConsumer},
      {"cut short", [](zip_craft::Entry& e) { e.data.resize(e.data.size() / 2); }, kChecksum, kConsumer},
      {"longer than declared", [](zip_craft::Entry& e) { e.declared_size -= 100; }, kLonger, kConsumer},
      {"shorter than declared, checksum of the data",
       [](zip_craft::Entry& e) { e.declared_size += 100; }, "ok", kConsumer},
      {"bytes after the stream", [](zip_craft::Entry& e) { e.data += "trailing"; }, "ok", kConsumer},
  };
  for (const std::string* content : {&small, &ahead}) {
    for (const auto& c : cases) {
      zip_craft::Entry entry = deflated_fast("big.xml", *content);
      if (c.spoil) c.spoil(entry);
      else entry.data = deflated_then_invalid(*content, content->size() / 20 * 17);
      auto p = xlsx::Package::open_bytes(zip_craft::build({entry}));
      ASSERT_TRUE(p.ok()) << c.what;
      const std::string what = std::string(c.what) + ", " + std::to_string(content->size()) + " bytes";
      const Handed items = consume_recorded(*p, *content, Taking::items, size_t{64} << 20, true);
      EXPECT_EQ(items.status, c.items_status) << what;
      if (items.status == kLonger) {
        // Handed out up to the declared size, not a byte beyond.
        ASSERT_FALSE(items.calls.empty());
        EXPECT_LE(items.calls.back().at + items.calls.back().len, uint64_t(entry.declared_size)) << what;
      }
      EXPECT_EQ(consume_recorded(*p, *content, Taking::items, size_t{64} << 20, false, 1).status,
                c.failing_status)
          << what;
      // A whole read refuses it alike.
      auto read = p->read("big.xml");
      EXPECT_EQ(read.ok() ? "ok" : read.error(), c.items_status) << what;
      if (read.ok()) { EXPECT_EQ(*read, *content) << what; }
    }
  }
}

TEST(Package, PartPathsResolveAgainstTheirOwner) {
  struct Case {
    const char* owner;
    const char* target;
    const char* part;
  };
  const Case cases[] = {
      {"xl/workbook.xml", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"xl/workbook.xml", "/xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"xl/workbook.xml", "../customXml/item1.xml", "customXml/item1.xml"},
      {"xl/worksheets/sheet1.xml", "./../drawings/d.xml", "xl/drawings/d.xml"},
      {"", "xl/workbook.xml", "xl/workbook.xml"},
  };
  for (const auto& c : cases) EXPECT_EQ(xlsx::resolve_part_path(c.owner, c.target), c.part) << c.target;
}

}  // namespace
