#include "keep_list/keep_list_commands.h"

#include <algorithm>

#include "dispatch/args.h"
#include "dispatch/record.h"
#include "dispatch/reply.h"
#include "keep_list/keep_list_report.h"
#include "keep_list/keep_list_stream.h"

namespace tabulane::keep_list {

dispatch::BusyFlag keep_list_output_lock{"keep_list_output_lock", kBusyText};

using dispatch::Json;

namespace {

Result<KeepListKey> read_keep_list_key(const Json& v) {
  static const dispatch::RecordReader<KeepListKey> reader{
      "struct KeepListKey",
      dispatch::ArrayForm::exact,
      {
          dispatch::field("sourceCol", &KeepListKey::source_col, dispatch::json_to_string),
          dispatch::field("listCol", &KeepListKey::list_col, dispatch::json_to_string),
      }};
  return reader.read(v);
}

Result<KeepListRequest> read_keep_list_request(const Json& v) {
  static const dispatch::RecordReader<KeepListRequest> reader{
      "struct KeepListRequest",
      dispatch::ArrayForm::exact,
      {
          dispatch::field("sourcePath", &KeepListRequest::source_path, dispatch::json_to_string),
          dispatch::field("sourceSheet", &KeepListRequest::source_sheet, dispatch::json_to_string),
          dispatch::field("sourceHeaderRow", &KeepListRequest::source_header_row, dispatch::json_to_u32),
          dispatch::field("listPath", &KeepListRequest::list_path, dispatch::json_to_string),
          dispatch::field("listSheet", &KeepListRequest::list_sheet, dispatch::json_to_string),
          dispatch::field("listHeaderRow", &KeepListRequest::list_header_row, dispatch::json_to_u32),
          dispatch::field("keys", &KeepListRequest::keys, dispatch::list_of(read_keep_list_key)),
          dispatch::field("mode", &KeepListRequest::mode, dispatch::json_to_string),
      }};
  return reader.read(v);
}

}  // namespace

Result<KeepListRequest> take_keep_list_request_arg(const dispatch::PageCall& call, std::string_view key) {
  return dispatch::take_record_arg(call, key, read_keep_list_request);
}

KeepListPreviewResult preview_of(const KeepListOutcome& o) {
  KeepListPreviewResult out;
  out.message = preview_message(o);
  out.headers = o.headers;
  const size_t shown = std::min<size_t>(o.rows.size(), kPreviewRows);
  out.rows.assign(o.rows.begin(), o.rows.begin() + shown);
  out.source_rows = o.source_rows;
  out.list_keys = o.list_keys;
  out.matched_rows = o.matched_rows;
  out.unmatched_rows = o.unmatched_rows;
  out.kept_rows = o.rows.size();
  out.list_unused = o.list_unused;
  out.mode = o.mode;
  if (o.mode == "mark")
    for (size_t i = 0; i < shown; ++i)
      if (o.hits[i]) out.hit_rows.push_back(i);
  return out;
}

Result<KeepListPreviewResult> keep_list_preview_body(const KeepListRequest& request) {
  RESULT_ASSIGN_OR_RETURN(KeepListOutcome outcome, run_keep_list(request));
  return preview_of(outcome);
}

Result<KeepListApplyResult> keep_list_apply_body(const KeepListRequest& request) {
  if (auto streamed = keep_list_apply_streamed(request)) return std::move(*streamed);
  return keep_list_apply_whole(request);
}

Result<KeepListApplyResult> keep_list_apply_whole(const KeepListRequest& request) {
  RESULT_ASSIGN_OR_RETURN(KeepListOutcome o, run_keep_list(request));
  if (o.rows.empty())
    return KeepListApplyResult{nothing_kept_message(o), std::nullopt, o.source_rows, o.matched_rows, 0, o.list_unused};
  RESULT_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, build_keep_list_workbook(o));
  return KeepListApplyResult{apply_message(o), std::move(bytes), o.source_rows, o.matched_rows, o.kept_rows(),
                             o.list_unused};
}

Result<KeepListApplyResult> keep_list_apply_command(const KeepListRequest& request) {
  dispatch::BusyGuard guard(keep_list_output_lock);
  if (!guard.taken()) return KeepListApplyResult{kBusyText, std::nullopt, 0, 0, 0, 0};
  return keep_list_apply_body(request);
}

namespace {

using dispatch::PageCall;
using dispatch::Responder;

void keep_list_preview_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(req, take_keep_list_request_arg(call, "req"));
  dispatch::answer(respond, keep_list_preview_body(req));
}

void keep_list_apply_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(req, take_keep_list_request_arg(call, "req"));
  dispatch::answer(respond, keep_list_apply_command(req));
}

const dispatch::CommandEntry kEntries[] = {
    {"keep_list_preview", &keep_list_preview_wrapper},
    {"keep_list_apply", &keep_list_apply_wrapper},
};

}  // namespace

std::span<const dispatch::CommandEntry> command_entries() { return kEntries; }

}  // namespace tabulane::keep_list
