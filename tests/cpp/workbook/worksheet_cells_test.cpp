// The cell model read from worksheets: the serials a reader asks for (as
// stored, or moved into the 1900 system), the display texts the model gives
// in either case, and the header readers over any sheet source.
#include <gtest/gtest.h>

#include "support/memory_sheet.h"
#include "workbook/cell_snapshot.h"
#include "workbook/header_rows.h"
#include "workbook/open_workbook.h"
#include "workbook/sheet_source_reader.h"
#include "workbook/single_preview.h"
#include "support/fixture_paths.h"

namespace tabulane::workbook {
namespace {

// 2024-03-05 and 1904-01-02 as a 1904-based workbook stores them, and as the
// 1900 system numbers them.
constexpr double kStored[] = {43894, 1};
constexpr double kIn1900[] = {45356, 1463};
const char* const kShown[] = {"2024-03-05", "1904-01-02"};

TEST(WorksheetCells, DateSerialsAsStoredOrIn1900SystemShowTheSameDate) {
  for (const char* name : {"date1904.xlsx", "lo_date1904.xlsx"}) {
    auto wb = open_workbook_checked(reader_fixture(name));
    ASSERT_TRUE(wb.ok()) << wb.error();
    ASSERT_TRUE(wb->date1904());
    const xlsx::Worksheet& ws = **wb->sheet(0);
    const WorksheetSource stored(ws, DateSerials::as_stored), moved(ws, DateSerials::in_1900_system);
    CellStore store;
    std::vector<ColumnCell> a, b;
    for (uint32_t r = 1; r <= 2; ++r) {
      stored.read_row(r, 1, store, a);
      moved.read_row(r, 1, store, b);
      ASSERT_EQ(a.size(), 1u);
      ASSERT_EQ(b.size(), 1u);
      EXPECT_DOUBLE_EQ(CellStore::number(a[0].cell), kStored[r - 1]) << name;
      EXPECT_DOUBLE_EQ(CellStore::number(b[0].cell), kIn1900[r - 1]) << name;
      EXPECT_EQ(shown_text(store, a[0].cell, true), kShown[r - 1]) << name;
      EXPECT_EQ(shown_text(store, b[0].cell, false), kShown[r - 1]) << name;
      // A snapshot keeps the serial as the workbook stores it.
      EXPECT_DOUBLE_EQ(std::get<double>(read_cell_snapshot(ws, 1, r).payload), kStored[r - 1]) << name;
    }
    // A plain number is no date and moves in neither reading.
    moved.read_row(3, 1, store, b);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_DOUBLE_EQ(CellStore::number(b[0].cell), 1);

    auto preview = preview_single_excel(reader_fixture(name), "dates", 1, 10);
    ASSERT_TRUE(preview.ok()) << preview.error();
    EXPECT_EQ(preview->rows, (std::vector<std::vector<std::string>>{{kShown[0]}, {kShown[1]}, {"1"}})) << name;
  }
}

TEST(SheetSourceHeaders, ReadAnySheetSourceAsAWorksheetIsRead) {
  using testing::MemorySheet;
  using Rows = std::vector<std::vector<std::string>>;
  const MemorySheet sheet(Rows{{"标题"}, {" 姓名 ", "", "姓名", "#n:7"}, {"张三", "", "x", "#n:1"}, {}, {"李四"}},
                          {"A1:D1"});
  const HeaderNames names = read_header_names(sheet, 2);
  EXPECT_EQ(names.names, (std::vector<std::string>{"姓名", "未命名列2", "姓名（C）", "7"}));
  EXPECT_EQ(names.cols, (std::vector<uint32_t>{1, 2, 3, 4}));
  // The merged title reads in every column of its range.
  EXPECT_EQ(read_sheet_columns(sheet, 1).output_headers, (std::vector<std::string>{"标题", "标题", "标题", "标题"}));
  EXPECT_EQ(read_data_rows(sheet, 2, {4, 1}), (Rows{{"1", "张三"}, {"", "李四"}}));
}

}  // namespace
}  // namespace tabulane::workbook
