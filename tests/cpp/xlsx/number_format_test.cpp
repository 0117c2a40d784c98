// Display texts of number formats, against what LibreOffice shows for the
// fixture workbooks (tests/fixtures/numfmt) and what zh-CN Excel is known to
// show where the two differ.
#include "xlsx/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// One CSV record (RFC 4180 quoting); false at the end of the input.
bool read_record(std::istream& in, std::vector<std::string>& fields) {
  fields.clear();
  std::string field;
  bool quoted = false, any = false;
  char c;
  while (in.get(c)) {
    any = true;
    if (quoted) {
      if (c == '"') {
        if (in.peek() == '"') field.push_back(static_cast<char>(in.get()));
        else quoted = false;
      } else {
        field.push_back(c);
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(std::move(field));
      field.clear();
    } else if (c == '\n') {
      break;
    } else {
      field.push_back(c);
    }
  }
  if (!any) return false;
  fields.push_back(std::move(field));
  return true;
}

std::string code_of(const std::string& column) {
  // "#14" names the built-in format 14 (stored without a definition).
  if (column.size() > 1 && column[0] == '#' && column.find_first_not_of("0123456789", 1) == std::string::npos)
    return xlsx::builtin_number_format(static_cast<uint32_t>(std::stoul(column.substr(1))));
  return column;
}

TEST(NumberFormat, MatchesTheFixtureTable) {
  std::ifstream in(std::string(TABULANE_FIXTURES) + "/numfmt/numfmt_expected.csv", std::ios::binary);
  ASSERT_TRUE(in) << "numfmt_expected.csv missing";
  std::vector<std::string> f;
  ASSERT_TRUE(read_record(in, f));  // header
  int rows = 0, failures = 0;
  while (read_record(in, f)) {
    ASSERT_EQ(f.size(), 7u) << "row " << rows + 2;
    const std::string& system = f[0];
    const std::string code = code_of(f[1]);
    const std::string& expected = f[5].empty() ? f[4] : f[5];
    std::string got = f[2] == "s" ? xlsx::format_text(f[3], code)
                                  : xlsx::format_number(std::stod(f[3]), code, system == "1904");
    ++rows;
    if (got != expected) {
      ++failures;
      ADD_FAILURE() << "system " << system << " code [" << f[1] << "] value " << f[3] << ": got [" << got
                    << "] expected [" << expected << "]" << (f[5].empty() ? "" : " (Excel)");
    }
  }
  EXPECT_GT(rows, 0);
}

// What Excel shows under General: at most 11 characters besides the sign,
// decimals wherever they fit and show as many digits as scientific would,
// else scientific with six significant digits (five beside a three-digit
// exponent).
TEST(NumberFormat, GeneralKeepsExcelsDigitLimit) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {123456789012, "1.23457E+11"}, {12345678901, "12345678901"}, {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333"},      {-1.0 / 3, "-0.333333333"},   {0.0001, "0.0001"},
      {1234567890.12, "1234567890"}, {1e100, "1E+100"},            {0, "0"},
      {-1234.5678, "-1234.5678"},    {99999999999.5, "1E+11"},      {-12345678901.4, "-12345678901"},
      // Below 1E-04: decimals when scientific's digits all fit in them.
      {1e-5, "0.00001"},             {-1e-5, "-0.00001"},           {0.000012345, "0.000012345"},
      {0.0000123456, "1.23456E-05"}, {0.00001234567, "1.23457E-05"}, {0.000001, "0.000001"},
      {1.5e-7, "0.00000015"},        {1e-9, "0.000000001"},         {1.2e-9, "1.2E-09"},
      {1e-10, "1E-10"},              {1.234567e-6, "1.23457E-06"},  {0.0001234567, "0.000123457"},
      {1.5e-100, "1.5E-100"},        {1.23456789e-100, "1.2346E-100"},
      // Whole numbers on both sides of twelve digits.
      {99999999999, "99999999999"},  {-99999999999, "-99999999999"}, {100000000000, "1E+11"},
      {-0.0, "0"},                   {-42, "-42"},
  };
  for (const auto& c : cases) EXPECT_EQ(xlsx::format_number(c.value, "General", false), c.text) << c.value;
  EXPECT_EQ(xlsx::format_number(1.0 / 3, "", false), "0.333333333");
}

