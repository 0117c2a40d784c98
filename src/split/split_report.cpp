#include "split/split_report.h"

#include "common/text_format.h"

namespace tabulane::split {

namespace {

constexpr size_t kManyParts = 200;

std::string many_parts_note(size_t parts) {
  if (parts <= kManyParts) return {};
  return format_template(" 分片较多（{} 份），请核对预览后再执行。", {std::to_string(parts)});
}

}  // namespace

std::string group_column_missing_text(std::string_view column) {
  return format_template("找不到列「{}」，请重新选择分组列。", {column});
}

std::string split_column_missing_text(std::string_view column) {
  return format_template("找不到列「{}」，请重新选择拆分列。", {column});
}

std::string unknown_mode_text(std::string_view mode) { return format_template("不支持的拆分模式：{}", {mode}); }

std::string format_create_dir_error(std::string_view error_text) {
  return format_template("创建输出目录失败：{}", {error_text});
}

std::string format_write_file_error(std::string_view name, std::string_view error_text) {
  return format_template("写入 {} 失败：{}", {name, error_text});
}

std::string column_preview_message(std::string_view column, size_t parts, size_t rows) {
  return format_template("按列「{}」拆分为 {} 组，合计 {} 行数据。{}",
                         {column, std::to_string(parts), std::to_string(rows), many_parts_note(parts)});
}

std::string rows_preview_message(uint32_t n, size_t parts, size_t rows) {
  return format_template("按每 {} 行拆分，共 {} 份，合计 {} 行数据。{}",
                         {std::to_string(n), std::to_string(parts), std::to_string(rows), many_parts_note(parts)});
}

std::string column_done_message(std::string_view column, size_t files, std::string_view folder) {
  return format_template("拆分完成：按列「{}」生成 {} 个文件，已保存到 {}。", {column, std::to_string(files), folder});
}

std::string rows_done_message(uint32_t n, size_t files, std::string_view folder) {
  return format_template("拆分完成：按每 {} 行生成 {} 个文件，已保存到 {}。",
                         {std::to_string(n), std::to_string(files), folder});
}

std::string split_rows_preview_message(size_t s, size_t k, size_t r, std::string_view delimiter) {
  if (s == 0) return kNoDataRowsText;
  if (r == s)
    return format_template("共 {} 行数据，未拆出多段（未在该列找到「{}」）。",
                           {std::to_string(s), escape_newlines(delimiter)});
  return format_template("共 {} 行数据，其中 {} 行被拆开，拆成 {} 行（{} → {} 行）。",
                         {std::to_string(s), std::to_string(k), std::to_string(r), std::to_string(s), std::to_string(r)});
}

std::string split_rows_done_message(size_t s, std::string_view column, size_t r, std::string_view path) {
  return format_template("拆行完成：{} 行数据按列「{}」拆成 {} 行，已保存到 {}。",
                         {std::to_string(s), column, std::to_string(r), path});
}

std::string escape_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else out.push_back(c);
  }
  return out;
}

}  // namespace tabulane::split
