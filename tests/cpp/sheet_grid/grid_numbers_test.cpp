// The short road to a number's General text gives what the full rendering
// gives wherever it answers, and declines what it cannot make so.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "sheet_grid/grid_numbers.h"
#include "xlsx/number_format.h"

namespace {

using tabulane::sheet_grid::general_hundredths_text;
using tabulane::sheet_grid::kHundredthsTextRoom;

// The short text, or "" when declined.
std::string short_text(double v) {
  char buf[kHundredthsTextRoom];
  return std::string(buf, general_hundredths_text(v, buf));
}

TEST(GridNumbers, ShortTextsAreGeneralsOwn) {
  struct Case {
    double value;
    const char* text;  // "" when the short road declines
  };
  const Case cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-1, "-1"},
      {0.5, "0.5"},
      {0.05, "0.05"},
      {-0.05, "-0.05"},
      {0.1 + 0.2, ""},  // no nearest double of hundredths: left to the full rendering
      {1.1 * 3, ""},
      {123456.75, "123456.75"},
      {99999999.99, "99999999.99"},
      {-99999999.99, "-99999999.99"},
      {12345678, "12345678"},
      {1.005, ""},  // three decimals
      {0.001, ""},
      {1e8, ""},    // nine integer digits
      {-1e8, ""},
      {123456789.5, ""},
      {1e-320, ""},
      {std::numeric_limits<double>::quiet_NaN(), ""},
      {std::numeric_limits<double>::infinity(), ""},
      {-std::numeric_limits<double>::infinity(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(short_text(c.value), c.text);
    if (*c.text != '\0') { EXPECT_EQ(xlsx::format_number(c.value, "General", false), c.text); }
  }
}

// Hundredths across the range and its edges, and doubles near them that
// are no hundredths: every text given is General's.
TEST(GridNumbers, EveryShortTextMatchesTheFullRendering) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int64_t> cents(-9999999999, 9999999999);
  std::uniform_int_distribution<int> small(-100000, 100000);
  size_t given = 0;
  for (int i = 0; i < 200000; ++i) {
    const int64_t n = i % 2 == 0 ? cents(rng) : small(rng);
    for (double v : {static_cast<double>(n) / 100, std::nextafter(static_cast<double>(n) / 100, 1e9),
                     static_cast<double>(n) / 1000, static_cast<double>(n) * 0.01, static_cast<double>(n) / 4}) {
      const std::string got = short_text(v);
      if (got.empty()) continue;
      ++given;
      ASSERT_EQ(got, xlsx::format_number(v, "General", false)) << v;
    }
  }
  EXPECT_GT(given, 200000u);
}

TEST(GridNumbers, GeneralIsKnownByEveryNameItHas) {
  for (const char* code : {"", "General", "general", "GENERAL", "G/通用格式"}) EXPECT_TRUE(xlsx::is_general_format(code)) << code;
  for (const char* code : {"0", "0.00", "@", "General;-General", "yyyy-mm-dd", "\"General\""})
    EXPECT_FALSE(xlsx::is_general_format(code)) << code;
}

}  // namespace
