// Every text the dimensions commands answer with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tabulane::dims {

inline constexpr const char* kBadPathText = "路径无效。";
inline constexpr const char* kBadOutputPathText = "保存路径无效。";
inline constexpr const char* kNoFileText = "文件不存在。";
inline constexpr const char* kNothingToSetText = "请至少启用行高或列宽其中一项。";
inline constexpr const char* kNoSheetText = "请至少勾选一张工作表。";

// "行高需在 1–409 之间。"
std::string height_range_text();
// "列宽需在 0–255 之间。"
std::string width_range_text();
// Each name as "「{}」".
std::vector<std::string> quote_sheet_names(const std::vector<std::string>& names);
// The summary of a finished run; the empty-sheet sentence follows when
// `empty_sheets` is not empty.
std::string dimensions_message(uint64_t sheets, uint64_t rows, uint64_t cols,
                               const std::vector<std::string>& empty_sheets);

}  // namespace tabulane::dims
