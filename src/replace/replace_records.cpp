#include "replace/replace_records.h"

#include "dispatch/args.h"
#include "dispatch/record.h"

namespace tabulane::replace {

using dispatch::Json;

using dispatch::ArrayForm;
using dispatch::field;
using dispatch::json_to_string;
using dispatch::json_to_string_list;
using dispatch::json_to_u32;
using dispatch::optional_field;
using dispatch::RecordReader;

RecordReader<ReplaceRule> replace_rule_reader(std::string_view record) {
  return RecordReader<ReplaceRule>{record,
                                   ArrayForm::prefix,
                                   {
                                       field("find", &ReplaceRule::find, json_to_string),
                                       field("replace", &ReplaceRule::replace, json_to_string),
                                   }};
}

RecordReader<ReplaceScope> replace_scope_reader(std::string_view record) {
  return RecordReader<ReplaceScope>{record,
                                    ArrayForm::prefix,
                                    {
                                        optional_field("headerRow", &ReplaceScope::header_row, json_to_u32),
                                        optional_field("columnScope", &ReplaceScope::column_scope, json_to_string),
                                        optional_field("columns", &ReplaceScope::columns, json_to_string_list),
                                    }};
}

Result<ReplaceRule> json_to_replace_rule(const Json& v) {
  static const RecordReader<ReplaceRule> reader = replace_rule_reader(kRuleRecord);
  return reader.read(v);
}

Result<ReplaceScope> json_to_replace_scope(const Json& v) {
  static const RecordReader<ReplaceScope> reader = replace_scope_reader(kScopeRecord);
  return reader.read(v);
}

Result<BatchReplaceFileJob> json_to_batch_job(const Json& v) {
  using R = BatchReplaceFileJob;
  static const RecordReader<R> reader{kJobRecord,
                                      ArrayForm::prefix,
                                      {
                                          field("path", &R::path, json_to_string),
                                          field("sheetNames", &R::sheetNames, json_to_string_list),
                                          field("outputPath", &R::outputPath, json_to_string),
                                      }};
  return reader.read(v);
}

}  // namespace tabulane::replace
