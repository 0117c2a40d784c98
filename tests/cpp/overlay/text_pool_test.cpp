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

// Refilled after clear(), with the blocks it kept and new ones past them,
// the pool hands out the new texts, never what the kept blocks held.
TEST(TextPool, AClearedPoolHoldsOnlyWhatIsAddedAfter) {
  const std::vector<std::string> before{std::string((size_t{1} << 20) - 3, 'x'), "abcdef",
                                        std::string((size_t{2} << 20) + 1, 'y'), std::string(100, 'z'), "尾"};
  const std::vector<std::string> after{"填写2-3", std::string((size_t{1} << 20) - 1, 'p'), "q",
                                       std::string((size_t{3} << 20), 'r'), std::string(100, 'z'),
                                       std::string((size_t{1} << 20), 's'), std::string((size_t{1} << 20), 't'),
                                       "末"};
  TextPool pool;
  for (const std::string& t : before) pool.add(t);
  pool.clear();
  std::vector<uint32_t> ids;
  for (const std::string& t : after) ids.push_back(pool.add(t));
  for (size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pool.text(ids[i]), after[i]);
  }
  EXPECT_EQ(pool.add(after[4]), ids[4]);  // a long text added since is kept once
  EXPECT_EQ(pool.add(""), TextPool::kEmpty);
}

}  // namespace
}  // namespace tabulane::overlay
