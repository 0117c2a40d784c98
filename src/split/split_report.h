// Every text with which the split commands answer: the failures, the
// summaries and the fixed names. "{}" marks each inserted value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tabulane::split {

inline constexpr const char* kBadPathText = "路径无效。";
inline constexpr const char* kNoSheetText = "请选择工作表。";
inline constexpr const char* kNoOutputDirText = "请选择输出文件夹。";
inline constexpr const char* kMissingFileText = "文件不存在。";
inline constexpr const char* kNoDataRowsText = "没有可拆分的数据行。";
inline constexpr const char* kNothingToWriteText = "没有可输出的数据行。";
inline constexpr const char* kNoOutputSheetText = "无法创建输出工作表";
inline constexpr const char* kUngroupedKey = "未分组";
inline constexpr const char* kDefaultStem = "拆分";
inline constexpr const char* kHeadersReadText = "已读取表头，请选择拆分列与分隔符后点「预览拆行」。";

// "找不到列「{}」，请重新选择分组列。"
std::string group_column_missing_text(std::string_view column);
// "找不到列「{}」，请重新选择拆分列。"
std::string split_column_missing_text(std::string_view column);
// "不支持的拆分模式：{}"
std::string unknown_mode_text(std::string_view mode);
// "创建输出目录失败：{}"
std::string format_create_dir_error(std::string_view error_text);
// "写入 {} 失败：{}"
std::string format_write_file_error(std::string_view name, std::string_view error_text);

// The preview summaries, the many-parts note included.
std::string column_preview_message(std::string_view column, size_t parts, size_t rows);
std::string rows_preview_message(uint32_t n, size_t parts, size_t rows);
// The run summaries.
std::string column_done_message(std::string_view column, size_t files, std::string_view folder);
std::string rows_done_message(uint32_t n, size_t files, std::string_view folder);

// split_rows_preview's summary: S data rows, K of them cut, R result rows.
std::string split_rows_preview_message(size_t s, size_t k, size_t r, std::string_view delimiter);
// split_rows_excel's summary.
std::string split_rows_done_message(size_t s, std::string_view column, size_t r, std::string_view path);

// The delimiter as a message shows it: every line feed as backslash and n.
std::string escape_newlines(std::string_view text);

// The failure of split_excel and split_rows_excel while their flag is held.
inline constexpr const char* kSplitBusyText = "正在拆分，请勿重复点击。";

}  // namespace tabulane::split
