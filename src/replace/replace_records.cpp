#include "replace/replace_records.h"

#include "dispatch/args.h"

namespace tabulane::replace {

using dispatch::Json;

std::string invalid_length_text(size_t n, const char* record, size_t k) {
  return "invalid length " + std::to_string(n) + ", expected " + record + " with " + std::to_string(k) +
         (k == 1 ? " element" : " elements");
}

Result<ReplaceRule> json_to_replace_rule(const Json& v) {
  ReplaceRule r;
  if (v.is_array()) {
    if (v.size() < 2) return fail(invalid_length_text(v.size(), kRuleRecord, 2));
    if (v.size() > 2) return fail("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    RESULT_ASSIGN_OR_RETURN(r.find, dispatch::json_to_string(v[0]));
    RESULT_ASSIGN_OR_RETURN(r.replace, dispatch::json_to_string(v[1]));
    return r;
  }
  if (!v.is_object()) return fail(dispatch::mismatch_invalid_type(v, kRuleRecord));
  RESULT_ASSIGN_OR_RETURN(r.find, dispatch::json_field(v, "find", dispatch::json_to_string));
  RESULT_ASSIGN_OR_RETURN(r.replace, dispatch::json_field(v, "replace", dispatch::json_to_string));
  return r;
}

Result<ReplaceScope> json_to_replace_scope(const Json& v) {
  ReplaceScope s;
  if (v.is_array()) {
    if (v.size() > 3) return fail("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    if (v.size() > 0) {
      RESULT_ASSIGN_OR_RETURN(s.header_row, dispatch::json_to_u32(v[0]));
    }
    if (v.size() > 1) {
      RESULT_ASSIGN_OR_RETURN(s.column_scope, dispatch::json_to_string(v[1]));
    }
    if (v.size() > 2) {
      RESULT_ASSIGN_OR_RETURN(s.columns, dispatch::json_to_string_list(v[2]));
    }
    return s;
  }
  if (!v.is_object()) return fail(dispatch::mismatch_invalid_type(v, kScopeRecord));
  if (auto it = v.find("headerRow"); it != v.end()) {
    RESULT_ASSIGN_OR_RETURN(s.header_row, dispatch::json_to_u32(*it));
  }
  if (auto it = v.find("columnScope"); it != v.end()) {
    RESULT_ASSIGN_OR_RETURN(s.column_scope, dispatch::json_to_string(*it));
  }
  if (auto it = v.find("columns"); it != v.end()) {
    RESULT_ASSIGN_OR_RETURN(s.columns, dispatch::json_to_string_list(*it));
  }
  return s;
}

Result<BatchReplaceFileJob> json_to_batch_job(const Json& v) {
  BatchReplaceFileJob j;
  if (v.is_array()) {
    if (v.size() < 3) return fail(invalid_length_text(v.size(), kJobRecord, 3));
    if (v.size() > 3) return fail("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    RESULT_ASSIGN_OR_RETURN(j.path, dispatch::json_to_string(v[0]));
    RESULT_ASSIGN_OR_RETURN(j.sheetNames, dispatch::json_to_string_list(v[1]));
    RESULT_ASSIGN_OR_RETURN(j.outputPath, dispatch::json_to_string(v[2]));
    return j;
  }
  if (!v.is_object()) return fail(dispatch::mismatch_invalid_type(v, kJobRecord));
  RESULT_ASSIGN_OR_RETURN(j.path, dispatch::json_field(v, "path", dispatch::json_to_string));
  RESULT_ASSIGN_OR_RETURN(j.sheetNames, dispatch::json_field(v, "sheetNames", dispatch::json_to_string_list));
  RESULT_ASSIGN_OR_RETURN(j.outputPath, dispatch::json_field(v, "outputPath", dispatch::json_to_string));
  return j;
}

}  // namespace tabulane::replace
