// Element text as the writer escapes it, and when it must be written with
// xml:space="preserve": plain runs, markup characters, the "_xHHHH_" escapes,
// characters XML cannot carry and ill-formed UTF-8, alone and amid others.
#include "xlsx/xml_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(XmlWriter, AppendTextEscapesWhatXmlCannotCarryAndKeepsTheRest) {
  struct Case {
    const char* what;
    std::string text, written;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain ASCII", "abc 123", "abc 123"},
      {"two- and three-byte characters", "é填写12-3中文", "é填写12-3中文"},
      {"four-byte and edge three-byte characters", "\xF0\x9F\x98\x80\xE0\xA0\x80\xED\x9F\xBF\xEF\xBF\xBD",
       "\xF0\x9F\x98\x80\xE0\xA0\x80\xED\x9F\xBF\xEF\xBF\xBD"},
      {"markup characters", "中<&>文", "中&lt;&amp;&gt;文"},
      {"an escape's look-alike", "名_x0041_", "名_x005F_x0041_"},
      {"underscores that are no escape", "_x00_ 中_", "_x00_ 中_"},
      {"controls", "a\x01\tb\nc\rd", "a_x0001_\tb\nc_x000D_d"},
      {"the two non-characters", "中\xEF\xBF\xBE\xEF\xBF\xBF", "中_xFFFE__xFFFF_"},
      {"a lone continuation byte", "中\x80文", "中" + fffd + "文"},
      {"a character cut short, byte by byte", "中\xE4\xB8", "中" + fffd + fffd},
      {"a character cut short before another", "\xE4\xB8中", fffd + fffd + "中"},
      {"an overlong form", "\xC0\x80", fffd + fffd},
      {"a surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
      {"a lead byte past the range", "\xF5\x80", fffd + fffd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = "<";
    xlsx::append_text(out, c.text);
    EXPECT_EQ(out, "<" + c.written);
  }
}

TEST(XmlWriter, SpacePreserveForEdgeSpacesTabsLineBreaksAndDoubleSpaces) {
  struct Case {
    const char* text;
    bool preserve;
  };
  const Case cases[] = {
      {"", false},       {"a", false},       {"a b c", false},  {" a", true},      {"a ", true},
      {"a  b", true},    {"a\tb", true},     {"a\nb", true},    {"a\rb", true},    {"中 文", false},
      {"中  文", true},  {" ", true},        {"\t", true},      {"ab\n", true},
  };
  for (const Case& c : cases) EXPECT_EQ(xlsx::needs_space_preserve(c.text), c.preserve) << '"' << c.text << '"';
}

}  // namespace
