#include "template_fill/template_fill_scheme.h"

#include <limits>

#include "common/text_format.h"
#include "common/trim.h"
#include "dispatch/args.h"
#include "dispatch/reply.h"
#include "schemes/schemes_replies.h"
#include "storage/strict_json.h"
#include "template_fill/template_fill_report.h"

namespace tabulane::template_fill {

using dispatch::Json;
using dispatch::ReplyJson;

namespace {

constexpr const char* kSchemeRecord = "struct TemplateFillScheme";
constexpr const char* kMappingRecord = "struct TemplateFillMappingSpec";

Result<CellMapping> json_to_mapping_spec(const Json& v) {
  CellMapping m;
  if (v.is_array()) {
    if (v.size() != 2)
      return fail("invalid length " + std::to_string(v.size()) + ", expected " + kMappingRecord + " with 2 elements");
    RESULT_ASSIGN_OR_RETURN(m.template_cell, dispatch::json_to_string(v[0]));
    RESULT_ASSIGN_OR_RETURN(m.source_column, dispatch::json_to_string(v[1]));
    return m;
  }
  if (!v.is_object()) return fail(dispatch::mismatch_invalid_type(v, kMappingRecord));
  RESULT_ASSIGN_OR_RETURN(m.template_cell, dispatch::json_field(v, "templateCell", dispatch::json_to_string));
  RESULT_ASSIGN_OR_RETURN(m.source_column, dispatch::json_field(v, "sourceColumn", dispatch::json_to_string));
  return m;
}

Result<std::vector<CellMapping>> json_to_mapping_specs(const Json& v) {
  return dispatch::json_to_list<CellMapping>(v, json_to_mapping_spec);
}

// The record's keys in order and which of them must be present.
const char* const kKeys[] = {"id",       "name",      "updatedAt",     "templatePath", "templateSheet",
                             "dataPath", "dataSheet", "dataHeaderRow", "mappings"};
constexpr bool kRequiredKey[] = {true, true, false, true, true, true, true, false, false};

Status read_field(TemplateFillScheme& s, size_t i, const Json& v) {
  switch (i) {
    case 0: { RESULT_ASSIGN_OR_RETURN(s.id, dispatch::json_to_string(v)); break; }
    case 1: { RESULT_ASSIGN_OR_RETURN(s.name, dispatch::json_to_string(v)); break; }
    case 2: { RESULT_ASSIGN_OR_RETURN(s.updated_at, dispatch::json_to_string(v)); break; }
    case 3: { RESULT_ASSIGN_OR_RETURN(s.template_path, dispatch::json_to_string(v)); break; }
    case 4: { RESULT_ASSIGN_OR_RETURN(s.template_sheet, dispatch::json_to_string(v)); break; }
    case 5: { RESULT_ASSIGN_OR_RETURN(s.data_path, dispatch::json_to_string(v)); break; }
    case 6: { RESULT_ASSIGN_OR_RETURN(s.data_sheet, dispatch::json_to_string(v)); break; }
    case 7: { RESULT_ASSIGN_OR_RETURN(s.data_header_row, dispatch::json_to_u32(v)); break; }
    case 8: { RESULT_ASSIGN_OR_RETURN(s.mappings, json_to_mapping_specs(v)); break; }
  }
  return {};
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

ReplyJson scheme_json(const TemplateFillScheme& s) {
  ReplyJson j = ReplyJson::object();
  j["id"] = s.id;
  j["name"] = s.name;
  j["updatedAt"] = s.updated_at;
  j["templatePath"] = s.template_path;
  j["templateSheet"] = s.template_sheet;
  j["dataPath"] = s.data_path;
  j["dataSheet"] = s.data_sheet;
  j["dataHeaderRow"] = s.data_header_row;
  ReplyJson list = ReplyJson::array();
  for (const CellMapping& m : s.mappings) {
    ReplyJson e = ReplyJson::object();
    e["templateCell"] = m.template_cell;
    e["sourceColumn"] = m.source_column;
    list.push_back(std::move(e));
  }
  j["mappings"] = std::move(list);
  return j;
}

Result<TemplateFillScheme> json_to_scheme(const Json& v) {
  TemplateFillScheme s;
  constexpr size_t kFields = std::size(kKeys);
  if (v.is_array()) {
    for (size_t i = 0; i < kFields; ++i) {
      if (i >= v.size()) {
        if (kRequiredKey[i])
          return fail("invalid length " + std::to_string(v.size()) + ", expected " + kSchemeRecord + " with " +
                      std::to_string(kFields) + " elements");
        continue;
      }
      RESULT_TRY(read_field(s, i, v[i]));
    }
    return s;
  }
  if (!v.is_object()) return fail(dispatch::mismatch_invalid_type(v, kSchemeRecord));
  for (size_t i = 0; i < kFields; ++i) {
    auto it = v.find(kKeys[i]);
    if (it == v.end()) {
      if (kRequiredKey[i]) return fail(std::string("missing field `") + kKeys[i] + "`");
      continue;
    }
    RESULT_TRY(read_field(s, i, *it));
  }
  return s;
}

Result<TemplateFillScheme> parse_scheme_text(std::string_view text) {
  RESULT_ASSIGN_OR_RETURN(Json v, storage::parse_json_refusing_duplicates(text));
  return json_to_scheme(v);
}

bool is_valid_scheme_mapping(const CellMapping& m) {
  if (trim_view(m.source_column).empty()) return false;
  std::string_view cell = trim_view(m.template_cell);
  size_t i = 0;
  while (i < cell.size() && is_ascii_letter(cell[i])) ++i;
  if (i == 0) return false;
  if (i < cell.size() && cell[i] == '+') ++i;
  const size_t digits_from = i;
  uint64_t row = 0;
  for (; i < cell.size(); ++i) {
    if (cell[i] < '0' || cell[i] > '9') return false;
    row = row * 10 + uint64_t(cell[i] - '0');
    if (row > std::numeric_limits<uint32_t>::max()) return false;
  }
  return i > digits_from && row != 0;
}

Result<TemplateFillScheme> save_scheme(TemplateFillScheme s) {
  s.name = trim_text(s.name);
  if (s.name.empty()) return fail(text::kSchemeNameEmpty);
  bool any_valid = false;
  for (const CellMapping& m : s.mappings) any_valid = any_valid || is_valid_scheme_mapping(m);
  if (!any_valid) return fail(text::kSchemeNoValidMapping);
  if (trim_view(s.id).empty()) s.id = storage::new_scheme_id(storage::kTemplateFillSchemes);
  s.updated_at = storage::scheme_time_now();
  if (s.data_header_row == 0) s.data_header_row = 1;
  RESULT_TRY(storage::write_scheme_file(storage::kTemplateFillSchemes, s.id, scheme_json(s)));
  return s;
}

Result<TemplateFillScheme> load_scheme(std::string_view id) {
  RESULT_ASSIGN_OR_RETURN(std::string file, storage::read_scheme_file(storage::kTemplateFillSchemes, id));
  auto parsed = parse_scheme_text(file);
  if (!parsed.ok()) return fail(format_template(text::kSchemeCorrupt, {parsed.error()}));
  return parsed;
}

Status delete_scheme(std::string_view id) { return storage::delete_scheme_file(storage::kTemplateFillSchemes, id); }

Result<std::vector<storage::SchemeSummary>> list_template_fill_schemes() {
  // Only files that read as a whole template-fill scheme are listed.
  return storage::list_schemes(storage::kTemplateFillSchemes,
                               [](std::string_view text) -> Result<storage::SchemeSummary> {
                                 RESULT_ASSIGN_OR_RETURN(TemplateFillScheme s, parse_scheme_text(text));
                                 return storage::SchemeSummary{s.id, s.name, s.updated_at};
                               });
}

void to_json(ReplyJson& j, const TemplateFillScheme& s) { j = scheme_json(s); }

void list_schemes_wrapper(const dispatch::PageCall&, const dispatch::Responder& respond) {
  dispatch::answer(respond, list_template_fill_schemes());
}

void load_scheme_wrapper(const dispatch::PageCall& call, const dispatch::Responder& respond) {
  TAKE_ARG(id, dispatch::take_string_arg(call, "id"));
  dispatch::answer(respond, load_scheme(id));
}

void save_scheme_wrapper(const dispatch::PageCall& call, const dispatch::Responder& respond) {
  TAKE_ARG(scheme, dispatch::take_record_arg(call, "scheme", json_to_scheme));
  dispatch::answer(respond, save_scheme(std::move(scheme)));
}

void delete_scheme_wrapper(const dispatch::PageCall& call, const dispatch::Responder& respond) {
  TAKE_ARG(id, dispatch::take_string_arg(call, "id"));
  dispatch::answer(respond, delete_scheme(id));
}

}  // namespace tabulane::template_fill
