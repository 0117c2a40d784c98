// The shared-string table of new workbooks: every distinct text keeps the
// index of its first adding, and the part lists the texts in that order,
// however the table was sized beforehand and however many texts it holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xlsx/shared_strings_writer.h"
#include "xlsx/support/readback.h"
#include "xlsx/workbook_writer.h"

namespace {

// Enough short texts to fill the table's store several times over, with an
// empty one among them.
std::vector<std::string> many_texts() {
  std::vector<std::string> texts;
  for (int i = 0; i < 150000; ++i) texts.push_back("值" + std::to_string(i) + "-" + std::to_string(i % 7));
  texts.insert(texts.begin() + 1000, "");
  return texts;
}

struct Sizing {
  const char* name;
  size_t reserved;  // 0: none
};
const Sizing kSizings[] = {{"grown", 0}, {"reserved short", 100}, {"reserved ahead", 400000}};

TEST(SharedStringTable, EachTextKeepsItsFirstIndexWhateverTheSizing) {
  const std::vector<std::string> texts = many_texts();
  const std::string longer(3u << 20, 'x');  // more than a block of the store
  for (const Sizing& sizing : kSizings) {
    SCOPED_TRACE(sizing.name);
    xlsx::SharedStringTable table;
    if (sizing.reserved) table.reserve(sizing.reserved);
    for (size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(table.add(texts[i]), i);
    ASSERT_EQ(table.add(longer), texts.size());
    // A rich text whose bytes are those of a plain text is an item of its own.
    const uint32_t rich = table.add_rich({xlsx::RichRun{"值0-0", std::nullopt}});
    EXPECT_EQ(rich, texts.size() + 1);
    const uint32_t plain = table.add("<r><t>值0-0</t></r>");
    EXPECT_EQ(plain, texts.size() + 2);
    for (size_t i = texts.size(); i-- > 0;) ASSERT_EQ(table.add(texts[i]), i);
    EXPECT_EQ(table.add(longer), texts.size());
    EXPECT_EQ(table.add_rich({xlsx::RichRun{"值0-0", std::nullopt}}), rich);
    EXPECT_EQ(table.size(), texts.size() + 3);
    EXPECT_EQ(table.references(), 2 * texts.size() + 5);
  }
}

TEST(SharedStringTable, PartListsTheTextsInTheOrderFirstAdded) {
  const std::vector<std::string> texts = many_texts();
  std::string expected;
  for (const std::string& t : texts) expected += "<si><t>" + t + "</t></si>";
  for (const Sizing& sizing : kSizings) {
    SCOPED_TRACE(sizing.name);
    xlsx::NewWorkbook wb;
    if (sizing.reserved) wb.shared_strings().reserve(sizing.reserved);
    xlsx::SheetWriter& sheet = wb.sheet(0);
    // Each text twice, the second time further down: only the first counts.
    const uint32_t n = uint32_t(texts.size());
    for (uint32_t i = 0; i < n; ++i) ASSERT_TRUE(sheet.set_text({1, i + 1}, texts[i]).ok());
    for (uint32_t i = 0; i < n; ++i) ASSERT_TRUE(sheet.set_text({2, i + 1}, texts[n - 1 - i]).ok());
    const std::string path = xlsx_test::make_temp_dir() + "/texts.xlsx";
    ASSERT_TRUE(wb.save(path).ok());
    const std::string part = xlsx_test::zip_entries(path).at("xl/sharedStrings.xml");
    const std::string head = "count=\"" + std::to_string(2 * texts.size()) + "\" uniqueCount=\"" +
                             std::to_string(texts.size()) + "\">";
    const size_t body = part.find(head);
    ASSERT_NE(body, std::string::npos) << part.substr(0, 300);
    EXPECT_TRUE(part.compare(body + head.size(), std::string::npos, expected + "</sst>") == 0);
  }
}

// The texts of the part's items, in order (plain texts of no markup).
std::vector<std::string> part_items(const std::string& part) {
  std::vector<std::string> items;
  for (size_t at = part.find("<si><t"); at != std::string::npos; at = part.find("<si><t", at)) {
    const size_t open = part.find('>', at + 6) + 1;
    const size_t close = part.find("</t></si>", open);
    items.push_back(part.substr(open, close - open));
    at = close;
  }
  return items;
}

// A long sheet's texts are added on the table's own thread and the rows
// take their indexes on the pool, the tickets between kept in pages that
// are freed as they are read: every cell still names its own text, across
// many pages, with texts repeated near and far.
TEST(SharedStringTable, LongSheetCellsNameTheirTextsWhenAddedBesideTheRows) {
  constexpr uint32_t kRows = 120000;  // three text cells a row: tickets over several pages
  auto text = [](uint32_t col, uint32_t row) {
    if (col == 1) return "行" + std::to_string(row);
    if (col == 2) return "类" + std::to_string(row % 7);
    return row % 2 ? "行" + std::to_string(row / 2 + 1) : "值" + std::to_string(row);
  };
  xlsx::NewWorkbook wb;
  xlsx::SheetWriter& sheet = wb.sheet(0);
  sheet.expect_size(uint64_t{64} << 20);  // in chunks from the first row
  for (uint32_t r = 1; r <= kRows; ++r) {
    for (uint32_t c = 1; c <= 3; ++c) ASSERT_TRUE(sheet.set_text({c, r}, text(c, r)).ok());
    if (r % 1000 == 0) {
      ASSERT_TRUE(sheet.flush_rows_before(r + 1).ok());
    }
  }
  const std::string path = xlsx_test::make_temp_dir() + "/long.xlsx";
  ASSERT_TRUE(wb.save(path).ok());
  const auto entries = xlsx_test::zip_entries(path);
  const std::vector<std::string> items = part_items(entries.at("xl/sharedStrings.xml"));
  const std::string& xml = entries.at("xl/worksheets/sheet1.xml");
  uint64_t cells = 0;
  for (size_t at = xml.find("<c r=\""); at != std::string::npos; at = xml.find("<c r=\"", at + 1)) {
    const size_t ref = at + 6, ref_end = xml.find('"', ref);
    const uint32_t col = uint32_t(xml[ref] - 'A' + 1), row = uint32_t(std::stoul(xml.substr(ref + 1, ref_end - ref - 1)));
    const size_t v = xml.find("<v>", ref_end) + 3;
    const size_t index = std::stoul(xml.substr(v, xml.find('<', v) - v));
    ASSERT_LT(index, items.size());
    ASSERT_EQ(items[index], text(col, row)) << xml.substr(ref, ref_end - ref);
    ++cells;
  }
  EXPECT_EQ(cells, uint64_t{3} * kRows);
}

}  // namespace
