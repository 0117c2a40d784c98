/*
 * Loads a keyed table in order of cost: the path check, the lazy opening, the sheet, its header
 * names and the key positions all come before the data rows, so a wrong key name fails without a
 * row being read.
 */
#include "workbook/keyed_table.h"

#include "common/trim.h"
#include "platform/file_read.h"
#include "workbook/open_workbook.h"
#include "workbook/sheet_lookup.h"
#include "workbook/sheet_source_reader.h"
#include "xlsx/workbook.h"

namespace tabulane::workbook {

Result<KeyedTable> read_keyed_table(std::string_view path_text, std::string_view sheet_text, uint32_t header_row,
                                    const std::vector<std::string_view>& key_columns) {
  const std::string path = trim_text(path_text), sheet_name = trim_text(sheet_text);
  if (path.empty() || sheet_name.empty() || !platform::path_exists(path)) return fail("table");
  RESULT_ASSIGN_OR_RETURN(xlsx::Workbook book, open_workbook_lazy(path));
  RESULT_ASSIGN_OR_RETURN(const xlsx::Worksheet* ws, find_sheet_by_name(book, sheet_name, path));
  const WorksheetSource sheet(*ws);
  KeyedTable out;
  out.headers = read_header_names(sheet, header_row);
  if (out.headers.names.empty()) return fail("table header");
  // More keys than the header has names cannot be right: refused before any
  // key is joined.
  if (key_columns.size() > out.headers.names.size()) return fail("table keys");
  // A key is kept as its position in headers.names, not as a sheet column number. With names at
  // columns 1, 2 and 3, the third name gives 2. A name given twice gives its position twice.
  for (std::string_view name : key_columns) {
    auto at = find_header_index(out.headers.names, trim_view(name));
    if (!at) return fail("table column");
    out.keys.push_back(*at);
  }
  out.rows = read_data_rows_numbered(sheet, header_row, out.headers.cols);
  out.left_out = left_out_of(out.rows, out.headers);
  return out;
}

}  // namespace tabulane::workbook
