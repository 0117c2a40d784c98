#include "workbook/table_rows.h"

#include <algorithm>
#include <unordered_set>

#include "common/text_format.h"

namespace tabulane::workbook {
std::optional<size_t> find_header_index(const std::vector<std::string>& names, std::string_view name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return i;
  return std::nullopt;
}

HeaderStop header_stop(const HeaderNames& headers) {
  if (!headers.cols.empty() && headers.cols.back() >= kMaxHeaderColumns) return HeaderStop::column_limit;
  return HeaderStop::run_of_empty_names;
}

TableLeftOut left_out_of(const NumberedRows& rows, const HeaderNames& headers) {
  return {rows.rows_after_gap, rows.columns_outside, header_stop(headers)};
}

std::vector<std::string> left_out_sentences(std::string_view table, const TableLeftOut& left_out) {
  std::vector<std::string> out;
  const std::string t(table);
  if (left_out.rows > 0)
    out.push_back(format_template("{}另有 {} 行在连续 5 个空行之后，未处理。", {t, std::to_string(left_out.rows)}));
  if (left_out.columns > 0)
    out.push_back(format_template(left_out.stop == HeaderStop::column_limit ? "{}另有 {} 列在第 96 列之后，未处理。"
                                                                            : "{}另有 {} 列在连续 8 个空列名之后，未处理。",
                                  {t, std::to_string(left_out.columns)}));
  return out;
}

NumberedRows read_data_rows_numbered(const SheetSource& sheet, uint32_t header_row,
                                     const std::vector<uint32_t>& columns) {
  NumberedRows out;
  const uint32_t last = sheet.max_row();
  if (columns.empty() || last == 0) return out;
  const uint32_t h = header_row_number(header_row);
  const uint32_t widest = *std::max_element(columns.begin(), columns.end());
  // Every column is read, so that values right of the table are noticed.
  const uint32_t width = std::max(widest, sheet.max_col());
  std::unordered_set<uint32_t> outside;
  auto note_outside = [&](const std::vector<std::pair<uint32_t, std::string>>& read) {
    for (const auto& entry : read)
      if (entry.first > widest) outside.insert(entry.first);
  };
  if (h <= last) note_outside(sheet.written_texts(h, width));
  if (h >= last) {
    out.columns_outside = uint32_t(outside.size());
    return out;
  }
  std::vector<std::string> texts(size_t(widest) + 1);  // this row's texts by column
  const bool distinct = std::unordered_set<uint32_t>(columns.begin(), columns.end()).size() == columns.size();
  TableRule rule(h, kTableEndingEmptyRows);
  uint64_t r = uint64_t(h) + 1;
  bool stopped = false;
  while (r <= last) {
    const uint32_t next = sheet.next_row(uint32_t(r), last);
    if (next == 0) break;
    if (!rule.reach(next)) {
      // The gap ended the table; `next` is the first row below it that may hold a value.
      stopped = true;
      r = next;
      break;
    }
    auto read = sheet.written_texts(next, width);
    std::vector<std::string> row;
    row.reserve(columns.size());
    bool all_empty = true;
    for (auto& [col, text] : read)
      if (col <= widest) texts[col] = std::move(text);
    for (uint32_t c : columns) {
      // Each text is taken once when the columns are distinct (header
      // columns always are), else copied.
      row.push_back(distinct ? std::move(texts[c]) : texts[c]);
      all_empty = all_empty && row.back().empty();
    }
    for (const auto& entry : read)
      if (entry.first <= widest) texts[entry.first].clear();
    r = uint64_t(next) + 1;
    // A row empty in the table may still hold values right of it.
    note_outside(read);
    if (all_empty) {
      if (!rule.empty_row()) {
        stopped = true;
        break;
      }
      continue;
    }
    out.rows.push_back(std::move(row));
    out.row_numbers.push_back(next);
    rule.data_row();
  }
  if (stopped) {
    for (uint64_t at = r; at != 0 && at <= last;) {
      const uint32_t next = sheet.next_row(uint32_t(at), last);
      if (next == 0) break;
      if (!sheet.written_texts(next, width).empty()) ++out.rows_after_gap;
      at = uint64_t(next) + 1;
    }
  }
  out.columns_outside = uint32_t(outside.size());
  return out;
}

}  // namespace tabulane::workbook
