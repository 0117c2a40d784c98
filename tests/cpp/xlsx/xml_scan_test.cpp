// Numbers as the sheet scanner reads them: every decimal gives the double a
// full decimal parser gives, whichever way the scanner takes to it. Texts and
// attribute values as an XML parser hands them over.
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>
#include <string>

#include "xlsx/xml_scan.h"

namespace {

double reference(const std::string& s) {
  double d = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), d);
  EXPECT_TRUE(r.ec == std::errc() && r.ptr == s.data() + s.size()) << s;
  return d;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(XmlScan, DecimalsReadAsTheNearestDouble) {
  std::mt19937_64 rnd(42);
  for (int i = 0; i < 200000; ++i) {
    // Up to 17 digits with the point anywhere, so both short and long forms occur.
    int digits = 1 + int(rnd() % 17);
    std::string s = rnd() % 2 ? "-" : "";
    int point = int(rnd() % (digits + 1));
    for (int k = 0; k < digits; ++k) {
      if (k == point && k > 0) s += '.';
      s += char('0' + rnd() % 10);
    }
    double d = 0;
    ASSERT_TRUE(xlsx::xml::parse_double(s, d)) << s;
    ASSERT_TRUE(same_bits(d, reference(s))) << s;
  }
  // Past 15 digits up to 2^53, and past it; up to 22 digits after the
  // point, and past it.
  for (int i = 0; i < 200000; ++i) {
    int digits = 16 + int(rnd() % 8);
    std::string s = rnd() % 2 ? "-" : "";
    int point = int(rnd() % (digits + 1));
    for (int k = 0; k < digits; ++k) {
      if (k == point && k > 0) s += '.';
      s += char('0' + (k == 0 && rnd() % 2 ? 0 : rnd() % 10));
    }
    double d = 0;
    ASSERT_TRUE(xlsx::xml::parse_double(s, d)) << s;
    ASSERT_TRUE(same_bits(d, reference(s))) << s;
  }
  const char* fixed[] = {"0", "-0", "0.1", "0.3", "123456789012345", "1234567890.12345", "999999999999999",
                         "0.000000000000001", "9007199254740993", "1e5", "2.5E-3", "007",
                         "9007199254740992", "9007199254740991", "900719925474099.3", "79941.46000000001",
                         "981.8200000000001", "0.0000000000000000000001", "0.00000000000000000000001",
                         "-0.0000000000000000000009", "1234567890123456789", "12345678901234567890",
                         "0000000000000000001", "00000000000000000001", "-0.0", "4.9406564584124654e-324"};
  for (const char* f : fixed) {
    double d = 0;
    std::string s = f;
    ASSERT_TRUE(xlsx::xml::parse_double(s, d)) << s;
    EXPECT_TRUE(same_bits(d, reference(s))) << s;
  }
}

TEST(XmlScan, NonNumbersAreRefused) {
  double d = 0;
  for (const char* s : {"", "-", "1.2.3", "abc", "INF", "nan", "1e400", "12a", "--1"})
    EXPECT_FALSE(xlsx::xml::parse_double(s, d)) << s;
  EXPECT_TRUE(xlsx::xml::parse_double(" 42 ", d));
  EXPECT_EQ(d, 42);
  EXPECT_TRUE(xlsx::xml::parse_double("+1.5", d));
  EXPECT_EQ(d, 1.5);
}

// Literal line breaks read as XML's end-of-line rule says; what a character
// reference encodes stays that character. Attribute values are normalized
// further: literal whitespace reads as a space.
TEST(XmlScan, LineBreaksAndWhitespaceReadAsAnXmlParserHandsThemOver) {
  struct Case {
    const char* raw;
    const char* text;
    const char* attribute;
  } cases[] = {
      {"a\r\nb", "a\nb", "a b"},
      {"a\rb", "a\nb", "a b"},
      {"a\nb", "a\nb", "a b"},
      {"a\r\r\nb\r", "a\n\nb\n", "a  b "},
      {"a\tb", "a\tb", "a b"},
      {"a&#13;\nb", "a\r\nb", "a\r b"},
      {"a&#xD;&#xA;b", "a\r\nb", "a\r\nb"},
      {"&#9;&#10;", "\t\n", "\t\n"},
      {"x\r\n&amp;\r\ny", "x\n&\ny", "x & y"},
      {"&bogus;\r\n", "&bogus;\n", "&bogus; "},
      {"_x000D_\r\n", "_x000D_\n", "_x000D_ "},
      {"&a\r\nb;\t", "&a\nb;\t", "&a b; "},
      {"a & b&", "a & b&", "a & b&"},
      {"\xE9\x97\xA8&lt;\r", "\xE9\x97\xA8<\n", "\xE9\x97\xA8< "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xlsx::xml::decoded(c.raw), c.text) << c.raw;
    EXPECT_EQ(xlsx::xml::decoded_attribute(c.raw), c.attribute) << c.raw;
  }
  // Character references of every length and their near misses: a valid one
  // is its character (U+FFFD past Unicode or for a surrogate), anything else
  // stays as written.
  struct Reference {
    const char* raw;
    const char* text;
  } references[] = {
      {"&#38376;&#24215;", "\xE9\x97\xA8\xE5\xBA\x97"}, {"&#65;", "A"}, {"&#0000065;", "A"},
      {"&#00000065;", "A"},  {"&#1114111;", "\xF4\x8F\xBF\xBF"}, {"&#1114112;", "\xEF\xBF\xBD"},
      {"&#55296;", "\xEF\xBF\xBD"}, {"&#99999999;", "\xEF\xBF\xBD"}, {"&#9999999999;", "&#9999999999;"},
      {"&#;", "&#;"},        {"&#12", "&#12"},       {"&#1a;", "&#1a;"},  {"a&#66", "a&#66"},
      {"&#x41;&#65;b", "AAb"}, {"&#-1;", "&#-1;"},
  };
  for (const auto& r : references) {
    EXPECT_EQ(xlsx::xml::decoded(r.raw), r.text) << r.raw;
    EXPECT_EQ(xlsx::xml::decoded_attribute(r.raw), r.text) << r.raw;
  }
  std::string after = "kept";
  xlsx::xml::append_decoded(after, "&#38376;\r\n");
  EXPECT_EQ(after, "kept\xE9\x97\xA8\n");
  std::string cdata;
  xlsx::xml::append_with_line_feeds(cdata, "<a>\r\n&amp;\r");
  EXPECT_EQ(cdata, "<a>\n&amp;\n");
}

