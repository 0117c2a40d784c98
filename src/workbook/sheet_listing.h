// list_excel_sheets: the sheet names of a workbook, read without the workbook
// reader: the zip's central directory is found at the end of the file, the one
// entry "xl/workbook.xml" is read (raw-inflated when compressed, its output
// never past the entry's declared size) and the names are picked out of its
// sheet elements by a small text scan. What the reader would refuse of the
// little it reads is refused here too: the package's relationships
// ("_rels/.rels") and the workbook part must match their CRC-32
// ("{path}: {entry}: 校验和错误，文件已损坏"), and a password-protected workbook
// answers "{path}: 文件已加密（受密码保护），请先在 Excel 中取消密码后再试。".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tabulane::workbook {

// Entries and directories above this size are refused (512 MiB).
inline constexpr uint64_t kMaxZipPieceBytes = 0x20000000;
// The end-of-directory record is sought in this many bytes at the file's end.
inline constexpr uint64_t kEndRecordSearchBytes = 66'000;

// The command: sheet names in workbook order, duplicates kept.
Result<std::vector<std::string>> list_excel_sheets(const std::string& path);

// The bytes of "xl/workbook.xml" from an open file of `file_length` bytes;
// `shown_path` is the path its texts show.
Result<std::string> read_workbook_xml(std::FILE* file, uint64_t file_length, const std::string& shown_path);

// One entry's data from its local header on: stored as is, deflated raw
// (output capped at `uncompressed_size`), any other method refused.
Result<std::string> read_zip_entry(std::FILE* file, uint64_t local_header_offset, uint16_t method,
                                   uint64_t compressed_size, uint64_t uncompressed_size, uint64_t file_length);

// The names of the sheet elements of a workbook part's text; the element may
// carry a namespace prefix ("<x:sheet"), as in workbooks written with one.
std::vector<std::string> scan_sheet_names(std::string_view text);


}  // namespace tabulane::workbook
