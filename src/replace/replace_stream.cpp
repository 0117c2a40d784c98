#include "replace/replace_stream.h"

#include <algorithm>
#include <limits>

#include "common/trim.h"
#include "workbook/cell_read.h"
#include "xlsx/cell_ref.h"
#include "xlsx/limits.h"
#include "xlsx/worksheet.h"

namespace tabulane::replace {
namespace {

bool entry_is_column_letters(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

// Changed cells times merged ranges past which the ranges are not searched
// one by one: the sheet is then worked through whole.
constexpr uint64_t kMaxMergeChecks = uint64_t{1} << 26;

}  // namespace

StreamedReplace::StreamedReplace(std::shared_ptr<const xlsx::WorkbookParts> parts,
                                 const std::vector<ReplaceRule>& rules, bool partial, const ReplaceScope& scope,
                                 uint32_t passes)
    : reader_(std::move(parts)), rules_(rules), partial_(partial), scope_(scope), passes_(passes) {
  header_ = scope.header_row == 0 ? 1 : scope.header_row;
  first_ = header_ == std::numeric_limits<uint32_t>::max() ? header_ : header_ + 1;
  if (trim_view(scope.column_scope) == "selected")
    for (const std::string& raw : scope.columns) {
      std::string_view entry = trim_view(raw);
      if (!entry.empty() && !entry_is_column_letters(entry)) by_header_ = true;
    }
}

void StreamedReplace::choose_columns() {
  columns_chosen_ = true;
  if (trim_view(scope_.column_scope) != "selected" || scope_.columns.empty()) return;
  // Letters name their column wherever the sheet ends, which is known only
  // at the end; a named column past it holds no cell, so it changes nothing
  // unless it was all the scope named (held() says so).
  std::vector<bool> chosen;
  auto choose = [&](uint32_t col) {
    if (chosen.size() <= col) chosen.resize(size_t(col) + 1, false);
    chosen[col] = true;
  };
  bool any = false;
  for (const std::string& raw : scope_.columns) {
    std::string_view entry = trim_view(raw);
    if (entry.empty()) continue;
    if (entry_is_column_letters(entry)) {
      uint32_t col = 0;
      if (xlsx::parse_column_letters(entry, col) && col >= 1) {
        choose(col);
        any = true;
        if (min_letter_col_ == 0 || col < min_letter_col_) min_letter_col_ = col;
      }
      continue;
    }
    for (uint32_t j = 1; j < header_texts_.size(); ++j)
      if (header_texts_[j] == entry) {
        choose(j);
        any = header_matched_ = true;
      }
  }
  if (!any) return;
  all_columns_ = false;
  in_scope_ = std::move(chosen);
}

Result<bool> StreamedReplace::decide_row(uint32_t row, std::string_view row_xml,
                                         std::map<uint32_t, std::string>& texts) {
  auto read = reader_.read_row(row_xml, row);
  if (!read.ok() || !*read) {
    given_up_ = true;
    return false;
  }
  const xlsx::Worksheet& cells = reader_.row_sheet();
  if (row < first_) {
    if (row == header_ && by_header_)
      cells.for_each_cell_in_row(row, [&](const xlsx::CellView& cell) {
        if (header_texts_.size() <= cell.col) header_texts_.resize(size_t(cell.col) + 1);
        header_texts_[cell.col] = workbook::shown_cell_text(cells, cell);
      });
    return true;
  }
  if (!columns_chosen_) choose_columns();
  bool too_long = false;
  cells.for_each_cell_in_row(row, [&](const xlsx::CellView& cell) {
    // An empty cell shows nothing under any format, and is never filled.
    if (too_long || cell.kind == xlsx::ValueKind::empty) return;
    if (!all_columns_ && (cell.col >= in_scope_.size() || !in_scope_[cell.col])) return;
    std::string text = workbook::shown_cell_text(cells, cell);
    bool changed = false;
    for (uint32_t pass = 0; pass < passes_ && !text.empty(); ++pass) {
      if (!rules_may_change(text, rules_, partial_)) break;
      std::string after = apply_replace_rules(text, rules_, partial_);
      if (after == text) break;
      // A text longer than a cell holds is refused, naming the cell, by the
      // way through the whole sheet.
      if (after.size() > xlsx::kMaxCellTextChars && xlsx::utf16_length(after) > xlsx::kMaxCellTextChars) {
        too_long = true;
        return;
      }
      text = std::move(after);
      changed = true;
      ++changed_;
    }
    if (!changed) return;
    changed_at_.push_back({cell.col, row});
    texts.emplace(cell.col, std::move(text));
  });
  if (too_long) {
    given_up_ = true;
    return false;
  }
  return true;
}

Result<size_t> StreamedReplace::after_cells(const char* data, size_t len, bool eof) {
  return reader_.read_after_cells(data, len, eof);
}

bool StreamedReplace::held() const {
  if (given_up_) return false;
  // The columns named exist: with only letters past the sheet's last
  // column (and no header named), the scope is every column.
  if (!all_columns_ && !header_matched_ && (min_letter_col_ == 0 || min_letter_col_ > reader_.max_col())) return false;
  const std::vector<xlsx::MergedRange>& merges = reader_.merged_ranges();
  if (merges.empty()) return true;
  // A header merged across columns names every column it covers.
  if (by_header_)
    for (const xlsx::MergedRange& m : merges)
      if (m.complete() && *m.first_row <= header_ && header_ <= *m.last_row) return false;
  // A cell a merged range covers, other than its top-left one, is never read
  // or written.
  if (uint64_t(changed_at_.size()) * merges.size() > kMaxMergeChecks) return false;
  for (const xlsx::CellRef& at : changed_at_)
    for (const xlsx::MergedRange& m : merges)
      if (m.contains(at.col, at.row)) {
        if (*m.first_col != at.col || *m.first_row != at.row) return false;
        break;
      }
  return true;
}

}  // namespace tabulane::replace
