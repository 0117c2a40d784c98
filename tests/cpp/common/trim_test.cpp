#include "common/trim.h"

#include <gtest/gtest.h>

namespace tabulane {
namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {" abc\u3000", "abc"},                         // ideographic space
      {"\u00a0a b\u00a0", "a b"},                    // no-break space, inner space kept
      {"\u2000\u200a\u2028\u2029\u202f\u205f\u1680\u0085x", "x"},
      {"x\u200b", "x\u200b"},                        // zero-width space is not white space
      {"\ufeffx", "\ufeffx"},                        // nor is the byte-order mark
      {"中文\u3000\u3000", "中文"},
      {"\xa0x\xc2", "\xa0x\xc2"},                    // stray bytes stay
      {"  金额  ", "金额"},
      {"\xc0\xa0x\xe0\x80\xa0", "x"},           // over-long spaces read as spaces
      {"x\xe3\x80\x80", "x"},                     // a space after one byte
      {"x\xe4\xb8\xad\x80\x80\x80", "x\xe4\xb8\xad\x80\x80\x80"},  // stray continuation bytes stay
      {"\x80 x \xbf", "\x80 x \xbf"},
      {"a", "a"},
      {" ", ""},
      {"\xc2\xa0", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_text(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tabulane
