// Reading the replace records from JSON: ReplaceRule, ReplaceScope and
// BatchReplaceFileJob. Each comes as an object (unknown keys ignored) or as an
// array of its values in key order. On a mismatch the failure is the JSON
// reader's description naming the record ("struct ReplaceRule", ...), which
// the argument readers frame as an argument error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "dispatch/page_call.h"
#include "dispatch/record.h"
#include "replace/replace_rules.h"

namespace tabulane::replace {

struct BatchReplaceFileJob {
  std::string path;
  std::vector<std::string> sheetNames;
  std::string outputPath;
};

// `find` and `replace` both required; an array needs both values.
Result<ReplaceRule> json_to_replace_rule(const dispatch::Json& v);
// Every key optional (headerRow 1, columnScope "all", columns empty); a
// shorter array leaves the later keys at their defaults.
Result<ReplaceScope> json_to_replace_scope(const dispatch::Json& v);
// `path`, `sheetNames`, `outputPath`, all required; an array of three.
Result<BatchReplaceFileJob> json_to_batch_job(const dispatch::Json& v);

// The record names as the reader's texts give them.
inline constexpr const char* kRuleRecord = "struct ReplaceRule";
inline constexpr const char* kScopeRecord = "struct ReplaceScope";
inline constexpr const char* kJobRecord = "struct BatchReplaceFileJob";

// The rule's and the scope's fields under the record name `record`: a saved
// scheme holds the same records under other names.
dispatch::RecordReader<ReplaceRule> replace_rule_reader(std::string_view record);
dispatch::RecordReader<ReplaceScope> replace_scope_reader(std::string_view record);

}  // namespace tabulane::replace
