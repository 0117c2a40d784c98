// Finding a sheet by its exact name.
#pragma once

#include <string_view>

#include "common/result.h"
#include "xlsx/workbook.h"

namespace tabulane::workbook {

// The first sheet, in workbook order, whose name equals `name` byte for byte
// (case and spaces count), parsed now if it was not yet; otherwise
// "找不到工作表：{name}". A sheet that fails to parse gives the reader's text
// with the workbook's `path` and the sheet's name (sheet_error_text).
Result<const xlsx::Worksheet*> find_sheet_by_name(xlsx::Workbook& workbook, std::string_view name,
                                                  std::string_view path);

// The index of that sheet, nothing parsed; or "找不到工作表：{name}".
Result<size_t> find_sheet_index(const xlsx::Workbook& workbook, std::string_view name);

}  // namespace tabulane::workbook
