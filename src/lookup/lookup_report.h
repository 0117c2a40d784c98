// Every text with which the lookup commands answer.
#pragma once

#include <cstdint>
#include <string>

#include "lookup/lookup_engine.h"

namespace tabulane::lookup {

inline constexpr const char* kNoPathsText = "请选择主表和字典表。";
inline constexpr const char* kNoSheetsText = "请选择主表和字典表的工作表。";
inline constexpr const char* kNoKeysText = "至少配一个键（主表列 ↔ 字典表列）。";
inline constexpr const char* kNoFieldsText = "至少配一个回填列。";
inline constexpr const char* kMainMissingText = "主表文件不存在。";
inline constexpr const char* kDictMissingText = "字典表文件不存在。";
inline constexpr const char* kMainNoHeaderTemplate = "主表「{}」在表头行 {} 没读到列名。";
inline constexpr const char* kDictNoHeaderTemplate = "字典表「{}」在表头行 {} 没读到列名。";
inline constexpr const char* kMainColumnMissingTemplate = "主表里找不到列「{}」。";
// More key pairs than a header row has names (the count, the sheet, the names).
inline constexpr const char* kMainTooManyKeysTemplate = "配了 {} 个键，主表「{}」只有 {} 列。";
inline constexpr const char* kDictTooManyKeysTemplate = "配了 {} 个键，字典表「{}」只有 {} 列。";
inline constexpr const char* kDictColumnMissingTemplate = "字典表里找不到列「{}」。";
inline constexpr const char* kEmptyTargetText = "回填列的新列名不能为空。";
inline constexpr const char* kBusyText = "正在生成，请勿重复点击。";
inline constexpr const char* kNoRowsText = "主表没有数据行，无法生成。";

// "预览：{} 行，匹配 {} 行", then "，{} 行未匹配" and
// "，{} 处同键多行（已取第一行）" when above 0, then the left-out note.
std::string preview_message(const LookupOutcome& outcome);

// What the table rule left out of both tables (workbook::left_out_sentences,
// the main table's first, then the dictionary's with "字典表" ahead), joined
// without a separator; "" when nothing was.
std::string left_out_note(const LookupOutcome& outcome);

// The apply lines joined by "\n": "已生成：{} 行，匹配 {} 行，新增 {} 列。",
// "{} 行匹配不到，已留空（预览中标黄）。", "{} 处键在字典表查到多行，已取第一行。",
// then the left-out sentences, one a line.
std::string apply_message(const LookupOutcome& outcome);

// The apply's reply when the main table has no data row: kNoRowsText, then
// the left-out sentences of the preview, one a line (rows below five empty
// ones are left out, not missing).
std::string no_rows_message(const LookupOutcome& outcome);

// The new columns would pass the last column of a sheet (XFD):
// "工作表「{}」放不下 {} 个新列：已用到第 {} 列（{}），新列会超出 Excel 的最后一列 XFD。"
std::string too_many_columns_text(const std::string& sheet, size_t new_columns, uint32_t max_col);

}  // namespace tabulane::lookup
