// A sheet large enough that its part is deflated in chunks side by side reads
// back in openpyxl with every value, number format and bold font as written,
// and LibreOffice converts it whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/readback.h"
#include "xlsx/workbook_writer.h"

namespace {

using nlohmann::json;

constexpr uint32_t kChunkedRows = 60000;  // some 20 MB of sheet XML: past the single-shot size
const char* const kChunkedCategories[] = {"华东", "华南", "华北", "西南", "东北"};

// Row r's cells as openpyxl_rows.py gives them: column, value, format, bold.
json chunked_expected_row(uint32_t i) {
  return json::array({
      json::array({1, i, "General", false}),
      json::array({2, "名称-" + std::to_string(i), "General", false}),
      json::array({3, i * 0.25, "#,##0.00", false}),
      json::array({4, kChunkedCategories[i % 5], "General", true}),
      json::array({5, i % 3 == 0, "General", false}),
      json::array({6, (i % 400) / 4.0, "0.00%", false}),
      json::array({7, "a<b&c\"" + std::to_string(i % 7), "General", false}),
      json::array({8, 1e6 + i, "General", false}),
      json::array({9, -double(i), "#,##0.00", true}),
      json::array({10, "备注" + std::to_string(i % 50), "General", false}),
  });
}

}  // namespace

TEST(ChunkedPartReadBack, LargeWrittenSheetReadsBackInOpenpyxlAndLibreOffice) {
  xlsx::NewWorkbook wb;
  xlsx::CellStyle money, percent, bold, bold_money;
  money.number_format = {164, "#,##0.00"};
  percent.number_format = {165, "0.00%"};
  bold.font.bold = true;
  bold_money = money;
  bold_money.font.bold = true;
  const uint32_t s_money = wb.style_id(money), s_percent = wb.style_id(percent), s_bold = wb.style_id(bold),
                 s_bold_money = wb.style_id(bold_money);
  xlsx::SheetWriter& s = wb.sheet(0);
  for (uint32_t i = 0; i < kChunkedRows; ++i) {
    const uint32_t r = i + 1;
    ASSERT_TRUE(s.set_number({1, r}, i).ok());
    ASSERT_TRUE(s.set_text({2, r}, "名称-" + std::to_string(i)).ok());
    ASSERT_TRUE(s.set_number({3, r}, i * 0.25, s_money).ok());
    ASSERT_TRUE(s.set_text({4, r}, kChunkedCategories[i % 5], s_bold).ok());
    ASSERT_TRUE(s.set_boolean({5, r}, i % 3 == 0).ok());
    ASSERT_TRUE(s.set_number({6, r}, (i % 400) / 4.0, s_percent).ok());
    ASSERT_TRUE(s.set_text({7, r}, "a<b&c\"" + std::to_string(i % 7)).ok());
    ASSERT_TRUE(s.set_number({8, r}, 1e6 + i).ok());
    ASSERT_TRUE(s.set_number({9, r}, -double(i), s_bold_money).ok());
    ASSERT_TRUE(s.set_text({10, r}, "备注" + std::to_string(i % 50)).ok());
    if (r % 1000 == 0) { ASSERT_TRUE(s.flush_rows_before(r + 1).ok()); }
  }
  const std::string dir = xlsx_test::make_temp_dir();
  const std::string path = dir + "/large.xlsx";
  ASSERT_TRUE(wb.save(path).ok());
  ASSERT_GT(xlsx_test::zip_entry_size(path, "xl/worksheets/sheet1.xml"), int64_t{16} << 20);

  const std::vector<json> rows = xlsx_test::openpyxl_rows(path);
  ASSERT_EQ(rows.size(), kChunkedRows);
  for (uint32_t i = 0; i < kChunkedRows; ++i) {
    if (rows[i] != chunked_expected_row(i)) {
      ADD_FAILURE() << "row " << i + 1 << " reads back as " << rows[i].dump() << ", written " << chunked_expected_row(i).dump();
      break;
    }
  }

  const auto csv = xlsx_test::libreoffice_csv(path);
  ASSERT_EQ(csv.size(), 1u);
  const std::string& text = csv.begin()->second;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kChunkedRows);
  EXPECT_NE(text.find("\n59999,名称-59999,"), std::string::npos);
  std::filesystem::remove_all(dir);
}
