// Texts written straight as JSON: the very characters the one JSON writer
// gives for the same strings, escapes and repairs included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatch/json_text.h"
#include "dispatch/page_call.h"

namespace tabulane::dispatch {
namespace {

TEST(JsonText, RowsAreWrittenAsTheJsonWriterWritesThem) {
  const std::vector<std::vector<std::string>> tables[] = {
      {},
      {{}},
      {{"", "a", "中文 汉字"}, {"x"}},
      {{"quote \" and \\ backslash", "line\nbreak\ttab\r\b\f", std::string("nul\0end", 7), "\x01\x1f\x7f"}},
      {{"\xff", "a\xe4\xb8", "\xed\xa0\x80", "\xc0\xaf", "ok\xf0\x9f\x98\x80"}},
  };
  for (const auto& rows : tables) {
    std::string out;
    append_json_string_rows(out, rows);
    EXPECT_EQ(out, to_json_text(ReplyJson(rows)));
    for (const auto& row : rows) {
      std::string list;
      append_json_string_list(list, row);
      EXPECT_EQ(list, to_json_text(ReplyJson(row)));
    }
  }
}

}  // namespace
}  // namespace tabulane::dispatch
