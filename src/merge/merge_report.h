// The texts with which the merge commands report: the merge report, the
// preview summary, and the answer when no sheet could be read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tabulane::merge {

inline constexpr const char* kNoPathsText = "请先选择至少一个 Excel 文件（.xlsx）。";
inline constexpr const char* kBlankPathsText = "未检测到有效文件，请重新选择 .xlsx 文件。";
inline constexpr const char* kMergedFileName = "merged.xlsx";
inline constexpr const char* kNoFolderText = "无法定位下载、文档或桌面目录";
inline constexpr uint32_t kPreviewRowCap = 200;

// The input checks shared by both commands: the message when `paths` is
// empty or every entry is blank, else the empty text.
std::string input_check_message(const std::vector<std::string>& paths);

// `headline`, an empty line, "出错详情：" and one "- {}" line per error.
std::string no_table_message(const char* headline, const std::vector<std::string>& errors);

struct MergeCounts {
  size_t prefix_rows = 0;  // p
  size_t data_rows = 0;    // d
  size_t columns = 0;      // number of headers
};

// The report lines of a built merge, up to the errors block.
std::vector<std::string> merge_report_lines(const std::vector<std::string>& merged_files,
                                            const MergeCounts& counts,
                                            const std::vector<std::string>& errors);
// Lines added after a successful save, and after a failed one.
std::vector<std::string> saved_report_lines(const std::string& full_path);
std::vector<std::string> unsaved_report_lines(const std::string& reason);

std::string join_lines(const std::vector<std::string>& lines);

// The preview summary; `warning` is empty when no sheet was flagged.
std::string preview_message(const MergeCounts& counts, uint32_t header_row, bool has_errors,
                            const std::string& warning);

// The answer of merge_excel while merge_lock is held.
inline constexpr const char* kMergeBusyText = "正在合并，请勿重复点击。";

}  // namespace tabulane::merge
