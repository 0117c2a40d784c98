#include "replace/replace_rules.h"

#include "common/trim.h"
#include "replace/replace_report.h"

namespace tabulane::replace {

ReplaceScope default_replace_scope() { return ReplaceScope{}; }

Result<std::vector<ReplaceRule>> keep_valid_rules(const std::vector<ReplaceRule>& rules) {
  std::vector<ReplaceRule> kept;
  for (const ReplaceRule& r : rules)
    if (!trim_view(r.find).empty()) kept.push_back(r);
  if (kept.empty()) return fail(kNoValidRuleText);
  return kept;
}

Result<std::vector<std::string>> keep_valid_sheet_names(const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  for (const std::string& n : names) {
    std::string_view t = trim_view(n);
    if (!t.empty()) kept.emplace_back(t);
  }
  if (kept.empty()) return fail(kNoSheetText);
  return kept;
}

bool is_partial_mode(std::string_view mode) { return trim_view(mode) == "partial"; }

bool rules_may_change(std::string_view text, const std::vector<ReplaceRule>& rules, bool partial) {
  for (const ReplaceRule& r : rules) {
    if (r.find.empty()) continue;
    if (partial ? text.find(r.find) != std::string_view::npos : text == r.find) return true;
  }
  return false;
}

std::string apply_replace_rules(std::string_view text, const std::vector<ReplaceRule>& rules, bool partial) {
  std::string work(text);
  std::string next;
  for (const ReplaceRule& r : rules) {
    if (r.find.empty()) continue;
    if (!partial) {
      if (work == r.find) work = r.replace;
      continue;
    }
    size_t at = work.find(r.find);
    if (at == std::string::npos) continue;
    next.clear();
    size_t from = 0;
    while (at != std::string::npos) {
      next.append(work, from, at - from);
      next.append(r.replace);
      from = at + r.find.size();
      at = work.find(r.find, from);
    }
    next.append(work, from, std::string::npos);
    work.swap(next);
  }
  return work;
}

}  // namespace tabulane::replace
