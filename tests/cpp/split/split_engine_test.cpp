// The split engines over in-memory sheets: names, grouping, part file
// names, collisions, the cut and delimiter detection.
#include "split/split_engine.h"

#include <gtest/gtest.h>

#include "split/split_names.h"
#include "split/split_report.h"
#include "split/split_rows_engine.h"
#include "support/memory_sheet.h"

namespace tabulane::split {
namespace {

using workbook::testing::MemorySheet;

SplitGrid grid_of(std::vector<std::vector<std::string>> rows) {
  return sheet_to_grid(std::make_unique<MemorySheet>(std::move(rows)));
}

SplitRequest column_request(std::string column) {
  SplitRequest r;
  r.mode = "column";
  r.split_column = std::move(column);
  return r;
}

std::vector<std::string> names_of(const std::vector<SplitPart>& parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.push_back(p.name);
  return out;
}

TEST(SanitizeFileName, Cases) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"北京", "北京"},
      {"a/b", "ab"},
      {"\"*/:<>?\\|", "未分组"},
      {"  x  ", "x"},
      {"<>", "未分组"},
      {"tab\x01name", "tabname"},            // control characters go too
      {std::string("a\0b", 3), "ab"},         // a NUL would cut the path short
      {"x\x7f\xc2\x85y", "xy"},               // DEL and a C1 control
      {"a b", "a b"},
      {std::string(70, 'z'), std::string(60, 'z')},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.in), c.out) << c.in;
  // 60 code points, not bytes; the cut text is not trimmed again.
  std::string han;
  for (int i = 0; i < 59; ++i) han += "汉";
  EXPECT_EQ(sanitize_file_name(han + " 尾巴"), han + " ");
}

TEST(OutputSheetName, Cases) {
  EXPECT_EQ(output_sheet_name("Q1/Q2"), "Q1Q2");
  EXPECT_EQ(output_sheet_name(std::string(40, 'a')), std::string(31, 'a'));
  EXPECT_EQ(output_sheet_name("[*]"), "Sheet1");
  EXPECT_EQ(output_sheet_name("   "), "Sheet1");
  EXPECT_EQ(output_sheet_name(""), "Sheet1");
  EXPECT_EQ(output_sheet_name(" 表 "), " 表 ");
  // Dropped characters do not count towards the 31.
  EXPECT_EQ(output_sheet_name("::" + std::string(31, 'b') + "c"), std::string(31, 'b'));
}

TEST(SourceStem, Cases) {
  EXPECT_EQ(source_stem("/d/销售.xlsx"), "销售");
  EXPECT_EQ(source_stem("/d/a.b.xlsx"), "a.b");
  EXPECT_EQ(source_stem("/d/.xlsx"), ".xlsx");
  EXPECT_EQ(source_stem("/d/noext"), "noext");
  EXPECT_EQ(source_stem("/"), "拆分");
  EXPECT_EQ(source_stem(".."), "拆分");
  EXPECT_EQ(split_rows_output_path("/数据/名单.xlsx", "  "), "/数据/名单_拆行.xlsx");
  EXPECT_EQ(split_rows_output_path("/数据/名单.xlsx", " /o/x.xlsx "), "/o/x.xlsx");
}

