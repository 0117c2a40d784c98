/*
 * Joins a main table with a dictionary table: the dictionary's rows are indexed by their joined
 * key columns, each main row's key is looked up, and the first dictionary row with that key fills
 * the new cells. run_lookup checks the request and opens the sheets, then run_lookup_on does the
 * join on any two sheet sources. Checks run in a fixed order and the first failure is the one
 * told. In the outcome, main_rows, row_numbers, matched and new_cells run parallel, with one entry
 * per main data row.
 */
#include "lookup/lookup_engine.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "common/parallel_tasks.h"
#include "common/text_format.h"
#include "common/trim.h"
#include "lookup/lookup_report.h"
#include "platform/file_read.h"
#include "workbook/header_rows.h"
#include "workbook/open_workbook.h"
#include "workbook/sheet_lookup.h"
#include "workbook/sheet_source_reader.h"
#include "xlsx/limits.h"

namespace tabulane::lookup {

namespace {

// For messages only: a request's header row 0 is named to the user as row 1.
uint32_t shown_header_row(uint32_t row) { return row == 0 ? 1 : row; }

}  // namespace

uint64_t LookupOutcome::matched_rows() const {
  uint64_t n = 0;
  for (bool m : matched) n += m ? 1 : 0;
  return n;
}

// Needs i below the number of main rows and new_cells still filled. The result is a copy, so the
// outcome stays as it was.
std::vector<std::string> LookupOutcome::output_row(size_t i) const {
  std::vector<std::string> row = main_rows[i];
  row.insert(row.end(), new_cells[i].begin(), new_cells[i].end());
  return row;
}

DictIndex build_dict_index(const std::vector<size_t>& key_columns, const std::vector<std::vector<std::string>>& rows) {
  DictIndex index;
  index.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string key = workbook::join_row_key(key_columns, rows[i]);
    // Rows with a blank key can never be matched. Skipping them leaves i counting, so the stored
    // position still points into rows.
    if (trim_view(key).empty()) continue;
    // A new key starts with this row and count 0, a known one keeps its first row, and either is
    // then counted. Key "A" in rows 0 and 4 ends as first 0, count 2.
    ++index.entry(std::move(key), DictEntry{i, 0}).count;
  }
  return index;
}

// Repeated names get a number from the second one on: "价格", "价格", "价格" become "价格", "价格.2",
// "价格.3". Names are trimmed before they are compared, so outer spaces do not make them differ.
std::vector<std::string> new_column_names(const std::vector<LookupField>& fields) {
  std::vector<std::string> names;
  std::unordered_map<std::string, size_t> seen;
  for (const LookupField& f : fields) {
    std::string name = trim_text(f.target_name);
    const size_t n = ++seen[name];
    names.push_back(n == 1 ? name : name + "." + std::to_string(n));
  }
  return names;
}

// As many keys as names is still accepted: three keys on three columns pass, four are refused.
// When both tables are too narrow, the main table is the one told.
Status check_key_count(const LookupRequest& req, size_t main_names, size_t dict_names) {
  const std::string count = std::to_string(req.keys.size());
  if (req.keys.size() > main_names)
    return fail(format_template(kMainTooManyKeysTemplate, {count, trim_view(req.main_sheet), std::to_string(main_names)}));
  if (req.keys.size() > dict_names)
    return fail(format_template(kDictTooManyKeysTemplate, {count, trim_view(req.dict_sheet), std::to_string(dict_names)}));
  return {};
}

// Turns column names into positions in the header names, in request order. main_keys[i] and
// dict_keys[i] belong to the same pair, and this shared order is what makes the joined keys of the
// two tables comparable.
Result<LookupColumns> resolve_lookup_columns(const LookupRequest& req, const std::vector<std::string>& main_names,
                                             const std::vector<std::string>& dict_names) {
  LookupColumns out;
  for (const LookupKey& k : req.keys) {
    auto m = workbook::find_header_index(main_names, trim_view(k.main_col));
    // The lookup uses the trimmed name, while the message shows it as the request gave it.
    if (!m) return fail(format_template(kMainColumnMissingTemplate, {k.main_col}));
    auto d = workbook::find_header_index(dict_names, trim_view(k.dict_col));
    if (!d) return fail(format_template(kDictColumnMissingTemplate, {k.dict_col}));
    out.main_keys.push_back(*m);
    out.dict_keys.push_back(*d);
  }
  for (const LookupField& f : req.fields) {
    if (trim_view(f.target_name).empty()) return fail(kEmptyTargetText);
    auto d = workbook::find_header_index(dict_names, trim_view(f.dict_col));
    if (!d) return fail(format_template(kDictColumnMissingTemplate, {f.dict_col}));
    out.fields.push_back(*d);
  }
  return out;
}

// Gives null for a blank or unknown key. A key held by several dictionary rows still matches, but
// is noted as a conflict: the count rises with each main row that hits it, while the key is listed
// once, in the order first met. Three main rows with "A", which the dictionary has twice, give
// count 3 and one listed key.
const DictEntry* match_key(const DictIndex& index, const std::string& key, ConflictTally& conflicts) {
  if (trim_view(key).empty()) return nullptr;
  const DictEntry* hit = index.find(key);
  if (hit == nullptr) return nullptr;
  if (hit->count > 1) {
    ++conflicts.count;
    if (conflicts.listed.insert(key).second) conflicts.keys.push_back(key);
  }
  return hit;
}

