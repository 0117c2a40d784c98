// The sheet reader on crafted parts: row-limited reads for previews, memory
// accounting, the sheet grid's limits, error codes and shared formulas.
#include <gtest/gtest.h>

#include "support/craft_workbook.h"
#include "support/cut_sheets.h"
#include "xlsx/cell_text.h"
#include "xlsx/sheet_patch.h"
#include "xlsx/sheet_reader.h"
#include "xlsx/support/readback.h"
#include "xlsx/workbook.h"
#include "xlsx/workbook_writer.h"

namespace {

std::shared_ptr<xlsx::WorkbookParts> no_parts() { return std::make_shared<xlsx::WorkbookParts>(); }

std::string numbered_rows(uint32_t rows, uint32_t cols) {
  std::string out;
  for (uint32_t r = 1; r <= rows; ++r) {
    out += "<row r=\"" + std::to_string(r) + "\" ht=\"20\" customHeight=\"1\">";
    for (uint32_t c = 1; c <= cols; ++c)
      out += "<c r=\"" + xlsx::column_letters(c) + std::to_string(r) + "\"><v>" + std::to_string(r * 100 + c) + "</v></c>";
    out += "</row>";
  }
  return out;
}

TEST(SheetReader, RowLimitedReadKeepsTheTopRowsAndTheWholeSheetsShape) {
  std::string xml = craft::sheet_xml(numbered_rows(6, 3),
                                     "<mergeCells count=\"2\"><mergeCell ref=\"A1:C1\"/><mergeCell ref=\"A5:B6\"/>"
                                     "</mergeCells>");
  xml.insert(xml.find("<sheetData>"), "<sheetFormatPr defaultRowHeight=\"15\"/><cols><col min=\"1\" max=\"2\" width=\"9\"/></cols>");
  struct Case {
    uint32_t last_row;
    size_t cells;
  };
  for (const Case& c : {Case{0, 18}, Case{2, 6}, Case{1, 3}, Case{6, 18}, Case{100, 18}}) {
    SCOPED_TRACE(c.last_row);
    xlsx::SheetReadOptions options;
    options.last_row = c.last_row;
    auto ws = xlsx::read_worksheet_xml(xml, no_parts(), options);
    ASSERT_TRUE(ws.ok()) << ws.error();
    EXPECT_EQ(ws->cell_count(), c.cells);
    EXPECT_EQ(ws->max_row(), 6u);  // the whole sheet's extent
    EXPECT_EQ(ws->max_col(), 3u);
    EXPECT_EQ(ws->merged_ranges().size(), 2u);
    EXPECT_EQ(ws->row_props().size(), 6u);
    EXPECT_EQ(ws->column_props().size(), 1u);
    EXPECT_EQ(ws->format().default_row_height, 15.0);
    uint32_t last = c.last_row == 0 ? 6 : std::min(c.last_row, 6u);
    EXPECT_TRUE(ws->cell(3, last).has_value());
    EXPECT_EQ(ws->cell(1, last + 1).has_value(), false);
  }
}

TEST(SheetReader, WorkbookRowReadsAreNotKeptAsTheFullSheet) {
  std::string zip = craft::workbook({craft::sheet("数据", craft::sheet_xml(numbered_rows(50, 4)))});
  auto wb = xlsx::Workbook::open_bytes(zip);
  ASSERT_TRUE(wb.ok()) << wb.error();
  auto top = wb->read_sheet_rows(0, 5);
  ASSERT_TRUE(top.ok()) << top.error();
  EXPECT_EQ(top->cell_count(), 20u);
  EXPECT_EQ(top->max_row(), 50u);
  EXPECT_EQ(wb->parsed_sheet(0), nullptr);
  auto full = wb->sheet(0);
  ASSERT_TRUE(full.ok());
  EXPECT_EQ((*full)->cell_count(), 200u);
  // Asked again after the full parse: still only the top rows, full sheet unchanged.
  auto again = wb->read_sheet_rows(0, 5);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->cell_count(), 20u);
  EXPECT_EQ(wb->parsed_sheet(0)->cell_count(), 200u);
  EXPECT_FALSE(wb->read_sheet_rows(3, 5).ok());
}

