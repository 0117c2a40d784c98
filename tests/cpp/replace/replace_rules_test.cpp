// The rules on single texts: order, one pass per rule, whole-cell against
// partial, and which rules, sheet names and modes are kept.
#include "replace/replace_rules.h"

#include <gtest/gtest.h>

namespace tabulane::replace {
namespace {

using Rules = std::vector<ReplaceRule>;

TEST(ReplaceRules, ApplyInOrderEachToTheResultBefore) {
  struct Case {
    const char* text;
    Rules rules;
    bool partial;
    const char* after;
  };
  const Case cases[] = {
      {"a", {{"a", "b"}, {"b", "c"}}, false, "c"},
      {"aba", {{"a", "b"}, {"b", "c"}}, true, "ccc"},
      {"aa", {{"a", "aa"}}, true, "aaaa"},  // the inserted text is not searched again
      {"ab", {{"a", "x"}}, false, "ab"},
      {"aaa", {{"aa", "b"}}, true, "ba"},   // left to right, not overlapping
      {"Abc", {{"a", "x"}}, true, "Abc"},   // case counts
      {"a*c", {{"*", "-"}}, true, "a-c"},   // no wildcards
      {" x", {{" x", "y"}}, false, "y"},
      {"x", {{" x", "y"}}, false, "x"},
      {"1,234.50", {{",", ""}}, true, "1234.50"},
      {"甲乙甲", {{"甲", "丙丁"}}, true, "丙丁乙丙丁"},
      {"abc", {{"", "z"}}, true, "abc"},    // an empty find changes nothing
      {"", {{"a", "b"}}, true, ""},
      {"ab", {{"a", "a"}}, true, "ab"},     // found, and put back as it was
      {"b", {{"a", "x"}, {"b", "y"}}, false, "y"},  // only a later rule finds
  };
  for (const Case& c : cases) {
    EXPECT_EQ(apply_replace_rules(c.text, c.rules, c.partial), c.after) << c.text;
    // The quick look ahead of applying them: a text it passes over is one
    // the rules leave as it is.
    if (std::string_view(c.after) != c.text) { EXPECT_TRUE(rules_may_change(c.text, c.rules, c.partial)) << c.text; }
  }
  EXPECT_FALSE(rules_may_change("abc", {{"x", "y"}, {"", "z"}}, true));
  EXPECT_FALSE(rules_may_change("abc", {{"ab", "y"}}, false));  // whole-cell: only an equal text
  EXPECT_TRUE(rules_may_change("ab", {{"ab", "y"}}, false));
}

TEST(ReplaceRules, KeepsRulesWithAFindTextAndNamesAfterTrimming) {
  auto kept = keep_valid_rules({{"   ", "x"}, {" x", "y"}, {"\u3000", "z"}, {"b", ""}});
  ASSERT_TRUE(kept.ok());
  ASSERT_EQ(kept->size(), 2u);
  EXPECT_EQ((*kept)[0].find, " x");  // texts as given
  EXPECT_EQ((*kept)[1].find, "b");
  EXPECT_EQ(keep_valid_rules({{" ", "x"}}).error(), "请至少添加一条有效的查找内容。");
  EXPECT_EQ(keep_valid_rules({}).error(), "请至少添加一条有效的查找内容。");

  auto names = keep_valid_sheet_names({" Sheet1 ", "", "\u00a0", "数据", "Sheet1"});
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(*names, (std::vector<std::string>{"Sheet1", "数据", "Sheet1"}));
  EXPECT_EQ(keep_valid_sheet_names({"  "}).error(), "请至少勾选一张工作表。");
}

TEST(ReplaceRules, OnlyTrimmedPartialIsPartial) {
  EXPECT_TRUE(is_partial_mode("partial"));
  EXPECT_TRUE(is_partial_mode(" partial "));
  EXPECT_FALSE(is_partial_mode("Partial"));
  EXPECT_FALSE(is_partial_mode("exact"));
  EXPECT_FALSE(is_partial_mode(""));
}

}  // namespace
}  // namespace tabulane::replace
