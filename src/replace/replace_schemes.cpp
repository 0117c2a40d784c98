#include "replace/replace_schemes.h"


#include "common/text_format.h"
#include "common/trim.h"
#include "dispatch/args.h"
#include "replace/replace_records.h"
#include "replace/replace_report.h"
#include "storage/strict_json.h"

namespace tabulane::replace {
namespace {

using dispatch::Json;
using OJson = nlohmann::ordered_json;

std::string too_long_text(size_t n) {
  return "invalid length " + std::to_string(n) + ", expected fewer elements in array";
}

Result<ReplaceRule> json_to_rule_spec(const Json& v) {
  ReplaceRule r;
  if (v.is_array()) {
    if (v.size() < 2) return fail(invalid_length_text(v.size(), kRuleSpecRecord, 2));
    if (v.size() > 2) return fail(too_long_text(v.size()));
    RESULT_ASSIGN_OR_RETURN(r.find, dispatch::json_to_string(v[0]));
    RESULT_ASSIGN_OR_RETURN(r.replace, dispatch::json_to_string(v[1]));
    return r;
  }
  if (!v.is_object()) return fail(dispatch::mismatch_invalid_type(v, kRuleSpecRecord));
  RESULT_ASSIGN_OR_RETURN(r.find, dispatch::json_field(v, "find", dispatch::json_to_string));
  RESULT_ASSIGN_OR_RETURN(r.replace, dispatch::json_field(v, "replace", dispatch::json_to_string));
  return r;
}

Result<ReplaceScope> json_to_scope_spec(const Json& v) {
  if (!v.is_array() && !v.is_object()) return fail(dispatch::mismatch_invalid_type(v, kScopeSpecRecord));
  return json_to_replace_scope(v);
}

Result<std::vector<ReplaceRule>> json_to_rule_specs(const Json& v) {
  return dispatch::json_to_list<ReplaceRule>(v, json_to_rule_spec);
}

}  // namespace

Result<ReplaceScheme> json_to_replace_scheme(const Json& v) {
  ReplaceScheme s;
  if (v.is_array()) {
    if (v.size() < 2) return fail(invalid_length_text(v.size(), kSchemeRecord, 2));
    if (v.size() > 6) return fail(too_long_text(v.size()));
    RESULT_ASSIGN_OR_RETURN(s.id, dispatch::json_to_string(v[0]));
    RESULT_ASSIGN_OR_RETURN(s.name, dispatch::json_to_string(v[1]));
    if (v.size() > 2) {
      RESULT_ASSIGN_OR_RETURN(s.updatedAt, dispatch::json_to_string(v[2]));
    }
    if (v.size() > 3) {
      RESULT_ASSIGN_OR_RETURN(s.mode, dispatch::json_to_string(v[3]));
    }
    if (v.size() > 4) {
      RESULT_ASSIGN_OR_RETURN(s.rules, json_to_rule_specs(v[4]));
    }
    if (v.size() > 5) {
      RESULT_ASSIGN_OR_RETURN(s.scope, json_to_scope_spec(v[5]));
    }
    return s;
  }
  if (!v.is_object()) return fail(dispatch::mismatch_invalid_type(v, kSchemeRecord));
  RESULT_ASSIGN_OR_RETURN(s.id, dispatch::json_field(v, "id", dispatch::json_to_string));
  RESULT_ASSIGN_OR_RETURN(s.name, dispatch::json_field(v, "name", dispatch::json_to_string));
  if (auto it = v.find("updatedAt"); it != v.end()) {
    RESULT_ASSIGN_OR_RETURN(s.updatedAt, dispatch::json_to_string(*it));
  }
  if (auto it = v.find("mode"); it != v.end()) {
    RESULT_ASSIGN_OR_RETURN(s.mode, dispatch::json_to_string(*it));
  }
  if (auto it = v.find("rules"); it != v.end()) {
    RESULT_ASSIGN_OR_RETURN(s.rules, json_to_rule_specs(*it));
  }
  if (auto it = v.find("scope"); it != v.end()) {
    RESULT_ASSIGN_OR_RETURN(s.scope, json_to_scope_spec(*it));
  }
  return s;
}

Result<ReplaceScheme> parse_replace_scheme_text(std::string_view text) {
  RESULT_ASSIGN_OR_RETURN(Json v, storage::parse_json_refusing_duplicates(text));
  return json_to_replace_scheme(v);
}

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
