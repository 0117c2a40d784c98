// The short texts into which workbook-writer, file and decompressor errors are
// turned before a command answers with them.
#pragma once

#include <string>
#include <string_view>

namespace tabulane::workbook {

inline constexpr std::string_view kHeldOpenText = "写入失败：目标文件可能正被 Excel / WPS 打开，请先关闭后再试。";

// The write-error text of a workbook write failure: the held-open text when
// the error's text says access was denied or the file is in use (Chinese or
// English system texts), when it carries this system's busy numbers
// (EBUSY/ETXTBSY as "(os error 16)"/"(os error 26)"; the Windows numbers 5
// and 32 are EIO and EPIPE here and are not taken for "held open"), or when
// an office lock file stands beside `target_path` (when given); otherwise
// "写入失败：{error text}".
std::string describe_write_error(std::string_view error_text, const std::string& target_path = {});

// "写入 xlsx 失败：{}".
std::string xlsx_write_error_text(std::string_view error_text);
// "{path}: {os error text}" for a file-system error number.
std::string path_io_error_text(std::string_view path, int error_number);
// "{path}: {message}".
std::string path_error_text(std::string_view path, std::string_view message);
// A sheet that cannot be read (past the reader's bounds on cells, texts or
// columns, or damaged), told with its file and its name, so that a tool
// reading two workbooks says which one: "{path}: {message}（工作表：{sheet}）".
std::string sheet_error_text(std::string_view path, std::string_view sheet, std::string_view message);
// "解压失败：{}".
std::string inflate_error_text(std::string_view error_text);

}  // namespace tabulane::workbook