TEST(SheetReader, MemoryBytesFollowsWhatIsHeld) {
  auto small = xlsx::read_worksheet_xml(craft::sheet_xml(numbered_rows(2, 2)), no_parts());
  auto large = xlsx::read_worksheet_xml(craft::sheet_xml(numbered_rows(2000, 20)), no_parts());
  ASSERT_TRUE(small.ok() && large.ok());
  EXPECT_GE(large->memory_bytes(), 40000u * 16);  // at least the cells themselves
  EXPECT_LT(large->memory_bytes(), 40000u * 64);
  EXPECT_LT(small->memory_bytes(), large->memory_bytes() / 100);

  std::string zip = craft::workbook({craft::sheet("a", craft::sheet_xml(numbered_rows(2000, 20)))});
  auto wb = xlsx::Workbook::open_bytes(zip);
  ASSERT_TRUE(wb.ok());
  size_t before = wb->memory_bytes();
  EXPECT_GE(before, zip.size());  // opened from memory: holds the bytes
  ASSERT_TRUE(wb->sheet(0).ok());
  EXPECT_GE(wb->memory_bytes(), before + wb->parsed_sheet(0)->memory_bytes());
}

const char* const kErrorTexts[] = {"#NULL!",  "#DIV/0!",  "#VALUE!",   "#REF!",    "#NAME?",   "#NUM!",
                                   "#N/A",    "#GETTING_DATA", "#SPILL!", "#CALC!", "#FIELD!", "#BLOCKED!",
                                   "#CONNECT!", "#BUSY!",  "#UNKNOWN!", "#EXTERNAL!", "#PYTHON!"};

TEST(SheetReader, ErrorCellsKeepTheirStoredCode) {
  std::string data = "<row r=\"1\">";
  uint32_t col = 0;
  for (const char* e : kErrorTexts)
    data += "<c r=\"" + xlsx::column_letters(++col) + "1\" t=\"e\"><v>" + e + "</v></c>";
  data += "<c r=\"" + xlsx::column_letters(++col) + "1\" t=\"e\"><f>1/0</f><v>#WHAT?</v></c></row>";
  auto ws = xlsx::read_worksheet_xml(craft::sheet_xml(data), no_parts());
  ASSERT_TRUE(ws.ok()) << ws.error();
  for (uint32_t c = 1; c <= std::size(kErrorTexts); ++c) {
    auto v = ws->cell(c, 1);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->kind, xlsx::ValueKind::error);
    EXPECT_EQ(xlsx::plain_value_text(*v), kErrorTexts[c - 1]);
    EXPECT_EQ(xlsx::parse_error_code(kErrorTexts[c - 1]), v->error);
  }
  // A code no version of Excel stores reads as #VALUE!.
  EXPECT_EQ(xlsx::plain_value_text(*ws->cell(col, 1)), "#VALUE!");
}

TEST(SheetReader, NewErrorCodesAreWrittenBackAsErrorsAndOpenpyxlReadsThem) {
  xlsx::NewWorkbook out;
  for (uint32_t i = 0; i < std::size(kErrorTexts); ++i) {
    auto code = xlsx::parse_error_code(kErrorTexts[i]);
    ASSERT_TRUE(code) << kErrorTexts[i];
    ASSERT_TRUE(out.sheet(0).set_error({1, i + 1}, *code).ok());
    ASSERT_TRUE(out.sheet(0).set_value({2, i + 1}, xlsx::typed_value(kErrorTexts[i])).ok());
  }
  auto bytes = out.to_bytes();
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  auto wb = xlsx::Workbook::open_bytes(*bytes);
  ASSERT_TRUE(wb.ok());
  auto ws = wb->sheet(0);
  ASSERT_TRUE(ws.ok());
  for (uint32_t i = 0; i < std::size(kErrorTexts); ++i)
    for (uint32_t c : {1u, 2u}) {
      auto v = (*ws)->cell(c, i + 1);
      ASSERT_TRUE(v);
      EXPECT_EQ(v->kind, xlsx::ValueKind::error) << kErrorTexts[i];
      EXPECT_EQ(xlsx::plain_value_text(*v), kErrorTexts[i]);
    }
  const std::string dir = xlsx_test::make_temp_dir();
  xlsx_test::write_file(dir + "/errors.xlsx", *bytes);
  auto j = xlsx_test::openpyxl_dump(dir + "/errors.xlsx");
  ASSERT_FALSE(j.contains("error")) << j.dump();
  for (uint32_t i = 0; i < std::size(kErrorTexts); ++i) {
    const auto& cell = j["sheets"][0]["cells"]["A" + std::to_string(i + 1)];
    EXPECT_EQ(cell["type"], "e") << kErrorTexts[i];
    EXPECT_EQ(cell["value"], kErrorTexts[i]);
  }
}

