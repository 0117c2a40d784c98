// Row elements taken apart where their cells stand, as the streamed
// passes take a large sheet's rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "workbook/row_cells.h"
#include "xlsx/sheet_reader.h"
#include "xlsx/workbook.h"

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
  EXPECT_EQ(cells.cells[0].type, CellType::shared_string);
  EXPECT_EQ(cells.cells[0].content, "<v>12</v>");
  // Each cell's content and end, in the common forms and beside them.
  const std::string row = "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\" t=\"inlineStr\"><is><t>a</t></is></c>"
                          "<c r=\"C2\"><v>1</v><f>D2</f></c><c r=\"D2\" t=\"inlineStr\"><is><t>b</t><t>c</t></is></c>"
                          "<c r=\"E2\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> d</t></is></c></row>";
  ASSERT_TRUE(scan_row_cells(row, 2, cells));
  std::vector<std::string> contents, whole;
  for (const RowCell& cell : cells.cells) {
    contents.emplace_back(cell.content);
    whole.push_back(row.substr(cell.begin, cell.end - cell.begin));
  }
  EXPECT_EQ(contents, (std::vector<std::string>{"<v>1</v>", "<is><t>a</t></is>", "<v>1</v><f>D2</f>",
                                                 "<is><t>b</t><t>c</t></is>", "<is><t xml:space=\"preserve\"> d</t></is>"}));
  EXPECT_EQ(whole.back(), "<c r=\"E2\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> d</t></is></c>");
  EXPECT_EQ(whole[2], "<c r=\"C2\"><v>1</v><f>D2</f></c>");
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

// Rows counted one by one for the streamed passes come to the whole sheet's
// verdict on its text bound: the texts as the cells hand them out (decoded,
// repaired, a shared string at every cell that refers to it), never their XML,
// whether the row's cells are counted as they stand or the row is read whole.
TEST(SheetCaps, CountTheTextsAsTheWholeSheetDoes) {
  struct CapCase {
    const char* name;
    std::string cells;  // one row's cells, "@" standing for the row number
    uint64_t row_bytes;  // the text the row hands out
    std::string even_cells = {};  // the even rows' cells where they differ
    uint64_t even_row_bytes = 0;
  };
  const std::vector<CapCase> cases = {
      {"inline text written as character references",
       "<c r=\"A@\" t=\"inlineStr\"><is><t>&#20540;&#x503C;&amp;</t></is></c>", 7},
      {"rich inline text", "<c r=\"A@\" t=\"inlineStr\"><is><r><t>a</t></r><r><rPr><b/></rPr><t>&lt;b</t></r></is></c>", 3},
      {"ill-formed bytes repaired", "<c r=\"A@\" t=\"inlineStr\"><is><t>a\xff</t></is></c>", 4},
      {"one shared string repeated", "<c r=\"A@\" t=\"s\"><v>0</v></c><c r=\"B@\" t=\"s\"><v>0</v></c>", 12},
      {"formula with a string result", "<c r=\"A@\" t=\"str\"><f>B1&amp;\"x\"</f><v>ab&amp;c</v></c>", 10},
      {"plain numbers beside a shared string",
       "<c r=\"A@\"><v>12.5</v></c><c r=\"B@\" s=\"1\"><v>-3E+2</v></c><c r=\"C@\" t=\"s\"><v>0</v></c>", 6},
      {"plain inline texts with decimal references and kept spaces",
       "<c r=\"A@\" t=\"inlineStr\"><is><t>&#20540;&amp;x</t></is></c>"
       "<c r=\"B@\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> a </t></is></c>",
       8},
      {"an inline text under a shared string's type", "<c r=\"A@\" t=\"s\"><is><t>abc</t></is></c>", 3},
      {"a shared string past the table, a boolean and an error beside a text",
       "<c r=\"A@\" t=\"s\"><v>7</v></c><c r=\"B@\" t=\"b\"><v>1</v></c><c r=\"C@\" t=\"e\"><v>#N/A</v></c>"
       "<c r=\"D@\" t=\"inlineStr\"><is><t>ab</t></is></c>",
       2},
      {"a value that reads as no number", "<c r=\"A@\"><v>1x</v></c>", 2},
      {"a type named with a prefix", "<c r=\"A@\" x:t=\"s\"><v>0</v></c><c r=\"B@\" t=\"s\"><v>0</v></c>", 6},
      {"a formula among shared strings",
       "<c r=\"A@\" t=\"s\"><v>0</v></c><c r=\"B@\" t=\"str\"><f>1</f><v>x</v></c><c r=\"C@\" t=\"s\"><v>0</v></c>",
       14},
      {"rows counted as they stand between rows read whole", "<c r=\"A@\" t=\"s\"><v>0</v></c>", 6,
       "<c r=\"A@\" t=\"inlineStr\"><is><r><t>ab</t></r></is></c>", 2},
  };
  auto parts = std::make_shared<xlsx::WorkbookParts>();
  parts->shared_strings.add("abcdef");
  constexpr uint32_t kRows = 3;
  for (const CapCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> rows;
    std::string sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    uint64_t total = 0;
    for (uint32_t r = 1; r <= kRows; ++r) {
      const bool even = r % 2 == 0 && !c.even_cells.empty();
      std::string row = "<row r=\"" + std::to_string(r) + "\">";
      for (char ch : even ? c.even_cells : c.cells) ch == '@' ? row += std::to_string(r) : row += ch;
      rows.push_back(row + "</row>");
      sheet += rows.back();
      total += even ? c.even_row_bytes : c.row_bytes;
    }
    sheet += "</sheetData></worksheet>";
    for (const uint64_t bound : {total, total - 1}) {
      xlsx::SheetReadOptions options;
      options.max_text_bytes = bound;
      const bool whole = xlsx::read_worksheet_xml(sheet, parts, options).ok();
      EXPECT_EQ(whole, bound >= total) << "bound " << bound;
      // The lookup pass counts through SheetCaps; the keep-list pass reads
      // every row whole through its own reader.
      SheetCaps caps(parts, options);
      xlsx::RowReader reader(parts, options);
      bool by_caps = true, by_reader = true;
      for (uint32_t r = 1; r <= kRows; ++r) {
        RowCells cells;
        ASSERT_TRUE(scan_row_cells(rows[r - 1], r, cells));
        by_caps = by_caps && caps.add_row(r, rows[r - 1], cells);
        auto read = reader.read_row(rows[r - 1], r);
        by_reader = by_reader && read.ok() && *read;
      }
      EXPECT_EQ(by_caps, whole) << "bound " << bound;
      EXPECT_EQ(by_reader, whole) << "bound " << bound;
    }
  }
}

}  // namespace
}  // namespace tabulane::workbook
