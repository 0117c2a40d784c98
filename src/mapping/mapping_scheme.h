// The mapping scheme: how one standard table is built from many differently
// laid-out source sheets (target columns, the source-name column, one column
// mapping per target column with its transforms, combined columns and
// per-sheet overrides, rule groups, the remembered source files, fixed
// values), its two readers and its two JSON layouts.
//
// Both readers accept the same records with the same defaults: each record
// as an object of its camelCase keys (other keys skipped) or as an array of
// its values in field order, a shorter array giving the trailing fields their
// defaults and refused at the first missing required field, a longer one
// refused. `null` is a value only for `combine`; everywhere else it is a
// wrong type. A file's text is read through dispatch's located reading, so
// its refusals say where reading stopped; an argument's carry no place.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "dispatch/page_call.h"

namespace tabulane::mapping {

struct TargetSpec {
  std::vector<std::string> columns;
  std::vector<std::string> output_headers;
  uint32_t header_row = 1;
  std::string template_file_name;
};

inline constexpr const char* kDefaultSourceNameColumn = "来源工作表";

// The source-name column that receives each row's source label.
struct ProvinceSpec {
  bool enabled = true;
  std::string target_column = kDefaultSourceNameColumn;
  std::string source = "auto";
  bool strip_ext = true;
};

ProvinceSpec default_province_spec();

struct CombinePart {
  std::string column;
  bool labeled = false;
};

struct CombineSpec {
  std::string separator;
  std::vector<CombinePart> parts;
};

struct TransformRule {
  std::string type;
  std::string from;
  std::string to;
};

struct SourceColumnOverride {
  std::vector<std::string> patterns;
  std::string source_column;
  std::optional<CombineSpec> combine;
  std::string label;
};

struct ColumnMapping {
  std::string target_column;
  std::string source_column;
  std::optional<CombineSpec> combine;
  std::vector<TransformRule> transforms;
  std::vector<SourceColumnOverride> overrides;
};

struct MappingGroup {
  std::string id;
  std::string name;
  std::vector<std::string> patterns;
  std::vector<ColumnMapping> mappings;
};

struct MappingSourceFile {
  std::string path;
  std::vector<std::string> sheets;
  std::vector<std::string> selected_sheets;
};

struct MappingScheme {
  std::string id;
  std::string name;
  std::string updated_at;
  TargetSpec target;
  ProvinceSpec province;
  std::vector<ColumnMapping> mappings;
  std::vector<MappingGroup> groups;
  std::vector<MappingSourceFile> source_files;
  // Target column to the fixed text of every row; no order is promised.
  std::map<std::string, std::string> fixed_values;
  // Target columns the user emptied by hand, which automatic matching in the
  // page leaves empty. Only the object form carries them, and a file holds
  // the key only when the list is not empty, so every other file reads and
  // writes as before and older readers skip it as an unknown key.
  std::vector<std::string> cleared_columns;
};

// One source sheet of a mapping run.
struct SourceSheetRef {
  std::string path;
  std::string sheet_name;
};

// A scheme read from a parsed value (a command's argument): the bare
// refusal text, without a place.
Result<MappingScheme> json_to_mapping_scheme(const dispatch::Json& v);
// A scheme read from a scheme file's whole text: refusals end with " at
// line {} column {}".
Result<MappingScheme> read_mapping_scheme(std::string_view text);
// One source sheet reference: {path, sheetName} or [path, sheetName].
Result<SourceSheetRef> json_to_source_sheet_ref(const dispatch::Json& v);

// The argument `scheme` of a call: missing, null, or refused by the reader,
// the call's argument-error text.
Result<MappingScheme> take_scheme_arg(const dispatch::PageCall& call);
// The argument `sources`: a list of source sheet references.
Result<std::vector<SourceSheetRef>> take_sources_arg(const dispatch::PageCall& call);

// Every key of every record, in field order.
dispatch::ReplyJson mapping_scheme_json(const MappingScheme& s);
// The scheme file's text: two-space indentation, no final line feed.
std::string write_mapping_scheme_file(const MappingScheme& s);
// The compact reply.
std::string write_mapping_scheme_response(const MappingScheme& s);

void to_json(dispatch::ReplyJson& j, const MappingScheme& s);

}  // namespace tabulane::mapping
