// The figures of the dimensions tool over crafted sheets: heights, shown and
// stored widths, font names, the preview font and a sheet's whole entry.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "dims/dims_engine.h"
#include "workbook/sheet_source_reader.h"
#include "xlsx/support/craft_workbook.h"
#include "xlsx/theme.h"
#include "xlsx/workbook.h"

namespace tabulane::dims {
namespace {

// Each test writes worksheet XML, packs it into an in-memory workbook and compares the dimension
// figures read back with numbers written out by hand. sheet_xml builds the part and open turns it
// into a worksheet source, which the height, width, preview font and whole-entry functions then
// read. The font name, stored width and plan tests need no workbook and call their functions
// directly. Most tests are tables of cases, with SCOPED_TRACE naming the failing one. This
// namespace is shared by the sheets and the crafted stylesheet.
const std::string kNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// A sheet from the XML that goes before and inside <sheetData>.
std::string sheet_xml(const std::string& before_data, const std::string& data, const std::string& after = {}) {
  // The worksheet schema fixes the order of children, so sheetFormatPr and cols belong in
  // before_data, in that order, and mergeCells belongs in after.
  return "<worksheet xmlns=\"" + kNs + "\">" + before_data + "<sheetData>" + data + "</sheetData>" + after +
         "</worksheet>";
}

// Holds the workbook its sheet reads from.
struct Opened {
  // Declared before the sheet so that it is destroyed after it, since members are destroyed in
  // reverse order.
  xlsx::Workbook wb;
  std::unique_ptr<workbook::WorksheetSource> sheet;
};

Opened open(const std::string& xml, const std::string& styles = {}) {
  // EXPECT is used because the ASSERT macros return without a value, which a function returning
  // Opened cannot do.
  auto wb = xlsx::Workbook::open_bytes(craft::workbook({craft::sheet("S", xml)}, styles));
  EXPECT_TRUE(wb.ok()) << wb.error();
  // The workbook is moved into the result first, so the sheet is fetched from the workbook that is
  // handed back, not from the emptied local.
  Opened o{std::move(wb).value(), nullptr};
  auto s = o.wb.sheet(0);
  EXPECT_TRUE(s.ok()) << s.error();
  o.sheet = std::make_unique<workbook::WorksheetSource>(**s);
  return o;
}

// A positive height on the row's own record comes first, then defaultRowHeight if customHeight is
// set, then 13.5. Row 3 records height 0, which counts as no height: with the flagged default of
// 20 it reads 20, not 0.
TEST(DimsUnits, RowHeightsFollowRecordsThenTheFlaggedDefault) {
  const struct {
    const char* what;
    std::string format;
    uint32_t row;
    double height;
  } cases[] = {
      {"a record", "", 2, 25},
      {"no record, no default", "", 1, 13.5},
      {"default 20 without its custom flag", "<sheetFormatPr defaultRowHeight=\"20\"/>", 1, 13.5},
      {"default 20 with its custom flag", "<sheetFormatPr defaultRowHeight=\"20\" customHeight=\"1\"/>", 1, 20},
      {"a record of height 0 takes the fallback", "<sheetFormatPr defaultRowHeight=\"20\" customHeight=\"1\"/>", 3, 20},
      {"a record beats the default", "<sheetFormatPr defaultRowHeight=\"20\" customHeight=\"1\"/>", 2, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto o = open(sheet_xml(c.format, "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                      "<row r=\"2\" ht=\"25\" customHeight=\"1\"/><row r=\"3\" ht=\"0\"/>"));
    EXPECT_EQ(row_height_at(*o.sheet, c.row), c.height);
  }
}

// A column's first covering record decides its width, and a record without a width, even a hidden
// one, leaves the sheet default in force. defaultColWidth beats baseColWidth: 12.5546875 with base
// 10 shows 12, while base 10 alone shows 10.6875. A stored 0.3 shows 0, so the figure does not go
// negative.
TEST(DimsUnits, ShownWidthsFromRecordsDefaultsAndBaseWidth) {
  const struct {
    const char* what;
    std::string before;
    uint32_t col;
    double shown;
  } cases[] = {
      {"record 9.140625", "<cols><col min=\"1\" max=\"3\" width=\"9.140625\"/></cols>", 2, 8.59},
      {"record 8.984375", "<cols><col min=\"2\" max=\"2\" width=\"8.984375\"/></cols>", 2, 8.43},
      {"record 0.3 shows 0", "<cols><col min=\"2\" max=\"2\" width=\"0.3\"/></cols>", 2, 0},
      {"the first covering record wins", "<cols><col min=\"1\" max=\"4\" width=\"9.140625\"/><col min=\"2\" max=\"2\" width=\"20\"/></cols>", 2, 8.59},
      {"base width 10", "<sheetFormatPr baseColWidth=\"10\"/>", 1, 10.6875},
      {"base width 8", "<sheetFormatPr baseColWidth=\"8\"/>", 1, 8.4375},
      {"nothing at all", "", 1, 8.4375},
      {"sheet default column width", "<sheetFormatPr defaultColWidth=\"12.5546875\" baseColWidth=\"10\"/>", 5, 12},
      {"a record without width shows the default", "<sheetFormatPr defaultColWidth=\"12.5546875\"/><cols><col min=\"1\" max=\"1\" hidden=\"1\"/></cols>", 1, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The value in F1 stretches the used extent to six columns, so every column the cases ask
    // about falls inside the sampled widths checked below.
    auto o = open(sheet_xml(c.before, "<row r=\"1\"><c r=\"F1\"><v>1</v></c></row>"));
    EXPECT_DOUBLE_EQ(shown_column_width(*o.sheet, c.col), c.shown);
    // The whole entry uses the same figure for that column.
    const SheetDimensions d = sheet_dimensions("S", *o.sheet, {"宋体", 11});
    // A fatal check, because the next line indexes the vector; columns count from 1 and the vector
    // from 0.
    ASSERT_EQ(d.sample_widths.size(), 6u);
    EXPECT_DOUBLE_EQ(d.sample_widths[c.col - 1], c.shown);
  }
}

// The way back from shown to stored: 12 becomes 12.5546875 and 8.43 becomes 8.984375, the same
// pairs the previous test reads in the other direction. Zero stays zero and gains no padding, and
// 0.004 is treated like it.
TEST(DimsUnits, StoredWidths) {
  const std::pair<double, double> cases[] = {
      {8.43, 8.984375}, {12, 12.5546875}, {0, 0}, {0.004, 0}, {255, 255.5546875}, {8.434, 8.984375},
  };
  for (const auto& [shown, stored] : cases) {
    SCOPED_TRACE(shown);
    EXPECT_EQ(stored_column_width(shown), stored);
  }
}

// Outer blanks are trimmed and decimal or hex references decoded: 23435 and 5B8B are the same
// character. An invalid reference stays as written without stopping the scan, so the 65 after a
// bad reference still becomes A. Named entities are left alone. The rename needs the proportional
// face; the plain Gothic name keeps its form.
TEST(DimsFontNames, ReferencesDecodedWhereValidAndTheGothicFaceRenamed) {
  const std::pair<const char*, const char*> cases[] = {
      {"&#23435;&#20307;", "宋体"},
      {"  &#x5B8B;&#X4F53; ", "宋体"},
      {"&#+23435;体", "宋体"},
      {"&#x;", "&#x;"},
      {"&#;", "&#;"},
      {"&#x5B8G;", "&#x5B8G;"},
      {"&#23435", "&#23435"},
      {"&#55296;", "&#55296;"},      // a surrogate
      {"&#1114112;", "&#1114112;"},  // past U+10FFFF
      {"&#12a;&#65;", "&#12a;A"},
      {"&amp;", "&amp;"},
      {"ＭＳ Ｐゴシック", "MS PGothic"},
      {"MS PGothic", "MS PGothic"},
      {"ＭＳ ゴシック", "ＭＳ ゴシック"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(normalize_font_name(in), out);
  }
}

std::string theme_xml(const std::string& minor_font) {
  // The major font carries its own face name, so a lookup that strayed from the minor font would
  // show up as "Major".
  return "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:themeElements>"
         "<a:fontScheme name=\"x\"><a:majorFont><a:latin typeface=\"Major\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>"
         "</a:majorFont><a:minorFont>" +
         minor_font + "</a:minorFont></a:fontScheme></a:themeElements></a:theme>";
}

// A face that is blank after trimming counts as absent and passes the choice on. Script names
// match in any case, as HANS shows, and a Jpan face is not consulted.
TEST(DimsPreviewFont, TheThemeBodyFontWhenNoCellNamesOne) {
  const struct {
    const char* what;
    std::string minor;
    const char* name;
  } cases[] = {
      {"Hans first", "<a:latin typeface=\"Calibri\"/><a:ea typeface=\"EA\"/><a:font script=\"Hant\" typeface=\"新細明體\"/><a:font script=\"HANS\" typeface=\" &#23435;&#20307; \"/>", "宋体"},
      {"a blank Hans face gives way to Hant", "<a:latin typeface=\"Calibri\"/><a:font script=\"Hans\" typeface=\" \"/><a:font script=\"Hant\" typeface=\"新細明體\"/>", "新細明體"},
      {"then the East Asian face", "<a:latin typeface=\"Calibri\"/><a:ea typeface=\"ＭＳ Ｐゴシック\"/><a:font script=\"Jpan\" typeface=\"X\"/>", "MS PGothic"},
      {"then the Latin face", "<a:latin typeface=\" Calibri \"/><a:ea typeface=\" \"/>", "Calibri"},
      {"else 宋体", "<a:latin typeface=\"\"/><a:ea typeface=\"\"/><a:font script=\"Jpan\" typeface=\"X\"/>", "宋体"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const xlsx::Theme theme = xlsx::parse_theme(theme_xml(c.minor));
    // With no sheet to sample, the theme alone gives the name and the size is 11.
    const PreviewFont f = preview_font(nullptr, theme);
    EXPECT_EQ(f.name, c.name);
    EXPECT_EQ(f.size_pt, 11.0);
  }
}

// Size and name are counted separately. Size 11 wins with five cells against two and one, but
// those five use the theme's minor font and give no name, so the name goes to the face with two
// cells over Arial with one.
TEST(DimsPreviewFont, MostFrequentSizeAndUnthemedNameInTheFirstTwelveByEight) {
  // Fonts: 0 Calibri 11 minor, 1 微软雅黑 10, 2 Arial 9 scheme none, 3 Far 30.
  const std::string styles =
      "<styleSheet xmlns=\"" + kNs +
      "\"><fonts count=\"4\"><font><sz val=\"11\"/><name val=\"Calibri\"/><scheme val=\"minor\"/></font>"
      "<font><sz val=\"10\"/><name val=\"微软雅黑\"/></font>"
      "<font><sz val=\"9\"/><name val=\"Arial\"/><scheme val=\"none\"/></font>"
      "<font><sz val=\"30\"/><name val=\"Far\"/></font></fonts>"
      "<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>"
      "<borders count=\"1\"><border/></borders><cellXfs count=\"4\">"
      "<xf fontId=\"0\"/><xf fontId=\"1\"/><xf fontId=\"2\"/><xf fontId=\"3\"/></cellXfs></styleSheet>";
  std::string data;
  // Row 1: five minor 11s; row 2: two 微软雅黑 10s and one Arial 9;
  // column I and row 13 (outside the sample) hold many Far 30s.
  data += "<row r=\"1\"><c r=\"A1\"/><c r=\"B1\"/><c r=\"C1\"/><c r=\"D1\"/><c r=\"E1\"/>"
          "<c r=\"I1\" s=\"3\"/><c r=\"J1\" s=\"3\"/><c r=\"K1\" s=\"3\"/><c r=\"L1\" s=\"3\"/><c r=\"M1\" s=\"3\"/><c r=\"N1\" s=\"3\"/></row>";
  data += "<row r=\"2\"><c r=\"A2\" s=\"1\"/><c r=\"B2\" s=\"1\"/><c r=\"C2\" s=\"2\"/></row>";
  data += "<row r=\"13\">";
  // Eight cells here and six past column H in row 1 each outnumber the five at size 11, so
  // overstepping either bound alone would change the size to 30.
  for (char c = 'A'; c <= 'H'; ++c) data += std::string("<c r=\"") + c + "13\" s=\"3\"/>";
  data += "</row>";
  auto o = open(sheet_xml("", data), styles);
  const PreviewFont f = preview_font(o.sheet.get(), o.wb.theme());
  EXPECT_EQ(f.size_pt, 11.0);
  EXPECT_EQ(f.name, "微软雅黑");
}

// The default height of 15 lacks its custom flag, so rows 1 and 2 read 13.5. Row 2 has no record
// but still takes its place in the samples, with empty texts padded to three columns.
TEST(DimsSheet, EntryOfAUsedAndOfAnEmptySheet) {
  auto o = open(sheet_xml("<sheetFormatPr defaultRowHeight=\"15\"/><cols><col min=\"2\" max=\"2\" width=\"20.5546875\"/></cols>",
                          "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t> 合并 </t></is></c><c r=\"B1\"><v>7</v></c></row>"
                          "<row r=\"3\" ht=\"30\"><c r=\"C3\" t=\"b\"><v>1</v></c></row>",
                          "<mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/></mergeCells>"));
  const SheetDimensions d = sheet_dimensions("S", *o.sheet, {"宋体", 12});
  EXPECT_EQ(d.rows, 3u);
  EXPECT_EQ(d.cols, 3u);
  EXPECT_EQ(d.height_min, 13.5);
  EXPECT_EQ(d.height_max, 30);
  EXPECT_EQ(d.width_min, 8.4375);
  EXPECT_EQ(d.width_max, 20);
  EXPECT_EQ(d.sample_heights, (std::vector<double>{13.5, 13.5, 30}));
  EXPECT_EQ(d.sample_widths, (std::vector<double>{8.4375, 20, 8.4375}));
  // A covered cell reads as itself; texts are not trimmed.
  EXPECT_EQ(d.sample_rows, (std::vector<std::vector<std::string>>{{" 合并 ", "7", ""}, {"", "", ""}, {"", "", "TRUE"}}));
  EXPECT_EQ(d.preview_font_name, "宋体");
  EXPECT_EQ(d.preview_font_size_pt, 12);

  // Only cells make an extent: a column record and a row with a height but no cells leave every
  // figure at zero.
  auto empty = open(sheet_xml("<cols><col min=\"1\" max=\"1\" width=\"30\"/></cols>", "<row r=\"4\" ht=\"40\"/>"));
  const SheetDimensions e = sheet_dimensions("空", *empty.sheet, {"宋体", 11});
  EXPECT_EQ(e.rows, 0u);
  EXPECT_EQ(e.cols, 0u);
  EXPECT_EQ(e.height_max, 0);
  EXPECT_EQ(e.width_max, 0);
  EXPECT_TRUE(e.sample_heights.empty() && e.sample_widths.empty() && e.sample_rows.empty());
}

TEST(DimsSheet, AStrayStyledCellFarOutIsOnePassNotAGrid) {
  std::string cols = "<cols>";
  // Many overlapping wide records: each column still looked up once.
  for (int i = 0; i < 2000; ++i) cols += "<col min=\"1\" max=\"16384\" width=\"" + std::to_string(10 + i) + "\"/>";
  cols += "</cols>";
  // The last cell has a style and no value, yet it sets the extent to the full grid of about 17
  // billion positions, while only two cells exist.
  auto o = open(sheet_xml(cols, "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                "<row r=\"1048576\"><c r=\"XFD1048576\" s=\"0\"/></row>"));
  const SheetDimensions d = sheet_dimensions("S", *o.sheet, {"宋体", 11});
  EXPECT_EQ(d.rows, 1048576u);
  EXPECT_EQ(d.cols, 16384u);
  // Both extremes come from the first record, which covers every column; the 1,999 wider ones
  // behind it must not count.
  EXPECT_DOUBLE_EQ(d.width_min, 9.44);
  EXPECT_DOUBLE_EQ(d.width_max, 9.44);
  // The sample stops at six rows however far the extent reaches.
  EXPECT_EQ(d.sample_rows.size(), 6u);
}

// The third argument switches rows and the fourth columns; a side switched off counts as 0
// touched.
TEST(DimsPlan, RowsAndColumnsTouchedFollowTheExtentAndTheSwitches) {
  EXPECT_EQ(plan_sheet(10, 4, true, true).rows, 10u);
  EXPECT_EQ(plan_sheet(10, 4, true, true).cols, 4u);
  EXPECT_EQ(plan_sheet(10, 4, false, true).rows, 0u);
  EXPECT_EQ(plan_sheet(10, 4, true, false).cols, 0u);
  EXPECT_TRUE(plan_sheet(0, 0, true, true).empty);
  EXPECT_FALSE(plan_sheet(1, 1, true, true).empty);
}

}  // namespace
}  // namespace tabulane::dims
