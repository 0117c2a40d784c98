// The replace schemes: named, saved sets of rules with their mode and scope,
// one file per scheme in the "replace-schemes" folder of the per-user data
// folder (storage/scheme_store.h keeps the files).
//
// The record has its own strict reader: `id` and `name` required, `updatedAt`
// (""), `mode` ("partial"), `rules` ([]) and `scope` ({1, "all", []}) with
// defaults; an object (unknown keys ignored) or an array of the values in key
// order; a key given twice, at any level of a file, refuses the record.
// Listings leave out every file this reader refuses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "dispatch/page_call.h"
#include "replace/replace_rules.h"
#include "storage/scheme_store.h"

namespace tabulane::replace {

struct ReplaceScheme {
  std::string id;
  std::string name;
  std::string updatedAt;
  std::string mode = "partial";
  std::vector<ReplaceRule> rules;
  ReplaceScope scope;
};

inline constexpr const char* kSchemeRecord = "struct ReplaceScheme";
inline constexpr const char* kRuleSpecRecord = "struct ReplaceRuleSpec";
inline constexpr const char* kScopeSpecRecord = "struct ReplaceScopeSpec";

// The record from a parsed value (a call's argument), or the reader's text.
Result<ReplaceScheme> json_to_replace_scheme(const dispatch::Json& v);
// The record from a file's text: the JSON reader's texts, duplicate keys
// refused ("duplicate field `{}`").
Result<ReplaceScheme> parse_replace_scheme_text(std::string_view text);

// The file's form: keys in record order.
nlohmann::ordered_json replace_scheme_json(const ReplaceScheme& s);
void to_json(dispatch::ReplyJson& j, const ReplaceScheme& s);

// The four commands' bodies. Listing: summaries newest first, files this
// reader refuses left out. Load: "方案 ID 无效。", "方案不存在。", the read
// error, "方案文件损坏：{}". Save: "请填写方案名称。",
// "请至少添加一条有效的查找内容。", the id and folder texts, "保存方案失败：{}";
// replies the record as stored. Delete: the id and folder texts, "删除失败：{}".
Result<std::vector<storage::SchemeSummary>> list_replace_schemes();
Result<ReplaceScheme> load_replace_scheme(std::string_view id);
Result<ReplaceScheme> save_replace_scheme(ReplaceScheme scheme);
Status delete_replace_scheme(std::string_view id);

}  // namespace tabulane::replace
