#include "workbook/header_rows.h"
#include "workbook/sheet_source_reader.h"

#include <gtest/gtest.h>

#include "xlsx/workbook.h"

namespace tabulane::workbook {
namespace {

using Names = std::vector<std::string>;
using Rows = std::vector<std::vector<std::string>>;

// headers.xlsx is made by tests/fixtures/headers/make_headers.py (openpyxl).
class HeaderRows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto opened = xlsx::Workbook::open(std::string(TABULANE_FIXTURES) + "/headers/headers.xlsx");
    ASSERT_TRUE(opened.ok()) << opened.error();
    book_ = new xlsx::Workbook(std::move(opened).value());
  }
  static void TearDownTestSuite() { delete book_; }

  static const xlsx::Worksheet& sheet(const std::string& name) {
    auto index = book_->sheet_index(name);
    EXPECT_TRUE(index.has_value()) << name;
    auto parsed = book_->sheet(*index);
    EXPECT_TRUE(parsed.ok());
    return **parsed;
  }

  static xlsx::Workbook* book_;
};
xlsx::Workbook* HeaderRows::book_ = nullptr;

TEST_F(HeaderRows, HeaderNaming) {
  std::vector<std::string> wide;
  for (int c = 1; c <= 96; ++c) wide.push_back("h" + std::to_string(c));
  struct Case {
    const char* sheet;
    uint32_t header_row;
    Names names;
    std::vector<uint32_t> cols;
  } cases[] = {
      // trimmed names; an empty cell inside the row gets its placeholder
      {"basic", 1, {"名称", "未命名列2", "金额"}, {1, 2, 3}},
      {"basic", 0, {"名称", "未命名列2", "金额"}, {1, 2, 3}},  // 0 means 1
      // eight empty headers end the scan; column 12 is never read
      {"eight_empty", 1, {"a", "b", "c"}, {1, 2, 3}},
      // seven are not a run
      {"seven_empty", 1,
       {"a", "b", "c", "未命名列4", "未命名列5", "未命名列6", "未命名列7", "未命名列8", "未命名列9",
        "未命名列10", "k"},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      // a shorter trailing run keeps its placeholders
      {"trailing", 1, {"a", "b", "c", "未命名列4", "未命名列5", "未命名列6"}, {1, 2, 3, 4, 5, 6}},
      // repeated names get their column letters; a renamed name is not remembered
      {"repeated", 1, {"X", "X（B）", "X（C）", "Y", "X（B）", "金额", "金额（G）"}, {1, 2, 3, 4, 5, 6, 7}},
      // merged cells read as their top-left cell; numbers and booleans as plain text
      {"titled", 1, {"季度报表", "季度报表（B）", "季度报表（C）", "季度报表（D）"}, {1, 2, 3, 4}},
      {"titled", 2, {"合并", "合并（B）", "2023", "TRUE"}, {1, 2, 3, 4}},
      {"titled", 3, {"k1", "v1", "1", "未命名列4"}, {1, 2, 3, 4}},  // the last used row
      {"titled", 4, {}, {}},                                         // below the sheet's end
      {"blank_header", 1, {"未命名列1", "未命名列2"}, {1, 2}},
      {"empty", 1, {}, {}},
  };
  for (const auto& c : cases) {
    HeaderNames got = read_header_names(WorksheetSource(sheet(c.sheet)), c.header_row);
    EXPECT_EQ(got.names, c.names) << c.sheet << " row " << c.header_row;
    EXPECT_EQ(got.cols, c.cols) << c.sheet << " row " << c.header_row;
  }
  HeaderNames capped = read_header_names(WorksheetSource(sheet("wide")), 1);  // 200 used columns
  EXPECT_EQ(capped.names, wide);
  EXPECT_EQ(capped.cols.back(), 96u);
}

TEST_F(HeaderRows, ColumnListingDropsTrailingPlaceholders) {
  struct Case {
    const char* sheet;
    uint32_t header_row;
    Names names, as_read, letters;
  } cases[] = {
      {"basic", 1, {"名称", "未命名列2", "金额"}, {"名称", "未命名列2", "金额"}, {"A", "B", "C"}},
      {"trailing", 1, {"a", "b", "c"}, {"a", "b", "c"}, {"A", "B", "C"}},
      {"eight_empty", 1, {"a", "b", "c"}, {"a", "b", "c"}, {"A", "B", "C"}},
      {"repeated", 1,
       {"X", "X（B）", "X（C）", "Y", "X（B）", "金额", "金额（G）"},
       {"X", "X", "X", "Y", "X（B）", "金额", "金额"},
       {"A", "B", "C", "D", "E", "F", "G"}},
      {"titled", 3, {"k1", "v1", "1"}, {"k1", "v1", "1"}, {"A", "B", "C"}},
      {"blank_header", 1, {}, {}, {}},
      {"titled", 9, {}, {}, {}},
  };
  for (const auto& c : cases) {
    ColumnListing got = read_sheet_columns(WorksheetSource(sheet(c.sheet)), c.header_row);
    EXPECT_EQ(got.names, c.names) << c.sheet;
    EXPECT_EQ(got.output_headers, c.as_read) << c.sheet;
    EXPECT_EQ(got.letters, c.letters) << c.sheet;
  }
  EXPECT_EQ(read_sheet_columns(WorksheetSource(sheet("wide")), 1).letters.back(), "CR");  // column 96
}

// A header cell holding a date names its column by the text it shows, as a
// data cell hands its date on: a monthly report's "2024-01", never "45292".
// date_headers.xlsx is made by tests/fixtures/date_headers/make_fixtures.py.
TEST(DateHeaders, NameTheirColumnsByTheShownDate) {
  auto opened = xlsx::Workbook::open(std::string(TABULANE_FIXTURES) + "/date_headers/date_headers.xlsx");
  ASSERT_TRUE(opened.ok()) << opened.error();
  auto main = opened->sheet(0), dict = opened->sheet(1);
  ASSERT_TRUE(main.ok() && dict.ok());
  EXPECT_EQ(read_header_names(WorksheetSource(**main), 1).names, (Names{"编号", "2024-01", "2024-02"}));
  ColumnListing listing = read_sheet_columns(WorksheetSource(**dict), 1);
  EXPECT_EQ(listing.names, (Names{"编号", "2024-03"}));
  EXPECT_EQ(listing.output_headers, (Names{"编号", "2024-03"}));
}

TEST_F(HeaderRows, DataRowsAndKeys) {
  // Rows 4-7 are empty (passed over), rows 10-14 too (the table ends there;
  // row 15 is never read). Texts are trimmed; a requested column may repeat.
  Rows rows = read_data_rows(WorksheetSource(sheet("basic")), 1, {3, 1, 1});
  EXPECT_EQ(rows, (Rows{{"10.5", "甲", "甲"}, {"20", "乙", "乙"}, {"", "丙", "丙"}, {"0.1", "丁", "丁"}}));
  EXPECT_EQ(read_data_rows(WorksheetSource(sheet("basic")), 0, {2}), (Rows{{"1"}, {"2"}, {"3"}}));
  EXPECT_EQ(read_data_rows(WorksheetSource(sheet("titled")), 2, {1, 2, 3}), (Rows{{"k1", "v1", "1"}}));
  EXPECT_EQ(read_data_rows(WorksheetSource(sheet("titled")), 3, {1}), Rows{});  // header is the last row
  EXPECT_EQ(read_data_rows(WorksheetSource(sheet("basic")), 1, {}), Rows{});
  EXPECT_EQ(read_data_rows(WorksheetSource(sheet("empty")), 1, {1}), Rows{});

  struct Key {
    std::vector<size_t> positions;
    std::vector<std::string> row;
    std::string key;
  } keys[] = {
      {{0, 2}, rows[0], "10.5\x01甲"},
      {{2, 0}, rows[0], "甲\x01" "10.5"},
      {{0, 2}, {"a", "b"}, "a\x01"},                    // beyond the row: empty
      {{0, 1}, {" a\u3000", "\u00a0b "}, "a\x01" "b"},   // trimmed
      {{1}, {"a", ""}, ""},
      {{}, {"a"}, ""},
  };
  for (const auto& k : keys) EXPECT_EQ(join_row_key(k.positions, k.row), k.key);
}

TEST(HeaderDedupe, RenamedNamesAreNotRemembered) {
  std::vector<std::string> names{"X", "X", "X（B）", "", "", "a"};
  dedupe_header_names(names);
  EXPECT_EQ(names, (std::vector<std::string>{"X", "X（B）", "X（B）", "", "（E）", "a"}));
}

}  // namespace
}  // namespace tabulane::workbook
