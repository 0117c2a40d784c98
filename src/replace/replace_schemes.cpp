#include "replace/replace_schemes.h"

#include "common/text_format.h"
#include "common/trim.h"
#include "dispatch/args.h"
#include "dispatch/record.h"
#include "replace/replace_records.h"
#include "replace/replace_report.h"

namespace tabulane::replace {
namespace {

using dispatch::Json;
using OJson = nlohmann::ordered_json;

// `id` and `name` required, the rest with the record's defaults; an array
// may stop after any field past `name`.
const dispatch::RecordReader<ReplaceScheme>& scheme_reader() {
  using namespace dispatch;
  using R = ReplaceScheme;
  static const RecordReader<ReplaceRule> rule = replace_rule_reader(kRuleSpecRecord);
  static const RecordReader<ReplaceScope> scope = replace_scope_reader(kScopeSpecRecord);
  static const RecordReader<R> reader{kSchemeRecord,
                                      ArrayForm::prefix,
                                      {
                                          field("id", &R::id, json_to_string),
                                          field("name", &R::name, json_to_string),
                                          optional_field("updatedAt", &R::updatedAt, json_to_string),
                                          optional_field("mode", &R::mode, json_to_string),
                                          optional_field("rules", &R::rules, list_of(rule)),
                                          optional_field("scope", &R::scope, scope),
                                      }};
  return reader;
}

}  // namespace

Result<ReplaceScheme> json_to_replace_scheme(const Json& v) { return scheme_reader().read(v); }

Result<ReplaceScheme> parse_replace_scheme_text(std::string_view text) { return scheme_reader().read_text(text); }

OJson replace_scheme_json(const ReplaceScheme& s) {
  OJson rules = OJson::array();
  for (const ReplaceRule& r : s.rules) {
    OJson rule = OJson::object();
    rule["find"] = r.find;
    rule["replace"] = r.replace;
    rules.push_back(std::move(rule));
  }
  OJson scope = OJson::object();
  scope["headerRow"] = s.scope.header_row;
  scope["columnScope"] = s.scope.column_scope;
  scope["columns"] = s.scope.columns;
  OJson j = OJson::object();
  j["id"] = s.id;
  j["name"] = s.name;
  j["updatedAt"] = s.updatedAt;
  j["mode"] = s.mode;
  j["rules"] = std::move(rules);
  j["scope"] = std::move(scope);
  return j;
}

void to_json(dispatch::ReplyJson& j, const ReplaceScheme& s) { j = replace_scheme_json(s); }

Result<std::vector<storage::SchemeSummary>> list_replace_schemes() {
  return storage::list_schemes(storage::kReplaceSchemes, [](std::string_view text) -> Result<storage::SchemeSummary> {
    RESULT_ASSIGN_OR_RETURN(ReplaceScheme s, parse_replace_scheme_text(text));
    return storage::SchemeSummary{s.id, s.name, s.updatedAt};
  });
}

Result<ReplaceScheme> load_replace_scheme(std::string_view id) {
  RESULT_ASSIGN_OR_RETURN(std::string text, storage::read_scheme_file(storage::kReplaceSchemes, id));
  auto scheme = parse_replace_scheme_text(text);
  if (!scheme.ok()) return fail(format_template(kSchemeBrokenTemplate, {scheme.error()}));
  return scheme;
}

Result<ReplaceScheme> save_replace_scheme(ReplaceScheme scheme) {
  scheme.name = trim_text(scheme.name);
  if (scheme.name.empty()) return fail(kSchemeNameMissingText);
  bool any_valid = false;
  for (const ReplaceRule& r : scheme.rules) any_valid = any_valid || !trim_view(r.find).empty();
  if (!any_valid) return fail(kNoValidRuleText);
  if (trim_view(scheme.id).empty()) scheme.id = storage::new_scheme_id(storage::kReplaceSchemes);
  scheme.updatedAt = storage::scheme_time_now();
  if (scheme.scope.header_row == 0) scheme.scope.header_row = 1;
  RESULT_TRY(storage::write_scheme_file(storage::kReplaceSchemes, scheme.id, replace_scheme_json(scheme)));
  return scheme;
}

Status delete_replace_scheme(std::string_view id) { return storage::delete_scheme_file(storage::kReplaceSchemes, id); }

}  // namespace tabulane::replace
