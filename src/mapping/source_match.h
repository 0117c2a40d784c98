// Which override and which rule group apply to a source sheet: name patterns
// (a sheet name, a file stem, "stem·sheet", "folder/stem·sheet", a piece of
// a name) scored against the sheet's name, its file's name and stem and the
// name of the folder holding the file. Comparisons fold ASCII letters only;
// a pattern's length counts characters. The page keeps its own copy of the
// scorer for what it shows (it folds every letter and counts UTF-16 units);
// the output follows this one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mapping/mapping_scheme.h"

namespace tabulane::mapping {

// Blank, Sheet, Sheet12, SHEET, 工作表, 工作表3, 工作表工作表2 (ASCII digits only).
bool is_default_sheet_name(std::string_view sheet_name);

// How well the patterns fit the sheet, greater is better; none when no
// pattern fits. Exact sheet name 10000, file-qualified sheet name 9000, the
// file's name or stem for a default-named sheet 8000, a piece of the file's
// name or stem 7000, a piece of the sheet's name 6000, each plus the
// pattern's length; a one-character or default-name pattern never fits by
// containment.
std::optional<uint32_t> score_source_patterns(std::string_view sheet_name, std::string_view path,
                                              const std::vector<std::string>& patterns);

// The first of the best-scoring groups, or none.
const MappingGroup* choose_mapping_group(const std::vector<MappingGroup>& groups, std::string_view sheet_name,
                                         std::string_view path);

// The source of one target column for one sheet, texts as stored.
struct ResolvedSource {
  std::string source_column;
  const CombineSpec* combine = nullptr;  // points into the mapping
};

// The first of the best-scoring overrides' source, else the mapping's own.
ResolvedSource resolve_column_source(const ColumnMapping& mapping, std::string_view sheet_name,
                                     std::string_view path);

// The last component of a path ("\" and "/" both separate, trailing ones
// ignored), or none for an empty path, a bare root or drive, or one ending
// in "..".
std::optional<std::string> path_file_name(std::string_view path);
// The file name without its extension (the text before its last "." when
// that is not its first character); "未知" without a file name.
std::string path_file_stem(std::string_view path);

}  // namespace tabulane::mapping
