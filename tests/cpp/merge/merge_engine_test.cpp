#include <gtest/gtest.h>

#include "support/memory_sheet.h"
#include "merge/merge_engine.h"
#include "merge/merge_headers.h"
#include "merge/merge_preview_rows.h"
#include "merge/merge_refs.h"
#include "platform/path_names.h"

namespace tabulane::merge {
namespace {

using workbook::testing::MemorySheet;
using Rows = std::vector<std::vector<std::string>>;

MergePart part_of(const MemorySheet& sheet, uint32_t h = 1, std::string label = "x.xlsx") {
  auto r = read_merge_part(sheet, "/d/x.xlsx", h);
  EXPECT_TRUE(r.ok()) << r.error();
  MergePart p = std::move(r).value();
  p.label = std::move(label);
  return p;
}

// The whole merged sheet as display texts: prefix rows, header row, data rows.
Rows sheet_texts(const MergeTable& t) {
  return read_preview_rows(t, t.headers.size(), 1, t.prefix_rows.size() + 1 + t.data_row_count());
}

TEST(MergeHeaders, DedupeAsRead) {
  std::vector<std::string> a{"姓名", "金额", "金额", "金额"};
  dedupe_merge_headers(a);
  EXPECT_EQ(a, (std::vector<std::string>{"姓名", "金额", "金额.1", "金额.2"}));
  std::vector<std::string> b{"X", "X", "X.1"};
  dedupe_merge_headers(b);
  EXPECT_EQ(b, (std::vector<std::string>{"X", "X.1", "X.1"}));
}

TEST(MergeHeaders, SourceColumnTakesAFreeName) {
  EXPECT_EQ(source_column_name({"姓名"}), "来源文件");
  EXPECT_EQ(source_column_name({"来源文件"}), "来源文件.1");
  EXPECT_EQ(source_column_name({"来源文件.1", "来源文件"}), "来源文件.2");
}

TEST(MergeRefs, ShiftRight) {
  const std::pair<const char*, const char*> cases[] = {
      {"B3", "C3"}, {"Z9", "AA9"}, {"az10", "BA10"}, {"7", "A7"}, {"C", "D1"}, {"C+4", "D4"}, {"C-4", "D1"},
      {"ZZ1", "AAA1"}};
  for (auto [in, want] : cases) EXPECT_EQ(shift_cell_ref_right(in), want) << in;
}

TEST(MergeFiles, NameAndExtension) {
  EXPECT_EQ(platform::shown_file_name("/a/b/报表.xlsx"), "报表.xlsx");
  EXPECT_EQ(platform::shown_file_name("/a/b/"), "b");
  EXPECT_EQ(platform::shown_file_name("/"), "/");
  EXPECT_EQ(platform::shown_file_name("/a/bad\xff.xlsx"), "bad\xEF\xBF\xBD.xlsx");
  EXPECT_TRUE(has_xlsx_extension("/a/B.XLSX"));
  EXPECT_TRUE(has_xlsx_extension("a.b.xlsx"));
  EXPECT_FALSE(has_xlsx_extension("/a/.xlsx"));
  EXPECT_FALSE(has_xlsx_extension("/a/notes.csv"));
  EXPECT_FALSE(has_xlsx_extension("/a/xlsx"));
}

TEST(MergeRead, TitleRowCheck) {
  struct Case {
    Rows rows;
    std::vector<std::string> merges;
    uint32_t h;
    bool flagged;
  } cases[] = {
      {{{"2024年度销售汇总表"}, {"a", "b"}}, {}, 1, true},
      {{{"销售汇总"}, {"a", "b"}}, {}, 1, false},
      {{{"2024年度销售汇总表", "x"}, {"a", "b"}}, {}, 1, false},
      {{{"", "", "2024年度销售汇总表"}, {"a", "b", "c"}}, {}, 1, true},
      {{{"a", "b"}, {"1", "2"}}, {"A1:B1"}, 1, true},
      {{{"a", "b"}, {"1", "2"}, {"3", "4"}}, {"A2:B3"}, 1, false},
      {{{"2024年度销售汇总表"}, {"a", "b"}}, {"A1:B1"}, 2, false},
  };
  for (const auto& c : cases) {
    MemorySheet s(c.rows, c.merges);
    EXPECT_EQ(part_of(s, c.h).title_row, c.flagged) << c.rows[0].back();
  }
}

TEST(MergeRead, HeaderRowBeyondTheSheet) {
  MemorySheet s(Rows{{"a"}, {"1"}});
  auto r = read_merge_part(s, "/d/x.xlsx", 3);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "/d/x.xlsx: 表头行（第 3 行）超出工作表行数（共 2 行）");
  MemorySheet t(Rows{{"t"}, {"u"}, {"a", "b"}});
  MergePart p = part_of(t, 3);
  EXPECT_EQ(p.headers, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(p.row_count(), 0u);
  EXPECT_EQ(p.prefix_rows.size(), 2u);
}

TEST(MergeRead, DropsRowsWithoutContentAndTrims) {
  MemorySheet s(Rows{{" 姓名 ", "金额", "", "X"},
                 {"  ", "", "", ""},
                 {"", "#n:0", "", ""},
                 {"", "", "#b:0", ""},
                 {"\u3000李四 ", "#n:2", "", ""}});
  MergePart p = part_of(s);
  EXPECT_EQ(p.headers, (std::vector<std::string>{"姓名", "金额", "Unnamed: 2", "X"}));
  ASSERT_EQ(p.row_count(), 3u);  // the blanks-only row is gone; 0 and FALSE stay
  EXPECT_EQ(p.store.text(p.cell(2, 0)), "李四");
}

TEST(MergeAssemble, JoinsColumnsByName) {
  MemorySheet a(Rows{{"姓名", "金额"}, {"张三", "#n:1"}});
  MemorySheet b(Rows{{"金额 ", "备注"}, {"#n:2", "新"}});
  std::vector<MergePart> parts;
  parts.push_back(part_of(a, 1, "a.xlsx · 一月"));
  parts.push_back(part_of(b, 1, "b.xlsx"));
  MergeTable t = assemble_merge_table(std::move(parts), false);
  EXPECT_EQ(sheet_texts(t), (Rows{{"姓名", "金额", "备注"}, {"张三", "1", ""}, {"", "2", "新"}}));
}

TEST(MergeAssemble, SourceColumnAndPrefixArea) {
  MemorySheet a(Rows{{"2024年度销售汇总表"}, {"姓名", "来源文件"}, {"张三", "x"}}, {"A1:B1"});
  MemorySheet b(Rows{{"另一个标题"}, {"姓名", "金额"}, {"李四", "#n:3"}});
  std::vector<MergePart> parts;
  parts.push_back(part_of(a, 2, "a.xlsx"));
  parts.push_back(part_of(b, 2, " b.xlsx · 二月 "));
  MergeTable t = assemble_merge_table(std::move(parts), true);
  EXPECT_EQ(sheet_texts(t), (Rows{{"", "2024年度销售汇总表", "2024年度销售汇总表", ""},
                                  {"来源文件.1", "姓名", "来源文件", "金额"},
                                  {"a.xlsx", "张三", "x", ""},
                                  {"b.xlsx · 二月", "李四", "", "3"}}));
  EXPECT_EQ(t.prefix_merges, (std::vector<std::string>{"B1:C1"}));
  ASSERT_EQ(t.prefix_spans.size(), 1u);
  EXPECT_EQ(t.prefix_spans[0][1].colspan, 2u);
  EXPECT_TRUE(t.prefix_spans[0][2].skip);
  EXPECT_EQ(t.prefix_spans[0][3].colspan, 1u);  // padded
}

TEST(MergeAssemble, RepeatedNamesTakeTheRightmostColumn) {
  MemorySheet a(Rows{{"X", "X", "X.1"}, {"a", "b", "c"}, {"", "only-shadowed", ""}});
  std::vector<MergePart> parts;
  parts.push_back(part_of(a));
  MergeTable t = assemble_merge_table(std::move(parts), false);
  // X, X.1, X.1: both X.1 entries read the rightmost column; the row whose
  // only content sits in the shadowed column is dropped.
  EXPECT_EQ(sheet_texts(t), (Rows{{"X", "X.1", "X.1"}, {"a", "c", "c"}}));
}

TEST(MergeAssemble, MergedDataValueFillsEveryRow) {
  MemorySheet a(Rows{{"名", "区"}, {"a", "华东"}, {"b", ""}, {"c", ""}}, {"B2:B4"});
  std::vector<MergePart> parts;
  parts.push_back(part_of(a));
  MergeTable t = assemble_merge_table(std::move(parts), false);
  EXPECT_EQ(sheet_texts(t), (Rows{{"名", "区"}, {"a", "华东"}, {"b", "华东"}, {"c", "华东"}}));
}

TEST(MergePreviewRows, WalksAcrossBlocks) {
  std::vector<MergePart> parts;
  MemorySheet empty(Rows{});
  MemorySheet a(Rows{{"v"}, {"1"}, {"2"}});
  MemorySheet b(Rows{{"v"}, {"3"}});
  parts.push_back(part_of(a));
  parts.push_back(part_of(empty));
  parts.push_back(part_of(b));
  MergeTable t = assemble_merge_table(std::move(parts), false);
  EXPECT_EQ(read_preview_rows(t, 1, 2, 3), (Rows{{"1"}, {"2"}, {"3"}}));
  EXPECT_EQ(read_preview_rows(t, 2, 3, 2), (Rows{{"2", ""}, {"3", ""}}));
}

TEST(MergePreviewRows, WidthEndsAtTheLastValueShown) {
  // The blank text in C4 makes the sheet three columns wide; the merged
  // sheet keeps them ("Unnamed: 1", "Unnamed: 2"), the preview shows what
  // holds a value in the rows it shows.
  struct Case {
    Rows rows;
    uint32_t h;
    bool source;
    size_t shown, width;
  } cases[] = {
      {{{"名", "", ""}, {"a", "", ""}, {"b", "", ""}, {"", "", "  "}}, 1, false, 200, 1},
      {{{"名", "", ""}, {"a", "", ""}, {"b", "", "#n:5"}}, 1, false, 1, 1},    // C3 is not shown
      {{{"名", "", ""}, {"a", "", ""}, {"b", "", "#n:5"}}, 1, false, 2, 3},
      {{{"名", "", ""}, {"a", "", ""}, {"b", "", "#n:5"}}, 1, true, 1, 2},     // the source column counts
      {{{"", "", "注"}, {"名", "", ""}, {"a", "", ""}}, 2, false, 200, 3},       // a prefix value
      {{{"名", "", "备注"}, {"a", "", ""}}, 1, false, 200, 3},                   // a header of the sheet's own
  };
  for (const auto& c : cases) {
    MemorySheet s(c.rows);
    std::vector<MergePart> parts;
    parts.push_back(part_of(s, c.h));
    MergeTable t = assemble_merge_table(std::move(parts), c.source);
    EXPECT_EQ(t.headers.size(), 3u + c.source);
    EXPECT_EQ(preview_width(t, c.shown), c.width) << c.rows[0][0] << " " << c.shown;
  }
}

}  // namespace
}  // namespace tabulane::merge