TEST(SheetReader, ErrorCodesWrittenByOpenpyxlReadAsStored) {
  const std::string dir = xlsx_test::make_temp_dir();
  const std::string path = dir + "/openpyxl_errors.xlsx";
  std::string script = "import openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\n";
  for (uint32_t i = 0; i < std::size(kErrorTexts); ++i)
    script += "c = ws.cell(row=" + std::to_string(i + 1) + ", column=1)\nc.value = '" + kErrorTexts[i] +
              "'\nc.data_type = 'e'\n";
  script += "wb.save('" + path + "')\n";
  xlsx_test::write_file(dir + "/make.py", script);
  ASSERT_EQ(xlsx_test::run_command("/usr/bin/python3 '" + dir + "/make.py'"), 0);
  auto wb = xlsx::Workbook::open(path);
  ASSERT_TRUE(wb.ok()) << wb.error();
  auto ws = wb->sheet(0);
  ASSERT_TRUE(ws.ok());
  for (uint32_t i = 0; i < std::size(kErrorTexts); ++i)
    EXPECT_EQ(xlsx::plain_value_text(*(*ws)->cell(1, i + 1)), kErrorTexts[i]);
}

// However a cell's attributes are laid out (the usual one space and double
// quotes, or other whitespace, single quotes, no space, a prefix, a repeat),
// the cell reads as the same reference, style and type; an inline string
// reads the same whether or not it takes the usual form.
TEST(SheetReader, CellAttributesReadTheSameInEveryLayout) {
  struct Case {
    const char* cell;
    const char* seen;
  } cases[] = {
      {"<c r=\"B2\" s=\"0\" t=\"s\"><v>0</v></c>", "B2=x"},
      {"<c r=\"B2\" t=\"n\"><v>7</v></c>", "B2=7"},
      {"<c t=\"b\" r=\"C2\"><v>1</v></c>", "C2=TRUE"},
      {"<c r='B2' t='s'><v>0</v></c>", "B2=x"},
      {"<c\tr=\"B2\"\nt=\"s\"><v>0</v></c>", "B2=x"},
      {"<c  r = \"B2\"  t=\"s\" ><v>0</v></c>", "B2=x"},
      {"<c r=\"B2\"t=\"s\"><v>0</v></c>", "B2=x"},
      {"<c x:r=\"D2\" r=\"B2\" t=\"s\"><v>0</v></c>", "B2=x"},
      {"<c r=\"A2\" r=\"C2\"><v>3</v></c>", "C2=3"},
      {"<c r=\"B2\" t=\"\"><v>5</v></c>", "B2=5"},
      {"<c r=\"B2\" cm=\"1\" t=\"s\"><v>0</v></c>", "B2=x"},
      {"<c r=\"B2\" t=\"s\"/>", "B2="},
      {"<c r=\"B2\" t=\"inlineStr\"><is><t>a&lt;</t></is></c>", "B2=a<"},
      {"<c r=\"B2\" t=\"inlineStr\"><is><t>a</t></is><is><t>b</t></is></c>", "B2=b"},
      {"<c r=\"B2\" t=\"inlineStr\"><is><r><t>a</t></r><r><t>b</t></r></is></c>", "B2=ab"},
      {"<c r=\"B2\" t=\"inlineStr\"><is></is></c>", "B2="},
  };
  auto parts = std::make_shared<xlsx::WorkbookParts>();
  parts->shared_strings.add("x");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    auto ws = xlsx::read_worksheet_xml(craft::sheet_xml(std::string("<row r=\"2\">") + c.cell + "</row>"), parts);
    ASSERT_TRUE(ws.ok()) << ws.error();
    std::string seen;
    ws->for_each_cell([&](const xlsx::CellView& v) {
      seen += xlsx::cell_ref_text({v.col, v.row}) + "=" + xlsx::plain_value_text(v);
    });
    EXPECT_EQ(seen, c.seen);
  }
}

