// The overlay's text pool: every text comes back as it was added, across
// block boundaries, for long texts kept once, and past the lengths an entry
// holds in itself.
#include "overlay/text_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tabulane::overlay {
namespace {

TEST(TextPool, EveryTextComesBackAsItWasAdded) {
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"short", "填写12-3"},
      {"at the shared length", std::string(TextPool::kSharedFrom, 'a')},
      {"long, kept once", std::string(TextPool::kSharedFrom + 1, 'b')},
      {"filling most of a block", std::string((size_t{1} << 20) - 5, 'c')},
      {"past the end of that block", "0123456789"},
      {"larger than a block", std::string((size_t{1} << 20) + 7, 'd')},
      {"longer than an entry's own length holds", std::string((size_t{4} << 20) + 1, 'e')},
      {"after them", "尾"},
  };
  TextPool pool;
  std::vector<uint32_t> ids;
  for (const Case& c : cases) ids.push_back(pool.add(c.text));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(pool.text(ids[i]), cases[i].text);
  }
  EXPECT_EQ(ids[0], TextPool::kEmpty);
  EXPECT_EQ(pool.add(cases[3].text), ids[3]);   // a long text is kept once
  EXPECT_NE(pool.add(cases[1].text), ids[1]);   // a short one is added again
  TextPool moved = std::move(pool);
  EXPECT_EQ(moved.text(ids[7]), cases[7].text);
}

}  // namespace
}  // namespace tabulane::overlay
