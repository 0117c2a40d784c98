/*
 * Checks a file by its metadata and then opens it as a workbook, parsed lazily or in full, or as a
 * bare package with its sheet list. Each of these openings passes through check_file_size before
 * the xlsx library touches the path, and a failure comes back as a text for the caller to pass on.
 * The extent reader works on a package opened earlier and uses the path only in its error text.
 */
#include "workbook/open_workbook.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/os_error.h"
#include "common/text_format.h"
#include "platform/file_error.h"
#include "platform/file_read.h"
#include "platform/path_names.h"
#include "workbook/error_texts.h"
#include "xlsx/sheet_reader.h"
#include "xlsx/workbook_sheets.h"

namespace tabulane::workbook {

std::string file_too_large_text(uint64_t size_bytes, uint64_t limit_bytes) {
  char size[64], limit[64];
  // Bytes over 1024 * 1024, to one decimal: 786432000 bytes show as 750.0 and the default limit as
  // 500.0.
  std::snprintf(size, sizeof size, "%.1f", double(size_bytes) / 1048576.0);
  std::snprintf(limit, sizeof limit, "%.1f", double(limit_bytes) / 1048576.0);
  return format_template("文件过大（{} MB），最大支持 {} MB。", {size, limit});
}

std::string metadata_unreadable_text(const std::string& path, int error_number) {
  return platform::unreadable_path_text(path, error_number);
}

Status check_file_size(const std::string& path, const FileRules& rules) {
  // The system would look at the file named by the text before the NUL.
  if (platform::has_nul(path)) return fail(std::string(platform::kControlCharacterPathText));
  // stat follows links, so the kind and size tested below are those of the link's target.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(rules.unreadable(path, errno));
  // Only a regular file is opened: a pipe would hang the reader, a device
  // such as /dev/zero would feed it without end.
  if (S_ISDIR(st.st_mode)) return fail(platform::unreadable_path_text(path, EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(path_error_text(path, platform::kNotRegularFileText));
  // The kind is settled first, so this size is a regular file's. With kNoSizeLimit no size can be
  // greater and the test never refuses.
  if (uint64_t(st.st_size) > rules.limit_bytes) return fail(rules.too_large(uint64_t(st.st_size), rules.limit_bytes));
  // A file the user may not read is told so here, in words, rather than by
  // the opening's bare system text.
  if (::access(path.c_str(), R_OK) != 0) return fail(platform::unreadable_path_text(path, errno));
  return {};
}

Result<xlsx::Workbook> open_workbook_lazy(const std::string& path, const FileRules& rules) {
  RESULT_TRY(check_file_size(path, rules));
  auto wb = xlsx::Workbook::open(path);
  if (!wb.ok()) return fail(path_error_text(path, wb.error()));
  return wb;
}

Result<xlsx::Workbook> open_workbook_checked(const std::string& path) {
  RESULT_ASSIGN_OR_RETURN(xlsx::Workbook wb, open_workbook_lazy(path));
  // Parsing every sheet now brings a damaged sheet's error out here, with the path, instead of at
  // a later first use.
  auto loaded = wb.load_all_sheets();
  if (!loaded.ok()) return fail(path_error_text(path, loaded.error()));
  return wb;
}

Result<WorkbookPackage> open_workbook_package(const std::string& path, const FileRules& rules) {
  RESULT_TRY(check_file_size(path, rules));
  auto package = xlsx::Package::open_path(path);
  if (!package.ok()) return fail(path_error_text(path, package.error()));
  auto found = xlsx::read_workbook_sheets(*package);
  if (!found.ok()) return fail(path_error_text(path, found.error()));
  // The sheet list is read through the package, so the package is moved out only after that
  // reading has succeeded.
  return WorkbookPackage{std::move(package).value(), std::move(found->sheets)};
}

Result<std::pair<uint32_t, uint32_t>> read_sheet_extent(const WorkbookPackage& book, const std::string& path,
                                                        const xlsx::SheetInfo& sheet) {
  // One empty parts object, made on the first call, serves all later ones: row and column numbers
  // need no shared strings or styles.
  static const auto kNoParts = std::make_shared<const xlsx::WorkbookParts>();
  auto read = xlsx::read_worksheet(book.package, sheet.part, kNoParts, xlsx::SheetReadOptions{1});
  if (!read.ok()) return fail(path_error_text(path, read.error()));
  return std::pair{read->max_row(), read->max_col()};
}

}  // namespace tabulane::workbook