// The quick reading of a text either gives what the general reading gives
// (references decoded, then escapes, then repair) or leaves the text to it.
TEST(XmlScan, QuickTextReadingGivesTheGeneralReadingOrNone) {
  struct Case {
    const char* raw;
    bool quick;  // read by the quick reading
  } cases[] = {
      {"", true},
      {"abc 123\t\n", true},
      {"&#36213;&#25935;0", true},
      {"&#65;&#0000065;", true},
      {"&#00000065;", false},  // eight digits
      {"&#x41;", false},
      {"&#1114112;&#55296;&#57343;", true},
      {"&#127;&#128;&#2047;&#2048;&#65535;&#65536;", true},
      {"&amp;&lt;&gt;&quot;&apos;", true},
      {"&amp", false},
      {"&bogus;", false},
      {"&#;", false},
      {"&#12", false},
      {"a&#", false},
      {"&#95;", false},
      {"a_b", false},
      {"a\rb", false},
      {"a<b", false},
      {"\xE9\x97\xA8", true},
      {"\xE9\x97", false},
      {"\xFF", false},
      {"\xED\xA0\x80", false},
  };
  for (const auto& c : cases) {
    const std::string raw = c.raw;
    std::string general = xlsx::xml::decoded(raw);
    xlsx::xml::decode_ooxml_escapes(general);
    common::repair_utf8(general);
    std::string out(raw.size() + 1, '#');
    char* end = xlsx::xml::decode_simple_text(raw, out.data());
    EXPECT_EQ(end != nullptr, c.quick) << raw;
    if (end) { EXPECT_EQ(std::string(out.data(), end), general) << raw; }
  }
}

// Eight bytes at once: the digits that begin them, next to every byte that
// is not one (those just below '0' and above '9', bytes past ASCII whose
// sum with 6 carries into the next byte).
TEST(XmlScan, LeadingDigitsOfEightBytes) {
  const char* cases[] = {"00000000", "12345678", "1234567;", "9999999\"", "0;000000", ";1234567", "/0000000",
                         ":0000000", "12/45678", "12:45678", "1\xFA" "345678", "1\xFF" "345678", "\xFF" "1234567",
                         "1048576\"", "7\x00" "000000", "00000001"};
  for (const char* c : cases) {
    unsigned n = 0;
    uint32_t want = 0;
    while (n < 8 && c[n] >= '0' && c[n] <= '9') want = want * 10 + uint32_t(c[n++] - '0');
    uint32_t got = 12345;
    EXPECT_EQ(xlsx::xml::leading_digits8(c, got), n) << c;
    if (n > 0) { EXPECT_EQ(got, want) << c; }
  }
}

// The end of an element: its own end tag past the end tags inside it, past
// end tags whose name only begins with its own, and none when it is cut off.
TEST(XmlScan, ElementEndsAtItsOwnEndTag) {
  struct Case {
    const char* xml;
    const char* qname;
    size_t end;          // npos: not in the text
    size_t content_end;  // where the end tag begins
  } cases[] = {
      {"<c><t>x</t></c></row>x", "row", 21, 15},
      {"</rowx></row >", "row", 14, 7},
      {"<v>1</v></c>", "c", 12, 8},
      {"</cc></c>", "c", 9, 5},
      {"a</x:row></row>", "x:row", 9, 1},
      {"<c></c></ro", "row", std::string::npos, 0},
      {"</row", "row", std::string::npos, 0},
      {"</row x>", "row", std::string::npos, 0},
      {"wwwrow</row>", "row", 12, 6},
  };
  for (const auto& c : cases) {
    size_t content_end = 0;
    EXPECT_EQ(xlsx::xml::element_end(c.xml, 0, c.qname, content_end), c.end) << c.xml;
    if (c.end != std::string::npos) { EXPECT_EQ(content_end, c.content_end) << c.xml; }
  }
  EXPECT_EQ(xlsx::xml::find_end_tag("</t></c></row>", 0, "c"), 4u);
  EXPECT_EQ(xlsx::xml::find_end_tag("</t></c></row>", 5, "c"), std::string::npos);
  EXPECT_EQ(xlsx::xml::find_end_tag("ab</x", 0, ""), 2u);
}

}  // namespace