Result<LookupOutcome> run_lookup_on(const LookupRequest& req, const workbook::SheetSource& main,
                                    const workbook::SheetSource& dict, bool refuse_past_grid) {
  const workbook::HeaderNames main_headers = workbook::read_header_names(main, req.main_header_row);
  const workbook::HeaderNames dict_headers = workbook::read_header_names(dict, req.dict_header_row);
  if (main_headers.names.empty())
    return fail(format_template(kMainNoHeaderTemplate,
                                {trim_view(req.main_sheet), std::to_string(shown_header_row(req.main_header_row))}));
  if (dict_headers.names.empty())
    return fail(format_template(kDictNoHeaderTemplate,
                                {trim_view(req.dict_sheet), std::to_string(shown_header_row(req.dict_header_row))}));
  // Comes before the columns are resolved, so a request with too many keys is told so and not that
  // some column is missing.
  RESULT_TRY(check_key_count(req, main_headers.names.size(), dict_headers.names.size()));

  RESULT_ASSIGN_OR_RETURN(const LookupColumns columns,
                          resolve_lookup_columns(req, main_headers.names, dict_headers.names));
  const std::vector<size_t>& main_keys = columns.main_keys;
  const std::vector<size_t>& dict_keys = columns.dict_keys;
  const std::vector<size_t>& field_columns = columns.fields;

  LookupOutcome out;
  out.new_columns = new_column_names(req.fields);
  out.main_max_col = main.max_col();

  workbook::NumberedRows dict_rows = workbook::read_data_rows_numbered(dict, req.dict_header_row, dict_headers.cols);
  out.dict_left_out = workbook::left_out_of(dict_rows, dict_headers);
  // The index holds positions in dict_rows.rows, not copies of the rows, so those rows must stay
  // unchanged until the loop below is done.
  const DictIndex index = build_dict_index(dict_keys, dict_rows.rows);

  workbook::NumberedRows main_rows = workbook::read_data_rows_numbered(main, req.main_header_row, main_headers.cols);
  // Has to run before the next lines move the rows and their numbers out of main_rows.
  out.main_left_out = workbook::left_out_of(main_rows, main_headers);
  out.main_rows = std::move(main_rows.rows);
  out.row_numbers = std::move(main_rows.row_numbers);
  out.headers = main_headers.names;

  const size_t n = out.main_rows.size();
  // For a workbook to be written, new columns past the grid's last one are
  // refused before a new cell is made, with lookup_apply's text (a table
  // without data rows is answered as such first).
  if (refuse_past_grid && n > 0 && uint64_t(std::max<uint32_t>(out.main_max_col, 1)) + req.fields.size() > xlsx::kMaxColumns)
    return fail(too_many_columns_text(trim_text(req.main_sheet), req.fields.size(), out.main_max_col));
  out.matched.assign(n, false);
  // Each row starts with one empty text per field, so an unmatched row comes out as wide as a
  // matched one.
  out.new_cells.assign(n, std::vector<std::string>(req.fields.size()));
  ConflictTally conflicts;
  for (size_t i = 0; i < n; ++i) {
    const DictEntry* hit = match_key(index, workbook::join_row_key(main_keys, out.main_rows[i]), conflicts);
    if (!hit) continue;
    out.matched[i] = true;
    const std::vector<std::string>& source = dict_rows.rows[hit->first];
    // A dictionary row shorter than the field's position leaves the new cell empty, and the main
    // row still counts as matched.
    for (size_t f = 0; f < field_columns.size(); ++f)
      if (field_columns[f] < source.size()) out.new_cells[i][f] = source[field_columns[f]];
  }
  out.conflict_keys = std::move(conflicts.keys);
  out.conflict_count = conflicts.count;
  return out;
}

// The request's own gaps are told first, then missing files, and only after that is a workbook
// opened.
Result<LookupOutcome> run_lookup(const LookupRequest& req, bool refuse_past_grid) {
  const std::string main_path = trim_text(req.main_path), dict_path = trim_text(req.dict_path);
  if (main_path.empty() || dict_path.empty()) return fail(kNoPathsText);
  const std::string main_sheet = trim_text(req.main_sheet), dict_sheet = trim_text(req.dict_sheet);
  if (main_sheet.empty() || dict_sheet.empty()) return fail(kNoSheetsText);
  if (req.keys.empty()) return fail(kNoKeysText);
  if (req.fields.empty()) return fail(kNoFieldsText);
  if (!platform::path_exists(main_path)) return fail(kMainMissingText);
  if (!platform::path_exists(dict_path)) return fail(kDictMissingText);
  // Only the two sheets are parsed: the others of either workbook are not needed.
  RESULT_ASSIGN_OR_RETURN(xlsx::Workbook main_book, workbook::open_workbook_lazy(main_path));
  // Opened separately even if both paths name one file, so each of the two tasks below works on a
  // workbook of its own.
  RESULT_ASSIGN_OR_RETURN(xlsx::Workbook dict_book, workbook::open_workbook_lazy(dict_path));
  // The two sheets are parsed side by side; a failure of the main sheet is
  // the one told when both fail.
  std::optional<Result<const xlsx::Worksheet*>> main_parsed, dict_parsed;
  // Each task fills only its own optional. Both must be filled when this call returns, as the
  // lines after it read them without a check.
  common::run_parallel_tasks(2, [&](size_t k) {
    if (k == 0) main_parsed.emplace(workbook::find_sheet_by_name(main_book, main_sheet, main_path));
    else dict_parsed.emplace(workbook::find_sheet_by_name(dict_book, dict_sheet, dict_path));
  });
  RESULT_ASSIGN_OR_RETURN(const xlsx::Worksheet* main_ws, std::move(*main_parsed));
  RESULT_ASSIGN_OR_RETURN(const xlsx::Worksheet* dict_ws, std::move(*dict_parsed));
  // The worksheets belong to the two workbooks above, which therefore have to live until
  // run_lookup_on has returned.
  const workbook::WorksheetSource main(*main_ws), dict(*dict_ws);
  return run_lookup_on(req, main, dict, refuse_past_grid);
}

}  // namespace tabulane::lookup
