// The SheetSource of a worksheet read from an .xlsx file, opened with the
// program's shared checks (size limit, readable workbook, sheet by name).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "workbook/sheet_source.h"

namespace tabulane::workbook {

// Failures: the texts of the shared workbook opening ("无法读取文件属性: {}",
// the size limit, "{}: {}"), "{}: 无工作表" when the first sheet is wanted and
// there is none, "找不到工作表：{}" for a missing name.
Result<std::unique_ptr<SheetSource>> open_sheet_source(const std::string& path,
                                                     const std::optional<std::string>& sheet);

// One sheet of a workbook with its name exactly as stored.
struct NamedSheetSource {
  std::string name;
  std::unique_ptr<SheetSource> sheet;
};

// Every sheet of the workbook at the trimmed `path`, in workbook order (a
// chartsheet reads as an empty sheet), read whole with open_workbook_checked
// and its failure texts; the sources share the one workbook.
Result<std::vector<NamedSheetSource>> open_all_sheet_sources(const std::string& path);

}  // namespace tabulane::workbook