// Cells at the edges of the quick readings of the usual forms (a plain
// reference of one to nine digits, a short style index, a one-letter or
// "inlineStr" type, "<v>V</v>", "<is><t>T</t></is>") and just past them:
// each reads as the general reading reads it. A cell whose reference does
// not read follows A2 as B2.
TEST(SheetReader, CellsReadAlikeAtTheEdgesOfTheQuickReadings) {
  struct Case {
    const char* cell;
    const char* seen;  // "REF=text style kind", or the error
  } cases[] = {
      {"<c r=\"D2\"><v>1</v></c>", "D2=1 s0 number"},
      {"<c r=\"XFD2\" t=\"n\"><v>7</v></c>", "XFD2=7 s0 number"},
      {"<c r=\"XFD1048576\"><v>1</v></c>", "XFD1048576=1 s0 number"},
      {"<c r=\"D0000002\"><v>7</v></c>", "D2=7 s0 number"},      // seven digits
      {"<c r=\"D00000002\"><v>7</v></c>", "D2=7 s0 number"},     // eight
      {"<c r=\"D000000002\"><v>7</v></c>", "D2=7 s0 number"},    // nine
      {"<c r=\"D0000000002\"><v>7</v></c>", "D2=7 s0 number"},   // ten
      {"<c r=\"d2\"><v>7</v></c>", "D2=7 s0 number"},
      {"<c r=\"Db2\"><v>7</v></c>", "DB2=7 s0 number"},
      {"<c r=\"$D$2\"><v>7</v></c>", "D2=7 s0 number"},
      {"<c r=\"D0\"><v>7</v></c>", "B2=7 s0 number"},
      {"<c r=\"D\"><v>7</v></c>", "B2=7 s0 number"},
      {"<c r=\"2\"><v>7</v></c>", "B2=7 s0 number"},
      {"<c r=\"D2 \"><v>7</v></c>", "B2=7 s0 number"},
      {"<c r=\"\"><v>7</v></c>", "B2=7 s0 number"},
      {"<c r=\"D>2\"><v>7</v></c>", "B2=7 s0 number"},          // the tag ends at the '>'
      {"<c r=\"D2\" x=\">\" t=\"s\"><v>0</v></c>", "D2=0 s0 number"},
      {"<c r=\"D2\" r=\"E2\"><v>1</v></c>", "E2=1 s0 number"},
      {"<c r=\"D2\" s=\"1234567\"><v>7</v></c>", "D2=7 s1234567 number"},
      {"<c r=\"D2\" s=\"12345678\"><v>7</v></c>", "D2=7 s12345678 number"},
      {"<c r=\"D2\" s=\"\"><v>7</v></c>", "D2=7 s0 number"},
      {"<c r=\"D2\" s=\"x\"><v>7</v></c>", "D2=7 s0 number"},
      {"<c r=\"D2\" s=\"0\" t=\"s\"><v>0</v></c>", "D2=x s0 text"},
      {"<c r=\"D2\" t=\"inlineStrX\"><v>7</v></c>", "D2=7 s0 text"},
      {"<c r=\"D2\" t=\"inlineStr\"><v>7</v></c>", "D2= s0 empty"},
      {"<c r=\"D2\" t=\"b\"><v>1</v></c>", "D2=TRUE s0 boolean"},
      {"<c r=\"D2\" t=\"e\"><v>#N/A</v></c>", "D2=#N/A s0 error"},
      {"<c r=\"D2\" t=\"str\"><v>a_x000D_b</v></c>", "D2=a\rb s0 text"},
      {"<c r=\"D2\" t=\"bb\"><v>7</v></c>", "D2=7 s0 text"},
      {"<c r=\"D2\" t=\"n\" s=\"2\"/>", "D2= s2 empty"},
      {"<c r=\"D2\" s=\"2\" />", "D2= s2 empty"},
      {"<c r=\"D2\"><v>79941.46000000001</v></c>", "D2=79941.46 s0 number"},
      {"<c r=\"D2\"><v>9007199254740993</v></c>", "D2=9007199254740992 s0 number"},
      {"<c r=\"D2\"><v> 1</v></c>", "D2=1 s0 number"},
      {"<c r=\"D2\" t=\"inlineStr\"><is><t>&#36213;&#25935;0</t></is></c>", "D2=\xE8\xB5\xB5\xE6\x95\x8F" "0 s0 text"},
      {"<c r=\"D2\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> &#36213; </t></is></c>", "D2= \xE8\xB5\xB5  s0 text"},
      {"<c r=\"D2\" t=\"inlineStr\"><is><t>&#95;x0041&#95;</t></is></c>", "D2=A s0 text"},
      {"<c r=\"D2\" t=\"inlineStr\"><is><t>a\r\nb</t></is></c>", "D2=a\nb s0 text"},
      {"<c r=\"D2\" t=\"inlineStr\"><is><t>\xFF</t></is></c>", "D2=\xEF\xBF\xBD s0 text"},
      {"<c r=\"D2\" t=\"inlineStr\"><is><t>\xE9\x97\xA8&#36213;\xE9\x97</t></is></c>",
       "D2=\xE9\x97\xA8\xE8\xB5\xB5\xEF\xBF\xBD s0 text"},
      {"<c r=\"D2\" t=\"inlineStr\"><is><t><![CDATA[<x>]]></t></is></c>", "D2=<x> s0 text"},
      {"<c r=\"D2\" t=\"inlineStr\"><is><t>&quot;&apos;&gt;&lt;&amp;&amp</t></is></c>", "D2=\"'><&&amp s0 text"},
      {"<c r=\"D2\" t=\"inlineStr\"><is><t>&#1114111;&#1114112;&#55296;&#00000065;&#x41;</t></is></c>",
       "D2=\xF4\x8F\xBF\xBF\xEF\xBF\xBD\xEF\xBF\xBD" "AA s0 text"},
      {"<c r=\"D2\" t=\"inlineStr\"><is><t>&#127;&#128;&#2047;&#2048;&#65535;&#65536;</t></is></c>",
       "D2=\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80 s0 text"},
      {"<c r=\"D2\" t=\"inlineStr\"><is><t>a</t></is><v>1</v></c>", "D2=a s0 text"},
      {"<c r=\"D2\" t=\"inlineStr\"><is><t>a</t></is></c >", "D2=a s0 text"},
      {"<c r=\"D2\" t=\"s\"><is><t>a</t></is></c>", "D2=a s0 text"},
      {"<c r=\"XFE2\"><v>1</v></c>", "单元格 XFE2 超出工作表范围（最大为 XFD1048576）"},
      {"<c r=\"D1048577\"><v>1</v></c>", "单元格 D1048577 超出工作表范围（最大为 XFD1048576）"},
      {"<c r=\"D99999999999\"><v>1</v></c>", "单元格 D99999999999 超出工作表范围（最大为 XFD1048576）"},
  };
  const char* const kinds[] = {"empty", "text", "rich_text", "deferred_text", "number", "boolean", "error"};
  auto parts = std::make_shared<xlsx::WorkbookParts>();
  parts->shared_strings.add("x");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    const std::string row = std::string("<row r=\"2\"><c r=\"A2\"><v>0</v></c>") + c.cell + "</row>";
    auto ws = xlsx::read_worksheet_xml(craft::sheet_xml(row), parts);
    std::string seen;
    if (!ws.ok()) {
      seen = ws.error();
    } else {
      ws->for_each_cell([&](const xlsx::CellView& v) {
        if (v.col == 1) return;
        seen += xlsx::cell_ref_text({v.col, v.row}) + "=" + xlsx::plain_value_text(v) + " s" +
                std::to_string(v.style) + " " + kinds[int(v.kind)];
      });
    }
    EXPECT_EQ(seen, c.seen);
  }
}

