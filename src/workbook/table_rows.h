// The data rows of a table matched by key (lookup, keep-list): each row the
// texts of the header columns as they are handed on elsewhere (a date as the
// sheet shows it, never its serial number), with its sheet row number, and
// what the table rule left out: the rows below the fifth empty row and the
// columns right of the header row's last column that still hold values.
// The reads visit the cells the sheet holds, never its whole extent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/header_rows.h"
#include "workbook/sheet_source.h"

namespace tabulane::workbook {

// The position of the first name equal to `name` byte for byte.
std::optional<size_t> find_header_index(const std::vector<std::string>& names, std::string_view name);

struct NumberedRows {
  std::vector<std::vector<std::string>> rows;  // the texts of the given columns, in their order
  std::vector<uint32_t> row_numbers;           // 1-based sheet row of each
  // Rows below the fifth empty row (up to the highest used row) that hold a
  // value in any column: the table rule stopped before them.
  uint64_t rows_after_gap = 0;
  // Columns right of the widest given column that hold a value in the header
  // row or in a row of the table.
  uint32_t columns_outside = 0;
};

// The rows below `header_row` (0 means 1) up to the highest used row, as
// read_data_rows reads them (a row whose given columns are all empty is
// skipped; the fifth such row in a row ends the table), with the trimmed
// written texts of `columns` (written_texts of the sheet source).
NumberedRows read_data_rows_numbered(const SheetSource& sheet, uint32_t header_row,
                                     const std::vector<uint32_t>& columns);

// Why a header scan ended before every column that holds a value: after
// eight empty names in a row, or at the 96th column.
enum class HeaderStop { run_of_empty_names, column_limit };
// How the scan of `headers` (read_header_names of the same sheet and row)
// ended: at the column limit when it reached column 96, else after a run of
// empty names.
HeaderStop header_stop(const HeaderNames& headers);

// What the table rule left out of one table.
struct TableLeftOut {
  uint64_t rows = 0;     // NumberedRows::rows_after_gap
  uint32_t columns = 0;  // NumberedRows::columns_outside
  HeaderStop stop = HeaderStop::run_of_empty_names;
  bool any() const { return rows > 0 || columns > 0; }
};
TableLeftOut left_out_of(const NumberedRows& rows, const HeaderNames& headers);

// The sentences that say so, `table` ("" for the table the tool works on,
// "字典表" or "对照表" for the other) ahead of each:
//   "{table}另有 {} 行在连续 5 个空行之后，未处理。"
//   "{table}另有 {} 列在连续 8 个空列名之后，未处理。"   (or, at the limit,)
//   "{table}另有 {} 列在第 96 列之后，未处理。"
std::vector<std::string> left_out_sentences(std::string_view table, const TableLeftOut& left_out);

}  // namespace tabulane::workbook
