// An in-memory sheet for the bulk tools' tests: cells by (col, row),
// merged ranges, merge-aware reading as the workbook reader does it.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/trim.h"
#include "workbook/sheet_source.h"
#include "xlsx/cell_ref.h"

namespace tabulane::workbook::testing {

class MemorySheet : public SheetSource {
 public:
  // rows[r][c] holds (col c+1, row r+1); "" is no cell, "#n:<v>" a number,
  // "#b:1" a boolean, anything else a text.
  explicit MemorySheet(std::vector<std::vector<std::string>> rows, std::vector<std::string> merges = {}) {
    for (size_t r = 0; r < rows.size(); ++r)
      for (size_t c = 0; c < rows[r].size(); ++c) {
        const std::string& s = rows[r][c];
        if (s.empty()) continue;
        xlsx::CellValue v;
        if (s.rfind("#n:", 0) == 0) {
          v.kind = xlsx::ValueKind::number;
          v.number = std::stod(s.substr(3));
        } else if (s.rfind("#b:", 0) == 0) {
          v.kind = xlsx::ValueKind::boolean;
          v.boolean = s.substr(3) == "1";
        } else {
          v.kind = xlsx::ValueKind::text;
          v.text = s;
        }
        cells_[{static_cast<uint32_t>(c + 1), static_cast<uint32_t>(r + 1)}] = v;
        max_col_ = std::max<uint32_t>(max_col_, c + 1);
        max_row_ = std::max<uint32_t>(max_row_, r + 1);
      }
    for (const auto& m : merges) merges_.push_back(range_of(m));
  }

  uint32_t max_col() const override { return max_col_; }
  uint32_t max_row() const override { return max_row_; }
  const std::vector<xlsx::MergedRange>& merged_ranges() const override { return merges_; }

  uint32_t next_row(uint32_t row, uint32_t last_row) const override {
    for (uint32_t r = row; r <= last_row && r != 0; ++r) {
      for (uint32_t c = 1; c <= max_col_; ++c)
        if (find(c, r)) return r;
      if (r == last_row) break;
    }
    return 0;
  }
  void read_row(uint32_t row, uint32_t width, CellStore& store, std::vector<ColumnCell>& out) const override {
    out.clear();
    for (uint32_t c = 1; c <= width; ++c)
      if (const xlsx::CellValue* v = find(c, row)) out.push_back({c - 1, store.make_cell(*v, 0)});
  }
  std::vector<std::pair<uint32_t, std::string>> row_texts(uint32_t row, uint32_t width) const override {
    std::vector<std::pair<uint32_t, std::string>> out;
    for (uint32_t c = 1; c <= width; ++c)
      if (std::string t = cell_text(c, row); !t.empty()) out.emplace_back(c, t);
    return out;
  }
  std::vector<std::pair<uint32_t, std::string>> written_texts(uint32_t row, uint32_t width) const override {
    return row_texts(row, width);
  }
  std::vector<CellSpan> row_spans(uint32_t row, uint32_t n) const override {
    std::vector<CellSpan> out;
    for (uint32_t c = 1; c <= n; ++c) {
      CellSpan s;
      for (const auto& m : merges_) {
        if (!m.contains(c, row)) continue;
        if (*m.first_col == c && *m.first_row == row) {
          s.colspan = *m.last_col - c + 1;
          s.rowspan = *m.last_row - row + 1;
        } else {
          s.skip = true;
        }
        break;
      }
      out.push_back(s);
    }
    return out;
  }
  const xlsx::MergedRange* merge_at(uint32_t col, uint32_t row) const override {
    for (const auto& m : merges_)
      if (m.complete() && m.contains(col, row)) return &m;
    return nullptr;
  }
  std::vector<std::pair<uint32_t, std::string>> shown_texts(uint32_t row, uint32_t width) const override {
    std::vector<std::pair<uint32_t, std::string>> out;
    for (uint32_t c = 1; c <= width; ++c)
      if (const xlsx::CellValue* v = find(c, row); v && !raw_text(*v).empty()) out.emplace_back(c, raw_text(*v));
    return out;
  }
  std::vector<std::pair<uint32_t, std::string>> stored_shown_texts(uint32_t row,
                                                                   const std::vector<bool>& columns) const override {
    std::vector<std::pair<uint32_t, std::string>> out;
    for (uint32_t c = 1; c < columns.size(); ++c) {
      auto it = cells_.find({c, row});
      if (columns[c] && it != cells_.end() && !raw_text(it->second).empty()) out.emplace_back(c, raw_text(it->second));
    }
    return out;
  }
  std::string text_shown_at(uint32_t, uint32_t, const std::string& text) const override { return text; }
  // Every cell has the default font.
  std::vector<const xlsx::Font*> stored_fonts(uint32_t row, uint32_t width) const override {
    static const xlsx::Font kDefault;
    std::vector<const xlsx::Font*> out;
    for (uint32_t c = 1; c <= width; ++c)
      if (cells_.count({c, row})) out.push_back(&kDefault);
    return out;
  }
  // No row or column records, the default format.
  const std::vector<xlsx::RowProps>& row_records() const override { return kNoRows; }
  const xlsx::RowProps* row_record(uint32_t) const override { return nullptr; }
  const std::vector<xlsx::ColumnProps>& column_records() const override { return kNoColumns; }
  const xlsx::SheetFormat& sheet_format() const override { return kFormat; }

 private:
  static inline const std::vector<xlsx::RowProps> kNoRows{};
  static inline const std::vector<xlsx::ColumnProps> kNoColumns{};
  static inline const xlsx::SheetFormat kFormat{};

  static std::string raw_text(const xlsx::CellValue& v) {
    if (v.kind == xlsx::ValueKind::number) return std::to_string(static_cast<long long>(v.number));
    if (v.kind == xlsx::ValueKind::boolean) return v.boolean ? "TRUE" : "FALSE";
    return v.text;
  }
  // "B2:D3" as a merged range, its corners read by the library's one cell
  // reference reader.
  static xlsx::MergedRange range_of(std::string_view a1) {
    const size_t colon = a1.find(':');
    const auto first = xlsx::parse_cell_ref(a1.substr(0, colon));
    const auto last = colon == std::string_view::npos ? first : xlsx::parse_cell_ref(a1.substr(colon + 1));
    xlsx::MergedRange r;
    if (first && last) {
      r.first_col = first->col;
      r.first_row = first->row;
      r.last_col = last->col;
      r.last_row = last->row;
    }
    return r;
  }
  std::string cell_text(uint32_t col, uint32_t row) const {
    const xlsx::CellValue* v = find(col, row);
    if (!v) return "";
    if (v->kind == xlsx::ValueKind::number) return std::to_string(static_cast<long long>(v->number));
    return std::string(trim_view(v->text));
  }
  const xlsx::CellValue* find(uint32_t col, uint32_t row) const {
    for (const auto& m : merges_)
      if (m.contains(col, row)) {
        col = *m.first_col;
        row = *m.first_row;
        break;
      }
    auto it = cells_.find({col, row});
    return it == cells_.end() ? nullptr : &it->second;
  }

  std::map<std::pair<uint32_t, uint32_t>, xlsx::CellValue> cells_;
  std::vector<xlsx::MergedRange> merges_;
  uint32_t max_col_ = 0, max_row_ = 0;
};

}  // namespace tabulane::workbook::testing
