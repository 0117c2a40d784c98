#include "dims/dims_report.h"

#include "common/text_format.h"

namespace tabulane::dims {

std::string height_range_text() { return format_template("行高需在 {}–{} 之间。", {"1", "409"}); }

std::string width_range_text() { return format_template("列宽需在 {}–{} 之间。", {"0", "255"}); }

std::vector<std::string> quote_sheet_names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& n : names) out.push_back(format_template("「{}」", {n}));
  return out;
}

std::string dimensions_message(uint64_t sheets, uint64_t rows, uint64_t cols,
                               const std::vector<std::string>& empty_sheets) {
  std::string msg = format_template("已处理 {} 张工作表（行高涉及 {} 行，列宽涉及 {} 列；已同步表默认尺寸）。",
                                    {std::to_string(sheets), std::to_string(rows), std::to_string(cols)});
  if (!empty_sheets.empty()) {
    std::string joined;
    for (const auto& q : quote_sheet_names(empty_sheets)) {
      if (!joined.empty()) joined += "、";
      joined += q;
    }
    msg += format_template(" 空表{}无已用区域，仅更新了默认行高/列宽。", {joined});
  }
  return msg;
}

}  // namespace tabulane::dims
