#include "workbook/column_listing.h"

#include <sys/stat.h>

#include "common/trim.h"
#include "workbook/error_texts.h"
#include "workbook/sheet_lookup.h"
#include "workbook/sheet_source_reader.h"
#include "workbook/workbook_cache.h"

namespace tabulane::workbook {

ColumnsResult columns_result(ColumnListing listing) {
  ColumnsResult r;
  r.columns = std::move(listing.names);
  r.output_headers = std::move(listing.output_headers);
  r.columns_meta = std::move(listing.letters);
  return r;
}

Result<ColumnsResult> list_sheet_columns(const std::string& path_arg, const std::string& sheet_arg,
                                         uint32_t header_row) {
  std::string path = trim_text(path_arg);
  if (path.empty()) return fail("路径无效。");
  std::string sheet_name = trim_text(sheet_arg);
  if (sheet_name.empty()) return fail("请选择工作表。");
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return fail("文件不存在。");

  RESULT_ASSIGN_OR_RETURN(CachedWorkbook entry, open_workbook_cached(path));
  // Only the rows down to the header row are kept: the listing reads that
  // row and the sheet's extent, which the read scans whole.
  RESULT_TRY(find_sheet_index(entry.workbook, sheet_name));
  auto sheet = load_sheet_rows_by_name(entry, sheet_name, header_row == 0 ? 1 : header_row);
  if (!sheet.ok()) return fail(sheet_error_text(path, sheet_name, sheet.error()));
  ColumnListing listing = read_sheet_columns(WorksheetSource(**sheet), header_row);
  store_cached_workbook(path, std::move(entry));
  return columns_result(std::move(listing));
}

}  // namespace tabulane::workbook
