// The replace rules and their scope, and how the rules change one text.
//
// Rules are applied in list order, each to the result of the ones before it;
// find texts are plain texts (no wildcards, case counts, never trimmed).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tabulane::replace {

struct ReplaceRule {
  std::string find;
  std::string replace;
};

// Which part of each sheet is changed: the rows below `header_row` (0 counts
// as 1), and all columns unless the trimmed `column_scope` is exactly
// "selected" and `columns` names some.
struct ReplaceScope {
  uint32_t header_row = 1;
  std::string column_scope = "all";
  std::vector<std::string> columns;
};

ReplaceScope default_replace_scope();

// The rules whose find text is not blank after trimming, texts unchanged;
// "请至少添加一条有效的查找内容。" when none is left.
Result<std::vector<ReplaceRule>> keep_valid_rules(const std::vector<ReplaceRule>& rules);

// The trimmed sheet names that are not empty, order and repeats kept;
// "请至少勾选一张工作表。" when none is left.
Result<std::vector<std::string>> keep_valid_sheet_names(const std::vector<std::string>& names);

// True (partial replacement) exactly when the trimmed mode is "partial";
// any other mode is whole-cell.
bool is_partial_mode(std::string_view mode);

// The text after every rule: partial mode replaces every non-overlapping
// occurrence, left to right, in one pass (the inserted text is not searched
// again by the same rule); whole-cell mode replaces the text when it equals
// the find text. Rules with an empty find text change nothing.
std::string apply_replace_rules(std::string_view text, const std::vector<ReplaceRule>& rules, bool partial);

// False when no rule finds its text in `text` (partial mode) or equals it
// (whole-cell mode): the first rule then leaves it as it is, and so does
// every later one, so apply_replace_rules gives `text` back. Looking costs
// no copy of the text.
bool rules_may_change(std::string_view text, const std::vector<ReplaceRule>& rules, bool partial);

}  // namespace tabulane::replace
