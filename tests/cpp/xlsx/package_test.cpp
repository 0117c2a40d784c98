// The package on hostile input: entries that lie about their size, files that
// are not zips or are cut short.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>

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
