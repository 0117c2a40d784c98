// The readers that answer the top of a sheet (the column listing through the
// workbook cache, preview_single_excel, the template sheet grid) keep only
// the cells of the rows they show, yet answer as a reading of the whole
// sheet does: what lies below those rows still sets the extent, a merged
// range reaching down still covers the rows shown, a row listed late in the
// file still counts, and a refused cell anywhere still refuses the sheet.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "template_fill/template_fill_commands.h"
#include "workbook/column_listing.h"
#include "workbook/single_preview.h"
#include "workbook/workbook_cache.h"
#include "xlsx/support/craft_workbook.h"

namespace tabulane::workbook {
namespace {

using Names = std::vector<std::string>;

std::string text_cell(const std::string& ref, const std::string& text) {
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}
std::string row(uint32_t r, const std::string& cells) {
  return "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>";
}

class FirstRowsTest : public ::testing::Test {
 protected:
  void SetUp() override { clear_workbook_cache(); }
  void TearDown() override { clear_workbook_cache(); }
  // A workbook of the given sheets (name, XML), written into the test folder.
  std::string book(const std::string& name, std::vector<std::pair<std::string, std::string>> sheets) {
    std::vector<craft::Sheet> parts;
    for (auto& [sheet, xml] : sheets) parts.push_back(craft::sheet(sheet, xml));
    std::string path = dir_.file(name);
    zip_craft::write_file(path, craft::workbook(std::move(parts)));
    return path;
  }
  TempDir dir_;
};

// Row 1 holds one text under a range merged across A1:C1; row 40, below
// every row the readers keep, holds the sheet's last column.
const std::string kWideBelow =
    craft::sheet_xml(row(1, text_cell("A1", "名")) + row(40, "<c r=\"E40\"><v>7</v></c>"),
                     "<mergeCells count=\"1\"><mergeCell ref=\"A1:C1\"/></mergeCells>");

TEST_F(FirstRowsTest, ACellBelowTheKeptRowsWidensTheHeaderScan) {
  std::string path = book("wide.xlsx", {{"S", kWideBelow},
                                        {"narrow", craft::sheet_xml(row(1, text_cell("A1", "名")),
                                                                    "<mergeCells count=\"1\"><mergeCell "
                                                                    "ref=\"A1:C1\"/></mergeCells>")}});
  // The merged header reads across the sheet's extent (to E): three names.
  auto wide = list_sheet_columns(path, "S", 1);
  ASSERT_TRUE(wide.ok()) << wide.error();
  EXPECT_EQ(wide->columns, (Names{"名", "名（B）", "名（C）"}));
  EXPECT_EQ(wide->output_headers, (Names{"名", "名", "名"}));
  // Without the cell below, the extent ends at A.
  auto narrow = list_sheet_columns(path, "narrow", 1);
  ASSERT_TRUE(narrow.ok()) << narrow.error();
  EXPECT_EQ(narrow->columns, (Names{"名"}));

  // The grid and the preview count the rows down to the last one.
  auto grid = template_fill::sheet_preview_command(path, "S", 2);
  ASSERT_TRUE(grid.ok()) << grid.error();
  EXPECT_EQ(grid->total_rows, 40u);
  EXPECT_TRUE(grid->truncated);
  ASSERT_EQ(grid->rows.size(), 2u);
  EXPECT_EQ(grid->rows[0], (Names{"名", "名", "名", "", ""}));
  auto beyond = preview_single_excel(path, "S", 45, 10);
  ASSERT_FALSE(beyond.ok());
  EXPECT_EQ(beyond.error(), "表头行（第 45 行）超出工作表行数（共 40 行）");
  auto shown = preview_single_excel(path, "S", 1, 200);
  ASSERT_TRUE(shown.ok()) << shown.error();
  ASSERT_EQ(shown->rows.size(), 40u);
  EXPECT_EQ(shown->rows[39], (Names{"", "", "", "", "7"}));
}

TEST_F(FirstRowsTest, AMergedRangeReachingBelowCoversTheRowsShown) {
  // A2:B60 starts in the rows shown and ends far below them.
  std::string path = book("merged.xlsx", {{"S", craft::sheet_xml(row(1, text_cell("A1", "题")) +
                                                                     row(2, text_cell("A2", "并")) +
                                                                     row(70, "<c r=\"A70\"><v>1</v></c>"),
                                                                 "<mergeCells count=\"1\"><mergeCell "
                                                                 "ref=\"A2:B60\"/></mergeCells>")}});
  auto p = preview_single_excel(path, "S", 4, 3);
  ASSERT_TRUE(p.ok()) << p.error();
  ASSERT_EQ(p->rows.size(), 3u);
  EXPECT_EQ(p->rows[1], (Names{"并", "并"}));
  EXPECT_EQ(p->rows[2], (Names{"并", "并"}));
  ASSERT_EQ(p->prefix_spans.size(), 3u);
  EXPECT_FALSE(p->prefix_spans[1][0].skip);
  EXPECT_EQ(p->prefix_spans[1][0].colspan, 2u);
  EXPECT_TRUE(p->prefix_spans[2][0].skip);
  // A header row inside the range reads its top-left cell (across the
  // sheet's extent, which ends at A: merged ranges do not widen it).
  auto listed = list_sheet_columns(path, "S", 3);
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(listed->columns, (Names{"并"}));
}

TEST_F(FirstRowsTest, ARowListedLateInTheFileStillCounts) {
  // The header row comes after rows far below it, and one of its cells
  // after that again.
  std::string xml = craft::sheet_xml(row(50, "<c r=\"A50\"><v>5</v></c>") + row(1, text_cell("A1", "甲")) +
                                     row(90, "<c r=\"A90\"><v>9</v></c>") + row(1, text_cell("B1", "乙")));
  std::string path = book("late.xlsx", {{"S", xml}});
  auto listed = list_sheet_columns(path, "S", 1);
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(listed->columns, (Names{"甲", "乙"}));
  auto p = preview_single_excel(path, "S", 1, 2);
  ASSERT_TRUE(p.ok()) << p.error();
  ASSERT_EQ(p->rows.size(), 2u);
  EXPECT_EQ(p->rows[0], (Names{"甲", "乙"}));
  auto grid = template_fill::sheet_preview_command(path, "S", 1);
  ASSERT_TRUE(grid.ok()) << grid.error();
  EXPECT_EQ(grid->rows[0], (Names{"甲", "乙"}));
  EXPECT_EQ(grid->total_rows, 90u);
}

TEST_F(FirstRowsTest, TheCachedTopRowsServeHeaderRowsWithinThemAndAreReadDeeperBelow) {
  std::string path = book("deep.xlsx", {{"S", craft::sheet_xml(row(1, text_cell("A1", "上")) +
                                                                row(40, text_cell("A40", "下") + text_cell("B40", "末")) +
                                                                row(200, "<c r=\"A200\"><v>1</v></c>"))}});
  const uint64_t reads = workbook_cache_file_reads();
  auto top = list_sheet_columns(path, "S", 1);
  ASSERT_TRUE(top.ok()) << top.error();
  EXPECT_EQ(top->columns, (Names{"上"}));
  auto deep = list_sheet_columns(path, "S", 40);
  ASSERT_TRUE(deep.ok()) << deep.error();
  EXPECT_EQ(deep->columns, (Names{"下", "末"}));
  auto again = list_sheet_columns(path, "S", 1);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->columns, (Names{"上"}));
  auto empty_row = list_sheet_columns(path, "S", 41);
  ASSERT_TRUE(empty_row.ok()) << empty_row.error();
  EXPECT_TRUE(empty_row->columns.empty());
  EXPECT_EQ(workbook_cache_file_reads(), reads + 1);  // one workbook read for all four
}

TEST_F(FirstRowsTest, APreviewAskedAgainAndTheListingAfterItReuseTheRowsRead) {
  std::string path = book("again.xlsx", {{"S", kWideBelow}});
  const uint64_t reads = workbook_cache_file_reads();
  auto first = preview_single_excel(path, "S", 1, 200);
  ASSERT_TRUE(first.ok()) << first.error();
  auto other_header = preview_single_excel(path, "S", 3, 200);
  ASSERT_TRUE(other_header.ok()) << other_header.error();
  EXPECT_EQ(other_header->rows, first->rows);
  EXPECT_EQ(other_header->meta_row_count, 2u);
  auto listed = list_sheet_columns(path, "S", 1);
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(listed->columns, (Names{"名", "名（B）", "名（C）"}));
  EXPECT_EQ(workbook_cache_file_reads(), reads + 1);
  // A sheet name that is not there forgets the workbook, as the listing does.
  EXPECT_EQ(preview_single_excel(path, "T", 1, 200).error(), "找不到工作表：T");
  EXPECT_EQ(workbook_cache_entry_count(), 0u);
}

TEST_F(FirstRowsTest, ARefusedCellFarBelowStillRefusesTheSheetButNotItsNeighbours) {
  std::string bad = craft::sheet_xml(row(1, text_cell("A1", "名")) + row(60, "<c r=\"XFE60\"><v>1</v></c>"));
  std::string path = book("bad.xlsx", {{"好", craft::sheet_xml(row(1, text_cell("A1", "名")))}, {"坏", bad}});
  const std::string why = "xl/worksheets/sheet2.xml: 单元格 XFE60 超出工作表范围（最大为 XFD1048576）";
  auto listed = list_sheet_columns(path, "坏", 1);
  ASSERT_FALSE(listed.ok());
  // The column listing names the file and the sheet, as every reader's refusal does.
  EXPECT_EQ(listed.error(), path + ": " + why + "（工作表：坏）");
  auto p = preview_single_excel(path, "坏", 1, 10);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error(), path + ": " + why);
  auto grid = template_fill::sheet_preview_command(path, "坏", 10);
  ASSERT_FALSE(grid.ok());
  EXPECT_EQ(grid.error(), path + ": " + why);
  // The sheet beside it is read alone: its neighbour's fault is not its own.
  auto good = template_fill::sheet_preview_command(path, "好", 10);
  ASSERT_TRUE(good.ok()) << good.error();
  EXPECT_EQ(good->rows, (std::vector<Names>{{"名"}}));
  EXPECT_TRUE(list_sheet_columns(path, "好", 1).ok());
  EXPECT_TRUE(preview_single_excel(path, "好", 1, 10).ok());
}

}  // namespace
}  // namespace tabulane::workbook
