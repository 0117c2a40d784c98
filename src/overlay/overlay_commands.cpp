#include "overlay/overlay_commands.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/args.h"
#include "dispatch/record.h"
#include "dispatch/reply.h"
#include "overlay/overlay_report.h"
#include "workbook/error_texts.h"
#include "workbook/open_workbook.h"
#include "common/trim.h"
#include "xlsx/editor.h"
#include "xlsx/limits.h"
#include "xlsx/sheet_patch.h"

namespace tabulane::overlay {

dispatch::BusyFlag overlay_lock{"overlay_lock", kOverlayBusyText};

using dispatch::Json;

namespace {

Result<OverlayRequest> json_to_overlay_request(const Json& v) {
  static const dispatch::RecordReader<OverlayRequest> reader{
      "struct OverlayRequest",
      dispatch::ArrayForm::exact,
      {
          dispatch::field("basePath", &OverlayRequest::base_path, dispatch::json_to_string),
          dispatch::field("overlayPaths", &OverlayRequest::overlay_paths, dispatch::json_to_string_list),
      }};
  return reader.read(v);
}

OverlayPreviewSheet preview_sheet(const OverlayResult& result, const OverlaySheetResult& s) {
  OverlayPreviewSheet out;
  out.name = s.name;
  out.filled_count = s.filled_count;
  out.conflict_count = s.conflict_count;
  out.total_rows = s.rows;
  out.total_cols = s.cols;
  out.truncated = s.rows > kPreviewRows || s.cols > kPreviewCols;
  const uint32_t rows = std::min(s.rows, kPreviewRows);
  const uint32_t cols = std::min(s.cols, kPreviewCols);
  out.rows.assign(rows, std::vector<std::string>(cols));
  out.marks.assign(rows, std::vector<std::string>(cols));
  // No entry stands at a position a base merged range covers, so every
  // covered cell shows empty and unmarked.
  for (auto it = s.cells.begin(); it != s.cells.end() && it->first <= rows; ++it) {
    for (const CellEntry& e : it->second) {
      if (e.col > cols) break;
      out.rows[it->first - 1][e.col - 1] = std::string(result.text(e.current));
      out.marks[it->first - 1][e.col - 1] = mark_text(e.mark);
    }
  }
  return out;
}

// Calls fn(ref, entry) for each cell of `sheet` the overlay took a text for,
// by row and then column; a failure of fn ends the walk and is returned.
template <class Fn>
Status for_each_taken(const OverlaySheetResult& sheet, Fn&& fn) {
  for (const auto& [row, entries] : sheet.cells)
    for (const CellEntry& e : entries)
      if (e.mark != Mark::none) RESULT_TRY(fn(xlsx::CellRef{e.col, row}, e));
  return {};
}

// The texts the overlay took, handed to the sheet's patcher row by row as
// the base's part streams, so that a large sheet's changes are never
// gathered into one map first. It gives the part up (the caller then sets
// the texts one by one) when a row with changes is missing from the part
// or the rows do not come in order: the patcher makes such rows only from
// changes known ahead.
class TakenTexts final : public xlsx::RowDecider {
 public:
  TakenTexts(const OverlayResult& result, const OverlaySheetResult& sheet)
      : result_(result), at_(sheet.cells.begin()), end_(sheet.cells.end()) {}

  // Told of each taken cell, in for_each_taken's order, ahead of the patching.
  void note(const xlsx::CellRef& ref) {
    if (marked_ == 0) first_row_ = ref.row;
    last_row_ = ref.row;
    min_col_ = std::min(min_col_, ref.col);
    max_col_ = std::max(max_col_, ref.col);
    ++marked_;
  }

  uint64_t marked() const { return marked_; }

  Result<bool> decide_row(uint32_t row, std::string_view, std::map<uint32_t, std::string>& texts) override {
    if (row <= row_) return false;
    row_ = row;
    for (; at_ != end_ && at_->first <= row; ++at_) {
      if (at_->first == row) {
        for (const CellEntry& e : at_->second)
          if (e.mark != Mark::none) texts.emplace(e.col, std::string(result_.text(e.current)));
        continue;
      }
      for (const CellEntry& e : at_->second)
        if (e.mark != Mark::none) return false;  // a row the part lacks
    }
    return true;
  }

  Result<size_t> after_cells(const char*, size_t len, bool) override { return len; }
  // The copy is the editor's in content; its deflated pieces may differ.
  bool bytes_as_known_ahead() const override { return false; }

  // As the editor grows the dimension for the same texts known ahead.
  std::optional<xlsx::CellRange> dimension_ahead(const xlsx::CellRange& stored) override {
    if (marked_ == 0) return std::nullopt;
    return xlsx::CellRange{std::min(stored.c1, min_col_), std::min(stored.r1, first_row_),
                           std::max(stored.c2, max_col_), std::max(stored.r2, last_row_)};
  }

