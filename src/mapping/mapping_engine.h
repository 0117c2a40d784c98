// The mapping engine: source sheets and a scheme in, one standard table out.
// Each output cell comes from a fixed value, the source-name column's label,
// one source column or several joined, then the column's text rules. Sheets
// are read through the workbook cache, each file opened at most once per
// run; every source that cannot be used becomes one problem text and the
// run goes on, so a run never fails. Values are the texts cells show where
// they hold dates (never a serial number), trimmed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mapping/mapping_scheme.h"

namespace tabulane::mapping {

struct MappingOutcome {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;  // one text per output column
  std::vector<std::string> problems;           // in source order, at most one per source
  uint32_t ok_count = 0;                       // sheets whose headers were read
  // More rows than the result sheet holds below its header row: the run
  // stopped reading there, `rows` ending one row past kMaxOutputRows.
  bool past_sheet = false;
};

// The rows the result sheet holds below its header row.
inline constexpr size_t kMaxOutputRows = size_t{1048576} - 1;

// The caps of a preview: rows in all and rows per sheet. A run reads no
// source once the rows collected reach the total cap.
struct RowCaps {
  std::optional<size_t> total;
  std::optional<size_t> per_sheet;
};

// Empty rows in a row that end a source sheet's rows (the table rule of
// workbook/table_rule.h with a longer run: sources are often laid out with
// blank stretches between their blocks).
inline constexpr uint32_t kSourceEndingEmptyRows = 40;

// How a run reads a whole source sheet: as its part streams, row by row,
// where the sheet allows it (the sheet read whole where it does not), or
// always read whole (the way the streamed reading is held to, for tests).
enum class SheetReading { streamed, whole };

MappingOutcome map_sources_to_target(const std::vector<SourceSheetRef>& sources, const MappingScheme& scheme,
                                     uint32_t header_row, RowCaps caps = {},
                                     SheetReading reading = SheetReading::streamed);

// For tests and benchmarks: how many source sheets runs have mapped as their
// parts streamed.
uint64_t streamed_mapping_sheets();

// The rules in order, each on the result of the one before: "replace_text"
// replaces every occurrence of a non-empty `from`, "contains_set" makes a
// value holding a non-empty `from` become `to`, "exact_replace" makes a
// value equal to `from` become `to`; any other type does nothing. Exact and
// case-sensitive.
std::string apply_transform_rules(std::string value, const std::vector<TransformRule>& rules);

}  // namespace tabulane::mapping
