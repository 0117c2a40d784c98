// A merge whose merged sheet is large enough to be deflated in chunks side by
// side reads back in openpyxl with every header and value in place, and
// LibreOffice converts it whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "merge/merge_engine.h"
#include "merge/merged_workbook.h"
#include "support/memory_sheet.h"
#include "xlsx/support/readback.h"

namespace tabulane::merge {
namespace {

using nlohmann::json;
using workbook::testing::MemorySheet;

constexpr uint32_t kReadbackParts = 4, kReadbackRowsPerPart = 16000;  // some 20 MB of merged sheet XML
const std::vector<std::string> kReadbackHeaders = {"编号", "姓名", "部门", "金额", "已结算", "数量", "备注", "单价"};
const char* const kReadbackDepts[] = {"销售部", "财务部", "技术部"};

std::vector<std::string> readback_part_row(uint32_t p, uint32_t k) {
  const uint32_t id = p * kReadbackRowsPerPart + k;
  return {"#n:" + std::to_string(id),   "姓名" + std::to_string(id),       kReadbackDepts[id % 3],
          "#n:" + std::to_string(id * 0.5), k % 2 ? "#b:1" : "#b:0",           "#n:" + std::to_string(id % 500),
          "第" + std::to_string(id % 50) + "批", "#n:" + std::to_string((id % 1000) / 8.0)};
}

json readback_expected_cell(uint32_t col, const std::string& s) {
  if (s.rfind("#n:", 0) == 0) return json::array({col, std::stod(s.substr(3)), "General", false});
  if (s.rfind("#b:", 0) == 0) return json::array({col, s == "#b:1", "General", false});
  return json::array({col, s, "General", false});
}

}  // namespace

TEST(MergedReadBack, LargeMergedSheetReadsBackInOpenpyxlAndLibreOffice) {
  std::vector<MergePart> parts;
  for (uint32_t p = 0; p < kReadbackParts; ++p) {
    std::vector<std::vector<std::string>> rows = {kReadbackHeaders};
    for (uint32_t k = 0; k < kReadbackRowsPerPart; ++k) rows.push_back(readback_part_row(p, k));
    MemorySheet sheet(std::move(rows));
    auto part = read_merge_part(sheet, "/d/part" + std::to_string(p) + ".xlsx", 1);
    ASSERT_TRUE(part.ok()) << part.error();
    parts.push_back(std::move(part).value());
    parts.back().label = "part" + std::to_string(p) + ".xlsx";
  }
  const MergeTable table = assemble_merge_table(std::move(parts), false);
  auto bytes = build_merged_workbook(table);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  const std::string dir = xlsx_test::make_temp_dir();
  const std::string path = dir + "/merged.xlsx";
  xlsx_test::write_file(path, *bytes);
  ASSERT_GT(xlsx_test::zip_entry_size(path, "xl/worksheets/sheet1.xml"), int64_t{16} << 20);

  const std::vector<json> rows = xlsx_test::openpyxl_rows(path);
  ASSERT_EQ(rows.size(), 1 + kReadbackParts * kReadbackRowsPerPart);
  json header = json::array();
  for (uint32_t j = 0; j < kReadbackHeaders.size(); ++j) header.push_back(readback_expected_cell(j + 1, kReadbackHeaders[j]));
  EXPECT_EQ(rows[0], header);
  for (uint32_t p = 0; p < kReadbackParts; ++p) {
    for (uint32_t k = 0; k < kReadbackRowsPerPart; ++k) {
      const std::vector<std::string> cells = readback_part_row(p, k);
      json want = json::array();
      for (uint32_t j = 0; j < cells.size(); ++j) want.push_back(readback_expected_cell(j + 1, cells[j]));
      const json& got = rows[1 + p * kReadbackRowsPerPart + k];
      if (got != want) {
        ADD_FAILURE() << "merged row " << 2 + p * kReadbackRowsPerPart + k << " reads back as " << got.dump() << ", wanted "
                      << want.dump();
        return;
      }
    }
  }

  const auto csv = xlsx_test::libreoffice_csv(path);
  ASSERT_EQ(csv.size(), 1u);
  const std::string& text = csv.begin()->second;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + kReadbackParts * kReadbackRowsPerPart);
  EXPECT_NE(text.find("\n63999,姓名63999,"), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace tabulane::merge
