// Every text with which the overlay commands answer or warn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tabulane::overlay {

inline constexpr const char* kNoBaseText = "请先选择底稿 Excel。";
inline constexpr const char* kNoCopiesText = "请再选择至少一份各班交回的表。";
inline constexpr const char* kBaseMissingText = "底稿文件不存在。";
inline constexpr const char* kBaseNoSheetText = "底稿里没有可读取的工作表。";
inline constexpr const char* kNoCopyKeptText = "没有可叠入的交回表。";
// The source named for a value that no copy brought.
inline constexpr const char* kBaseSourceText = "底稿";

// Warnings, with the copy's label (and a sheet name).
std::string same_as_base_warning(const std::string& label);
std::string copy_missing_warning(const std::string& label);
std::string copy_lacks_sheet_warning(const std::string& label, const std::string& sheet);
std::string copy_extra_sheet_warning(const std::string& label, const std::string& sheet);

// The summary: the filled line, the conflict line or the nothing-taken line,
// then " 另有 {} 条提醒。" when there are warnings.
std::string overlay_summary_text(uint64_t filled, uint64_t conflicts, size_t warnings);

// "写入叠表结果失败：{}".
std::string write_failed_text(const std::string& reason);

// The message of overlay_apply while overlay_lock is held.
inline constexpr const char* kOverlayBusyText = "正在叠表，请勿重复点击。";

}  // namespace tabulane::overlay
