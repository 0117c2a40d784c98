// Every user text of the mapping merge, exactly as the page shows it. "{}"
// marks each inserted value (common/text_format.h).
#pragma once

namespace tabulane::mapping::text {

// Schemes.
inline constexpr const char* kSchemeNameEmpty = "请填写方案名称。";
inline constexpr const char* kSchemeColumnsEmpty = "目标列不能为空。";
inline constexpr const char* kSchemeCorrupt = "方案文件损坏：{}";

// Engine problems, one per source at most.
inline constexpr const char* kInvalidSourceRef = "存在无效的源表引用。";
inline constexpr const char* kFileMissing = "文件不存在：{}";
inline constexpr const char* kSheetProblem = "{} · {}";
// Takes file, sheet and the missing columns, in that order; the names share the one last place.
inline constexpr const char* kMissingColumns = "{} · {}：缺少原始列「{}」，对应结果将为空或只合并已有列";
inline constexpr const char* kMissingColumnsJoin = "、";

// Commands.
inline constexpr const char* kNoSources = "请先添加至少一个源表。";
inline constexpr const char* kNoSourcesPreview = "请先添加至少一个源表（文件 + 工作表）。";
inline constexpr const char* kNoTargetColumns = "请先上传目标模板以确定目标列。";
inline constexpr const char* kMapped = "已读取 {} 个源表，{} 行。";
// Starts with a line break because it continues a message.
inline constexpr const char* kMappedProblems = "\n部分未参与：";
inline constexpr const char* kNothingRead = "没有成功读取任何源表。";
// Values in order: columns, sheets covered, row limit per sheet, rows shown in total.
inline constexpr const char* kPreviewMessage =
    "映射预览：共 {} 列；已覆盖 {} 个工作表，每表最多 {} 行，合计展示 {} 行（生成标准表时会处理全部数据）。";
inline constexpr const char* kPreviewProblems = "\n源表处理问题：";
inline constexpr const char* kNothingPreviewed = "没有成功读取任何源表，无法预览。";
inline constexpr const char* kNothingGenerated = "没有成功读取任何源表，无法生成。";
inline constexpr const char* kNoHeaders = "没有表头，无法生成。";
inline constexpr const char* kNoRows = "没有数据行，无法生成。";
inline constexpr const char* kBusy = "正在生成，请勿重复点击。";
// Wraps a reason that is itself a full text, so a failed sheet reads "写入文件失败：无法创建工作表".
inline constexpr const char* kWriteFailed = "写入文件失败：{}";
inline constexpr const char* kNoSheet = "无法创建工作表";
inline constexpr const char* kDone = "处理完成。";
inline constexpr const char* kOkCount = "成功读取源表数：{}";
// Headers first, then data rows; the header row is not counted.
inline constexpr const char* kOutput = "输出：{} 列，{} 行数据。";
inline constexpr const char* kProblemsHead = "源表处理问题：";
// The head finalize_mapping_output passes for its list of errors.
inline constexpr const char* kErrorsHead = "部分源表未参与：";
inline constexpr const char* kSavedTo = "已保存到：{}";
inline constexpr const char* kProblemLine = "- {}";

// A sheet name, not a message: if rename_sheet refused it, every build would fail.
inline constexpr const char* kResultSheet = "映射结果";

}  // namespace tabulane::mapping::text
