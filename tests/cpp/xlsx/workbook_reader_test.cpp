// Reading workbooks written by openpyxl and by LibreOffice (fixtures made by
// tests/fixtures/reader/make_reader_fixtures.py), plus hand-made parts that
// carry what other producers write.
#include <gtest/gtest.h>

#include <cmath>

#include "xlsx/cell_text.h"
#include "xlsx/workbook.h"
#include "support/fixture_paths.h"

namespace {

xlsx::Workbook open_fixture(const std::string& name) {
  auto wb = xlsx::Workbook::open(reader_fixture(name));
  EXPECT_TRUE(wb.ok()) << name << ": " << (wb.ok() ? "" : wb.error());
  return std::move(wb).value();
}

const xlsx::Worksheet& sheet(xlsx::Workbook& wb, size_t i) {
  auto s = wb.sheet(i);
  EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error());
  return **s;
}

std::string plain(const xlsx::Worksheet& ws, uint32_t col, uint32_t row) {
  auto c = ws.cell(col, row);
  return c ? xlsx::plain_value_text(*c) : std::string("<none>");
}

class BothProducers : public ::testing::TestWithParam<const char*> {};

TEST_P(BothProducers, SheetsInOrderWithNamesAndStatesAsStored) {
  auto wb = open_fixture(GetParam());
  ASSERT_EQ(wb.sheet_count(), 3u);
  EXPECT_EQ(wb.sheets()[0].name, "数据");
  EXPECT_EQ(wb.sheets()[1].name, "隐藏表");
  EXPECT_EQ(wb.sheets()[1].state, xlsx::SheetState::hidden);
  EXPECT_EQ(wb.sheets()[2].name, "Sheet 3 ");
  EXPECT_EQ(wb.sheets()[0].state, xlsx::SheetState::visible);
  EXPECT_FALSE(wb.date1904());
  EXPECT_EQ(wb.parsed_sheet(0), nullptr);  // lazy until asked for
}

TEST_P(BothProducers, CellsOfEveryKind) {
  auto wb = open_fixture(GetParam());
  const auto& ws = sheet(wb, 0);
  struct Case {
    const char* ref;
    uint32_t col, row;
    xlsx::ValueKind kind;
    const char* plain;
  };
  using K = xlsx::ValueKind;
  const Case cases[] = {
      {"A1", 1, 1, K::text, "部门销售汇总"},  {"B5", 2, 5, K::number, "1234.5"},
      {"C5", 3, 5, K::number, "0.256"},         {"D5", 4, 5, K::number, "45356"},
      {"D6", 4, 6, K::number, "59"},            {"E5", 5, 5, K::boolean, "TRUE"},
      {"E6", 5, 6, K::boolean, "FALSE"},        {"F5", 6, 5, K::text, " 前后空格\u3000"},
      {"F6", 6, 6, K::error, "#N/A"},           {"A9", 1, 9, K::number, "0.0000001"},
      {"B9", 2, 9, K::number, "123456789012"},  {"A8", 1, 8, K::text, "合计"},
  };
  for (const auto& c : cases) {
    auto v = ws.cell(c.col, c.row);
    ASSERT_TRUE(v) << c.ref;
    EXPECT_EQ(v->kind, c.kind) << c.ref;
    EXPECT_EQ(xlsx::plain_value_text(*v), c.plain) << c.ref;
  }
  EXPECT_FALSE(ws.cell(2, 2));           // row 2 is empty
  EXPECT_EQ(ws.max_row(), 10u);          // the styled blank H10 counts
  EXPECT_EQ(ws.max_col(), 8u);
  ASSERT_EQ(ws.merged_ranges().size(), 2u);
  EXPECT_EQ(*ws.merged_ranges()[0].last_col, 6u);  // A1:F1 first, in file order
  EXPECT_EQ(*ws.merged_ranges()[1].first_row, 3u); // F3:F4
  auto f = ws.formula(2, 8);
  ASSERT_TRUE(f);
  EXPECT_EQ(*f, "SUM(B5:B7)");
}

