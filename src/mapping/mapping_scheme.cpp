/*
 * Reads mapping schemes and source sheet references from JSON and writes schemes back. Each record
 * type has one reader, built on first use and nested in the readers of the records that contain
 * it, and the same scheme reader serves both call arguments and file text. Writing goes through a
 * single ordered JSON value, printed indented for the file and compact for the reply. The two
 * directions are separate lists of keys, so a new field has to be added to both or it is lost
 * between saving and loading.
 */
#include "mapping/mapping_scheme.h"

#include "dispatch/args.h"
#include "dispatch/record.h"
#include "storage/indented_json.h"

namespace tabulane::mapping {

using dispatch::Json;
using dispatch::ReplyJson;

namespace {

using namespace dispatch;

// Lists of texts, each element failing at its own place in a file.
const auto text_list = list_of(json_to_string);

// `fixedValues`: an object whose values are texts.
Result<std::map<std::string, std::string>> json_to_text_map(const Json& v) {
  // Lists and null are refused here as well, so an absent `fixedValues` and a null one are not the
  // same.
  if (!v.is_object()) return fail(mismatch_invalid_type(v, "a map"));
  std::map<std::string, std::string> out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    auto text = json_to_string(*it);
    if (!text.ok()) {
      // The entry that failed is noted, not the map around it, before its error goes up. The first
      // bad value ends the reading and the entries gathered so far are dropped.
      record_detail::note_value(*it);
      return std::move(text).take_error();
    }
    // The map sorts by key, so the order of the entries in the input is not kept.
    out[it.key()] = std::move(text).value();
  }
  return out;
}

// Only `columns` is required: {"columns":["A"]} gives one column, header row 1, no output headers
// and an empty template name. The order of the fields is part of the format, since the array form
// is read by position; this holds for the readers below too.
const RecordReader<TargetSpec>& target_reader() {
  using R = TargetSpec;
  static const RecordReader<R> r{"struct TargetSpec",
                                 ArrayForm::bounded,
                                 {
                                     field("columns", &R::columns, text_list),
                                     optional_field("outputHeaders", &R::output_headers, text_list),
                                     optional_field("headerRow", &R::header_row, json_to_u32),
                                     optional_field("templateFileName", &R::template_file_name, json_to_string),
                                 }};
  return r;
}

// Nothing is required, so {} reads as the struct's own defaults, the same values
// default_province_spec returns.
const RecordReader<ProvinceSpec>& province_reader() {
  using R = ProvinceSpec;
  static const RecordReader<R> r{"struct ProvinceSpec",
                                 ArrayForm::bounded,
                                 {
                                     optional_field("enabled", &R::enabled, json_to_bool),
                                     optional_field("targetColumn", &R::target_column, json_to_string),
                                     optional_field("source", &R::source, json_to_string),
                                     optional_field("stripExt", &R::strip_ext, json_to_bool),
                                 }};
  return r;
}

// `part` is declared first because the initialiser of `r` uses it. With both fields of the outer
// record optional, {} is a combine with an empty separator and no parts, which is different from
// null, meaning no combine at all.
const RecordReader<CombineSpec>& combine_reader() {
  static const RecordReader<CombinePart> part{"struct CombinePart",
                                              ArrayForm::bounded,
                                              {
                                                  field("column", &CombinePart::column, json_to_string),
                                                  optional_field("labeled", &CombinePart::labeled, json_to_bool),
                                              }};
  static const RecordReader<CombineSpec> r{"struct CombineSpec",
                                           ArrayForm::bounded,
                                           {
                                               optional_field("separator", &CombineSpec::separator, json_to_string),
                                               optional_field("parts", &CombineSpec::parts, list_of(part)),
                                           }};
  return r;
}

// All three texts are required, so a rule that replaces with nothing must still say "to":"". The
// type is taken as any text; an unknown one is not refused here.
const RecordReader<TransformRule>& transform_reader() {
  using R = TransformRule;
  static const RecordReader<R> r{"struct TransformRule",
                                 ArrayForm::bounded,
                                 {
                                     field("type", &R::type, json_to_string),
                                     field("from", &R::from, json_to_string),
                                     field("to", &R::to, json_to_string),
                                 }};
  return r;
}

// nullable lets `combine` be null as well as absent. The array form depends on it: to give a label
// without a combine, null has to hold the third place, as in [["p"],"A",null,"x"].
const RecordReader<SourceColumnOverride>& override_reader() {
  using R = SourceColumnOverride;
  static const RecordReader<R> r{"struct SourceColumnOverride",
                                 ArrayForm::bounded,
                                 {
                                     optional_field("patterns", &R::patterns, text_list),
                                     optional_field("sourceColumn", &R::source_column, json_to_string),
                                     optional_field("combine", &R::combine, nullable(combine_reader())),
                                     optional_field("label", &R::label, json_to_string),
                                 }};
  return r;
}

// Only the target column is required, so ["Total"] reads as a mapping with an empty source column,
// no combine, no transforms and no overrides. The nested readers are fetched through their
// functions, which builds them before this one whatever is called first.
const RecordReader<ColumnMapping>& column_mapping_reader() {
  using R = ColumnMapping;
  static const RecordReader<R> r{"struct ColumnMapping",
                                 ArrayForm::bounded,
                                 {
                                     field("targetColumn", &R::target_column, json_to_string),
                                     optional_field("sourceColumn", &R::source_column, json_to_string),
                                     optional_field("combine", &R::combine, nullable(combine_reader())),
                                     optional_field("transforms", &R::transforms, list_of(transform_reader())),
                                     optional_field("overrides", &R::overrides, list_of(override_reader())),
                                 }};
  return r;
}

// The mappings use the same reader as the scheme's own list, so a change to column_mapping_reader
// reaches both places.
const RecordReader<MappingGroup>& group_reader() {
  using R = MappingGroup;
  static const RecordReader<R> r{"struct MappingGroup",
                                 ArrayForm::bounded,
                                 {
                                     field("id", &R::id, json_to_string),
                                     field("name", &R::name, json_to_string),
                                     optional_field("patterns", &R::patterns, text_list),
                                     optional_field("mappings", &R::mappings, list_of(column_mapping_reader())),
                                 }};
  return r;
}

// A bare path is enough; both sheet lists are then empty.
const RecordReader<MappingSourceFile>& source_file_reader() {
  using R = MappingSourceFile;
  static const RecordReader<R> r{"struct MappingSourceFile",
                                 ArrayForm::bounded,
                                 {
                                     field("path", &R::path, json_to_string),
                                     optional_field("sheets", &R::sheets, text_list),
                                     optional_field("selectedSheets", &R::selected_sheets, text_list),
                                 }};
  return r;
}

// The first four fields are required, the others fall back to their defaults. The array form has
// nine places, `id` to `fixedValues`; by_name_only keeps `clearedColumns` out of it, so a tenth
// value is refused as too long. Inserting a positional field before the end would shift the
// meaning of arrays already written.
const RecordReader<MappingScheme>& scheme_reader() {
  using R = MappingScheme;
  static const RecordReader<R> r{"struct MappingScheme",
                                 ArrayForm::bounded,
                                 {
                                     field("id", &R::id, json_to_string),
                                     field("name", &R::name, json_to_string),
                                     field("updatedAt", &R::updated_at, json_to_string),
                                     field("target", &R::target, target_reader()),
                                     optional_field("province", &R::province, province_reader()),
                                     optional_field("mappings", &R::mappings, list_of(column_mapping_reader())),
                                     optional_field("groups", &R::groups, list_of(group_reader())),
                                     optional_field("sourceFiles", &R::source_files, list_of(source_file_reader())),
                                     optional_field("fixedValues", &R::fixed_values, json_to_text_map),
                                     by_name_only(optional_field("clearedColumns", &R::cleared_columns, text_list)),
                                 }};
  return r;
}

// Both fields are required, so an array must have exactly two texts.
const RecordReader<SourceSheetRef>& source_ref_reader() {
  using R = SourceSheetRef;
  static const RecordReader<R> r{"struct SourceSheetRef",
                                 ArrayForm::bounded,
                                 {
                                     field("path", &R::path, json_to_string),
                                     field("sheetName", &R::sheet_name, json_to_string),
                                 }};
  return r;
}

// Starts from an array, so an empty list is written as [] and not as null, which the readers would
// refuse.
ReplyJson texts(const std::vector<std::string>& list) {
  ReplyJson a = ReplyJson::array();
  for (const std::string& s : list) a.push_back(s);
  return a;
}

ReplyJson combine_json(const std::optional<CombineSpec>& c) {
  // Written as null instead of leaving the key out; the readers take null back as no combine.
  if (!c) return nullptr;
  ReplyJson j = ReplyJson::object();
  j["separator"] = c->separator;
  ReplyJson parts = ReplyJson::array();
  for (const CombinePart& p : c->parts) {
    ReplyJson e = ReplyJson::object();
    e["column"] = p.column;
    e["labeled"] = p.labeled;
    parts.push_back(std::move(e));
  }
  j["parts"] = std::move(parts);
  return j;
}

// Serves the scheme's own mappings and those of each group. Keys come out in the order they are
// assigned here, which matches the field order of the readers, so moving an assignment changes the
// written text.
ReplyJson mappings_json(const std::vector<ColumnMapping>& list) {
  ReplyJson a = ReplyJson::array();
  for (const ColumnMapping& m : list) {
    ReplyJson j = ReplyJson::object();
    j["targetColumn"] = m.target_column;
    j["sourceColumn"] = m.source_column;
    j["combine"] = combine_json(m.combine);
    ReplyJson rules = ReplyJson::array();
    for (const TransformRule& t : m.transforms) {
      ReplyJson r = ReplyJson::object();
      r["type"] = t.type;
      r["from"] = t.from;
      r["to"] = t.to;
      rules.push_back(std::move(r));
    }
    j["transforms"] = std::move(rules);
    ReplyJson overrides = ReplyJson::array();
    for (const SourceColumnOverride& o : m.overrides) {
      ReplyJson r = ReplyJson::object();
      r["patterns"] = texts(o.patterns);
      r["sourceColumn"] = o.source_column;
      r["combine"] = combine_json(o.combine);
      r["label"] = o.label;
      overrides.push_back(std::move(r));
    }
    j["overrides"] = std::move(overrides);
    a.push_back(std::move(j));
  }
  return a;
}

}  // namespace

