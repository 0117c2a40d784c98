// Comparing two grids of texts by key columns. Row 0 of each grid is its
// header and takes no part. Rows that carry the same key (the key columns'
// texts, transformed by the match mode, joined with "|||") are paired in the
// order they stand: the first base row of a key with the first compare row
// of that key, and so on. Each pair's check columns are compared after the
// same transformation; a pair with a differing check cell is Modified, one
// without is Same, a base row without partner is Deleted and a compare row
// without partner is Added. A row whose key parts are all empty takes no part.
//
// Results come key by key: the keys of the base grid in order of first
// occurrence, then the keys only the compare grid holds, likewise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tabulane::compare {

using Row = std::vector<std::string>;
using Grid = std::vector<Row>;

enum class ChangeType { Modified, Added, Deleted, Same };

// The variant's name, as JSON carries it: "Modified", "Added", ...
std::string_view change_type_name(ChangeType t);

struct CellChange {
  uint64_t column = 0;        // 0-based index in the rows
  std::string column_name;
  std::string base_value;     // as sent, not transformed
  std::string compare_value;
};

struct RowDiffResult {
  std::string key;
  ChangeType change_type = ChangeType::Same;
  std::optional<Row> base_row;
  std::optional<Row> compare_row;
  std::vector<CellChange> changes;
};

// One compare file's comparison, as the report export receives it.
struct FileDiffResult {
  std::string file_name;
  uint64_t total = 0, same = 0, modified = 0, added = 0, deleted = 0;
  std::vector<RowDiffResult> rows;
};

// Keys in order of first occurrence, each with the indexes of its rows in
// the grid, in grid order.
struct KeyIndex {
  std::vector<std::string> keys;
  std::unordered_map<std::string, std::vector<size_t>> rows;
};

KeyIndex build_key_index(const Grid& grid, const std::vector<uint64_t>& key_columns, std::string_view match_mode);

struct CompareOutcome {
  std::vector<RowDiffResult> results;
  uint64_t same = 0, modified = 0, added = 0, deleted = 0;
};

CompareOutcome compare_by_key_columns(const Grid& base, const Grid& compare, const std::vector<uint64_t>& key_columns,
                                      const std::vector<uint64_t>& compare_columns, std::string_view match_mode,
                                      const std::vector<std::string>& column_names);

}  // namespace tabulane::compare