TEST_P(BothProducers, StylesAndSizes) {
  auto wb = open_fixture(GetParam());
  const auto& ws = sheet(wb, 0);
  const auto& a1 = ws.style(ws.cell(1, 1)->style);
  EXPECT_TRUE(a1.font.bold);
  EXPECT_DOUBLE_EQ(a1.font.size, 14);
  EXPECT_EQ(a1.font.color.kind, xlsx::Color::Kind::rgb);
  EXPECT_EQ(a1.font.color.argb & 0xFFFFFFu, 0xFF0000u);  // openpyxl writes alpha 00
  EXPECT_EQ(a1.alignment.horizontal, "center");
  EXPECT_TRUE(a1.alignment.wrap_text);
  const auto& a3 = ws.style(ws.cell(1, 3)->style);
  EXPECT_EQ(a3.border.left.style, "thin");
  EXPECT_EQ(a3.border.bottom.style, "double");
  const auto& h10 = ws.style(ws.cell(8, 10)->style);
  EXPECT_EQ(h10.fill.pattern, "solid");
  EXPECT_EQ(h10.fill.fg.argb & 0xFFFFFFu, 0xFFFF00u);
  ASSERT_NE(ws.row(1), nullptr);
  EXPECT_DOUBLE_EQ(*ws.row(1)->height, 30);
  EXPECT_TRUE(ws.row(1)->custom_height);
  bool found_a = false;
  for (const auto& c : ws.column_props())
    if (c.min <= 1 && 1 <= c.max && c.width) found_a = std::abs(*c.width - 20) < 1.0;
  EXPECT_TRUE(found_a);
  EXPECT_TRUE(ws.format().default_row_height.has_value());
  // Number formats reach the cells' styles.
  const auto& percent = ws.style(ws.cell(3, 5)->style).number_format;
  EXPECT_TRUE(percent.id == 10 || percent.code == "0.00%") << percent.id << " " << percent.code;
  EXPECT_NE(ws.number_format_code(ws.cell(2, 5)->style).find("¥"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Producers, BothProducers, ::testing::Values("basic.xlsx", "lo_basic.xlsx"));

TEST(WorkbookReader, FormulasKeepTheirCachedValuesFromLibreOffice) {
  auto wb = open_fixture("lo_basic.xlsx");
  const auto& ws = sheet(wb, 0);
  EXPECT_EQ(plain(ws, 2, 8), "1134.61");
  EXPECT_EQ(plain(ws, 3, 8), "#DIV/0!");
  EXPECT_EQ(ws.cell(3, 8)->kind, xlsx::ValueKind::error);
  EXPECT_TRUE(ws.cell(3, 8)->has_formula);
}

TEST(WorkbookReader, RichTextMergesAndStringFormulasFromLibreOffice) {
  auto wb = open_fixture("lo_rich.xlsx");
  ASSERT_EQ(wb.sheet_count(), 2u);
  EXPECT_EQ(wb.sheets()[0].name, "富文本");
  const auto& ws = sheet(wb, 0);
  auto a1 = ws.cell(1, 1);
  ASSERT_TRUE(a1);
  EXPECT_EQ(a1->kind, xlsx::ValueKind::rich_text);
  EXPECT_EQ(a1->text, "普通加粗红结尾");
  ASSERT_NE(a1->runs, nullptr);
  ASSERT_EQ(a1->runs->size(), 3u);
  EXPECT_EQ((*a1->runs)[1].text, "加粗红");
  ASSERT_TRUE((*a1->runs)[1].font);
  EXPECT_EQ((*a1->runs)[1].font->color.argb, 0xFFFF0000u);
  auto value = ws.value(1, 1);
  EXPECT_EQ(value.runs.size(), 3u);
  EXPECT_EQ(plain(ws, 3, 1), "6");
  EXPECT_EQ(plain(ws, 4, 1), "#DIV/0!");
  EXPECT_EQ(plain(ws, 5, 1), "合计");
  EXPECT_EQ(ws.cell(5, 1)->kind, xlsx::ValueKind::text);
  EXPECT_EQ(*ws.formula(5, 1), "\"合\"&\"计\"");
  EXPECT_EQ(plain(ws, 3, 2), "1");  // LibreOffice stores a boolean as a number
  ASSERT_EQ(ws.merged_ranges().size(), 1u);
  EXPECT_TRUE(ws.merged_ranges()[0].contains(2, 3));
}

TEST(WorkbookReader, DateSystems) {
  for (const char* name : {"date1904.xlsx", "lo_date1904.xlsx"}) {
    auto wb = open_fixture(name);
    EXPECT_TRUE(wb.date1904()) << name;
    const auto& ws = sheet(wb, 0);
    // 2024-03-05 is day 45356 in the 1900 system and 1462 fewer in 1904.
    EXPECT_EQ(plain(ws, 1, 1), "43894") << name;
    EXPECT_EQ(plain(ws, 1, 2), "1") << name;
  }
}

TEST(WorkbookReader, HundredsOfSheets) {
  auto wb = open_fixture("many_sheets.xlsx");
  ASSERT_EQ(wb.sheet_count(), 120u);
  for (size_t i = 0; i < 120; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "S%03zu", i + 1);
    EXPECT_EQ(wb.sheets()[i].name, name);
  }
  ASSERT_TRUE(wb.load_all_sheets().ok());
  EXPECT_EQ(plain(*wb.parsed_sheet(119), 1, 1), "120");
}

TEST(WorkbookReader, PrefixedPartsInlineStringsAndSharedFormulas) {
  auto wb = open_fixture("prefixed.xlsx");
  ASSERT_EQ(wb.sheet_count(), 2u);
  EXPECT_EQ(wb.sheets()[0].name, "A & B");
  EXPECT_EQ(wb.sheets()[0].part, "xl/sheets/one.xml");   // absolute target
  EXPECT_EQ(wb.sheets()[1].part, "xl/sheets/two.xml");   // relative with ".."
  EXPECT_EQ(wb.sheets()[1].state, xlsx::SheetState::very_hidden);
  EXPECT_TRUE(wb.date1904());
  const auto& ws = sheet(wb, 0);
  EXPECT_EQ(plain(ws, 1, 1), "行内\r文本");
  EXPECT_EQ(plain(ws, 2, 1), "ab");
  EXPECT_EQ(plain(ws, 3, 1), "43894.5");  // t="d" in the 1904 system
  EXPECT_EQ(ws.cell(2, 2)->kind, xlsx::ValueKind::rich_text);
  EXPECT_EQ(plain(ws, 2, 2), "粗 细");
  EXPECT_TRUE((*ws.cell(2, 2)->runs)[0].font->bold);
  EXPECT_EQ(*ws.formula(1, 2), "B2+$C$1");
  EXPECT_EQ(*ws.formula(1, 3), "B3+$C$1");  // follower moved by one row
  EXPECT_EQ(plain(ws, 2, 3), "#REF!");      // cells without r follow their neighbour
  EXPECT_EQ(plain(ws, 3, 3), "TRUE");
  EXPECT_EQ(ws.max_row(), 3u);
  EXPECT_EQ(ws.max_col(), 3u);
  ASSERT_EQ(ws.merged_ranges().size(), 2u);
  EXPECT_TRUE(ws.merged_ranges()[0].complete());
  EXPECT_FALSE(ws.merged_ranges()[1].complete());  // "F": rows absent
  EXPECT_DOUBLE_EQ(*ws.row(1)->height, 22);
  ASSERT_EQ(ws.column_props().size(), 1u);
  EXPECT_EQ(ws.column_props()[0].max, 3u);
  EXPECT_EQ(*ws.format().base_col_width, 10u);
  const auto& two = sheet(wb, 1);
  EXPECT_EQ(plain(two, 2, 3), "7");
}

}  // namespace
