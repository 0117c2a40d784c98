#include "mapping/mapping_schemes.h"

#include "common/text_format.h"
#include "common/trim.h"
#include "mapping/mapping_report.h"

namespace tabulane::mapping {

Result<MappingScheme> save_mapping_scheme(MappingScheme s) {
  s.name = trim_text(s.name);
  if (s.name.empty()) return fail(text::kSchemeNameEmpty);
  if (s.target.columns.empty()) return fail(text::kSchemeColumnsEmpty);
  if (trim_view(s.id).empty()) s.id = storage::new_scheme_id(storage::kMappingSchemes);
  s.updated_at = storage::scheme_time_now();
  RESULT_TRY(storage::write_scheme_file(storage::kMappingSchemes, s.id, mapping_scheme_json(s)));
  return s;
}

Result<MappingScheme> load_mapping_scheme(std::string_view id) {
  RESULT_ASSIGN_OR_RETURN(std::string file, storage::read_scheme_file(storage::kMappingSchemes, id));
  auto parsed = read_mapping_scheme(file);
  if (!parsed.ok()) return fail(format_template(text::kSchemeCorrupt, {parsed.error()}));
  return parsed;
}

Result<std::vector<storage::SchemeSummary>> list_mapping_schemes() {
  // Only files that read as a whole mapping scheme are listed.
  return storage::list_schemes(storage::kMappingSchemes, [](std::string_view text) -> Result<storage::SchemeSummary> {
    RESULT_ASSIGN_OR_RETURN(MappingScheme s, read_mapping_scheme(text));
    return storage::SchemeSummary{s.id, s.name, s.updated_at};
  });
}

Status delete_mapping_scheme(std::string_view id) { return storage::delete_scheme_file(storage::kMappingSchemes, id); }

}  // namespace tabulane::mapping
