#include "overlay/overlay_report.h"

#include "common/text_format.h"

namespace tabulane::overlay {

std::string same_as_base_warning(const std::string& label) {
  return format_template("已跳过与底稿相同的文件：{}", {label});
}

std::string copy_missing_warning(const std::string& label) { return format_template("找不到文件：{}", {label}); }

std::string copy_lacks_sheet_warning(const std::string& label, const std::string& sheet) {
  return format_template("「{}」没有工作表「{}」，已跳过该表。", {label, sheet});
}

std::string copy_extra_sheet_warning(const std::string& label, const std::string& sheet) {
  return format_template("「{}」多出工作表「{}」，底稿没有这张表，已忽略。", {label, sheet});
}

std::string overlay_summary_text(uint64_t filled, uint64_t conflicts, size_t warnings) {
  std::string out;
  if (conflicts > 0)
    out = format_template("叠入 {} 个格子，{} 处冲突（保留先填入的值）。",
                          {std::to_string(filled), std::to_string(conflicts)});
  else if (filled > 0)
    out = format_template("叠入 {} 个格子。", {std::to_string(filled)});
  else
    out = "没有从交回表里叠进新内容。";
  if (warnings > 0) out += format_template(" 另有 {} 条提醒。", {std::to_string(warnings)});
  return out;
}

std::string write_failed_text(const std::string& reason) { return format_template("写入叠表结果失败：{}", {reason}); }

}  // namespace tabulane::overlay
