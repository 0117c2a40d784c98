// Numbers as sheet XML carries them: the shortest digits that read back as
// the same double, in the exponent form where that is shorter; whole
// numbers take a path of their own and must give the same text.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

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
