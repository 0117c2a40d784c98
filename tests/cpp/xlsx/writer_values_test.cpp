// New workbooks read back by openpyxl and LibreOffice: every value kind, the
// awkward texts, numbers that must round-trip, and several sheets.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "xlsx/support/readback.h"
#include "xlsx/workbook_writer.h"
#include "xlsx/xml_writer.h"

namespace {

using xlsx::CellRef;
using xlsx::CellValue;
using xlsx::ValueKind;
using xlsx_test::make_temp_dir;
using xlsx_test::openpyxl_dump;

CellValue number(double d) {
  CellValue v;
  v.kind = ValueKind::number;
  v.number = d;
  return v;
}
CellValue text(std::string t) {
  CellValue v;
  v.kind = ValueKind::text;
  v.text = std::move(t);
  return v;
}

TEST(WriterValues, EveryKindReadsBackInOpenpyxlAndLibreOffice) {
  const std::string dir = make_temp_dir();
  const std::string path = dir + "/values.xlsx";

  struct TextCase { std::string in; };
  const std::vector<std::string> texts = {
      "plain", "  edge spaces  ", "tab\there", "line\nbreak", "bell\x07" "and nul\x01",
      "_x0041_ stays literal", "<&>\"'", "中文，全角　空格", "", "emoji 😀", "cr\rinside",
  };
  const std::vector<double> numbers = {0.1, 1.0 / 3.0, 1e-7, 123456789012345678.0, -2.5, 5e300, 4.9e-324,
                                       0.30000000000000004};

  xlsx::NewWorkbook wb;
  auto& s1 = wb.sheet(0);
  for (size_t i = 0; i < texts.size(); ++i) ASSERT_TRUE(s1.set_text({1, uint32_t(i + 1)}, texts[i]).ok());
  for (size_t i = 0; i < numbers.size(); ++i) ASSERT_TRUE(s1.set_number({2, uint32_t(i + 1)}, numbers[i]).ok());
  ASSERT_TRUE(s1.set_boolean({3, 1}, true).ok());
  ASSERT_TRUE(s1.set_boolean({3, 2}, false).ok());
  ASSERT_TRUE(s1.set_error({3, 3}, xlsx::ErrorCode::div0).ok());
  ASSERT_TRUE(s1.set_error({3, 4}, xlsx::ErrorCode::na).ok());
  ASSERT_TRUE(s1.set_formula({4, 1}, "=SUM(B1:B2)", number(0.1 + 1.0 / 3.0)).ok());
  ASSERT_TRUE(s1.set_formula({4, 2}, "A1&\"x\"", text("plainx")).ok());
  CellValue rich;
  rich.kind = ValueKind::rich_text;
  xlsx::Font red;
  red.name = "Arial";
  red.bold = true;
  red.color.kind = xlsx::Color::Kind::rgb;
  red.color.argb = 0xFFFF0000;
  rich.runs = {{"红色", red}, {" then plain", std::nullopt}};
  ASSERT_TRUE(s1.set_value({5, 1}, rich).ok());

  auto s2r = wb.add_sheet("第二张 表");
  ASSERT_TRUE(s2r.ok()) << s2r.error();
  ASSERT_TRUE((*s2r)->set_text({1, 1}, "second").ok());
  ASSERT_TRUE(wb.save(path).ok());

  const auto j = openpyxl_dump(path);
  ASSERT_FALSE(j.contains("error")) << j.dump();
  ASSERT_EQ(j["sheets"].size(), 2u);
  const auto& c = j["sheets"][0]["cells"];
  // openpyxl unescapes _xHHHH_ only for characters it must; compare against what Excel would show.
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string ref = "A" + std::to_string(i + 1);
    if (texts[i].empty()) {
      EXPECT_TRUE(!c.contains(ref) || c[ref]["value"].is_null() || c[ref]["value"] == "") << ref;
      continue;
    }
    std::string expected = texts[i];
    SCOPED_TRACE(ref);
    ASSERT_TRUE(c.contains(ref));
    std::string got = c[ref]["value"].get<std::string>();
    // openpyxl leaves _xHHHH_ escapes of control characters as they stand.
    if (expected.find('\x07') != std::string::npos) expected = "bell_x0007_and nul_x0001_";
    if (expected.find('\r') != std::string::npos) expected = "cr_x000D_inside";
    EXPECT_EQ(got, expected);
  }
  for (size_t i = 0; i < numbers.size(); ++i) {
    const auto& v = c["B" + std::to_string(i + 1)]["value"];
    EXPECT_EQ(v.get<double>(), numbers[i]) << "B" << i + 1;
  }
  EXPECT_EQ(c["C1"]["value"], true);
  EXPECT_EQ(c["C2"]["value"], false);
  EXPECT_EQ(c["C3"]["value"], "#DIV/0!");
  EXPECT_EQ(c["C4"]["value"], "#N/A");
  EXPECT_EQ(c["D1"]["value"], "=SUM(B1:B2)");
  EXPECT_EQ(c["D1"]["cached"].get<double>(), 0.1 + 1.0 / 3.0);
  EXPECT_EQ(c["D2"]["cached"], "plainx");
  EXPECT_EQ(c["E1"]["value"], "红色 then plain");
  EXPECT_EQ(j["sheets"][1]["name"], "第二张 表");

