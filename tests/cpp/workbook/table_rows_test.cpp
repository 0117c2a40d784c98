// The table rule as the plain readers of a sheet apply it, over the gap
// layouts the streamed passes are checked against too.
#include "workbook/table_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "support/gap_layouts.h"
#include "workbook/sheet_source_reader.h"
#include "xlsx/sheet_reader.h"

namespace tabulane::workbook {
namespace {

using namespace sheet_fixtures;

TEST(TableRows, EmptyRowsEndTheTableAsEachGapLayoutSays) {
  for (const gap_layouts::GapLayout& layout : gap_layouts::gap_layouts()) {
    SCOPED_TRACE(layout.name);
    // The header on row 1, the layout from row 2 to the sheet's end.
    const RowMaker data = [](uint32_t r) -> std::vector<FixtureCell> {
      if (r == 1) return {{1, FixtureCell::text, "编号"}, {2, FixtureCell::text, "数量"}, {4, FixtureCell::text, "备注"}};
      return {{1, FixtureCell::text, "K" + std::to_string(r)}, {2, FixtureCell::number, std::to_string(r)}};
    };
    const uint32_t last = 1 + uint32_t(std::strlen(layout.rows));
    auto ws = xlsx::read_worksheet_xml(sheet_xml(last, gap_layouts::with_layout(layout, 2, data), "", {}),
                                       std::make_shared<xlsx::WorkbookParts>());
    ASSERT_TRUE(ws.ok()) << ws.error();
    const WorksheetSource sheet(*ws);
    const NumberedRows rows = read_data_rows_numbered(sheet, 1, {1, 2, 4});
    EXPECT_EQ(rows.rows.size(), layout.data_rows);
    EXPECT_EQ(rows.rows_after_gap, layout.after_gap);
    EXPECT_EQ(read_data_rows(sheet, 1, {1, 2, 4}).size(), layout.data_rows);
  }
}

}  // namespace
}  // namespace tabulane::workbook
