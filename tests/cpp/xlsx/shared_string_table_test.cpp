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

}  // namespace