// A row's number reads alike in the usual form (` r="7"`, one to eight
// digits) and every other; one that does not read follows row 2 as row 3.
TEST(SheetReader, RowNumbersReadAlikeInEveryForm) {
  struct Case {
    const char* attrs;
    const char* seen;  // the row of its cell, or the error
  } cases[] = {
      {" r=\"7\"", "7"},
      {" r=\"0\"", "3"},
      {" r=\"00000007\"", "7"},
      {" r=\"1048576\"", "1048576"},
      {" r=\"1048577\"", "行记录 r=\"1048577\" 超出工作表范围（最多 1048576 行）"},
      {" r=\"12345678\"", "行记录 r=\"12345678\" 超出工作表范围（最多 1048576 行）"},
      {" r=\"123456789\"", "行记录 r=\"123456789\" 超出工作表范围（最多 1048576 行）"},
      {" r=\" 7\"", "7"},
      {" r=\"7 \"", "7"},
      {" r=\"7a\"", "3"},
      {" r=\"-7\"", "3"},
      {" r=\"\"", "3"},
      {" r='7'", "7"},
      {"  r=\"7\"", "7"},
      {" x:r=\"7\"", "7"},
      {" r=\"7\" spans=\"1:3\"", "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attrs);
    const std::string data =
        std::string("<row r=\"2\"><c><v>0</v></c></row><row") + c.attrs + "><c><v>1</v></c></row>";
    auto ws = xlsx::read_worksheet_xml(craft::sheet_xml(data), no_parts());
    std::string seen;
    if (!ws.ok()) seen = ws.error();
    else ws->for_each_cell([&](const xlsx::CellView& v) {
      if (v.number == 1) seen = std::to_string(v.row);
    });
    EXPECT_EQ(seen, c.seen);
  }
}

TEST(SheetReader, CellsOutOfOrderAreSortedAndALaterCellReplacesAnEarlierOne) {
  // Rows and cells out of order, a row listed in two pieces, cells repeated
  // at one position with and without formulas, a shared formula's followers.
  std::string data =
      "<row r=\"3\"><c r=\"B3\"><f>A3*2</f><v>6</v></c><c r=\"A3\"><v>3</v></c></row>"
      "<row r=\"1\"><c r=\"C1\"><f t=\"shared\" ref=\"C1:C3\" si=\"0\">A1+B$1</f><v>1</v></c>"
      "<c r=\"A1\" t=\"inlineStr\"><is><t>first</t></is></c></row>"
      "<row r=\"3\"><c r=\"C3\"><f t=\"shared\" si=\"0\"/><v>9</v></c><c r=\"B3\"><v>7</v></c></row>"
      "<row r=\"2\"><c r=\"C2\"><f t=\"shared\" si=\"0\"/><v>2</v></c><c r=\"A2\"><f>1+1</f><v>2</v></c></row>"
      "<row r=\"1\"><c r=\"A1\"><f>\"again\"</f><v>5</v></c></row>";
  auto ws = xlsx::read_worksheet_xml(craft::sheet_xml(data), no_parts());
  ASSERT_TRUE(ws.ok()) << ws.error();
  std::vector<std::string> seen;
  ws->for_each_cell([&](const xlsx::CellView& v) {
    auto f = ws->formula(v.col, v.row);
    seen.push_back(xlsx::cell_ref_text({v.col, v.row}) + "=" + xlsx::plain_value_text(v) + (f ? " f:" + *f : ""));
  });
  const std::vector<std::string> expect = {"A1=5 f:\"again\"", "C1=1 f:A1+B$1", "A2=2 f:1+1", "C2=2 f:A2+B$1",
                                           "A3=3",             "B3=7",          "C3=9 f:A3+B$1"};
  EXPECT_EQ(seen, expect);
  EXPECT_EQ(ws->cell_count(), expect.size());
  EXPECT_FALSE(ws->formula(2, 3));  // the replaced B3 had one; the later B3 has none
  EXPECT_FALSE(ws->formula(1, 3));
}

}  // namespace

