// String items as the shared-string table and the sheet's inline strings read
// them: the common one-<t> forms and the ones beside them that need decoding,
// line-break rules, escapes, repair, runs or phonetic parts.
#include <gtest/gtest.h>

#include <string>

#include "xlsx/cell_text.h"
#include "xlsx/shared_strings.h"
#include "xlsx/sheet_reader.h"

namespace {

struct ItemCase {
  const char* content;  // what <si> / <is> holds
  const char* text;
  size_t runs;
};

const ItemCase kItems[] = {
    {"<t>销售部</t>", "销售部", 0},
    {"<t xml:space=\"preserve\"> a b </t>", " a b ", 0},
    {"<t>a&amp;b&lt;</t>", "a&b<", 0},
    {"<t>&#38376;&#24215;7</t>", "门店7", 0},
    {"<t>a\r\nb\rc</t>", "a\nb\nc", 0},
    {"<t>_x000D_x_x005F_</t>", "\rx_", 0},
    {"<t>a_b_x</t>", "a_b_x", 0},
    {"<t>\xFF" "ok</t>", "\xEF\xBF\xBDok", 0},
    {"<t><![CDATA[a<b&amp;]]></t>", "a<b&amp;", 0},
    {"<t/>", "", 0},
    {"<t></t>", "", 0},
    {"", "", 0},
    {" <t>lead</t>", "lead", 0},
    {"<t>a</t><t>b</t>", "ab", 0},
    {"<t>base</t><rPh sb=\"0\" eb=\"1\"><t>ふり</t></rPh>", "base", 0},
    {"<r><t>x</t></r><r><rPr><b/></rPr><t>y</t></r>", "xy", 2},
    {"<t lang=\"zh\">attr</t>", "attr", 0},
    // Character references and entities at the edges of the quick reading.
    {"<t>&#36213;&#25935;0</t>", "\xE8\xB5\xB5\xE6\x95\x8F" "0", 0},
    {"<t xml:space=\"preserve\">&#36213; </t>", "\xE8\xB5\xB5 ", 0},
    {"<t>&#95;x0041&#95;</t>", "A", 0},
    {"<t>&#95;</t>", "_", 0},
    {"<t>&#0000065;&#00000065;&#x41;&#X41;</t>", "AAAA", 0},
    {"<t>&#1114111;&#1114112;&#55296;&#57343;&#9999999;</t>",
     "\xF4\x8F\xBF\xBF\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 0},
    {"<t>&#127;&#128;&#2047;&#2048;&#65535;&#65536;</t>",
     "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80", 0},
    {"<t>&quot;&apos;&gt;&lt;&amp;</t>", "\"'><&", 0},
    {"<t>&amp &bogus; &#; &#12 &#1a;</t>", "&amp &bogus; &#; &#12 &#1a;", 0},
    {"<t>a&#</t>", "a&#", 0},
    {"<t>\xE9\x97\xA8&#36213;</t>", "\xE9\x97\xA8\xE8\xB5\xB5", 0},
    {"<t>&#36213;\xE9\x97</t>", "\xE8\xB5\xB5\xEF\xBF\xBD", 0},
    {"<t>&#36213;\r\n</t>", "\xE8\xB5\xB5\n", 0},
    {"<t>&#13;&#10;</t>", "\r\n", 0},
};

TEST(StringItems, SharedStringsAndInlineStringsReadEveryFormAlike) {
  for (const ItemCase& c : kItems) {
    const std::string content = c.content;
    auto sst = xlsx::SharedStrings::parse("<sst><si>" + content + "</si><si><t>next</t></si></sst>");
    ASSERT_TRUE(sst.ok()) << sst.error();
    ASSERT_EQ(sst->size(), 2u) << content;
    EXPECT_EQ(sst->text(0), c.text) << content;
    EXPECT_EQ(sst->runs(0) ? sst->runs(0)->size() : 0u, c.runs) << content;
    EXPECT_EQ(sst->text(1), "next") << content;

    // The same with a prefix on every element (CDATA holds no elements).
    if (content.find("CDATA") == std::string::npos) {
      std::string prefixed;
      for (size_t i = 0; i < content.size(); ++i) {
        prefixed += content[i];
        if (content[i] != '<') continue;
        if (i + 1 < content.size() && content[i + 1] == '/') prefixed += content[++i];
        prefixed += "x:";
      }
      auto px = xlsx::SharedStrings::parse("<x:sst><x:si>" + prefixed + "</x:si></x:sst>");
      ASSERT_TRUE(px.ok()) << px.error();
      EXPECT_EQ(px->text(0), c.text) << prefixed;
    }

    const std::string sheet = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is>" + content +
                              "</is></c><c r=\"B1\" t=\"inlineStr\"><is><t>next</t></is></c></row></sheetData></worksheet>";
    auto ws = xlsx::read_worksheet_xml(sheet, std::make_shared<xlsx::WorkbookParts>());
    ASSERT_TRUE(ws.ok()) << ws.error();
    auto a1 = ws->cell(1, 1);
    if (*c.text == '\0') {
      EXPECT_TRUE(!a1 || xlsx::plain_value_text(*a1).empty()) << content;
    } else {
      ASSERT_TRUE(a1) << content;
      EXPECT_EQ(xlsx::plain_value_text(*a1), c.text) << content;
      EXPECT_EQ(a1->kind, c.runs ? xlsx::ValueKind::rich_text : xlsx::ValueKind::text) << content;
    }
    ASSERT_TRUE(ws->cell(2, 1)) << content;
    EXPECT_EQ(xlsx::plain_value_text(*ws->cell(2, 1)), "next") << content;
  }
}

}  // namespace
