#include "common/utf8.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace common {
namespace {

const std::string R = "\xEF\xBF\xBD";

// The repair rule (one U+FFFD per maximal subpart), and the reply writer's
// own replacement agreeing with it, so a text reads the same whichever of the
// two repaired it.
TEST(Utf8, EachMaximalSubpartBecomesOneReplacement) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"abc 中文 😀", "abc 中文 😀"},
      {"a\x80" "b", "a" + R + "b"},                 // lone continuation byte
      {"\xC0\xAF", R + R},                          // C0 never leads
      {"\xE4\xB8", R},                              // truncated three-byte form
      {"\xE4\xB8" "x", R + "x"},
      {"\xED\xA0\x80", R + R + R},                  // surrogate: refused at its second byte
      {"\xE0\x80\x80", R + R + R},                  // overlong
      {"\xF0\x9F\x98", R},                          // truncated four-byte form
      {"\xF4\x90\x80\x80", R + R + R + R},          // past U+10FFFF
      {"\xF5\xFF", R + R},
      {"\xE4\xB8\xAD\xE6", "中" + R},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_valid_utf8(c.in), c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
    std::string in_place = c.in;
    repair_utf8(in_place);
    EXPECT_EQ(in_place, c.out);
    const std::string dumped = nlohmann::json(c.in).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    EXPECT_EQ(nlohmann::json::parse(dumped).get<std::string>(), c.out) << testing::PrintToString(c.in);
  }
}

TEST(Utf8, LongAsciiRunsWithOneBadByteAnywhere) {
  for (size_t at = 0; at < 40; ++at) {
    std::string s(40, 'x');
    s[at] = '\xFF';
    EXPECT_FALSE(is_valid_utf8(s)) << at;
    EXPECT_EQ(to_valid_utf8(s).size(), 42u);
  }
}

// The validity check's quick runs (ASCII words, three-byte forms) answer as
// the repair's sequence-by-sequence reading does, wherever a bad or cut
// sequence falls among them.
TEST(Utf8, ValidityAgreesWithTheRepairOverMixedRuns) {
  const std::string pieces[] = {"a",        "0123456789abcdef", "中",         "文字",         "\xE0\xA0\x80",
                                "\xED\x9F\xBF", "\xED\xA0\x80",      "\xE0\x80\x80", "\xE4\xB8",   "\xEF\xBF\xBD",
                                "\xC3\xA9",     "\xF0\x9F\x98\x80",  "\x80",         "\xFF",       "\xE4"};
  uint32_t seed = 12345;
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int round = 0; round < 5000; ++round) {
    std::string s;
    for (uint32_t k = next() % 24; k > 0; --k) s += pieces[next() % std::size(pieces)];
    EXPECT_EQ(is_valid_utf8(s), to_valid_utf8(s) == s) << testing::PrintToString(s);
  }
}

}  // namespace
}  // namespace common