namespace {

// Line breaks that other writers leave literally in the XML read as one line
// feed wherever a text comes from; the escapes that encode a carriage return
// keep it. Number format codes and font names are attribute values.
TEST(SheetReader, LiteralLineBreaksReadAsOneLineFeed) {
  const std::string sst =
      "<sst><si><t>s1\r\ns2</t></si><si><r><t>r1\r</t></r><r><t>\nr2</t></r></si>"
      "<si><t><![CDATA[c1\r\nc2]]></t></si><si><t>e1_x000D_\ne2&#13;</t></si></sst>";
  const std::string styles =
      "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"0.0\r\n&quot;x&quot;\"/></numFmts>"
      "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs></styleSheet>";
  const std::string data =
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c>"
      "<c r=\"D1\" t=\"s\"><v>3</v></c><c r=\"E1\" t=\"inlineStr\"><is><t>i1\r\ni2\ri3</t></is></c>"
      "<c r=\"F1\" t=\"str\"><f>\"f\"&amp;CHAR(10)</f><v>f1\r\nf2</v></c><c r=\"G1\" t=\"str\"><v>g&#13;&#10;</v></c>"
      "<c r=\"H1\" s=\"1\"><v>2</v></c></row>";
  auto wb = xlsx::Workbook::open_bytes(craft::workbook({craft::sheet("s", craft::sheet_xml(data))}, styles, sst));
  ASSERT_TRUE(wb.ok()) << wb.error();
  auto ws = wb->sheet(0);
  ASSERT_TRUE(ws.ok()) << ws.error();
  const xlsx::Worksheet& s = **ws;
  const std::pair<uint32_t, const char*> expected[] = {
      {1, "s1\ns2"}, {2, "r1\n\nr2"}, {3, "c1\nc2"}, {4, "e1\r\ne2\r"}, {5, "i1\ni2\ni3"}, {6, "f1\nf2"}, {7, "g\r\n"},
  };
  for (const auto& [col, text] : expected) EXPECT_EQ(xlsx::plain_value_text(*s.cell(col, 1)), text) << col;
  const xlsx::CellView rich = *s.cell(2, 1);
  ASSERT_EQ(rich.kind, xlsx::ValueKind::rich_text);
  ASSERT_EQ(rich.runs->size(), 2u);
  EXPECT_EQ((*rich.runs)[0].text, "r1\n");
  EXPECT_EQ((*rich.runs)[1].text, "\nr2");
  // An attribute's literal line break is a space.
  EXPECT_EQ(wb->styles().at(1).number_format.code, "0.0 \"x\"");
}

// Where a row's cells stand, as the row reader hands them to the patcher:
// only where every cell names its reference once in the plain form and
// nothing but cells and text stands among them, so that the patcher's own
// reading of the row would find the same cells.
TEST(SheetReader, RowReaderGivesCellSpansOnlyWhereEveryReadingAgrees) {
  struct Case {
    const char* what;
    std::string row;
    bool spans;                      // whether the reader gives them
    std::vector<std::string> cells;  // the text of each span
  };
  const std::string a = "<c r=\"A2\"><v>1</v></c>";                           // the quick form
  const std::string b = "<c r=\"B2\" t=\"inlineStr\"><is><t>x</t></is></c>";  // the general form
  const std::string c = "<c r=\"C2\" s=\"1\"/>";                               // empty
  const std::string two = "<c r=\"B2\"><v>2</v></c>";
  const Case cases[] = {
      {"quick, general and empty cells", "<row r=\"2\">" + a + " " + b + c + "</row>", true, {a, b, c}},
      {"a row without cells", "<row r=\"2\"/>", true, {}},
      {"a cell without reference", "<row r=\"2\"><c><v>1</v></c></row>", false, {}},
      {"a reference in small letters", "<row r=\"2\"><c r=\"a2\"><v>1</v></c></row>", false, {}},
      {"a reference with dollars", "<row r=\"2\"><c r=\"$A$2\"><v>1</v></c></row>", false, {}},
      {"a reference named twice", "<row r=\"2\"><c r=\"A2\" x:r=\"B2\"><v>1</v></c></row>", false, {}},
      {"a comment among the cells", "<row r=\"2\">" + a + "<!-- c -->" + two + "</row>", false, {}},
      {"another element among the cells", "<row r=\"2\">" + a + "<x/>" + two + "</row>", false, {}},
      {"a stray end tag among the cells", "<row r=\"2\">" + a + "</x>" + two + "</row>", false, {}},
  };
  xlsx::RowReader reader(no_parts());
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto read = reader.read_row(k.row, 2);
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_TRUE(*read);
    const std::vector<xlsx::RowCellSpan>* spans = reader.row_cell_spans();
    if (!k.spans) {
      EXPECT_EQ(spans, nullptr);
      continue;
    }
    ASSERT_NE(spans, nullptr);
    ASSERT_EQ(spans->size(), k.cells.size());
    for (size_t i = 0; i < spans->size(); ++i) {
      const xlsx::RowCellSpan& sp = (*spans)[i];
      EXPECT_EQ(k.row.substr(sp.begin, sp.end - sp.begin), k.cells[i]);
      EXPECT_EQ(sp.col, i + 1);
      EXPECT_TRUE(sp.has_ref);
    }
  }
}

