// Row elements taken apart where their cells stand, as the streamed
// passes take a large sheet's rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workbook/row_cells.h"

namespace tabulane::workbook {
namespace {

// The cells of a row element are found where they stand, or the row is
// not taken apart.
TEST(RowCells, AreFoundInColumnOrderOrNotAtAll) {
  struct RowCase {
    const char* xml;
    uint32_t row;
    std::vector<uint32_t> cols;  // empty with ok false: refused
    bool ok;
  };
  const std::vector<RowCase> cases = {
      {"<row r=\"4\"><c r=\"A4\" t=\"s\"><v>3</v></c><c r=\"C4\"/><c><v>1</v></c></row>", 4, {1, 3, 4}, true},
      {"<x:row r=\"2\"><x:c r=\"B2\" t=\"inlineStr\"><x:is><x:t>a</x:t></x:is></x:c></x:row>", 2, {2}, true},
      {"<row r=\"5\"/>", 5, {}, true},
      {"<row r=\"4\"><c r=\"B4\"/><c r=\"A4\"/></row>", 4, {}, false},
      {"<row r=\"4\"><c r=\"A5\"/></row>", 4, {}, false},
      {"<row r=\"4\"><c r=\"XFE4\"/></row>", 4, {}, false},
      {"<row r=\"4\"><extLst/></row>", 4, {}, false},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.xml);
    RowCells cells;
    ASSERT_EQ(scan_row_cells(c.xml, c.row, cells), c.ok);
    if (!c.ok) continue;
    std::vector<uint32_t> cols;
    for (const RowCell& cell : cells.cells) cols.push_back(cell.col);
    EXPECT_EQ(cols, c.cols);
  }
  RowCells cells;
  ASSERT_TRUE(scan_row_cells("<row r=\"4\"><c r=\"A4\" t=\"s\"><v>12</v></c></row>", 4, cells));
  EXPECT_TRUE(cells.cells[0].shared);
  EXPECT_EQ(cells.cells[0].value, "12");
}

// A row cut down to some of its cells keeps its start tag and those cells
// as written.
TEST(RowCells, ARowKeepsTheCellsChosen) {
  const std::string xml = "<x:row r=\"3\" spans=\"1:3\"><x:c r=\"A3\"><x:v>1</x:v></x:c><x:c r=\"B3\"/>"
                          "<x:c r=\"C3\" t=\"s\"><x:v>0</x:v></x:c></x:row>";
  RowCells cells;
  ASSERT_TRUE(scan_row_cells(xml, 3, cells));
  std::string out;
  row_with_cells(xml, cells, [](uint32_t col) { return col != 2; }, out);
  EXPECT_EQ(out, "<x:row r=\"3\" spans=\"1:3\"><x:c r=\"A3\"><x:v>1</x:v></x:c><x:c r=\"C3\" t=\"s\"><x:v>0</x:v></x:c></x:row>");
  row_with_cells("<row r=\"3\"/>", RowCells{"row", 12, true, {}}, [](uint32_t) { return true; }, out);
  EXPECT_EQ(out, "<row r=\"3\"/>");
}

}  // namespace
}  // namespace tabulane::workbook