  const auto csv = xlsx_test::libreoffice_csv(path);
  ASSERT_EQ(csv.size(), 2u) << "LibreOffice could not convert the workbook";
  const std::string& first = csv.begin()->second == "second\n" ? csv.rbegin()->second : csv.begin()->second;
  EXPECT_NE(first.find("plain,0.1,TRUE,0.433333333333333,红色 then plain"), std::string::npos) << first;
  EXPECT_NE(first.find("#DIV/0!"), std::string::npos);
  EXPECT_NE(first.find("\n  edge spaces  ,"), std::string::npos) << first;
  EXPECT_NE(first.find("中文，全角　空格"), std::string::npos);
  EXPECT_NE(first.find("_x0041_ stays literal"), std::string::npos);
}

TEST(WriterValues, TypedValueReadsTheTextsKind) {
  struct Case {
    std::string in;
    ValueKind kind;
  };
  const Case cases[] = {{"", ValueKind::empty},         {"12.50", ValueKind::number}, {"-1e3", ValueKind::number},
                        {"TRUE", ValueKind::boolean},   {"true", ValueKind::text},    {"#N/A", ValueKind::error},
                        {"12a", ValueKind::text},       {".", ValueKind::text},       {"1e", ValueKind::text},
                        {" 1", ValueKind::text},        {"+7", ValueKind::number},    {"1e999", ValueKind::text}};
  for (const auto& c : cases) EXPECT_EQ(xlsx::typed_value(c.in).kind, c.kind) << c.in;
  EXPECT_EQ(xlsx::typed_value("12.50").number, 12.5);
}

// A number's text in a cell is its shortest form as to_chars gives it, the
// exponent's letter upper case: whole numbers too, where "1E+05" is shorter
// than "100000" and "12340" is not shorter as "1.234E+04".
TEST(WriterValues, NumberTextIsTheShortestForm) {
  const std::pair<double, const char*> cases[] = {
      {1, "1"},           {-7, "-7"},          {10000, "10000"},           {100000, "1E+05"},
      {-100000, "-1E+05"}, {99999, "99999"},    {120000, "120000"},         {123450, "123450"},
      {1200000, "1200000"}, {12000000, "1.2E+07"}, {12345000, "12345000"}, {45292, "45292"},     {1e15, "1E+15"},
      {9007199254740991.0, "9007199254740991"}, {9007199254740992.0, "9007199254740992"},
      {1e22, "1E+22"},     {0.5, "0.5"},        {-0.0, "0"},                {4057.99, "4057.99"},
      {-0.9655, "-0.9655"}, {0.1, "0.1"},       {0.3, "0.3"},               {0.0001, "1E-04"},
      {0.00012, "0.00012"}, {0.000123, "0.000123"}, {1.5e-5, "1.5E-05"},    {123456789012.5, "123456789012.5"},
      {0.1 + 0.2, "0.30000000000000004"},        {1.0 / 3, "0.3333333333333333"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(xlsx::number_text(value), text) << value;
  // Whole numbers of every length and sign, against to_chars itself.
  auto shortest = [](double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    for (char& c : s)
      if (c == 'e') c = 'E';
    return s;
  };
  uint64_t x = 88172645463325252ull;
  for (int i = 0; i < 200000; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    const int digits = 1 + i % 16;
    uint64_t n = x % 10000000000000000ull;
    for (int d = 16; d > digits; --d) n /= 10;
    if (i % 3 == 0) n -= n % 1000;  // trailing zeros
    const double v = (i & 1) ? -static_cast<double>(n) : static_cast<double>(n);
    ASSERT_EQ(xlsx::number_text(v), v == 0 ? "0" : shortest(v)) << n;
  }
  // Decimals of every length, their neighbours, and numbers of any bits.
  for (int i = 0; i < 300000; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    const int decimals = 1 + i % 12, digits = 1 + (i / 12) % 15;
    uint64_t n = x % 1000000000000000ull;
    for (int d = 15; d > digits; --d) n /= 10;
    double v = static_cast<double>(n) / std::pow(10.0, decimals);
    if (i % 4 == 1) v = std::nextafter(v, 1e300);
    if (i % 4 == 2) v = -v;
    if (i % 4 == 3) v = std::ldexp(static_cast<double>(x >> 11) / 9007199254740992.0, int(x % 64) - 24);
    ASSERT_EQ(xlsx::number_text(v), v == 0 ? "0" : shortest(v)) << v;
  }
}

}  // namespace
