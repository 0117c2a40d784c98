// Workbooks crafted to end, hold or exhaust the reader: ill-formed UTF-8,
// sizes that lie, parts that inflate to millions of cells, spaces or styles,
// shared formulas multiplied, cells past the grid. Each one must fail with a
// clear text or read to a bounded result, and the process must keep running
// within a generous memory bound.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "common/utf8.h"
#include "support/craft_workbook.h"
#include "xlsx/cell_text.h"
#include "xlsx/editor.h"
#include "xlsx/sheet_reader.h"
#include "xlsx/styles_reader.h"
#include "xlsx/workbook.h"

namespace {

long peak_rss_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

constexpr long kMemoryBoundMib = 1024;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

xlsx::Workbook open(const std::string& zip) {
  auto wb = xlsx::Workbook::open_bytes(zip);
  EXPECT_TRUE(wb.ok()) << wb.error();
  return std::move(wb).value();
}

// The failure of reading the first sheet of a crafted workbook.
std::string sheet_failure(const std::string& zip) {
  auto wb = xlsx::Workbook::open_bytes(zip);
  if (!wb.ok()) return wb.error();
  auto ws = wb->sheet(0);
  return ws.ok() ? std::string("(read)") : ws.error();
}

TEST(HostileWorkbook, IllFormedUtf8IsRepairedInEveryTextHandedOut) {
  const std::string bad = "a\xFF" "b\xE4\xB8" "c";  // a stray byte, a cut sequence
  const std::string fixed = "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c";
  std::string styles =
      "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"0.00&quot;" + bad + "&quot;\"/></numFmts>"
      "<fonts><font><name val=\"" + bad + "\"/></font></fonts>"
      "<cellXfs><xf numFmtId=\"164\" fontId=\"0\"/></cellXfs></styleSheet>";
  std::string sst = "<sst><si><t>" + bad + "</t></si>"
                    "<si><r><rPr><rFont val=\"" + bad + "\"/></rPr><t>x\xE4</t></r><r><t>\xB8\xADy</t></r></si></sst>";
  std::string data = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                     "<c r=\"C1\" t=\"inlineStr\"><is><t>" + bad + "</t></is></c>"
                     "<c r=\"D1\" t=\"str\"><f>\"" + bad + "\"</f><v>" + bad + "</v></c>"
                     "<c r=\"E1\"><v>" + bad + "</v></c><c r=\"F1\" s=\"0\"><v>1</v></c></row>";
  auto wb = open(craft::workbook({craft::sheet("名" + bad, craft::sheet_xml(data))}, styles, sst));
  EXPECT_EQ(wb.sheets()[0].name, "名" + fixed);
  auto ws = wb.sheet(0);
  ASSERT_TRUE(ws.ok()) << ws.error();
  const xlsx::Worksheet& s = **ws;
  EXPECT_EQ(xlsx::plain_value_text(*s.cell(1, 1)), fixed);
  EXPECT_EQ(xlsx::plain_value_text(*s.cell(3, 1)), fixed);
  EXPECT_EQ(xlsx::plain_value_text(*s.cell(4, 1)), fixed);
  EXPECT_EQ(xlsx::plain_value_text(*s.cell(5, 1)), fixed);
  EXPECT_EQ(*s.formula(4, 1), "\"" + fixed + "\"");
  // A character split across two runs: each run is repaired on its own, and
  // the joined text is the runs' texts joined.
  auto rich = s.cell(2, 1);
  ASSERT_EQ(rich->kind, xlsx::ValueKind::rich_text);
  ASSERT_EQ(rich->runs->size(), 2u);
  EXPECT_EQ(rich->text, (*rich->runs)[0].text + (*rich->runs)[1].text);
  EXPECT_EQ((*rich->runs)[0].font->name, fixed);
  EXPECT_EQ(s.number_format_code(0), "0.00\"" + fixed + "\"");
  EXPECT_EQ(s.style(0).font.name, fixed);
  s.for_each_cell([&](const xlsx::CellView& v) {
    EXPECT_TRUE(common::is_valid_utf8(xlsx::plain_value_text(v))) << v.col;
    if (v.runs) {
      for (const auto& r : *v.runs) EXPECT_TRUE(common::is_valid_utf8(r.text));
    }
  });
}

TEST(HostileWorkbook, DeclaredSizesThatLie) {
  const std::string xml = craft::sheet_xml("<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>");
  // Claims 2 GB less one byte, or as much as is inflated whole: read, and the
  // claim decides no allocation that is used.
  for (uint64_t claim : {uint64_t(xlsx::kMaxSheetXmlBytes - 1), xlsx::kInflateWholeUpTo}) {
    zip_craft::Entry huge_claim = zip_craft::deflated("", xml);
    huge_claim.declared_size = uint32_t(claim);
    long before = peak_rss_mib();
    auto wb = xlsx::Workbook::open_bytes(craft::workbook({craft::sheet_entry("a", huge_claim)}));
    ASSERT_TRUE(wb.ok()) << wb.error();
    auto ws = wb->sheet(0);
    if (ws.ok()) {
      EXPECT_EQ(xlsx::plain_value_text(*(*ws)->cell(1, 1)), "7");
      EXPECT_LT((*ws)->memory_bytes(), size_t{1} << 20);
    } else {
      // The zip library may also refuse the short data; either way no huge allocation.
      EXPECT_FALSE(ws.error().empty());
    }
    EXPECT_LT(peak_rss_mib() - before, 64) << claim;
  }

  // Claims a few bytes and inflates to 50 MB of cells, or claims as much as
  // is inflated whole and inflates to 50 MB of spaces: stopped at the claim.
  const zip_craft::Entry short_claims[] = {
      zip_craft::deflated_repeat("", "<worksheet><sheetData><row>", "<c><v>1</v></c>", 3'000'000,
                                 "</row></sheetData></worksheet>", 100),
      zip_craft::deflated_repeat("", "<worksheet><sheetData>", std::string(1024, ' '), 50'000,
                                 "</sheetData></worksheet>", xlsx::kInflateWholeUpTo),
  };
  for (const auto& short_claim : short_claims) {
    std::string err = sheet_failure(craft::workbook({craft::sheet_entry("a", short_claim)}));
    EXPECT_TRUE(contains(err, "xl/worksheets/sheet1.xml: 解压后的数据超过声明的大小")) << err;
  }
}

TEST(HostileWorkbook, GigabytesOfSpacesAreRefusedBeforeInflating) {
  // 4 GB of spaces inside the sheet data, honestly declared: a 4 MB file.
  zip_craft::Entry spaces = zip_craft::deflated_repeat("", "<worksheet><sheetData>", std::string(1024, ' '),
                                                       3'906'250, "</sheetData></worksheet>");
  ASSERT_LT(spaces.data.size(), size_t{16} << 20);
  ASSERT_GT(spaces.declared_size, uint32_t{4'000'000'000u});
  long before = peak_rss_mib();
  std::string err = sheet_failure(craft::workbook({craft::sheet_entry("a", spaces)}));
  EXPECT_TRUE(contains(err, "xl/worksheets/sheet1.xml")) << err;
  EXPECT_TRUE(contains(err, "条目过大")) << err;
  EXPECT_LT(peak_rss_mib() - before, 256);
}

// A sheet part that claims more than the sheet reader takes (about 4 GB, as
// a zip's directory may claim of a few bytes) is refused at once by the
// reader and by the editor that would stream it into a changed copy alike.
TEST(HostileWorkbook, ASheetPastTheReadersSizeIsRefusedByEveryPath) {
  zip_craft::Entry claim = zip_craft::deflated(
      "", craft::sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>甲</t></is></c></row>"));
  claim.declared_size = 4'000'000'371u;
  const std::string zip = craft::workbook({craft::sheet_entry("a", claim)});
  const std::string refusal = "xl/worksheets/sheet1.xml: 条目过大（4000000371 字节），拒绝读取";
  EXPECT_EQ(sheet_failure(zip), refusal);
  auto editor = xlsx::WorkbookEditor::open_bytes(zip);
  ASSERT_TRUE(editor.ok()) << editor.error();
  auto sheet = editor->sheet("a");
  ASSERT_TRUE(sheet.ok()) << sheet.error();
  ASSERT_TRUE((*sheet)->set_text({1, 1}, "乙").ok());
  auto bytes = editor->to_byte_vector();
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), refusal);
}

TEST(HostileWorkbook, AnElementLargerThanAnyRealOneIsRefused) {
  // A cell that never ends: 100 MB of spaces after its start tag.
  zip_craft::Entry open_cell = zip_craft::deflated_repeat("", "<worksheet><sheetData><row><c r=\"A1\"><v>",
                                                          std::string(1024, ' '), 100'000, "");
  long before = peak_rss_mib();
  std::string err = sheet_failure(craft::workbook({craft::sheet_entry("a", open_cell)}));
  EXPECT_TRUE(contains(err, "单个元素超过 64 MiB")) << err;
  EXPECT_LT(peak_rss_mib() - before, 512);
}

TEST(HostileWorkbook, CellBombIsRefusedAtTheCellCap) {
  // Rows of 16,384 empty cells, one more row than the cap allows: about
  // 2 MB of zip for 34 million cells.
  std::string row = "<row>";
  for (int i = 0; i < 16384; ++i) row += "<c/>";
  row += "</row>";
  const uint64_t rows = xlsx::kMaxSheetCells / 16384 + 1;
  zip_craft::Entry bomb = zip_craft::deflated_repeat("", "<worksheet><sheetData>", row, rows, "</sheetData></worksheet>");
  ASSERT_LT(bomb.data.size(), size_t{8} << 20);
  long before = peak_rss_mib();
  std::string err = sheet_failure(craft::workbook({craft::sheet_entry("a", bomb)}));
  EXPECT_TRUE(contains(err, "单元格超过 33554432 个")) << err;
  EXPECT_LT(peak_rss_mib() - before, kMemoryBoundMib);

  // A preview of the same sheet stores nothing below its rows, so it gets
  // through the whole part: the cap counts what is kept.
  auto wb = xlsx::Workbook::open_bytes(craft::workbook({craft::sheet_entry("a", bomb)}));
  ASSERT_TRUE(wb.ok());
  auto top = wb->read_sheet_rows(0, 2);
  ASSERT_TRUE(top.ok()) << top.error();
  EXPECT_EQ(top->cell_count(), 2u * 16384);
  EXPECT_EQ(top->max_row(), rows);
  EXPECT_EQ(top->max_col(), 16384u);
}

TEST(HostileWorkbook, MergedRangesCoveringMoreThanTheCellCapAreRefused) {
  // Every position of a merged range reads its top-left cell: one range over
  // the grid with a value in A1 would make any walk of the sheet's content
  // visit 17 billion positions.
  struct Case {
    std::string merges;
    bool refused;
  } cases[] = {
      {"<mergeCell ref=\"A1:XFD1048576\"/>", true},
      {"<mergeCell ref=\"A1:AF1048576\"/><mergeCell ref=\"AG1:AG1\"/>", true},  // the cap, then one more
      {"<mergeCell ref=\"A1:AF1048576\"/>", false},                             // exactly the cap
      {"<mergeCell ref=\"A:XFD\"/><mergeCell ref=\"1:1048576\"/>", false},      // incomplete: cover nothing
  };
  for (const Case& c : cases) {
    std::string err = sheet_failure(craft::workbook({craft::sheet(
        "a", craft::sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", "<mergeCells>" + c.merges + "</mergeCells>"))}));
    if (c.refused)
      EXPECT_TRUE(contains(err, "合并区域内的单元格超过 33554432 个")) << c.merges << ": " << err;
    else
      EXPECT_EQ(err, "(read)") << c.merges;
  }
}

TEST(HostileWorkbook, TheLastCellOfTheGridIsLegalAndCheap) {
  auto wb = open(craft::workbook({craft::sheet(
      "a", craft::sheet_xml("<row r=\"1048576\"><c r=\"XFD1048576\" s=\"0\"><v>5</v></c></row>",
                            "<mergeCells><mergeCell ref=\"XFC1048575:XFD1048576\"/></mergeCells>"))}));
  auto ws = wb.sheet(0);
  ASSERT_TRUE(ws.ok()) << ws.error();
  EXPECT_EQ((*ws)->max_row(), 1048576u);
  EXPECT_EQ((*ws)->max_col(), 16384u);
  EXPECT_EQ((*ws)->cell_count(), 1u);
  EXPECT_EQ(xlsx::plain_value_text(*(*ws)->cell(16384, 1048576)), "5");
  EXPECT_NE((*ws)->merge_at(16384, 1048576), nullptr);
  EXPECT_LT((*ws)->memory_bytes(), size_t{64} << 10);
  EXPECT_LT(wb.memory_bytes(), size_t{1} << 20);
}

TEST(HostileWorkbook, CellsAndRowsPastTheGridFailTheSheetNamingThem) {
  std::string wide_row = "<row r=\"3\">";
  for (int i = 0; i < 16385; ++i) wide_row += "<c/>";
  wide_row += "</row>";
  std::string deep_rows;  // rows without numbers, one past the last
  struct Case {
    std::string data;
    std::string text;
  };
  const Case cases[] = {
      {"<row r=\"1048577\"><c r=\"A1048577\"><v>1</v></c></row>", "行记录 r=\"1048577\" 超出工作表范围"},
      {"<row><c r=\"A1048577\"><v>1</v></c></row>", "单元格 A1048577 超出工作表范围（最大为 XFD1048576）"},
      {"<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>", "单元格 XFE1 超出工作表范围"},
      {"<row r=\"1\"><c r=\"AAAA1\"><v>1</v></c></row>", "单元格 AAAA1 超出工作表范围"},
      {"<row r=\"1\"><c r=\"B99999999999\"><v>1</v></c></row>", "单元格 B99999999999 超出工作表范围"},
      {"<row r=\"99999999999\"/>", "行记录 r=\"99999999999\" 超出工作表范围"},
      {wide_row, "单元格 XFE3 超出工作表范围"},
      {"<row r=\"1048576\"/><row><c><v>1</v></c></row>", "第 1048577 行超出工作表范围"},
  };
  for (const auto& c : cases) {
    std::string xml = craft::sheet_xml(c.data);
    std::string err = sheet_failure(craft::workbook({craft::sheet("a", xml)}));
    EXPECT_TRUE(contains(err, "xl/worksheets/sheet1.xml: ")) << err;
    EXPECT_TRUE(contains(err, c.text)) << err;
    // A preview of the top rows refuses the same sheet.
    xlsx::SheetReadOptions top;
    top.last_row = 1;
    auto partial = xlsx::read_worksheet_xml(xml, std::make_shared<xlsx::WorkbookParts>(), top);
    ASSERT_FALSE(partial.ok());
    EXPECT_TRUE(contains(partial.error(), c.text)) << partial.error();
  }
  // Formatting records reaching past the grid are cut at it, not failures.
  auto ws = xlsx::read_worksheet_xml(
      "<worksheet><cols><col min=\"1\" max=\"99999999999\" width=\"9\"/><col min=\"20000\" max=\"20001\"/></cols>"
      "<sheetData/><mergeCells><mergeCell ref=\"A1:B2000000\"/><mergeCell ref=\"A1:XFE2\"/></mergeCells></worksheet>",
      std::make_shared<xlsx::WorkbookParts>());
  ASSERT_TRUE(ws.ok()) << ws.error();
  ASSERT_EQ(ws->column_props().size(), 1u);
  EXPECT_EQ(ws->column_props()[0].max, 16384u);
  ASSERT_EQ(ws->merged_ranges().size(), 2u);
  EXPECT_FALSE(ws->merged_ranges()[0].complete());
  EXPECT_FALSE(ws->merged_ranges()[1].complete());
  EXPECT_EQ(ws->merge_at(1, 1), nullptr);
}

TEST(HostileWorkbook, AMillionCellFormatsShareTheirRecords) {
  std::string styles = "<styleSheet><fonts count=\"2\"><font><sz val=\"11\"/><name val=\"宋体\"/></font>"
                       "<font><b/><name val=\"Arial\"/></font></fonts><cellXfs>";
  const std::string plain = "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>";
  const std::string bold = "<xf numFmtId=\"14\" fontId=\"1\"><alignment horizontal=\"center\"/></xf>";
  for (int i = 0; i < 500'000; ++i) styles += plain;
  for (int i = 0; i < 500'000; ++i) styles += bold;
  styles += "</cellXfs></styleSheet>";
  long before = peak_rss_mib();
  auto st = xlsx::read_styles(styles);
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_EQ(st->cell_styles.size(), 1'000'000u);
  EXPECT_EQ(st->cell_styles.distinct_count(), 2u);
  EXPECT_EQ(st->at(0).font.name, "宋体");
  EXPECT_EQ(st->at(999'999).font.name, "Arial");
  EXPECT_TRUE(st->at(999'999).font.bold);
  EXPECT_EQ(st->at(999'999).alignment.horizontal, "center");
  EXPECT_EQ(st->at(999'999).number_format.id, 14u);
  EXPECT_LT(st->memory_bytes(), size_t{8} << 20);
  EXPECT_LT(peak_rss_mib() - before, 512);  // the XML itself is most of it

  // Distinct formats past the cap are refused, in a workbook as on their own.
  std::string distinct = "<styleSheet><cellXfs>";
  for (size_t i = 0; i <= xlsx::kMaxDistinctCellFormats; ++i)
    distinct += "<xf numFmtId=\"" + std::to_string(i) + "\"/>";
  distinct += "</cellXfs></styleSheet>";
  auto refused = xlsx::Workbook::open_bytes(craft::workbook({craft::sheet("a", craft::sheet_xml(""))}, distinct));
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(contains(refused.error(), "xl/styles.xml: 不同的单元格格式超过 262144 个")) << refused.error();
}

TEST(HostileWorkbook, SharedFormulaBombStaysSmall) {
  // One master of a long formula and two million followers in two columns.
  std::string master_text = "SUM(B1:B2)";
  for (int i = 0; i < 120; ++i) master_text += "+IF(B1>C1,D1&\"x\",E$1*$F1)";
  std::string master_xml;
  for (char c : master_text) master_xml += c == '&' ? std::string("&amp;") : std::string(1, c);
  zip_craft::Entry bomb = zip_craft::deflated_repeat(
      "", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:B1000001\" si=\"0\">" + master_xml +
              "</f><v>1</v></c></row>",
      "<row><c><f t=\"shared\" si=\"0\"/><v>1</v></c><c><f t=\"shared\" si=\"0\"/><v>1</v></c></row>", 1'000'000,
      "</sheetData></worksheet>");
  long before = peak_rss_mib();
  auto wb = open(craft::workbook({craft::sheet_entry("a", bomb)}));
  auto ws = wb.sheet(0);
  ASSERT_TRUE(ws.ok()) << ws.error();
  EXPECT_EQ((*ws)->cell_count(), 2'000'001u);
  EXPECT_LT((*ws)->memory_bytes(), size_t{2'000'001} * 40);
  EXPECT_LT(peak_rss_mib() - before, 256);
  EXPECT_EQ((*ws)->formula(1, 1), master_text);
  auto moved = (*ws)->formula(1, 1'000'000);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->substr(0, 40), "SUM(B1000000:B1000001)+IF(B1000000>C1000");
  EXPECT_TRUE(contains(*moved, "E$1*$F1000000"));
  moved = (*ws)->formula(2, 1'000'001);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->substr(0, 40), "SUM(C1000001:C1000002)+IF(C1000001>D1000");
  EXPECT_TRUE(contains(*moved, "F$1*$F1000001"));
}

TEST(HostileWorkbook, OversizedAndOvercrowdedWorkbookPartsAreRefused) {
  // A workbook part past its cap, honestly declared: refused before inflating.
  {
    std::vector<zip_craft::Entry> entries = {
        zip_craft::stored("[Content_Types].xml", "<Types/>"),
        zip_craft::deflated_repeat("xl/workbook.xml", "<workbook><sheets>", "<sheet name=\"s\" sheetId=\"1\"/>",
                                   1'000'000, "</sheets></workbook>")};
    auto wb = xlsx::Workbook::open_bytes(zip_craft::build(entries));
    ASSERT_FALSE(wb.ok());
    EXPECT_TRUE(contains(wb.error(), "xl/workbook.xml: 条目过大")) << wb.error();
  }
  {
    std::string sheets;
    for (size_t i = 0; i <= xlsx::kMaxSheets; ++i) sheets += "<sheet name=\"s\"/>";
    std::vector<zip_craft::Entry> entries = {
        zip_craft::deflated("xl/workbook.xml", "<workbook><sheets>" + sheets + "</sheets></workbook>")};
    auto wb = xlsx::Workbook::open_bytes(zip_craft::build(entries));
    ASSERT_FALSE(wb.ok());
    EXPECT_TRUE(contains(wb.error(), "工作表超过 65536 个")) << wb.error();
  }
}

TEST(HostileWorkbook, SharedStringBombIsRefusedAtItsCap) {
  // 16.8 million empty entries: an 80 MB table in a small zip.
  zip_craft::Entry sst = zip_craft::deflated_repeat("xl/sharedStrings.xml", "<sst>", "<si/>",
                                                    xlsx::kMaxSharedStrings + 1, "</sst>");
  long before = peak_rss_mib();
  auto wb = xlsx::Workbook::open_bytes(zip_craft::build(
      {zip_craft::stored("[Content_Types].xml", "<Types/>"),
       zip_craft::stored("xl/workbook.xml",
                         "<workbook xmlns:r=\"r\"><sheets><sheet name=\"a\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"),
       zip_craft::stored("xl/_rels/workbook.xml.rels",
                         "<Relationships><Relationship Id=\"rT\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/>"
                         "</Relationships>"),
       sst}));
  ASSERT_FALSE(wb.ok());
  EXPECT_TRUE(contains(wb.error(), "xl/sharedStrings.xml: 共享字符串超过 16777216 个")) << wb.error();
  EXPECT_LT(peak_rss_mib() - before, kMemoryBoundMib);
}

}  // namespace

namespace {

// Sets the UTF-8 name flag (general purpose bit 11) of every entry.
void flag_names_utf8(std::string& zip) {
  for (size_t p = 0; (p = zip.find("PK\x01\x02", p)) != std::string::npos; p += 4) zip[p + 9] |= 0x08;
  for (size_t p = 0; (p = zip.find("PK\x03\x04", p)) != std::string::npos; p += 4) zip[p + 7] |= 0x08;
}

TEST(HostileWorkbook, EntryNamesAreValidUtf8WhateverTheirFlag) {
  for (bool flagged : {false, true}) {
    std::string zip = zip_craft::build({zip_craft::stored("xl/workbook.xml", "<workbook/>"),
                                        zip_craft::stored("xl/bad\xFF\xFEname.xml", "<x/>")});
    if (flagged) flag_names_utf8(zip);
    auto p = xlsx::Package::open_bytes(zip);
    if (!p.ok()) {
      EXPECT_TRUE(common::is_valid_utf8(p.error())) << flagged;
      continue;
    }
    for (const auto& e : p->entries()) EXPECT_TRUE(common::is_valid_utf8(e.name)) << flagged << " " << e.name;
  }
}

}  // namespace
