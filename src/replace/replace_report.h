// Every text of the replace family, exactly as the user reads it.
#pragma once

namespace tabulane::replace {

inline constexpr const char* kNoValidRuleText = "请至少添加一条有效的查找内容。";
inline constexpr const char* kNoSheetText = "请至少勾选一张工作表。";
inline constexpr const char* kSourceMissingTemplate = "文件不存在：{}";
inline constexpr const char* kSourceTooLargeTemplate = "文件过大（{} MB），上限 {} MB。";
inline constexpr const char* kOutputIsSourceText = "不能覆盖原文件，请选择其他保存路径。";
inline constexpr const char* kOpenFailedTemplate = "{}: {}";
inline constexpr const char* kSheetMissingTemplate = "{}：找不到工作表「{}」。";
// A replaced text that Excel could not hold (source path, sheet, cell).
inline constexpr const char* kTextTooLongTemplate = "{}：工作表「{}」的单元格 {} 替换后超过 32767 个字符，Excel 无法保存。";

inline constexpr const char* kBlankPathText = "路径无效。";
inline constexpr const char* kNoOutputPathText = "请指定输出路径。";
inline constexpr const char* kNoJobsText = "请至少选择一个文件。";
inline constexpr const char* kJobFailedTemplate = "{}：{}";
inline constexpr const char* kSingleMessageTemplate = "已处理 {} 张工作表，共修改 {} 个单元格。";
inline constexpr const char* kBatchMessageTemplate = "已处理 {} 个文件、{} 张工作表，共修改 {} 个单元格。";
// Every numbered name beside a planned output is taken (planned path).
inline constexpr const char* kNoFreeNameTemplate = "写入失败：{} 及其编号名称（_2 至 _9999）均已存在，请清理输出文件夹后再试。";

inline constexpr const char* kSchemeNameMissingText = "请填写方案名称。";
inline constexpr const char* kSchemeBrokenTemplate = "方案文件损坏：{}";

// The hidden temporary files of a batch: ".quillvane_replace_{pid}_{index}_{ns}.xlsx".
inline constexpr const char* kTemporaryPrefix = ".quillvane_replace_";

}  // namespace tabulane::replace