 private:
  const OverlayResult& result_;
  std::map<uint32_t, std::vector<CellEntry>>::const_iterator at_, end_;
  uint32_t row_ = 0;
  uint64_t marked_ = 0;
  uint32_t first_row_ = 0, last_row_ = 0;
  uint32_t min_col_ = UINT32_MAX, max_col_ = 0;
};

// The taken texts of one base sheet written into the editor's copy: a
// large part patched as it streams, anything else through the editor's
// cell by cell changes, which give the same part.
Status write_taken_texts(const OverlayResult& result, const OverlaySheetResult& s, xlsx::WorkbookEditor& editor,
                         xlsx::SheetEditor& sheet) {
  // One walk checks every taken cell and gives the patcher their extent.
  TakenTexts taken(result, s);
  RESULT_TRY(for_each_taken(s, [&](const xlsx::CellRef& ref, const CellEntry& e) -> Status {
    if (auto checked = xlsx::check_cell_ref(ref); !checked.ok()) return fail(write_failed_text(checked.error()));
    if (auto checked = xlsx::check_cell_text(ref, result.text(e.current)); !checked.ok())
      return fail(write_failed_text(checked.error()));
    taken.note(ref);
    return {};
  }));
  if (taken.marked() == 0) return {};
  const xlsx::PackageEntry* part = editor.source().find(sheet.part());
  if (part != nullptr && part->size >= xlsx::kStreamedPatchBytes) {
    auto decided = xlsx::patch_sheet_deciding(editor.source(), sheet.part(), taken);
    if (decided.ok() && *decided && (*decided)->cells_set == taken.marked()) {
      sheet.set_patched(std::move((*decided)->patched));
      return {};
    }
  }
  return for_each_taken(s, [&](const xlsx::CellRef& ref, const CellEntry& e) -> Status {
    auto set = sheet.set_text(ref, result.text(e.current));
    if (!set.ok()) return fail(write_failed_text(set.error()));
    return {};
  });
}

}  // namespace

Result<OverlayRequest> take_overlay_request_arg(const dispatch::PageCall& call, std::string_view key) {
  return dispatch::take_record_arg(call, key, json_to_overlay_request);
}

OverlayPreviewResult preview_of(const OverlayResult& result) {
  OverlayPreviewResult out;
  out.success = true;
  out.message = overlay_summary(result);
  for (const auto& s : result.sheets) out.sheets.push_back(preview_sheet(result, s));
  out.filled_count = result.filled_total;
  out.conflict_count = result.conflict_total;
  const size_t shown = std::min(result.conflicts.size(), kPreviewConflicts);
  for (size_t i = 0; i < shown; ++i) out.conflicts.push_back(result.conflict(i));
  out.warnings = result.warnings;
  return out;
}

Result<OverlayPreviewResult> overlay_preview_body(const OverlayRequest& request) {
  RESULT_ASSIGN_OR_RETURN(OverlayResult result, overlay_workbooks(request));
  return preview_of(result);
}

Result<OverlayApplyResult> overlay_apply_body(const OverlayRequest& request) {
  RESULT_ASSIGN_OR_RETURN(OverlayResult result, overlay_workbooks(request));
  OverlayApplyResult out;
  out.message = overlay_summary(result);
  out.filled_count = result.filled_total;
  out.conflict_count = result.conflict_total;
  out.warnings = result.warnings;

  const std::string base_path = trim_text(request.base_path);
  RESULT_TRY(workbook::check_file_size(base_path));
  auto opened = xlsx::WorkbookEditor::open_path(base_path);
  if (!opened.ok()) return fail(workbook::path_error_text(base_path, opened.error()));
  xlsx::WorkbookEditor editor = std::move(opened).value();
  for (auto& s : result.sheets) {
    auto sheet = editor.sheet(s.name);
    // Only worksheets hold cells: a chartsheet of that name takes nothing.
    if (!sheet.ok()) continue;
    RESULT_TRY(write_taken_texts(result, s, editor, **sheet));
    s.cells.clear();  // handed to the editor
  }
  auto bytes = editor.to_byte_vector();
  if (!bytes.ok()) return fail(write_failed_text(bytes.error()));
  out.file_data = std::move(bytes).value();
  return out;
}

Result<OverlayApplyResult> overlay_apply_command(const OverlayRequest& request) {
  dispatch::BusyGuard guard(overlay_lock);
  if (!guard.taken()) return OverlayApplyResult{kOverlayBusyText, std::nullopt, 0, 0, {}};
  return overlay_apply_body(request);
}

namespace {

using dispatch::PageCall;
using dispatch::Responder;

void overlay_preview_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(req, take_overlay_request_arg(call, "req"));
  dispatch::answer(respond, overlay_preview_body(req));
}

void overlay_apply_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(req, take_overlay_request_arg(call, "req"));
  dispatch::answer(respond, overlay_apply_command(req));
}

const dispatch::CommandEntry kEntries[] = {
    {"overlay_preview", &overlay_preview_wrapper},
    {"overlay_apply", &overlay_apply_wrapper},
};

}  // namespace

std::span<const dispatch::CommandEntry> command_entries() { return kEntries; }

}  // namespace tabulane::overlay
