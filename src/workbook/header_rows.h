// Header rows, data rows and row keys, read the same way by every tool: one
// header row names the columns, the rows below it are the data, and the
// joined texts of key columns identify a row. Every text is merge-aware and
// trimmed; a header row's names are the texts its cells hand on as values
// (a date as the sheet shows it, SheetSource::written_texts). None of these fails: a sheet without
// the expected content gives an empty result and the caller decides.
//
// The readers go through the shared sheet interface (sheet_source.h), so a
// worksheet and an in-memory sheet read alike; a worksheet is read through
// its WorksheetSource (sheet_source_reader.h). They visit the cells the sheet holds (row_walk.h),
// never its whole used extent, and give what a cell-by-cell walk of that
// extent gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "workbook/sheet_source.h"
#include "workbook/table_rule.h"

namespace tabulane::workbook {

// Header names offered as column choices come from at most this many columns.
inline constexpr uint32_t kMaxHeaderColumns = 96;
// This many empty header cells in a row end the scan.
inline constexpr uint32_t kEmptyHeaderRun = 8;
// The header row a caller's number names: 0 means the first row.
inline uint32_t header_row_number(uint32_t header_row) { return header_row == 0 ? 1 : header_row; }
// The name of an empty header cell: "未命名列{}" with its column number.
std::string unnamed_column_name(uint32_t col);

// A read header row: de-duplicated names in column order and the 1-based
// column number of each (lists of equal length).
struct HeaderNames {
  std::vector<std::string> names;
  std::vector<uint32_t> cols;
};

// The header row `header_row` (0 means 1): columns 1 to the highest used
// column (at most 96); an empty cell is "未命名列{c}"; eight empty cells in a
// row end the scan and are dropped (a shorter trailing run stays); then
// de-duplicated. Empty when the sheet has no rows or ends above the row.
HeaderNames read_header_names(const SheetSource& sheet, uint32_t header_row);

// The column listing of a header row: the same scan, but every trailing
// "未命名列…" entry is dropped. `names` de-duplicated, `output_headers` as
// read, `letters` the column letters of positions 1, 2, 3…
struct ColumnListing {
  std::vector<std::string> names;
  std::vector<std::string> output_headers;
  std::vector<std::string> letters;
};
ColumnListing read_sheet_columns(const SheetSource& sheet, uint32_t header_row);

// The rows below `header_row` (0 means 1) up to the highest used row, each
// the texts of `columns` in the given order. A row of only empty texts is
// skipped; the fifth such row in a row ends the table.
std::vector<std::vector<std::string>> read_data_rows(const SheetSource& sheet, uint32_t header_row,
                                                     const std::vector<uint32_t>& columns);

// The key of `row`: the trimmed texts at `positions` (0-based; beyond the
// row reads as empty) joined with U+0001. No positions give the empty text.
std::string join_row_key(const std::vector<size_t>& positions, const std::vector<std::string>& row);

// A name seen earlier in the list becomes "{name}（{letters of its 1-based
// position}）" with full-width parentheses; renamed names are not remembered,
// so a later name equal to a renamed one keeps its text.
void dedupe_header_names(std::vector<std::string>& names);

}  // namespace tabulane::workbook