TEST(GroupRows, ColumnModeKeysTrimmedBlankAndNumbers) {
  SplitGrid g = grid_of({{"部门", "v"},
                         {"北京", "1"},
                         {" 北京", "2"},
                         {"北京\u3000", "3"},
                         {"", "4"},
                         {"   ", "5"},
                         {},
                         {"未分组", "7"},
                         {"#n:1", "8"},
                         {"#n:1.0", "9"},
                         {"上海", "10"}});
  auto parts = group_rows_for_split(g, column_request(" 部门 "));
  ASSERT_TRUE(parts.ok()) << parts.error();
  EXPECT_EQ(names_of(*parts), (std::vector<std::string>{"北京", "未分组", "1", "上海"}));
  EXPECT_EQ((*parts)[0].rows, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ((*parts)[1].rows, (std::vector<uint32_t>{3, 4, 5, 6}));
  EXPECT_EQ((*parts)[2].rows, (std::vector<uint32_t>{7, 8}));
}

TEST(GroupRows, RowsModeChunksAndFailures) {
  SplitGrid g = grid_of({{"h"}, {"a"}, {"b"}, {"c"}, {"d"}, {"e"}});
  SplitRequest r;
  r.mode = "rows";
  r.rows_per_file = 2;
  auto parts = group_rows_for_split(g, r);
  ASSERT_TRUE(parts.ok());
  ASSERT_EQ(parts->size(), 3u);
  EXPECT_EQ((*parts)[0].rows, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ((*parts)[2].rows, (std::vector<uint32_t>{4}));
  EXPECT_EQ(names_of(*parts), (std::vector<std::string>{"1", "2", "3"}));
  r.rows_per_file = 0;
  EXPECT_EQ(group_rows_for_split(g, r)->size(), 5u);

  for (const char* mode : {"Rows", " rows", "Column", ""}) {
    r.mode = mode;
    auto bad = group_rows_for_split(g, r);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), std::string("不支持的拆分模式：") + mode);
  }
  auto missing = group_rows_for_split(g, column_request(" 无此列"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "找不到列「 无此列」，请重新选择分组列。");
  // A header row alone: no parts, no failure.
  EXPECT_TRUE(group_rows_for_split(grid_of({{"h"}}), column_request("h"))->empty());
}

TEST(GroupRows, PickedColumnWinsOverTheFirstOfTheSameText) {
  SplitGrid g = grid_of({{"名称", "", "名称"}, {"甲", "g1", "x"}, {"乙", "g2", "x"}});
  SplitRequest r = column_request("名称");
  r.split_column_index = 2;
  EXPECT_EQ(names_of(*group_rows_for_split(g, r)), (std::vector<std::string>{"x"}));
  r.split_column_index = std::nullopt;  // the text alone: the first such column
  EXPECT_EQ(names_of(*group_rows_for_split(g, r)), (std::vector<std::string>{"甲", "乙"}));
  SplitRequest blank = column_request("");
  blank.split_column_index = 1;
  EXPECT_EQ(names_of(*group_rows_for_split(g, blank)), (std::vector<std::string>{"g1", "g2"}));
  // An index whose header no longer reads as the text sent falls back to the text.
  r.split_column_index = 1;
  EXPECT_EQ(names_of(*group_rows_for_split(g, r)), (std::vector<std::string>{"甲", "乙"}));
}

TEST(PartFileNames, CollisionsAndCounters) {
  std::vector<SplitPart> parts = {{"a/b", {}}, {"ab", {}}, {"北京", {}}, {"a:b", {}}, {"<>", {}}};
  EXPECT_EQ(part_file_names(parts, true, "销售"),
            (std::vector<std::string>{"销售_ab.xlsx", "销售_ab_2.xlsx", "销售_北京.xlsx", "销售_ab_3.xlsx",
                                      "销售_未分组.xlsx"}));
  std::vector<SplitPart> chunks = {{"1", {}}, {"2", {}}};
  EXPECT_EQ(part_file_names(chunks, false, "s"), (std::vector<std::string>{"s_1.xlsx", "s_2.xlsx"}));
  EXPECT_EQ(name_collisions({"ab", "x", "ab"}), (std::vector<bool>{true, false, true}));
}

TEST(GridWidth, TextsCoverOnlyColumnsWithValues) {
  SplitGrid g = grid_of({{"a", "b"}, {"1", "", "", "x"}});
  EXPECT_EQ(g.header_texts, (std::vector<std::string>{"a", "b", "", ""}));
  EXPECT_EQ(g.row_texts(0), (std::vector<std::string>{"1", "", "", "x"}));
  // Blank rows inside the used range are data rows.
  SplitGrid gaps = grid_of({{"h"}, {"a"}, {}, {}, {"b"}});
  EXPECT_EQ(gaps.row_count(), 4u);
  EXPECT_EQ(grid_of({{"h"}}).row_count(), 0u);
}

TEST(CutText, Cases) {
  using V = std::vector<std::string>;
  struct Case {
    std::string text, delim;
    bool trim, drop;
    V out;
  } cases[] = {
      {"412, 413, 414", ",", true, true, {"412", "413", "414"}},
      {"412, 413, 414", ",", false, true, {"412", " 413", " 414"}},
      {"a,,b,", ",", false, false, {"a", "", "b", ""}},
      {"a,,b,", ",", false, true, {"a", "b"}},
      {"", ",", true, true, {}},
      {"", ",", true, false, {""}},
      {" x ", "", true, true, {"x"}},   // no delimiter: one piece, kept even when empty
      {"", "", true, true, {""}},
      {"a; b;c", "; ", false, false, {"a", "b;c"}},
      {"aaa", "aa", false, false, {"", "a"}},
      {"x\ny", "\n", false, false, {"x", "y"}},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_text(c.text, c.delim, c.trim, c.drop), c.out) << c.text << "|" << c.delim;
}

TEST(SplitCells, CountsRowsAndDrops) {
  SplitGrid g = grid_of({{"k", "v"}, {"a", "x,y"}, {"b", ""}, {"c", "z"}});
  SplitRowsRequest r;
  r.delimiter = ",";
  r.drop_empty = true;
  CutResult cut = split_cells_to_rows(g, 1, r);
  ASSERT_EQ(cut.rows.size(), 3u);  // x, y, z; the empty row dropped
  EXPECT_EQ(cut.split_rows, 1u);
  EXPECT_EQ(cut.rows[2].source, 2u);
  auto head = take_rows_head(g, 1, cut, 2);
  EXPECT_EQ(head, (std::vector<std::vector<std::string>>{{"a", "x"}, {"a", "y"}}));
  EXPECT_EQ(split_rows_preview_message(3, 1, 3, "\n"), "共 3 行数据，未拆出多段（未在该列找到「\\n」）。");
  EXPECT_EQ(split_rows_preview_message(3, 1, 4, ","), "共 3 行数据，其中 1 行被拆开，拆成 4 行（3 → 4 行）。");
}

TEST(DetectDelimiter, Cases) {
  auto detect = [](std::vector<std::string> texts) {
    std::vector<std::vector<std::string>> rows = {{"h"}};
    for (auto& t : texts) rows.push_back({t});
    return detect_delimiter(grid_of(rows), 0);
  };
  EXPECT_EQ(detect({"a，b，c", "x,y,z"}), "，");   // a tie goes to the earlier candidate
  EXPECT_EQ(detect({"a，b", "x,y,z,w"}), ",");
  EXPECT_EQ(detect({"a b", "c"}), " ");
  EXPECT_EQ(detect({"a", "b"}), std::nullopt);
  // Only the first 200 data rows are read.
  std::vector<std::string> many(200, "plain");
  many.push_back("a,b");
  EXPECT_EQ(detect(many), std::nullopt);
}

}  // namespace
}  // namespace tabulane::split
