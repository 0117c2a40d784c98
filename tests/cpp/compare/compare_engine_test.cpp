// The compare family over in-memory grids: the match modes, the key
// comparison's pairing and counts, the export's sheet names and which keys
// stay text. The cell normalisation the pair export colours by is the common
// one, tested on the shared table (cell_normalize_test.cpp).
#include "compare/compare_engine.h"

#include <gtest/gtest.h>

#include "compare/compare_export.h"
#include "compare/compare_text.h"

namespace tabulane::compare {
namespace {

// A mode counts only in its exact spelling; other texts, such as "Trim", leave the input
// unchanged. "trim" takes white space out of the middle as well, unlike trim_text, which strips
// only the ends.
TEST(CompareText, MatchModes) {
  struct Case {
    // Some literals below are split because a hex escape takes in every hex digit that follows:
    // "\xA0" directly followed by c would be read as one longer escape.
    std::string in, mode, out;
  } cases[] = {
      {" a\tb\xC2\xA0" "c\xE3\x80\x80", "trim", "abc"},           // every white space, anywhere
      {"a\xC2\x85" "b\xE2\x80\xA8" "c", "trim", "abc"},           // U+0085, U+2028
      {"a\xE2\x80\x8B" "b", "trim", "a\xE2\x80\x8B" "b"},         // U+200B is not white space
      {"AbC ÄÖ Σ", "case-insensitive", "abc äö σ"},
      {"ΟΔΟΣ", "case-insensitive", "οδος"},                       // final sigma
      {"İ", "case-insensitive", "i\xCC\x87"},
      {"ＡＢ", "case-insensitive", "ａｂ"},
      {" A ", "exact", " A "},
      {" A ", "Trim", " A "},                                     // the mode text is exact
      {"A", "CASE-INSENSITIVE", "A"},
      {"a\xFF" "B", "case-insensitive", "a\xFF" "b"},              // a stray byte passes through
  };
  for (const auto& c : cases) EXPECT_EQ(apply_match_mode(c.in, c.mode), c.out) << c.in << " / " << c.mode;
}

Grid g(std::vector<Row> rows) { return rows; }

// Flattens each result into one comparable line, the key and change type followed by the changed
// columns, as in "1:Modified 2=工资[100>150]". Whole rows and counts are not part of it, so tests
// check those separately.
std::vector<std::string> summary(const CompareOutcome& o) {
  std::vector<std::string> out;
  for (const auto& r : o.results) {
    std::string s = r.key + ":" + std::string(change_type_name(r.change_type));
    for (const auto& c : r.changes) s += " " + std::to_string(c.column) + "=" + c.column_name + "[" + c.base_value + ">" + c.compare_value + "]";
    out.push_back(s);
  }
  return out;
}

// Repeated keys pair up in order of appearance. Key 1 stands twice in the base and once in the
// compare grid: the first (100) meets 150 and is Modified, the second finds no partner and is
// Deleted. Key 5 stands twice in the compare grid only and gives two Added. Results follow the
// base's key order, with compare-only keys last.
TEST(CompareByKeyColumns, PairsRowsByKeyInOrder) {
  const Grid base = g({{"工号", "姓名", "工资"}, {"1", "张", "100"}, {"2", "李", "200"}, {"1", "张", "300"}, {"4", "王"}});
  const Grid cmp = g({{"工号", "姓名", "工资"}, {"2", "李", "200"}, {"1", "张", "150"}, {"5", "赵", "9"}, {"5", "钱", "9"}});
  const auto o = compare_by_key_columns(base, cmp, {0}, {1, 2}, "exact", {"工号", "姓名", "工资"});
  EXPECT_EQ(summary(o), (std::vector<std::string>{"1:Modified 2=工资[100>150]", "1:Deleted", "2:Same", "4:Deleted",
                                                   "5:Added", "5:Added"}));
  EXPECT_EQ(o.same, 1u);
  EXPECT_EQ(o.modified, 1u);
  EXPECT_EQ(o.added, 2u);
  EXPECT_EQ(o.deleted, 2u);
  // Whole rows travel with the results, as sent.
  EXPECT_EQ(o.results[0].base_row, (Row{"1", "张", "100"}));
  EXPECT_EQ(o.results[0].compare_row, (Row{"1", "张", "150"}));
  EXPECT_FALSE(o.results[1].compare_row.has_value());
  EXPECT_FALSE(o.results[4].base_row.has_value());
  // The short row keeps its two cells; it is not padded to the header's three.
  EXPECT_EQ(o.results[3].base_row, (Row{"4", "王"}));
}

// The key in a result is the normalised one, so "AbC" is reported as "abc", but changes show the
// values as sent: Q>R, not q>r. Key parts are joined with "|||", and a part a short row lacks
// counts as empty, which is why {"x"} and {"x", ""} share the key "x|||". A row whose key parts
// are all empty yields no result at all.
TEST(CompareByKeyColumns, EdgeCases) {
  struct Case {
    const char* what;
    Grid base, cmp;
    std::vector<uint64_t> keys, checks;
    std::string mode;
    std::vector<std::string> names;
    std::vector<std::string> want;
  } cases[] = {
      {"headers only", g({{"a"}}), g({{"a"}}), {0}, {0}, "exact", {}, {}},
      {"no key columns", g({{"a"}, {"1"}}), g({{"a"}, {"2"}}), {}, {0}, "exact", {}, {}},
      {"empty grids", g({}), g({}), {0}, {0}, "exact", {}, {}},
      {"all-empty keys take no part", g({{"a", "b"}, {"", "x"}, {}, {"", ""}}), g({{"a", "b"}, {"", "y"}}), {0}, {1},
       "exact", {}, {}},
      {"two empty key parts are still empty", g({{"a", "b", "c"}, {"", "", "x"}}), g({{"h"}}), {0, 1}, {2}, "exact",
       {}, {}},
      {"white-space key is empty under trim", g({{"a", "b"}, {" \xE3\x80\x80", "x"}}), g({{"a"}}), {0}, {1}, "trim",
       {}, {}},
      {"trim joins keys and values", g({{"k", "v"}, {"A 1", "x y"}}), g({{"k", "v"}, {"A1", " xy "}}), {0}, {1},
       "trim", {}, {"A1:Same"}},
      {"case-insensitive keys and values", g({{"k", "v"}, {"AbC", "Q"}}), g({{"k", "v"}, {"abc", "q"}}), {0}, {1},
       "case-insensitive", {}, {"abc:Same"}},
      {"case-insensitive keeps the values' case", g({{"k", "v"}, {"AbC", "Q"}}), g({{"k", "v"}, {"abc", "R"}}), {0},
       {1}, "case-insensitive", {"k", "v"}, {"abc:Modified 1=v[Q>R]"}},
      {"exact: a trailing space differs", g({{"k", "v"}, {"1", "x "}}), g({{"k", "v"}, {"1", "x"}}), {0}, {1},
       "exact", {"k", "v"}, {"1:Modified 1=v[x >x]"}},
      {"capital Trim is exact", g({{"k", "v"}, {"1", "Ab"}}), g({{"k", "v"}, {"1", "ab"}}), {0}, {1}, "Trim",
       {"k", "v"}, {"1:Modified 1=v[Ab>ab]"}},
      {"name past the list is 列{k+1}", g({{"k"}, {"1", "", "", "", "", "x"}}), g({{"k"}, {"1", "", "", "", "", "y"}}),
       {0}, {5}, "exact", {"a", "b", "c"}, {"1:Modified 5=列6[x>y]"}},
      {"check column past both rows", g({{"k"}, {"1"}}), g({{"k"}, {"1"}}), {0}, {9}, "exact", {}, {"1:Same"}},
      {"two key columns, short row", g({{"a", "b"}, {"x"}}), g({{"a", "b"}, {"x", ""}}), {0, 1}, {}, "exact", {},
       {"x|||:Same"}},
      {"key order: base keys, then compare-only", g({{"k"}, {"b"}, {"a"}}), g({{"k"}, {"c"}, {"a"}, {"d"}}), {0}, {0},
       "exact", {}, {"b:Deleted", "a:Same", "c:Added", "d:Added"}},
  };
  for (const auto& c : cases) {
    const auto o = compare_by_key_columns(c.base, c.cmp, c.keys, c.checks, c.mode, c.names);
    EXPECT_EQ(summary(o), c.want) << c.what;
    // Each result falls under exactly one of the four counts, so rows left out for an empty key
    // must not be counted either.
    EXPECT_EQ(o.same + o.modified + o.added + o.deleted, o.results.size()) << c.what;
  }
}

// A suffix has to fit within the 31 units as well: the second name of forty x's is cut to 29
// before "_2" is added. Names that clean down to nothing become "Sheet", and "History" gets a
// suffix even with nothing taken.
TEST(UniqueSheetName, Cases) {
  const std::string forty(40, 'x');
  struct Case {
    std::vector<std::string> wished;
    std::vector<std::string> want;
  } cases[] = {
      {{"说明", "a · 表1", "a · 表1"}, {"说明", "a · 表1", "a · 表1_2"}},
      {{"说明", "说明", "说明"}, {"说明", "说明_2", "说明_3"}},
      {{"a/b:c", "[x]*?\\"}, {"a·b·c", "·x····"}},
      {{"   ", "\xE3\x80\x80"}, {"Sheet", "Sheet_2"}},
      {{forty, forty}, {std::string(31, 'x'), std::string(29, 'x') + "_2"}},
      // Excel takes "Data" and "DATA" for one name.
      {{"Data", "DATA"}, {"Data", "DATA_2"}},
      {{"'quoted'", "''", "' x'"}, {"quoted", "Sheet", "x"}},
      {{std::string(30, 'a') + "'b"}, {std::string(30, 'a')}},   // the cut leaves no apostrophe at the end
      {{"History"}, {"History_2"}},
      {{"tab\there"}, {"tab·here"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> taken, got;
    for (const auto& w : c.wished) got.push_back(unique_sheet_name(w, taken));
    EXPECT_EQ(got, c.want) << c.wished[0];
    // The function itself adds the name it chose to `taken`, so a caller passes the same list for
    // each sheet of a workbook and must not add the names again.
    EXPECT_EQ(taken, got);
  }
  // 31 UTF-16 units: an emoji counts two and is never cut in half.
  std::vector<std::string> taken;
  const std::string emoji = "\xF0\x9F\x98\x80";
  std::string wide;
  for (int i = 0; i < 16; ++i) wide += emoji;
  std::string fifteen;
  for (int i = 0; i < 15; ++i) fifteen += emoji;
  // Sixteen emoji are 32 units, one too many. Cutting at 31 would split the last pair, so fifteen
  // remain, at 30 units.
  EXPECT_EQ(unique_sheet_name(wide, taken), fifteen);
  std::string han;
  for (int i = 0; i < 35; ++i) han += "表";
  std::string han31;
  for (int i = 0; i < 31; ++i) han31 += "表";
  // Each of these characters is one unit but three bytes, so 31 of them are kept: a limit counted
  // in bytes would cut far earlier.
  EXPECT_EQ(unique_sheet_name(han, taken), han31);
}

TEST(UniqueSheetName, RunsOutOfSuffixes) {
  std::vector<std::string> taken{"a"};
  for (int n = 2; n <= 999; ++n) taken.push_back("a_" + std::to_string(n));
  // With "a" and a_2 to a_999 all taken, the answer is no longer built on the wished name but on
  // "Sheet".
  EXPECT_EQ(unique_sheet_name("a", taken), "Sheet_1000");
}

TEST(NumberWouldLoseDigits, Cases) {
  struct Case {
    std::string text;
    // True only for text that reads as a number but would come back changed: leading zeros (007
    // becomes 7) or more than 15 significant digits. Trailing zeros after the point do not count,
    // so 1.5 with many zeros is false. False also covers text that is no number at all, so it does
    // not by itself mean that the text can be stored as one.
    bool text_kept;
  } cases[] = {
      {"12345", false},         {"0", false},
      {"0.5", false},           {"-3.25", false},
      {"007", true},            {"-0012", true},
      {"00.5", true},           {"123456789012345", false},
      {"1234567890123456", true}, {"11010519900307123X", false},  // not a number: text anyway
      {"110105199003071234", true}, {"1.50000000000000000000", false},
      {"abc", false},           {"", false},
      {"1e5", false},
  };
  for (const auto& c : cases) EXPECT_EQ(number_would_lose_digits(c.text), c.text_kept) << c.text;
}

}  // namespace
}  // namespace tabulane::compare
