// Every text with which the keep-list commands answer.
#pragma once

#include <string>

#include "keep_list/keep_list_engine.h"

namespace tabulane::keep_list {

inline constexpr const char* kNoPathsText = "请选择大表和对照表。";
inline constexpr const char* kNoSheetsText = "请选择大表和对照表的工作表。";
inline constexpr const char* kNoKeysText = "至少配一个键（大表列 ↔ 对照表列）。";
inline constexpr const char* kSourceMissingText = "大表文件不存在。";
inline constexpr const char* kListMissingText = "对照表文件不存在。";
inline constexpr const char* kSourceNoHeaderTemplate = "大表「{}」在表头行 {} 没读到列名。";
inline constexpr const char* kListNoHeaderTemplate = "对照表「{}」在表头行 {} 没读到列名。";
inline constexpr const char* kSourceColumnMissingTemplate = "大表里找不到列「{}」。";
// More key pairs than a header row has names (the count, the sheet, the names).
inline constexpr const char* kSourceTooManyKeysTemplate = "配了 {} 个键，大表「{}」只有 {} 列。";
inline constexpr const char* kListTooManyKeysTemplate = "配了 {} 个键，对照表「{}」只有 {} 列。";
inline constexpr const char* kListColumnMissingTemplate = "对照表里找不到列「{}」。";
inline constexpr const char* kBusyText = "正在生成，请勿重复点击。";
inline constexpr const char* kNothingKeptText = "没有符合条件的行，未生成文件。";
inline constexpr const char* kNoOutputSheetText = "无法创建输出工作表";

// The preview line by mode, then "。对照表里有 {} 个键在大表没找到" (keep and
// mark, when some are), then "。" and the left-out sentences. Mark mode says
// "将全部保留并标出 {} 行" only when the big table was read whole; otherwise
// "将保留读到的 {} 行并标出 {} 行".
std::string preview_message(const KeepListOutcome& outcome);

// The apply lines joined by "\n": the line by mode, "对照表里有 {} 个键在大表
// 没找到。" (keep and mark), then the left-out sentences, one a line. Mark
// mode's "全部保留" becomes "读到的 {} 行已保留" when rows or columns were left out.
std::string apply_message(const KeepListOutcome& outcome);

// The apply's reply when no row is kept: kNothingKeptText, then the
// left-out sentences of the preview, one a line.
std::string nothing_kept_message(const KeepListOutcome& outcome);

}  // namespace tabulane::keep_list