ProvinceSpec default_province_spec() { return ProvinceSpec{}; }

Result<MappingScheme> json_to_mapping_scheme(const Json& v) { return scheme_reader().read(v); }

Result<MappingScheme> read_mapping_scheme(std::string_view text) { return scheme_reader().read_located_text(text); }

Result<SourceSheetRef> json_to_source_sheet_ref(const Json& v) { return source_ref_reader().read(v); }

Result<MappingScheme> take_scheme_arg(const PageCall& call) {
  // Unlike other record arguments, a null scheme names the record it is not.
  RESULT_ASSIGN_OR_RETURN(const Json* v, find_arg(call, "scheme"));
  // Only an absent argument ends here. A JSON null is a value, so it goes on to the reader and is
  // refused there as a wrong type.
  if (v == nullptr) return fail(missing_key_text(call, "scheme"));
  auto got = scheme_reader().read(*v);
  // The reader's refusal knows nothing of the call, so the command and argument are put around it
  // here.
  if (!got.ok()) return fail(invalid_args_text(call, "scheme", got.error()));
  return got;
}

// One bad reference refuses the whole list; no partial list is returned.
Result<std::vector<SourceSheetRef>> take_sources_arg(const PageCall& call) {
  return take_record_arg(call, "sources", list_of(source_ref_reader()));
}

