// Lookup (匹配补列): fills new columns of a main table from a dictionary
// table by key, as a VLOOKUP over one or several key columns would. For
// every data row of the main sheet its key (the trimmed texts of the key
// columns joined with U+0001) is looked up among the dictionary's data rows;
// the first dictionary row with that key gives the values of the new
// columns. Keys compare byte for byte. Plain functions over plain records;
// no dispatch or JSON here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/result.h"
#include "workbook/key_index.h"
#include "workbook/sheet_source.h"
#include "workbook/table_rows.h"

namespace tabulane::lookup {

struct LookupKey {
  std::string main_col;  // a header name of the main sheet
  std::string dict_col;  // a header name of the dictionary sheet
};

struct LookupField {
  std::string target_name;  // the new column's name
  std::string dict_col;     // the dictionary column that fills it
};

// The argument `req` of lookup_preview and lookup_apply.
struct LookupRequest {
  std::string main_path;
  std::string main_sheet;
  uint32_t main_header_row = 0;  // 0 counts as 1
  std::string dict_path;
  std::string dict_sheet;
  uint32_t dict_header_row = 0;
  std::vector<LookupKey> keys;
  std::vector<LookupField> fields;
};

// One resolved column: its position among a sheet's header names and its
// name as the request gave it.
struct ColumnRef {
  size_t index = 0;
  std::string name;
};

// Per dictionary key: the position of its first data row and how many data
// rows have it.
struct DictEntry {
  size_t first = 0;
  size_t count = 0;
};

// The dictionary's entries by key.
using DictIndex = workbook::KeyIndex<DictEntry>;

struct LookupOutcome {
  std::vector<std::string> headers;                // the main header names, placeholders included
  std::vector<std::vector<std::string>> main_rows;  // per main data row, one text per header
  std::vector<bool> matched;
  std::vector<std::string> new_columns;             // one name per field
  std::vector<std::vector<std::string>> new_cells;  // per main data row, one text per field ("" when not found)
  std::vector<std::string> conflict_keys;           // keys found on several dictionary rows, first hit first
  std::vector<uint32_t> row_numbers;                // per main data row, its 1-based sheet row
  uint64_t conflict_count = 0;                      // main rows whose key is on several dictionary rows
  uint32_t main_max_col = 0;                        // the main sheet's highest used column
  workbook::TableLeftOut main_left_out, dict_left_out;  // what the table rule left out

  uint64_t total_rows() const { return matched.size(); }
  uint64_t matched_rows() const;
  // Row i as the preview shows it: the main texts followed by the new cells.
  std::vector<std::string> output_row(size_t i) const;
};

// The dictionary's keys over `key_columns` (positions in each row); rows
// whose trimmed key is empty are not indexed; a repeated key keeps its first
// row and counts the others.
DictIndex build_dict_index(const std::vector<size_t>& key_columns, const std::vector<std::vector<std::string>>& rows);

// More key pairs than the main or the dictionary header row has names:
// "配了 {} 个键，主表「{}」只有 {} 列。", then the same for "字典表".
Status check_key_count(const LookupRequest& req, size_t main_names, size_t dict_names);

// The positions the request's columns take among the two header rows' names:
// per key its main and its dictionary column, per field its dictionary
// column. Fails as run_lookup_on does for a missing column or an empty new
// column name, the first in request order.
struct LookupColumns {
  std::vector<size_t> main_keys, dict_keys, fields;
};
Result<LookupColumns> resolve_lookup_columns(const LookupRequest& req, const std::vector<std::string>& main_names,
                                             const std::vector<std::string>& dict_names);

// Keys found on several dictionary rows, as main rows meet them.
struct ConflictTally {
  std::vector<std::string> keys;  // first hit first
  std::unordered_set<std::string> listed;
  uint64_t count = 0;             // main rows whose key is on several dictionary rows
};

// The dictionary entry of one main row's key, nullptr when the trimmed key
// is empty or not indexed; a key on several dictionary rows is tallied.
const DictEntry* match_key(const DictIndex& index, const std::string& key, ConflictTally& conflicts);

// The names of the new columns: each field's trimmed target name the first
// time it occurs among the fields, "{name}.{n}" (n = 2, 3, …) after that.
std::vector<std::string> new_column_names(const std::vector<LookupField>& fields);

// The whole lookup over two open sheets (from reading the header rows on):
// fails with "主表「{}」在表头行 {} 没读到列名。", "字典表「{}」…",
// "主表里找不到列「{}」。", "字典表里找不到列「{}」。" (the name as sent),
// "回填列的新列名不能为空。". With `refuse_past_grid` (a workbook is to be
// written) new columns that would pass column XFD fail, once data rows are
// found, with too_many_columns_text, before any new cell is made.
Result<LookupOutcome> run_lookup_on(const LookupRequest& req, const workbook::SheetSource& main,
                                    const workbook::SheetSource& dict, bool refuse_past_grid = false);

// The request's checks ("请选择主表和字典表。", "请选择主表和字典表的工作表。",
// "至少配一个键（主表列 ↔ 字典表列）。", "至少配一个回填列。", "主表文件不存在。",
// "字典表文件不存在。"), both workbooks opened with the shared limits and
// texts, both sheets found by trimmed name, then run_lookup_on.
Result<LookupOutcome> run_lookup(const LookupRequest& req, bool refuse_past_grid = false);

}  // namespace tabulane::lookup
