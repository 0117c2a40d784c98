/*
 * Builds the reply texts of the keep-list commands from the counts of a finished run. The preview
 * and the apply each pick their main line by mode, add a note on list keys found in no row, then
 * append the sentences on what was left out, which one helper gathers for them and for the reply
 * when nothing is kept. A mode other than "keep" and "drop" is worded as marking.
 */
#include "keep_list/keep_list_report.h"

#include "common/text_format.h"

namespace tabulane::keep_list {
namespace {

// The big table's sentences come before the list's, and the callers keep that order. An empty
// vector makes them append nothing.
std::vector<std::string> left_out_lines(const KeepListOutcome& o) {
  std::vector<std::string> lines = workbook::left_out_sentences("", o.source_left_out);
  for (auto& s : workbook::left_out_sentences("对照表", o.list_left_out)) lines.push_back(std::move(s));
  return lines;
}

std::string n(uint64_t v) { return std::to_string(v); }

}  // namespace

std::string preview_message(const KeepListOutcome& o) {
  std::string m;
  if (o.mode == "keep") {
    m = format_template("预览：大表 {} 行，名单 {} 个键，将留下 {} 行", {n(o.source_rows), n(o.list_keys), n(o.kept_rows())});
  } else if (o.mode == "drop") {
    m = format_template("预览：大表 {} 行，对照表 {} 个键，将留下 {} 行（对照表里没有的）",
                        {n(o.source_rows), n(o.list_keys), n(o.kept_rows())});
  } else if (!o.source_left_out.any()) {
    m = format_template("预览：大表 {} 行，名单 {} 个键，将全部保留并标出 {} 行",
                        {n(o.source_rows), n(o.list_keys), n(o.matched_rows)});
  } else {
    // The row count fills two places, since "全部" would be untrue here: 120 rows read and 30
    // matched give "大表 120 行 … 将保留读到的 120 行并标出 30 行".
    m = format_template("预览：大表 {} 行，名单 {} 个键，将保留读到的 {} 行并标出 {} 行",
                        {n(o.source_rows), n(o.list_keys), n(o.source_rows), n(o.matched_rows)});
  }
  if (o.mode != "drop" && o.list_unused > 0) m += format_template("。对照表里有 {} 个键在大表没找到", {n(o.list_unused)});
  const auto lines = left_out_lines(o);
  // The text so far has no closing stop, so one is set only when sentences follow.
  if (!lines.empty()) m += "。";
  for (const auto& s : lines) m += s;
  return m;
}

std::string apply_message(const KeepListOutcome& o) {
  std::string m;
  if (o.mode == "keep") {
    m = format_template("已生成：大表 {} 行，名单 {} 个键，留下 {} 行。", {n(o.source_rows), n(o.list_keys), n(o.kept_rows())});
  } else if (o.mode == "drop") {
    m = format_template("已生成：大表 {} 行，对照表 {} 个键，留下 {} 行（对照表里没有的）。",
                        {n(o.source_rows), n(o.list_keys), n(o.kept_rows())});
  } else if (!o.source_left_out.any()) {
    m = format_template("已生成：大表 {} 行全部保留，标出 {} 行（新增「对照匹配」列）。", {n(o.source_rows), n(o.matched_rows)});
  } else {
    m = format_template("已生成：大表读到的 {} 行已保留，标出 {} 行（新增「对照匹配」列）。",
                        {n(o.source_rows), n(o.matched_rows)});
  }
  if (o.mode != "drop" && o.list_unused > 0) m += "\n" + format_template("对照表里有 {} 个键在大表没找到。", {n(o.list_unused)});
  for (const auto& s : left_out_lines(o)) m += "\n" + s;
  return m;
}

std::string nothing_kept_message(const KeepListOutcome& o) {
  std::string m = kNothingKeptText;
  for (const auto& s : left_out_lines(o)) m += "\n" + s;
  return m;
}

}  // namespace tabulane::keep_list
