// The one door to a workbook file. Every tool opens its workbooks here: the
// file is checked first (its metadata, its kind, its size against the
// tool's limit) and only then opened, so that a folder, a device, a pipe or
// a file past the limit is refused before anything reads from it. Tools
// whose texts for a missing or too-large file differ give their own in the
// rules; everything else is the same for all of them. The workbook cache
// (workbook_cache.h) opens through here too.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "xlsx/package.h"
#include "xlsx/workbook.h"

namespace tabulane::workbook {

// A workbook over this many bytes is refused before it is opened (500 MiB;
// exactly this size is accepted).
inline constexpr uint64_t kMaxWorkbookBytes = 524'288'000;
// The limit of tools that open a workbook of any size.
inline constexpr uint64_t kNoSizeLimit = std::numeric_limits<uint64_t>::max();

// "文件过大（{:.1} MB），最大支持 {:.1} MB。" with the size and the limit in MiB.
std::string file_too_large_text(uint64_t size_bytes, uint64_t limit_bytes);
// The text of a file whose metadata cannot be read: what is wrong, with the
// path (platform::unreadable_path_text).
std::string metadata_unreadable_text(const std::string& path, int error_number);

// What an opening checks the file against, and the texts it refuses with.
struct FileRules {
  uint64_t limit_bytes = kMaxWorkbookBytes;
  // The file's metadata cannot be read (the path and the error number).
  std::string (*unreadable)(const std::string& path, int error_number) = metadata_unreadable_text;
  // The file is larger than limit_bytes.
  std::string (*too_large)(uint64_t size_bytes, uint64_t limit_bytes) = file_too_large_text;
};

// The file's metadata (links followed), its kind, its size and whether it
// may be read: platform::kControlCharacterPathText for a path holding NUL
// (it names no file as it stands); the rules' unreadable text; a folder's
// and an unreadable file's platform::unreadable_path_text;
// "{path}: {platform::kNotRegularFileText}" for a device, pipe or socket
// (reading those would hang or never end); or the rules' too-large text.
// Nothing is opened.
Status check_file_size(const std::string& path, const FileRules& rules = {});

// check_file_size, then the workbook opened lazily (sheets parsed on
// demand). A file that cannot be opened or read as a workbook gives
// "{path}: {reason}".
Result<xlsx::Workbook> open_workbook_lazy(const std::string& path, const FileRules& rules = {});

// open_workbook_lazy with the default rules, then every sheet parsed; same texts.
Result<xlsx::Workbook> open_workbook_checked(const std::string& path);

// A workbook's package and its sheet list only, for a tool that rewrites a
// few sheets and copies every other part as it is stored: the shared
// strings, styles and sheets are not read. Same checks and texts as
// open_workbook_lazy.
struct WorkbookPackage {
  xlsx::Package package;
  std::vector<xlsx::SheetInfo> sheets;
};
Result<WorkbookPackage> open_workbook_package(const std::string& path, const FileRules& rules = {});

// The highest used row and column of one worksheet of such a package (row,
// column), from a scan that keeps no cell past the first row and resolves
// no text; "{path}: {reason}" when the sheet cannot be read.
Result<std::pair<uint32_t, uint32_t>> read_sheet_extent(const WorkbookPackage& book, const std::string& path,
                                                        const xlsx::SheetInfo& sheet);

}  // namespace tabulane::workbook
