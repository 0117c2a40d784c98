#include "workbook/sheet_source_reader.h"

#include <algorithm>

#include "common/text_format.h"
#include "common/trim.h"
#include "workbook/cell_read.h"
#include "workbook/error_texts.h"
#include "workbook/open_workbook.h"
#include "workbook/row_walk.h"
#include "workbook/sheet_lookup.h"
#include "xlsx/number_format.h"
#include "xlsx/workbook.h"

namespace tabulane::workbook {

namespace {

// Days between the 1904 and the 1900 date systems: a date serial of a
// 1904-based workbook is moved by this much so that it shows the same date in
// the merged workbook, which uses the 1900 system. Only calendar dates move:
// a duration ([h]:mm) or a time of day (h:mm) means the same in both systems.
constexpr double kDate1904Offset = 1462.0;

class WorkbookSheetSource final : public SheetSource {
 public:
  // The sources of one workbook's sheets share it; it lives as long as the last of them.
  WorkbookSheetSource(std::shared_ptr<const xlsx::Workbook> workbook, const xlsx::Worksheet* sheet)
      : workbook_(std::move(workbook)),
        sheet_(*sheet),
        walk_(*sheet),
        style_map_(workbook_->styles().cell_styles.size() + 1, kUnmapped) {}

  uint32_t max_col() const override { return sheet_.max_col(); }
  uint32_t max_row() const override { return sheet_.max_row(); }
  const std::vector<xlsx::MergedRange>& merged_ranges() const override { return sheet_.merged_ranges(); }

  uint32_t next_row(uint32_t row, uint32_t last_row) const override { return walk_.next_row(row, last_row); }

  void read_row(uint32_t row, uint32_t width, CellStore& store, std::vector<ColumnCell>& out) const override {
    out.clear();
    for (const ResolvedCell& rc : walk_.cells(row, width)) {
      Cell c = convert(rc.cell, store);
      if (!is_default_cell(c)) out.push_back({rc.col - 1, c});
    }
  }

  std::vector<std::pair<uint32_t, std::string>> row_texts(uint32_t row, uint32_t width) const override {
    return row_value_texts(walk_, row, width);
  }

  // A date header is named as the sheet shows it, not by its serial number.
  std::vector<std::pair<uint32_t, std::string>> header_names(uint32_t row, uint32_t width) const override {
    std::vector<std::pair<uint32_t, std::string>> out;
    for (const ResolvedCell& rc : walk_.cells(row, width)) {
      const xlsx::CellView& v = rc.cell;
      std::string name;
      if (v.kind == xlsx::ValueKind::number && xlsx::is_date_format(sheet_.number_format_code(v.style)))
        name = trim_text(shown_cell_text(sheet_, v));
      if (name.empty()) name = trimmed_value_text(v);
      if (!name.empty()) out.emplace_back(rc.col, std::move(name));
    }
    return out;
  }

  std::vector<CellSpan> row_spans(uint32_t row, uint32_t n) const override {
    return workbook::row_spans(sheet_, row, n);
  }

 private:
  static constexpr uint32_t kUnmapped = UINT32_MAX;

  Cell convert(const xlsx::CellView& v, CellStore& store) const {
    if (store_ != &store) {
      std::fill(style_map_.begin(), style_map_.end(), kUnmapped);
      store_ = &store;
    }
    // Indexes beyond the workbook's formats read as its default style (last slot).
    size_t slot = std::min<size_t>(v.style, style_map_.size() - 1);
    uint32_t& style = style_map_[slot];
    if (style == kUnmapped) style = store.intern_style(sheet_.style(v.style));
    using K = xlsx::ValueKind;
    switch (v.kind) {
      case K::text:
      case K::deferred_text: return store.make_text(v.text, style, v.kind);
      case K::rich_text: {
        xlsx::CellValue value;
        value.kind = K::rich_text;
        value.runs = *v.runs;
        return store.make_cell(value, style);
      }
      default: {
        xlsx::CellValue value;
        value.kind = v.kind;
        value.number = v.number;
        value.boolean = v.boolean;
        value.error = v.error;
        if (v.kind == K::number && workbook_->date1904() &&
            xlsx::shows_calendar_date(sheet_.number_format_code(v.style)))
          value.number += kDate1904Offset;
        return store.make_cell(value, style);
      }
    }
  }

  std::shared_ptr<const xlsx::Workbook> workbook_;
  const xlsx::Worksheet& sheet_;
  mutable RowWalk walk_;
  mutable std::vector<uint32_t> style_map_;  // workbook style index -> store index
  mutable const CellStore* store_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<SheetSource>> open_sheet_source(const std::string& path,
                                                     const std::optional<std::string>& sheet) {
  RESULT_ASSIGN_OR_RETURN(xlsx::Workbook wb, open_workbook_lazy(path));
  const xlsx::Worksheet* ws = nullptr;
  if (!sheet) {
    if (wb.sheet_count() == 0) return fail(format_template("{}: 无工作表", {path}));
    auto first = wb.sheet(0);
    if (!first.ok()) return fail(path_error_text(path, first.error()));
    ws = *first;
  } else {
    bool exists = wb.sheet_index(*sheet).has_value();
    auto found = find_sheet_by_name(wb, *sheet);
    if (!found.ok()) return fail(exists ? path_error_text(path, found.error()) : found.error());
    ws = *found;
  }
  auto shared = std::make_shared<const xlsx::Workbook>(std::move(wb));
  return std::unique_ptr<SheetSource>(new WorkbookSheetSource(std::move(shared), ws));
}

Result<std::vector<NamedSheetSource>> open_all_sheet_sources(const std::string& path) {
  RESULT_ASSIGN_OR_RETURN(xlsx::Workbook wb, open_workbook_checked(path));
  std::vector<const xlsx::Worksheet*> parsed;
  for (size_t i = 0; i < wb.sheet_count(); ++i) {
    auto ws = wb.sheet(i);  // parsed already: the checked opening read every sheet
    if (!ws.ok()) return fail(path_error_text(path, ws.error()));
    parsed.push_back(*ws);
  }
  std::vector<NamedSheetSource> out;
  std::vector<std::string> names;
  for (const auto& info : wb.sheets()) names.push_back(info.name);
  auto shared = std::make_shared<const xlsx::Workbook>(std::move(wb));
  for (size_t i = 0; i < parsed.size(); ++i)
    out.push_back({std::move(names[i]), std::unique_ptr<SheetSource>(new WorkbookSheetSource(shared, parsed[i]))});
  return out;
}

}  // namespace tabulane::workbook
