// Whole source sheets are mapped as their parts stream, row by row: held to
// the mapping of the same sheets read whole, on the fixtures of the three
// layouts and on sheets whose rows stand where the streamed reading could
// go wrong (above and beyond the header row, past its last column, in runs
// of empty rows, under merged ranges and below them).
#include <gtest/gtest.h>

#include "mapping/mapping_engine.h"
#include "support/fixture_paths.h"
#include "support/temp_dir.h"
#include "workbook/workbook_cache.h"
#include "xlsx/workbook_writer.h"

namespace tabulane::mapping {
namespace {

// One sheet: texts, numbers and dates by row and column; merged ranges.
struct SheetSpec {
  const char* name;
  std::vector<std::tuple<uint32_t, uint32_t, std::string>> texts;
  std::vector<std::tuple<uint32_t, uint32_t, double>> dates;  // numbers shown as yyyy-mm-dd
  std::vector<xlsx::MergedRange> merges;
};

void write_book(const std::string& path, const std::vector<SheetSpec>& sheets) {
  xlsx::NewWorkbook wb;
  xlsx::CellStyle date;
  date.number_format = {164, "yyyy-mm-dd"};
  const uint32_t date_style = wb.style_id(date);
  for (size_t i = 0; i < sheets.size(); ++i) {
    xlsx::SheetWriter* sheet = nullptr;
    if (i == 0) {
      ASSERT_TRUE(wb.rename_sheet(0, sheets[i].name).ok());
      sheet = &wb.sheet(0);
    } else {
      auto added = wb.add_sheet(sheets[i].name);
      ASSERT_TRUE(added.ok());
      sheet = *added;
    }
    for (const auto& [row, col, text] : sheets[i].texts) ASSERT_TRUE(sheet->set_text({col, row}, text).ok());
    for (const auto& [row, col, serial] : sheets[i].dates) ASSERT_TRUE(sheet->set_number({col, row}, serial, date_style).ok());
    for (const xlsx::MergedRange& m : sheets[i].merges) ASSERT_TRUE(sheet->merge(m).ok());
  }
  ASSERT_TRUE(wb.save(path).ok());
}

TEST(MappingEngine, StreamedSheetsGiveWhatSheetsReadWholeGive) {
  TempDir dir;
  const std::string path = dir.file("排列.xlsx");
  std::vector<std::tuple<uint32_t, uint32_t, std::string>> long_gap = {{1, 1, "姓名"}, {1, 2, "金额"}};
  for (uint32_t r = 2; r <= 30; ++r) long_gap.push_back({r, 1, "名" + std::to_string(r)});
  long_gap.push_back({71, 1, "表外"});  // 40 empty rows above it: not the table's
  long_gap.push_back({72, 2, "表外"});
  const std::vector<SheetSpec> sheets = {
      // Rows above the header row, wider than it; a row whose texts stand
      // only in an unmapped column or right of the header row; blank texts.
      {"表头下移",
       {{1, 1, "标题"}, {1, 9, "很宽"}, {2, 1, "姓名"}, {2, 2, " 金额 "}, {2, 3, "备注"}, {2, 5, "未映射"},
        {3, 1, " 张三 "}, {3, 2, "12"}, {4, 5, "只在未映射列"}, {5, 7, "表头右侧"}, {6, 1, "  "}, {6, 2, "李四"},
        {8, 3, "备注甲"}, {9, 1, "王五"}},
       {{3, 3, 45292}, {9, 2, 45300.5}},
       {}},
      {"四十空行", long_gap, {}, {}},
      // A covered position reads its range's top-left cell.
      {"合并", {{1, 1, "姓名"}, {1, 2, "金额"}, {2, 1, "甲"}, {2, 2, "同值"}, {4, 1, "乙"}}, {}, {{2, 2, 3, 3}}},
      {"空表", {}, {}, {}},
      // A title merged over the columns above the header row; a range
      // reaching the header row.
      {"标题",
       {{1, 1, "月报"}, {2, 1, "姓名"}, {2, 2, "金额"}, {3, 1, "甲"}, {3, 2, "1"}, {4, 1, "乙"}},
       {},
       {{1, 1, 3, 1}}},
      {"标题到表头", {{1, 1, "月报"}, {2, 1, "姓名"}, {3, 1, "甲"}}, {}, {{1, 1, 2, 2}}},
  };
  write_book(path, sheets);

  MappingScheme s;
  s.target.columns = {"名单", "金额", "合并", "固定", "来源"};
  s.province.enabled = true;
  s.province.target_column = "来源";
  s.mappings = {{"名单", "姓名", std::nullopt, {{"replace_text", "三", "3"}}, {}},
                {"金额", "金额", std::nullopt, {}, {}},
                {"合并", "", CombineSpec{"/", {{"姓名", false}, {"备注", true}}}, {}, {}}};
  s.fixed_values = {{"固定", "F"}};

  struct Case {
    std::vector<SourceSheetRef> sources;
    uint32_t header_row;
    uint64_t streamed;  // sheets mapped as they stream
  } cases[] = {
      {{{mapping_fixture("浙江.xlsx"), "浙江"}, {mapping_fixture("汇总.xlsx"), "江苏数据"}}, 1, 2},
      {{{mapping_fixture("gaps.xlsx"), "间隔39"}, {mapping_fixture("gaps.xlsx"), "间隔40"}}, 1, 2},
      {{{mapping_fixture("广东.xlsx"), "Sheet1"}}, 1, 0},  // merged: read whole
      {{{path, "表头下移"}}, 2, 1},
      {{{path, "表头下移"}}, 1, 1},
      {{{path, "表头下移"}}, 7, 1},                         // the header row has no element
      {{{path, "表头下移"}}, 20, 1},                        // below every row
      {{{path, "四十空行"}}, 1, 1},
      {{{path, "合并"}}, 1, 0},
      {{{path, "空表"}}, 1, 1},
      {{{path, "标题"}}, 2, 1},
      {{{path, "标题"}}, 1, 0},
      {{{path, "标题到表头"}}, 2, 0},
      {{{path, "没有"}, {dir.file("缺失.xlsx"), "Sheet1"}}, 1, 0},
  };
  for (const Case& c : cases) {
    const std::string label = c.sources[0].sheet_name + "@" + std::to_string(c.header_row);
    // A sheet the workbook cache holds whole is read from there: none is held.
    workbook::clear_workbook_cache();
    const uint64_t before = streamed_mapping_sheets();
    const MappingOutcome streamed = map_sources_to_target(c.sources, s, c.header_row);
    EXPECT_EQ(streamed_mapping_sheets() - before, c.streamed) << label;
    const MappingOutcome whole = map_sources_to_target(c.sources, s, c.header_row, {}, SheetReading::whole);
    EXPECT_EQ(streamed.headers, whole.headers) << label;
    EXPECT_EQ(streamed.rows, whole.rows) << label;
    EXPECT_EQ(streamed.problems, whole.problems) << label;
    EXPECT_EQ(streamed.ok_count, whole.ok_count) << label;
  }
  // What the rows are, so that both ways being wrong alike shows.
  const MappingOutcome moved = map_sources_to_target({{path, "表头下移"}}, s, 2);
  using Rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(moved.rows, (Rows{{"表头下移", "张3", "12", "张三/备注=2024-01-01", "F"},
                              {"表头下移", "", "", "", "F"},
                              {"表头下移", "", "李四", "", "F"},
                              {"表头下移", "", "", "备注=备注甲", "F"},
                              {"表头下移", "王五", "2024-01-09", "王五", "F"}}));
  EXPECT_EQ(map_sources_to_target({{path, "四十空行"}}, s, 1).rows.size(), 29u);
}

}  // namespace
}  // namespace tabulane::mapping
