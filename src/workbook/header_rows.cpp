#include "workbook/header_rows.h"

#include <algorithm>
#include <unordered_set>

#include "common/text_format.h"
#include "common/trim.h"
#include "xlsx/cell.h"

namespace tabulane::workbook {
namespace {

constexpr std::string_view kUnnamedPrefix = "未命名列";

// The scan shared by the header readers: names and their columns, the run of
// eight empty headers removed. A header names its column as a data cell of
// the table hands its value on (written_texts): a month header formatted as
// a date is "2024-01", as the user reads it, never its serial number.
void scan_header_row(const SheetSource& sheet, uint32_t h, std::vector<std::string>& names,
                     std::vector<uint32_t>& cols) {
  uint32_t n = sheet.max_col() == 0 ? 1 : std::min(sheet.max_col(), kMaxHeaderColumns);
  std::vector<std::string> texts(size_t(n) + 1);  // position 0 unused
  for (auto& [col, text] : sheet.written_texts(h, n)) texts[col] = std::move(text);
  uint32_t run = 0;
  for (uint32_t c = 1; c <= n; ++c) {
    std::string& text = texts[c];
    if (text.empty()) {
      names.push_back(unnamed_column_name(c));
      ++run;
    } else {
      names.push_back(std::move(text));
      run = 0;
    }
    cols.push_back(c);
    if (run == kEmptyHeaderRun) {
      names.resize(names.size() - kEmptyHeaderRun);
      cols.resize(cols.size() - kEmptyHeaderRun);
      return;
    }
  }
}

}  // namespace

std::string unnamed_column_name(uint32_t col) {
  return std::string(kUnnamedPrefix) + std::to_string(col);
}

HeaderNames read_header_names(const SheetSource& sheet, uint32_t header_row) {
  HeaderNames out;
  uint32_t h = header_row_number(header_row);
  if (sheet.max_row() == 0 || sheet.max_row() < h) return out;
  scan_header_row(sheet, h, out.names, out.cols);
  dedupe_header_names(out.names);
  return out;
}

ColumnListing read_sheet_columns(const SheetSource& sheet, uint32_t header_row) {
  ColumnListing out;
  uint32_t h = header_row_number(header_row);
  if (sheet.max_row() == 0 || sheet.max_row() < h) return out;
  std::vector<uint32_t> cols;
  scan_header_row(sheet, h, out.output_headers, cols);
  while (!out.output_headers.empty() && out.output_headers.back().starts_with(kUnnamedPrefix))
    out.output_headers.pop_back();
  out.names = out.output_headers;
  dedupe_header_names(out.names);
  for (uint32_t p = 1; p <= out.output_headers.size(); ++p) out.letters.push_back(xlsx::column_letters(p));
  return out;
}

std::vector<std::vector<std::string>> read_data_rows(const SheetSource& sheet, uint32_t header_row,
                                                     const std::vector<uint32_t>& columns) {
  std::vector<std::vector<std::string>> rows;
  const uint32_t last = sheet.max_row();
  if (columns.empty() || last == 0) return rows;
  uint32_t h = header_row_number(header_row);
  if (h >= last) return rows;
  const uint32_t widest = *std::max_element(columns.begin(), columns.end());
  std::vector<std::string> texts(size_t(widest) + 1);  // this row's texts by column
  TableRule rule(h, kTableEndingEmptyRows);
  for (uint64_t r = uint64_t(h) + 1; r <= last;) {
    const uint32_t next = sheet.next_row(uint32_t(r), last);
    if (next == 0 || !rule.reach(next)) break;
    auto read = sheet.row_texts(next, widest);
    for (auto& [col, text] : read) texts[col] = std::move(text);
    std::vector<std::string> row;
    row.reserve(columns.size());
    bool all_empty = true;
    for (uint32_t c : columns) {
      row.push_back(c < texts.size() ? texts[c] : std::string());
      all_empty = all_empty && row.back().empty();
    }
    for (const auto& entry : read) texts[entry.first].clear();
    r = uint64_t(next) + 1;
    if (all_empty) {
      if (!rule.empty_row()) break;
      continue;
    }
    rows.push_back(std::move(row));
    rule.data_row();
  }
  return rows;
}

std::string join_row_key(const std::vector<size_t>& positions, const std::vector<std::string>& row) {
  std::string key;
  for (size_t i = 0; i < positions.size(); ++i) {
    if (i > 0) key.push_back('\x01');
    if (positions[i] < row.size()) key.append(trim_view(row[positions[i]]));
  }
  return key;
}

void dedupe_header_names(std::vector<std::string>& names) {
  std::unordered_set<std::string> seen;
  for (size_t i = 0; i < names.size(); ++i) {
    if (seen.contains(names[i])) {
      names[i] = format_template("{}（{}）", {names[i], xlsx::column_letters(static_cast<uint32_t>(i + 1))});
    } else {
      seen.insert(names[i]);
    }
  }
}

}  // namespace tabulane::workbook