// A part whose XML does not end is damaged, however much of it reads: the
// whole reading, the row-limited one and the reading of the bytes after the
// cell table as they stream refuse it.
TEST(SheetReader, APartWhoseXmlDoesNotEndIsRefused) {
  const auto parts = no_parts();
  const std::string whole = cut_sheets::whole_sheet();
  ASSERT_TRUE(xlsx::read_worksheet_xml(whole, parts).ok());
  for (const cut_sheets::CutSheet& cut : cut_sheets::cut_sheets()) {
    SCOPED_TRACE(cut.name);
    auto read = xlsx::read_worksheet_xml(cut.xml, parts);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "工作表数据不完整");
    auto book = xlsx::Workbook::open_bytes(craft::workbook({craft::sheet("表", cut.xml)}));
    ASSERT_TRUE(book.ok()) << book.error();
    auto rows = book->read_sheet_rows(0, 1);
    ASSERT_FALSE(rows.ok());
    EXPECT_EQ(rows.error(), "xl/worksheets/sheet1.xml: 工作表数据不完整");
    auto sheet = book->sheet(0);
    ASSERT_FALSE(sheet.ok());
    EXPECT_EQ(sheet.error(), rows.error());
  }
  // After the cell table, with its end tag (as the patcher hands them on)
  // and without (as the row walk does).
  const std::string after = whole.substr(whole.find("</sheetData>"));
  for (const std::string& bytes : {after, after.substr(std::string("</sheetData>").size())}) {
    SCOPED_TRACE(bytes);
    xlsx::RowReader reader(parts);
    auto used = reader.read_after_cells(bytes.data(), bytes.size(), true);
    ASSERT_TRUE(used.ok()) << used.error();
    EXPECT_EQ(reader.merged_ranges().size(), 1u);
    for (const std::string& cut : {bytes.substr(0, bytes.find("</worksheet>")), bytes.substr(0, bytes.find("<mergeCells"))}) {
      xlsx::RowReader cut_reader(parts);
      auto cut_used = cut_reader.read_after_cells(cut.data(), cut.size(), true);
      ASSERT_FALSE(cut_used.ok());
      EXPECT_EQ(cut_used.error(), "工作表数据不完整");
    }
  }
}

}  // namespace
