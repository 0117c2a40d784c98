// The second table of a tool that matches rows by key (the lookup's
// dictionary, the keep-list's list), read whole as the whole-sheet ways read
// it: the header row, the header positions of the key columns and the data
// rows by the table rule.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "workbook/header_rows.h"
#include "workbook/table_rows.h"

namespace tabulane::workbook {

struct KeyedTable {
  HeaderNames headers;
  std::vector<size_t> keys;  // the header position of each key column, in the given order
  NumberedRows rows;
  TableLeftOut left_out;
};

// The sheet `sheet_name` of `path` (both trimmed) with its header row
// `header_row` (0 means 1) and the key columns named `key_columns` (trimmed,
// matched byte for byte). Fails, with no text meant for the user, where the
// whole-sheet ways fail on the table: no such file or sheet, a file or sheet
// that does not read, no header names, a key column the header row lacks.
Result<KeyedTable> read_keyed_table(std::string_view path, std::string_view sheet_name, uint32_t header_row,
                                    const std::vector<std::string_view>& key_columns);

}  // namespace tabulane::workbook
