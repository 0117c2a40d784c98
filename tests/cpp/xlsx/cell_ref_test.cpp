#include <gtest/gtest.h>

#include "xlsx/cell.h"

namespace xlsx {
namespace {

constexpr uint64_t kNone = ~uint64_t{0};

// One table for both readers: the wide one reads any length (saturating),
// the short one refuses more than three letters or nine digits.
TEST(CellRef, WideAndShortReadersAgreeWithinTheirLimits) {
  struct Case {
    const char* text;
    uint64_t col, row;  // wide reading; kNone when not a reference
    bool short_ok;      // parse_cell_ref accepts it
  } cases[] = {
      {"A1", 1, 1, true},
      {"B12", 2, 12, true},
      {"$B$12", 2, 12, true},
      {"b12", 2, 12, true},
      {"$xfd$1048576", 16384, 1048576, true},
      {"XFD1048577", 16384, 1048577, true},    // past the grid is the caller's check
      {"ZZZ999999999", 18278, 999999999, true},
      {"AAAA1", 18279, 1, false},              // four letters
      {"A1234567890", 1, 1234567890, false},   // ten digits
      {"A0000000001", 1, 1, false},            // ten digits, even with leading zeros
      {"A000000001", 1, 1, true},
      {"A99999999999999", 1, kCellRefSaturated, false},
      {"A0", kNone, kNone, false},
      {"A", kNone, kNone, false},
      {"12", kNone, kNone, false},
      {"", kNone, kNone, false},
      {"$", kNone, kNone, false},
      {"A$$1", kNone, kNone, false},
      {"A1 ", kNone, kNone, false},
      {" A1", kNone, kNone, false},
      {"A1B", kNone, kNone, false},
      {"A-1", kNone, kNone, false},
  };
  for (const auto& c : cases) {
    uint64_t col = kNone, row = kNone;
    bool ok = parse_cell_ref_wide(c.text, col, row);
    EXPECT_EQ(ok, c.col != kNone) << c.text;
    if (ok) {
      EXPECT_EQ(col, c.col) << c.text;
      EXPECT_EQ(row, c.row) << c.text;
    }
    auto parsed = parse_cell_ref(c.text);
    ASSERT_EQ(parsed.has_value(), c.short_ok) << c.text;
    if (parsed) { EXPECT_EQ(*parsed, (CellRef{uint32_t(c.col), uint32_t(c.row)})) << c.text; }
  }
}

TEST(CellRef, LongColumnsSaturateInsteadOfWrapping) {
  uint64_t col = 0, row = 0;
  ASSERT_TRUE(parse_cell_ref_wide(std::string(40, 'Z') + "1", col, row));
  EXPECT_EQ(col, kCellRefSaturated);
  EXPECT_EQ(row, 1u);
}

TEST(CellRef, FormatterRoundTripsThroughTheParser) {
  for (uint32_t col : {1u, 26u, 27u, 702u, 703u, 16384u, 18278u})
    for (uint32_t row : {1u, 9u, 10u, 1048576u, 999999999u}) {
      std::string text = cell_ref_text({col, row});
      EXPECT_EQ(parse_cell_ref(text), (CellRef{col, row})) << text;
      std::string appended = "x";
      append_column_letters(appended, col);
      EXPECT_EQ("x" + column_letters(col), appended);
    }
}

TEST(CellRef, ColumnLettersAlone) {
  struct Case {
    const char* text;
    uint32_t col;  // 0 when refused
  } cases[] = {{"A", 1}, {"ab", 28}, {"$XFD", 16384}, {"ZZZ", 18278}, {"AAAA", 0}, {"", 0}, {"$", 0}, {"A1", 0}};
  for (const auto& c : cases) {
    uint32_t col = 0;
    EXPECT_EQ(parse_column_letters(c.text, col), c.col != 0) << c.text;
    if (c.col) { EXPECT_EQ(col, c.col) << c.text; }
  }
}

}  // namespace
}  // namespace xlsx
