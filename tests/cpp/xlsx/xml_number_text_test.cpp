// Numbers as sheet XML carries them: the shortest digits that read back as
// the same double, in the exponent form where that is shorter; whole
// numbers take a path of their own and must give the same text.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "xlsx/xml_writer.h"

namespace {

// The general path: the shortest round-trip form, its exponent marked "E".
std::string shortest_text(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  for (char& c : s)
    if (c == 'e') c = 'E';
  return s;
}

}  // namespace

TEST(XmlNumberText, WholeNumbersReadAsTheShortestForm) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {7, "7"}, {-42, "-42"}, {100, "100"}, {10000, "10000"},
      {100000, "1E+05"},  // five zeros: the exponent form is shorter
      {120000, "120000"}, {1200000, "1200000"},  // as long as 1.2E+06: the digits win
      {12000000, "1.2E+07"}, {-3000000, "-3E+06"}, {45123, "45123"},
      {999999999999999.0, "999999999999999"}, {1e15, "1E+15"}, {-0.0, "0"},
      {0.5, "0.5"}, {1.25, "1.25"}, {1e-7, "1E-07"}, {4503599627370497.0, "4503599627370497"},
  };
  for (const auto& c : cases) EXPECT_EQ(xlsx::number_text(c.value), c.text) << c.value;

  // Every whole number near zero and every power-of-ten multiple the sheet
  // writer may meet, either sign, as the general path writes it.
  auto same = [](double v) {
    if (v != 0 && xlsx::number_text(v) != shortest_text(v)) ADD_FAILURE() << v;
  };
  for (int64_t i = -200000; i <= 200000; ++i) same(static_cast<double>(i));
  for (int e = 0; e <= 16; ++e)
    for (int64_t m = 1; m < 2000; ++m) {
      const double v = static_cast<double>(m) * std::pow(10.0, e);
      same(v);
      same(-v);
    }
}

// The fast paths' edges, each against the general path: whole numbers near
// 2^53 and from 10^15 on (where the fast path stops), either sign; decimals
// with every count of places the decimal path takes (one to nine), at its
// bounds (10^-4, 10^12) and their neighbours; tiny and huge exponents; sums
// that do not round to a short decimal.
TEST(XmlNumberText, FastPathsMatchTheGeneralPathAtTheirEdges) {
  std::vector<double> values = {
      9007199254740991.0, 9007199254740992.0, 9007199254740994.0, 4503599627370495.5, 4503599627370496.0,
      999999999999999.0, 999999999999998.0, 1e15, 1e15 + 2, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1.5e21, 1e22,
      123456789012345.0, 100000000000000.0, 4294967295.0, 4294967296.0, 4294967297.0, 9999999999.0,
      1e-4, 1.2e-4, 1.23e-4, 9.9999e-5, 0.00012, 0.000123, 0.00101, 1e-7, 1.5e-7, 1e-300, 5e-324, 2.2250738585072014e-308,
      1e300, 1.7976931348623157e308, 0.1 + 0.2, 0.3, 1.0 / 3, 2.0 / 3, 123456789.123, 4057.99, 0.9655, 405.12,
      999999999999.5, 999999999999.9, 999999999999.99, 99999999999.999, 1e12 - 0.25, 1e12 + 0.5, 0.5, 0.25, 0.125,
      0.1, 0.12, 0.123, 0.1234, 0.12345, 0.123456, 0.1234567, 0.12345678, 0.123456789, 0.1234567891,
      1.1, 1.01, 1.001, 1.0001, 1.00001, 1.000001, 1.0000001, 1.00000001, 1.000000001, 1.0000000001,
      12.000000001, 1234.000000001, 45292.5, 45292.000001, 7.05, 2.675, 1.005, 0.015, 1e-4 + 1e-19,
  };
  for (int k = 1; k <= 10; ++k)
    for (const double m : {1.0, 7.0, 99.0, 12345.0, 999999.0, 123456789.0}) values.push_back((m + 0.5) / std::pow(10.0, k - 1));
  const size_t n = values.size();
  for (size_t i = 0; i < n; ++i) {
    values.push_back(std::nextafter(values[i], 0.0));
    values.push_back(std::nextafter(values[i], 1e308));
  }
  for (size_t i = 0, all = values.size(); i < all; ++i) values.push_back(-values[i]);
  for (const double v : values)
    if (v != 0) { EXPECT_EQ(xlsx::number_text(v), shortest_text(v)) << v; }
  EXPECT_EQ(xlsx::number_text(-0.0), "0");
  EXPECT_EQ(xlsx::number_text(0.0), "0");
}

TEST(XmlNumberText, DecimalsOfEveryScaleAndTheirNeighboursMatchTheGeneralPath) {
  // Numbers of a few decimals are found by scaling; a scaled number far
  // from a whole one is passed over without dividing back. Decimals of up
  // to twelve significant digits at every scale the scaling tries, and the
  // doubles beside each (which are no such decimal), must all read as the
  // general path gives them.
  uint64_t x = 88172645463325252ull;
  for (int k = 1; k <= 10; ++k)
    for (int i = 0; i < 4000; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      const uint64_t digits = 1 + x % (i % 2 ? 999999999999ull : 99999ull);
      const double v = static_cast<double>(digits) / std::pow(10.0, k);
      for (const double w : {v, std::nextafter(v, 0.0), std::nextafter(v, 1e308)})
        ASSERT_EQ(xlsx::number_text(w), shortest_text(w)) << w;
    }
}

// Whole numbers as written without a sign: every length of digits, with
// zeros inside and at the ends, against to_chars.
TEST(XmlNumberText, UnsignedDigitsOfEveryLength) {
  uint64_t v = 0;
  for (int digits = 1; digits <= 20; ++digits) {
    v = v * 10 + static_cast<uint64_t>(digits % 10);
    for (const uint64_t x : {v, (v / 10) * 10, v - 1}) {
      char want[24], got[24];
      const std::string expected(want, std::to_chars(want, want + sizeof want, x).ptr);
      EXPECT_EQ(std::string(got, xlsx::write_uint(got, x)), expected);
    }
  }
  for (const uint64_t x : {uint64_t{0}, uint64_t{UINT32_MAX}, uint64_t{UINT32_MAX} + 1, UINT64_MAX, uint64_t{100},
                           uint64_t{1000000000}, uint64_t{10000000000}}) {
    char want[24], got[24];
    const std::string expected(want, std::to_chars(want, want + sizeof want, x).ptr);
    EXPECT_EQ(std::string(got, xlsx::write_uint(got, x)), expected);
  }
}
