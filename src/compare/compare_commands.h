// The compare family's commands: compare_by_key_columns_command compares two
// grids by key columns and answers the row results and four counts;
// export_diff_to_excel_command writes the report workbook and
// export_diff_pair_to_excel_command the pair workbook at `outputPath`.
// None takes a busy flag; each keeps nothing between calls.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "compare/compare_engine.h"
#include "dispatch/page_call.h"
#include "dispatch/registry.h"

namespace tabulane::compare {

struct CompareArgs {
  Grid base_data;
  Grid compare_data;
  std::vector<uint64_t> key_columns;
  std::vector<uint64_t> compare_columns;
  std::string match_mode;
  std::vector<std::string> column_names;
};

struct ReportArgs {
  std::string base_file;  // read, never used
  std::vector<FileDiffResult> results;
  std::vector<std::string> column_names;
  std::string output_path;
};

struct PairArgs {
  Grid rows_a;
  Grid rows_b;
  std::string name_left;
  std::string name_right;
  std::string output_path;
};

// Each reads its arguments in the order given above; the first bad one
// refuses the call.
Result<CompareArgs> take_compare_args(const dispatch::PageCall& call);
Result<ReportArgs> take_report_args(const dispatch::PageCall& call);
Result<PairArgs> take_pair_args(const dispatch::PageCall& call);

std::span<const dispatch::CommandEntry> command_entries();

}  // namespace tabulane::compare
