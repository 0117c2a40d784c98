// The merge engine: stacks the rows of many sheets into one table. Columns are
// joined by header name; the rows above the header row are taken from the
// first sheet read; every problem is recorded with the file it concerns and
// the merge goes on with the rest. Plain functions without state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "workbook/cell_store.h"
#include "merge/merge_file_selection.h"
#include "workbook/sheet_source.h"

namespace tabulane::merge {

// One sheet as read.
struct MergePart {
  std::string label;                                // "{file} · {sheet}", or the file name
  std::vector<std::vector<workbook::Cell>> prefix_rows;  // rows above the header row
  std::vector<std::vector<workbook::CellSpan>> prefix_spans;
  std::vector<std::string> prefix_merges;           // "A1:D2" ranges wholly above the header row
  std::vector<std::string> headers;                 // de-duplicated, one per column
  std::vector<bool> named;                          // per column: the header came from its header cell
  workbook::CellRows rows;                                   // data rows, columns 0..headers.size()-1
  bool title_row = false;
  workbook::CellStore store;                                  // texts and styles of all cells above

  size_t width() const { return headers.size(); }
  size_t row_count() const { return rows.size(); }
  // Cell `col` (0-based) of data row i.
  workbook::Cell cell(size_t i, uint32_t col) const { return rows.at(i, col); }
};

// The merged table. The data rows are kept as blocks over the parts (the
// parts' cells are not copied again): block b's k-th row is row rows[k] of
// its part, and output column j takes the part's column columns[j]
// (kNoColumn: an empty cell; kSourceColumn: the part's label). Prefix rows
// are as wide as the headers.
struct MergeTable {
  static constexpr int32_t kNoColumn = -1;
  static constexpr int32_t kSourceColumn = -2;
  struct Block {
    size_t part = 0;
    std::vector<int32_t> columns;
    std::vector<uint32_t> rows;
    workbook::Cell label;  // text cell in the part's store
    // The output columns of each part column: (part column, output column),
    // ordered by part column, then output column.
    std::vector<std::pair<uint32_t, uint32_t>> targets;
    // Part column c's targets are targets[first_target[c] .. first_target[c + 1]);
    // columns past the end have none.
    std::vector<uint32_t> first_target;
    bool targets_in_order = true;  // output columns rise with the part columns
    // When they do not: each target's place among all targets in output
    // column order, so that a row holding a cell for every target is put in
    // order without sorting.
    std::vector<uint32_t> target_rank;
  };

  std::vector<std::vector<workbook::Cell>> prefix_rows;  // cells of parts.front().store
  std::vector<std::vector<workbook::CellSpan>> prefix_spans;
  std::vector<std::string> prefix_merges;
  std::vector<std::string> headers;
  // Per header: a name from some sheet's header cell (or the source
  // column's), not only the "Unnamed: {}" given for want of one.
  std::vector<bool> named;
  std::vector<Block> blocks;
  std::vector<MergePart> parts;

  size_t data_row_count() const;
  const workbook::CellStore& prefix_store() const { return parts.front().store; }
  const workbook::CellStore& store(const Block& b) const { return parts[b.part].store; }
  // Cell j of the k-th row of block b.
  workbook::Cell cell(const Block& b, size_t k, size_t j) const;
  // The cells of the k-th row of block b that are not the default cell, as
  // (output column, cell), in column order; `out` is replaced.
  void row_cells(const Block& b, size_t k, std::vector<std::pair<uint32_t, workbook::Cell>>& out) const;
};

struct MergeResult {
  std::vector<std::string> merged_files;  // file names read from, each once
  std::vector<std::string> errors;        // one per problem, in order found
  std::vector<std::string> failed_paths;  // trimmed path of each error
  std::vector<std::string> title_row_files;
  std::optional<MergeTable> table;        // none when no sheet was read
  uint32_t title_row_file_count = 0;
  bool title_row_suspected = false;
};

// Merges the selections in order. `header_row` 0 is taken as 1. Never fails.
MergeResult merge_sheets(const std::vector<MergeFileSelection>& jobs, bool include_source,
                         uint32_t header_row);
// The first sheet of every path.
MergeResult merge_paths(const std::vector<std::string>& paths, bool include_source, uint32_t header_row);

// merge_sheets over sheets opened by `open` (the file checks still look at
// the file system).
MergeResult merge_sheets_with(const workbook::OpenSheetSource& open, const std::vector<MergeFileSelection>& jobs,
                              bool include_source, uint32_t header_row);

// Reads one sheet into a part (header row h >= 1); the failure text is the
// one the engine records. `path` is the trimmed path.
Result<MergePart> read_merge_part(const workbook::SheetSource& sheet, const std::string& path, uint32_t h);

// Joins the parts into the table (after the last job).
MergeTable assemble_merge_table(std::vector<MergePart> parts, bool include_source);

// The merged ranges of `sheet` lying wholly above header row h, as "A1:D2".
std::vector<std::string> collect_prefix_merges(const workbook::SheetSource& sheet, uint32_t h);

// True when the last component's extension is xlsx in any letter case.
bool has_xlsx_extension(const std::string& trimmed_path);

}  // namespace tabulane::merge
