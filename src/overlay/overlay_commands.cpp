#include "overlay/overlay_commands.h"

#include <algorithm>

#include "dispatch/args.h"
#include "dispatch/record.h"
#include "dispatch/reply.h"
#include "overlay/overlay_report.h"
#include "workbook/error_texts.h"
#include "workbook/open_workbook.h"
#include "common/trim.h"
#include "xlsx/editor.h"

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
    for (const auto& [row, entries] : s.cells)
      for (const CellEntry& e : entries) {
        if (e.mark == Mark::none) continue;
        auto set = (*sheet)->set_text({e.col, row}, result.text(e.current));
        if (!set.ok()) return fail(write_failed_text(set.error()));
      }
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
