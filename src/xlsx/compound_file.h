// OLE compound files (the structured storage of old .xls workbooks, and the
// container in which Excel saves a password-protected workbook: its package,
// encrypted, in the stream "EncryptedPackage" beside "EncryptionInfo"). Only
// enough of the format is read to tell the two apart: the header, the sector
// allocation table as far as the directory's chain needs it, and the
// directory's entry names. Every read is bounded by the file's size, and a
// damaged file is simply not an encrypted package.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace xlsx {

// What a workbook that is encrypted answers, wherever it is opened.
inline constexpr const char* kEncryptedWorkbookText = "文件已加密（受密码保护），请先在 Excel 中取消密码后再试。";

// True when `head` (the file's first bytes) starts with the compound file
// signature D0 CF 11 E0 A1 B1 1A E1.
bool has_compound_file_signature(std::string_view head);

// Reads exactly `len` bytes at `offset` into `out`; false when it cannot.
using ReadAt = std::function<bool(uint64_t offset, size_t len, std::string& out)>;

// True when the compound file of `file_bytes` bytes read through `read`
// holds the streams EncryptionInfo and EncryptedPackage.
bool holds_encrypted_package(const ReadAt& read, uint64_t file_bytes);
// The same over a file open for reading (its position is not kept), and over
// bytes in memory.
bool holds_encrypted_package(std::FILE* file);
bool holds_encrypted_package(std::string_view bytes);

}  // namespace xlsx
