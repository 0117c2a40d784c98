/*
 * Puts a lookup's counts and left-out notes into the sentences shown to the user. The preview,
 * apply and no-rows messages draw on one list of left-out sentences; the preview runs them
 * together, the other two give each its own line. Clauses on unmatched or conflicting rows appear
 * only when there are such rows.
 */
#include "lookup/lookup_report.h"

#include "common/text_format.h"
#include "xlsx/cell_ref.h"

namespace tabulane::lookup {
namespace {

std::vector<std::string> left_out_lines(const LookupOutcome& o) {
  std::vector<std::string> lines = workbook::left_out_sentences("", o.main_left_out);
  for (auto& s : workbook::left_out_sentences("字典表", o.dict_left_out)) lines.push_back(std::move(s));
  return lines;
}

}  // namespace

std::string left_out_note(const LookupOutcome& outcome) {
  std::string note;
  for (const auto& s : left_out_lines(outcome)) note += s;
  return note;
}

std::string preview_message(const LookupOutcome& o) {
  const uint64_t total = o.total_rows(), matched = o.matched_rows();
  std::string m = format_template("预览：{} 行，匹配 {} 行", {std::to_string(total), std::to_string(matched)});
  // The test also keeps the unsigned difference from wrapping: 10 rows with 7 matched add "，3
  // 行未匹配".
  if (total > matched) m += format_template("，{} 行未匹配", {std::to_string(total - matched)});
  if (o.conflict_count > 0) m += format_template("，{} 处同键多行（已取第一行）", {std::to_string(o.conflict_count)});
  // The counts end without a full stop, so one is added only when a note follows.
  if (std::string note = left_out_note(o); !note.empty()) m += "。" + note;
  return m;
}

std::string apply_message(const LookupOutcome& o) {
  const uint64_t total = o.total_rows(), matched = o.matched_rows();
  std::string m = format_template("已生成：{} 行，匹配 {} 行，新增 {} 列。",
                                  {std::to_string(total), std::to_string(matched), std::to_string(o.new_columns.size())});
  if (total > matched) m += "\n" + format_template("{} 行匹配不到，已留空（预览中标黄）。", {std::to_string(total - matched)});
  if (o.conflict_count > 0)
    m += "\n" + format_template("{} 处键在字典表查到多行，已取第一行。", {std::to_string(o.conflict_count)});
  for (const auto& s : left_out_lines(o)) m += "\n" + s;
  return m;
}

std::string no_rows_message(const LookupOutcome& o) {
  std::string m = kNoRowsText;
  for (const auto& s : left_out_lines(o)) m += "\n" + s;
  return m;
}

std::string too_many_columns_text(const std::string& sheet, size_t new_columns, uint32_t max_col) {
  // The last used column is given as number and letters: 16383 with 2 new columns shows 16383 and
  // XFC, since the second would need column 16385.
  return format_template("工作表「{}」放不下 {} 个新列：已用到第 {} 列（{}），新列会超出 Excel 的最后一列 XFD。",
                         {sheet, std::to_string(new_columns), std::to_string(max_col), xlsx::column_letters(max_col)});
}

}  // namespace tabulane::lookup
