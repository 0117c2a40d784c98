// Every text of the compare family's backend, as the user sees it.
#pragma once

#include <cstdint>
#include <string_view>

namespace tabulane::compare {

// Failures of the exports.
inline constexpr std::string_view kNoDataText = "无数据可导出";
inline constexpr std::string_view kNoSheetText = "无法创建工作表";
inline constexpr std::string_view kWriteFailedTemplate = "写入文件失败：{}";

// The report sheet.
inline constexpr std::string_view kReportSheetName = "差异结果";
inline constexpr std::string_view kLegendHead = "图例";
inline constexpr std::string_view kFileHead = "对比文件";
inline constexpr std::string_view kKeyHead = "关键值";
inline constexpr std::string_view kTypeHead = "变化类型";
inline constexpr std::string_view kBaseValueHead = "{}(原)";
inline constexpr std::string_view kCompareValueHead = "{}(新)";
inline constexpr std::string_view kModifiedLabel = "修改";
inline constexpr std::string_view kAddedLabel = "新增";
inline constexpr std::string_view kDeletedLabel = "删除";
inline constexpr std::string_view kSameLabel = "相同";

// The legend sheet of the pair workbook.
inline constexpr std::string_view kLegendSheetName = "说明";
inline constexpr std::string_view kLegendIntro = "本工作簿含两张对比表：「原来的」与「要对比的」。单元格底色含义如下：";
inline constexpr std::string_view kLegendColourHead = "颜色";
inline constexpr std::string_view kLegendMeaningHead = "含义";
inline constexpr std::string_view kLegendYellow = "黄";
inline constexpr std::string_view kLegendYellowMeaning = "两边都有，但值不同";
inline constexpr std::string_view kLegendRed = "红";
inline constexpr std::string_view kLegendRedMeaning = "仅「原来的」有，或对比侧缺失";
inline constexpr std::string_view kLegendGreen = "绿";
inline constexpr std::string_view kLegendGreenMeaning = "仅「要对比的」有（新增）";
inline constexpr std::string_view kLegendTip = "提示：数据表从第 1 行开始，与源表行列对齐，便于对照。";

// Review colours (ARGB).
inline constexpr uint32_t kYellow = 0xFFFFF3C7;  // changed
inline constexpr uint32_t kGreen = 0xFFDCFCE7;   // added, only in the compare table
inline constexpr uint32_t kRed = 0xFFFEE2E2;     // deleted, only in the base table
inline constexpr uint32_t kHeadFill = 0xFFF1F5F9;

}  // namespace tabulane::compare
