#include "template_fill/template_fill_scheme.h"

#include <limits>

#include "common/text_format.h"
#include "common/trim.h"
#include "dispatch/args.h"
#include "dispatch/record.h"
#include "dispatch/reply.h"
#include "template_fill/template_fill_args.h"
#include "template_fill/template_fill_report.h"

namespace tabulane::template_fill {

using dispatch::Json;
using dispatch::ReplyJson;

namespace {

// `updatedAt`, `dataHeaderRow` and `mappings` may be left out; an array may
// stop before them and may run on past the last field.
const dispatch::RecordReader<TemplateFillScheme>& scheme_reader() {
  using namespace dispatch;
  using R = TemplateFillScheme;
  static const RecordReader<CellMapping> mapping = cell_mapping_reader("struct TemplateFillMappingSpec");
  static const RecordReader<R> reader{"struct TemplateFillScheme",
                                      ArrayForm::leading,
                                      {
                                          field("id", &R::id, json_to_string),
                                          field("name", &R::name, json_to_string),
                                          optional_field("updatedAt", &R::updated_at, json_to_string),
                                          field("templatePath", &R::template_path, json_to_string),
                                          field("templateSheet", &R::template_sheet, json_to_string),
                                          field("dataPath", &R::data_path, json_to_string),
                                          field("dataSheet", &R::data_sheet, json_to_string),
                                          optional_field("dataHeaderRow", &R::data_header_row, json_to_u32),
                                          optional_field("mappings", &R::mappings, list_of(mapping)),
                                      }};
  return reader;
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

Result<TemplateFillScheme> json_to_scheme(const Json& v) { return scheme_reader().read(v); }

Result<TemplateFillScheme> parse_scheme_text(std::string_view text) {
  return scheme_reader().read_text(text);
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
