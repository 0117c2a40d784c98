// Every user text of template fill, exactly as the page shows it. "{}" marks
// each inserted value (common/text_format.h).
#pragma once

namespace tabulane::template_fill::text {

// Files and data source.
inline constexpr const char* kTemplateMissing = "模板文件不存在";
inline constexpr const char* kDataMissing = "数据源文件不存在";
inline constexpr const char* kHeaderEmpty = "数据源表头为空，无法取数";
inline constexpr const char* kDataRowNotBelowHeader = "取数行（第 {} 行）必须在表头行（第 {} 行）之后";
inline constexpr const char* kDataRowBeyondSheet = "取数行（第 {} 行）超出数据源范围";

// Mappings.
inline constexpr const char* kNoMappings = "请至少配置一条单元格映射";
inline constexpr const char* kNoMappingsSentence = "请至少配置一条单元格映射。";
inline constexpr const char* kMappingBlank = "模板单元格与数据源列都不能为空";
inline constexpr const char* kInvalidCell = "无效单元格地址：{}";
inline constexpr const char* kColumnMissing = "数据源找不到列：{}";
inline constexpr const char* kColumnEmpty = "数据源该列为空";
inline constexpr const char* kReady = "就绪";

// Previews.
inline constexpr const char* kPreviewMessage = "预览：{} 条映射，{} 条有值";
inline constexpr const char* kPreviewMissingSuffix = "，{} 条缺失或为空";
inline constexpr const char* kBatchPreviewMessage = "批量预览：{} 个模板，{} 个就绪，共 {} 条有值、{} 条缺失";

// Sheet preview.
inline constexpr const char* kPathInvalid = "路径无效。";
inline constexpr const char* kChooseSheet = "请选择工作表。";

// Single fill.
inline constexpr const char* kFilledLine = "已填入 {} 个单元格（共 {} 条映射）。";
inline constexpr const char* kNotWrittenLine = "{} 条映射未写入（列不存在或值为空），请核对预览。";

// Batch.
inline constexpr const char* kNoTemplates = "请至少添加一个模板。";
inline constexpr const char* kChooseDataFile = "请选择数据源文件";
inline constexpr const char* kChooseDataSheet = "请选择数据源工作表";
inline constexpr const char* kNoOutputPath = "请指定输出路径。";
inline constexpr const char* kJobNoMappings = "{}：请至少配置一条单元格映射。";
inline constexpr const char* kJobFailed = "{}：{}";
inline constexpr const char* kJobWriteFailed = "{}：写入失败：{}";
inline constexpr const char* kPublishFailed = "写入输出文件失败：{}";
inline constexpr const char* kJobFilledWithMissing = "已填入 {} 个单元格，{} 条映射未写入。";
inline constexpr const char* kJobFilled = "已填入 {} 个单元格。";
inline constexpr const char* kBatchDone = "已生成 {} 个文件，共填入 {} 个单元格。";

// Saving the single fill where the user chose.
inline constexpr const char* kOwnSourcePath = "不能覆盖原文件，请选择其他保存路径。";

// Schemes.
inline constexpr const char* kSchemeNameEmpty = "请填写方案名称。";
inline constexpr const char* kSchemeNoValidMapping = "请至少配置一条有效映射。";
inline constexpr const char* kSchemeCorrupt = "方案文件损坏：{}";

// The answer of the two fills while template_fill_lock is held.
inline constexpr const char* kGenerateBusyText = "正在生成，请勿重复点击。";

}  // namespace tabulane::template_fill::text