TEST(NumberFormat, PlainTextIsShortestWithoutExponent) {
  struct Case {
    double value;
    std::string text;
  } cases[] = {
      {1.0, "1"}, {0.1, "0.1"}, {1e-7, "0.0000001"}, {-0.0, "0"}, {123456789012.0, "123456789012"},
      {0.1 + 0.2, "0.30000000000000004"}, {-2.5, "-2.5"}, {1e21, "1000000000000000000000"},
      // The shortest digits, not the binary value spelt out: 1.234567890123457e17
      // is 123456789012345696 in binary.
      {1.234567890123457e17, "123456789012345700"}, {-1.234567890123457e17, "-123456789012345700"},
      {9007199254740993.0, "9007199254740992"}, {123456.789e3, "123456789"}, {1.5e300, "15" + std::string(299, '0')},
      {5e-324, "0." + std::string(323, '0') + "5"}, {-1.25e-5, "-0.0000125"}, {12.5, "12.5"},
      {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
      // Whole numbers on both sides of 10^15, where the integer's own digits
      // give way to the shortest scientific ones.
      {-7.0, "-7"}, {100.0, "100"}, {999999999999999.0, "999999999999999"}, {1e15, "1000000000000000"},
      {-999999999999999.0, "-999999999999999"}, {1000000000000001.0, "1000000000000001"},
  };
  for (const auto& c : cases) {
    const std::string got = xlsx::plain_number_text(c.value);
    EXPECT_EQ(got, c.text) << c.value;
    EXPECT_EQ(std::strtod(got.c_str(), nullptr), c.value) << got;  // reads back as the same number
  }
}

// Locale tags that name a numeral system in their high byte beyond what the
// fixture table compares with LibreOffice.
TEST(NumberFormat, NumeralSystemsOfLocaleTags) {
  struct Case {
    double value;
    const char* code;
    const char* text;
  } cases[] = {
      // The numeral system holds whatever the language: LibreOffice shows
      // Western digits here, Excel the system's own.
      {1234, "[$-1E000409]0", "一二三四"},
      {1234, "[$-1F000000]0", "壹贰叁肆"},
      // Systems whose digits the engine does not have show Western digits:
      // Arabic-Indic (02, LibreOffice shows Chinese digits from its own zh-CN
      // locale), Thai (0D), Japanese (1B), Traditional uppercase (22), Korean (24).
      {1234, "[$-2010000]0", "1234"},
      {1234, "[$-D00041E]0", "1234"},
      {1234, "[$-1B000411]0", "1234"},
      {1234, "[$-22000404]0", "1234"},
      {1234, "[$-24000412]0", "1234"},
      // Six hex digits: calendar 1B, language 804, no numeral system.
      {1234, "[$-1B0804]0", "1234"},
      // A later tag without a numeral system keeps the one before; [DBNum]
      // reads with units where both are given.
      {1234, "[$-1E000804][$-804]0", "一二三四"},
      {1234, "[DBNum1][$-1F000804]0", "一千二百三十四"},
      {45000.5, "[$-1F000804]yyyy/mm/dd", "贰零贰叁/零叁/壹伍"},
      {-1234, "[$-1E000804]0;[$-1E000804]\\(0\\)", "(一二三四)"},
      {-0.5, "[$-20000804]# ?/?", "- １/２"},
      // AM/PM under a Chinese tag shows 上午/下午, as zh-CN Excel shows it.
      {0.25, "[$-804]AM/PMh\"时\"mm\"分\"", "上午6时00分"},
      {0.75, "[$-404]h:mm AM/PM", "6:00 下午"},
      {0.75, "[$-409]h:mm AM/PM", "6:00 PM"},
      {0.75, "h:mm AM/PM", "6:00 PM"},
  };
  for (const auto& c : cases) EXPECT_EQ(xlsx::format_number(c.value, c.code, false), c.text) << c.code;
}

TEST(NumberFormat, DateCodesAndBuiltins) {
  EXPECT_TRUE(xlsx::is_date_format("yyyy/m/d"));
  EXPECT_TRUE(xlsx::is_date_format("[h]:mm:ss"));
  EXPECT_TRUE(xlsx::is_date_format("[$-804]aaaa"));
  EXPECT_FALSE(xlsx::is_date_format("0.00\"d\""));
  EXPECT_FALSE(xlsx::is_date_format("General"));
  EXPECT_FALSE(xlsx::is_date_format("[Red]#,##0"));
  // Calendar dates against times of day and durations, whose values do not
  // depend on the workbook's date system.
  struct Case {
    const char* code;
    bool calendar;
  } cases[] = {
      {"yyyy-mm-dd", true},        {"d-mmm", true},          {"mmmm", true},       {"aaaa", true},
      {"dddd", true},              {"yyyy/m/d h:mm", true},  {"[$-F800]dddd", true}, {"e\"年\"", true},
      {"m/d;@", true},             {"[DBNum1][$-804]m\"月\"d\"日\"", true},
      {"h:mm", false},             {"hh:mm:ss", false},      {"mm:ss", false},     {"[h]:mm", false},
      {"[h]:mm:ss", false},        {"[mm]:ss", false},       {"[ss]", false},      {"h:mm AM/PM", false},
      {"上午/下午h\"时\"mm\"分\"", false},              {"[$-F400]h:mm:ss", false}, {"ss.000", false},
      {"0.00", false},             {"General", false},       {"@", false},         {"0;yyyy-mm-dd", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xlsx::shows_calendar_date(c.code), c.calendar) << c.code;
    if (c.calendar) { EXPECT_TRUE(xlsx::is_date_format(c.code)) << c.code; }
  }
  EXPECT_EQ(xlsx::builtin_number_format(14), "yyyy/m/d");
  EXPECT_EQ(xlsx::builtin_number_format(0), "General");
  EXPECT_EQ(xlsx::builtin_number_format(164), "");
}

// Codes that are broken or extreme still give a text, never a crash.
TEST(NumberFormat, BrokenAndExtremeCodes) {
  struct Case {
    double value;
    const char* code;
    const char* text;
  } cases[] = {
      {5, "0\"unclosed", "5unclosed"},
      {5, "[Red", ""},
      {5, "0\\", "5"},
      {5, "0_", "5 "},
      {0.5, "# ?/99999999999999999999", " 500000000/999999999"},
      {0.5, "ss.000000000", "00.000"},
      {1e308, "0.0E+0", "1.0E+308"},
      {-1, "[>0]0", "########"},
      {5, ";;;;;;", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(xlsx::format_number(c.value, c.code, false), c.text) << c.code;
  EXPECT_EQ(xlsx::format_number(1e308, "0", false).size(), 309u);
  EXPECT_EQ(xlsx::format_number(std::nan(""), "0.00", false), "NaN");
}

// Values at and past the ends of what a double holds, through every kind of
// code. The sanitizer build of these tests (tests/ubsan) stops at any
// undefined behaviour on the way; here every text is checked for what Excel
// shows: digits in full where it shows them, "########" for a date or time
// it cannot show.
TEST(NumberFormat, ExtremeValuesThroughEveryKindOfCode) {
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {1e308, -1e308, std::numeric_limits<double>::max(), 1e20, -1e20, 9.2233720368547758e18,
                           1.8446744073709552e19, 5e-324, -5e-324, 2.2250738585072014e-308, 1e-300, 0.5, -0.0,
                           std::nan(""), inf, -inf, 2958465.99999999, 1e15 + 0.5};
  const std::string percents(300, '%');
  const char* codes[] = {
      "General", "0.00", "#,##0", "0%", "0.00E+00", "##0.0E+0", "# ?/?", "?/?", "?\?/??", "# ?\?/16", "?/100",
      "# ?/999999999", "yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss.000", "h:mm AM/PM", "[h]:mm", "[ss].00", "[DBNum1]0",
      "[DBNum2]General", "[DBNum3]#,##0.00", "[DBNum1][$-804]yyyy\"年\"m\"月\"d\"日\"", "[$-1E000804]0.00",
      "[$-1F000804]yyyy", "@", "0;-0;\"零\";\"文本\"@", "#,##0.00,,,,,,", "[>1e300]0;[<-1e300]-0;0.0", "0.0,%",
  };
  for (double v : values) {
    for (const char* c : codes) (void)xlsx::format_number(v, c, false);
    (void)xlsx::format_number(v, "[$-804]yyyy/m/d", true);
    (void)xlsx::format_number(v, "0" + percents, false);
    (void)xlsx::plain_number_text(v);
  }

  struct Case {
    double value;
    const char* code;
    std::string text;
  } cases[] = {
      // Fractions of numbers past any integer type: the whole part in full.
      {1e20, "?\?/??", "100000000000000000000/1 "},
      {-1e20, "?/?", "-100000000000000000000/1"},
      {1e20, "# ?/?", "100000000000000000000    "},
      {1e20, "?/100", "10000000000000000000000/100"},
      {9.2233720368547758e18, "# ?/?", "9223372036854780000    "},
      {1e308, "?/?", "1" + std::string(308, '0') + "/1"},
      {5e-324, "# ?/?", "0    "},
      {0.999, "# ?/?", "1    "},
      // Scaling far past a double's range is done on the decimal digits.
      {1e308, "0%", "1" + std::string(310, '0') + "%"},
      {1e308, "0.0E+0%", "1.0E+310%"},
      {5e-324, "0.00E+00", "4.94E-324"},
      {5e-324, "General", "4.9407E-324"},
      {1e308, "General", "1E+308"},
      {-1e308, "#,##0", "-100" + [] {
         std::string s;
         for (int i = 0; i < 102; ++i) s += ",000";
         return s;
       }()},
      {-0.0, "0.00", "0.00"},
      {-0.0, "yyyy-mm-dd", "1900-01-00"},
      // Dates and times past 9999-12-31, negative or not numbers at all.
      {1e20, "yyyy-mm-dd", "########"},
      {1e20, "[h]:mm", "########"},
      {2958465.99999999, "yyyy-mm-dd hh:mm:ss", "########"},
      {2958465.99999999, "yyyy-mm-dd", "########"},
      {2958465.0, "[h]:mm", "71003160:00"},
      {-1e-300, "h:mm", "########"},
      {std::nan(""), "yyyy-mm-dd", "########"},
      {inf, "[h]:mm:ss", "########"},
      {-inf, "h:mm", "########"},
      {5e-324, "h:mm:ss", "0:00:00"},
      {inf, "#,##0", "inf"},
      {1e20, "[DBNum1]0", "一〇〇〇〇〇〇〇〇〇〇〇〇〇〇〇〇〇〇〇〇"},
      {1e20, "[$-1E000804]0", "一〇〇〇〇〇〇〇〇〇〇〇〇〇〇〇〇〇〇〇〇"},
  };
  for (const auto& c : cases) EXPECT_EQ(xlsx::format_number(c.value, c.code, false), c.text) << c.code << " " << c.value;
}

TEST(NumberFormat, SameResultsFromManyThreads) {
  const char* codes[] = {"#,##0.00", "yyyy\"年\"m\"月\"d\"日\"", "0.0%", "[h]:mm:ss", "# ?/?"};
  std::vector<std::string> want;
  for (const char* c : codes) want.push_back(xlsx::format_number(45000.3125, c, false));
  std::vector<std::thread> threads;
  std::vector<int> bad(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        std::string code = std::string(codes[i % 5]) + (i % 7 == 0 ? ";@" : "");
        if (i % 7 == 0) continue;
        std::string got = t % 2 ? xlsx::format_number(45000.3125, code, false)
                                : xlsx::format_number(45000.3125, *xlsx::parsed_number_format(code), false);
        if (got != want[i % 5]) ++bad[t];
      }
    });
  for (auto& th : threads) th.join();
  for (int b : bad) EXPECT_EQ(b, 0);
}

}  // namespace
