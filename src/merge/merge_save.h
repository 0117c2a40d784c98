// Saving "merged.xlsx" in the first known folder the system gives
// (Downloads, Documents, Desktop). Only locating falls through to the next
// folder: once one is found the file is written there or not at all.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "xlsx/workbook_writer.h"

namespace tabulane::merge {

// Writes the workbook as its package is made (no copy of its bytes is held)
// and gives the full path written; the workbook is spent afterwards, whether
// it was written or not. Failure: "无法定位下载、文档或桌面目录" when no folder
// is known, else the system's error text of the write ("Device or resource
// busy (os error 16)" when an office lock file stands beside the file), or
// the package's own refusal (the zip format's limits) with nothing written.
// The file is written by platform::replace_file_streamed, so a failed write
// never leaves a truncated file or a temporary one.
Result<std::string> save_merged_workbook(xlsx::NewWorkbook& workbook);

}  // namespace tabulane::merge