// The one place that decides the written layout, shared by the file, the reply and to_json. Fields
// are written even when they hold their defaults, so a file does not depend on what the defaults
// are later; `clearedColumns` is the one exception.
ReplyJson mapping_scheme_json(const MappingScheme& s) {
  ReplyJson j = ReplyJson::object();
  j["id"] = s.id;
  j["name"] = s.name;
  j["updatedAt"] = s.updated_at;
  ReplyJson target = ReplyJson::object();
  target["columns"] = texts(s.target.columns);
  target["outputHeaders"] = texts(s.target.output_headers);
  target["headerRow"] = s.target.header_row;
  target["templateFileName"] = s.target.template_file_name;
  j["target"] = std::move(target);
  ReplyJson province = ReplyJson::object();
  province["enabled"] = s.province.enabled;
  province["targetColumn"] = s.province.target_column;
  province["source"] = s.province.source;
  province["stripExt"] = s.province.strip_ext;
  j["province"] = std::move(province);
  j["mappings"] = mappings_json(s.mappings);
  ReplyJson groups = ReplyJson::array();
  for (const MappingGroup& g : s.groups) {
    ReplyJson e = ReplyJson::object();
    e["id"] = g.id;
    e["name"] = g.name;
    e["patterns"] = texts(g.patterns);
    e["mappings"] = mappings_json(g.mappings);
    groups.push_back(std::move(e));
  }
  j["groups"] = std::move(groups);
  ReplyJson files = ReplyJson::array();
  for (const MappingSourceFile& f : s.source_files) {
    ReplyJson e = ReplyJson::object();
    e["path"] = f.path;
    e["sheets"] = texts(f.sheets);
    e["selectedSheets"] = texts(f.selected_sheets);
    files.push_back(std::move(e));
  }
  j["sourceFiles"] = std::move(files);
  // The map's keys are distinct: each is appended, never looked up among
  // those before it (an ordered object's lookup walks them all).
  ReplyJson fixed = dispatch::reply_object(s.fixed_values.size());
  // A reference into `fixed`, so the entries must be added before `fixed` is moved into `j`.
  auto& entries = fixed.get_ref<ReplyJson::object_t&>();
  // The qualified name reaches the vector beneath the ordered object and skips its check for an
  // existing key. That is right only while the source is a std::map: a container with repeated
  // keys would write them twice. The entries come out sorted by key.
  for (const auto& [k, v] : s.fixed_values) entries.ReplyJson::object_t::Container::emplace_back(k, v);
  j["fixedValues"] = std::move(fixed);
  // A missing key reads back as an empty list, so leaving it out loses nothing.
  if (!s.cleared_columns.empty()) j["clearedColumns"] = texts(s.cleared_columns);
  return j;
}

// read_mapping_scheme takes this text back.
std::string write_mapping_scheme_file(const MappingScheme& s) {
  return storage::indented_json_text(mapping_scheme_json(s));
}

std::string write_mapping_scheme_response(const MappingScheme& s) {
  return dispatch::to_json_text(mapping_scheme_json(s));
}

// The JSON library finds this by argument-dependent lookup when a scheme is assigned to a
// ReplyJson, so it has to stay in the namespace of MappingScheme and keep this name.
void to_json(ReplyJson& j, const MappingScheme& s) { j = mapping_scheme_json(s); }

}  // namespace tabulane::mapping
