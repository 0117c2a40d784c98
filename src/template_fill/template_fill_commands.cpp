#include "template_fill/template_fill_commands.h"

#include <cerrno>

#include <filesystem>

#include "common/text_format.h"
#include "common/trim.h"
#include "common/utf8.h"
#include "platform/file_write.h"
#include "platform/path_names.h"
#include "platform/same_file.h"
#include "platform/staged_output.h"
#include "dispatch/args.h"
#include "dispatch/reply.h"
#include "template_fill/template_fill_args.h"
#include "template_fill/template_fill_engine.h"
#include "template_fill/template_fill_report.h"
#include "template_fill/template_fill_scheme.h"
#include "workbook/error_texts.h"
#include "workbook/open_workbook.h"
#include "workbook/sheet_lookup.h"
#include "workbook/sheet_source_reader.h"

namespace tabulane::template_fill {

dispatch::BusyFlag template_fill_lock{"template_fill_lock", text::kGenerateBusyText};

namespace {


// The batch checks shared by the preview and the fill.
Status check_batch_inputs(const TemplateFillBatchRequest& req) {
  if (req.jobs.empty()) return fail(text::kNoTemplates);
  if (trim_view(req.data_path).empty()) return fail(text::kChooseDataFile);
  if (trim_view(req.data_sheet).empty()) return fail(text::kChooseDataSheet);
  return {};
}

}  // namespace

Result<SheetGrid> sheet_preview_command(const std::string& path, const std::string& sheet_name,
                                        std::optional<uint32_t> max_rows) {
  const std::string p = trim_text(path);
  if (p.empty()) return fail(text::kPathInvalid);
  const std::string s = trim_text(sheet_name);
  if (s.empty()) return fail(text::kChooseSheet);
  // Only the chosen sheet is read, and of it only the cells of the rows the
  // grid can show; its extent and merged ranges are read whole.
  RESULT_ASSIGN_OR_RETURN(xlsx::Workbook wb, workbook::open_workbook_lazy(p));
  RESULT_ASSIGN_OR_RETURN(size_t index, workbook::find_sheet_index(wb, s));
  RESULT_ASSIGN_OR_RETURN(auto sheet, workbook::read_sheet_source_rows(wb, p, index, template_grid_rows(max_rows)));
  return template_sheet_grid(*sheet, max_rows, {}, declared_range_of(wb, s));
}

Result<TemplateFillPreviewResult> preview_command(const TemplateFillRequest& req) {
  RESULT_ASSIGN_OR_RETURN(TemplateFillPreview p, preview_template_fill(req));
  TemplateFillPreviewResult out;
  out.success = p.success;
  out.message = std::move(p.message);
  out.items = std::move(p.items);
  out.filled_count = p.counts.filled;
  out.missing_count = p.counts.missing;
  out.grid = std::move(p.grid);
  return out;
}

Result<TemplateFillResult> apply_body(const TemplateFillRequest& req) {
  if (req.mappings.empty()) return TemplateFillResult{text::kNoMappingsSentence, std::nullopt, 0, 0};
  RESULT_ASSIGN_OR_RETURN(FilledWorkbook filled, fill_template_workbook(req));
  TemplateFillResult out;
  out.message = format_template(text::kFilledLine, {std::to_string(filled.counts.filled), std::to_string(req.mappings.size())});
  if (filled.counts.missing > 0)
    out.message += "\n" + format_template(text::kNotWrittenLine, {std::to_string(filled.counts.missing)});
  out.file_data = std::move(filled.bytes);
  out.filled_count = filled.counts.filled;
  out.missing_count = filled.counts.missing;
  return out;
}

Result<TemplateFillResult> apply_command(const TemplateFillRequest& req) {
  dispatch::BusyGuard guard(template_fill_lock);
  if (!guard.taken()) return TemplateFillResult{text::kGenerateBusyText, std::nullopt, 0, 0};
  return apply_body(req);
}

Result<TemplateFillBatchPreviewResult> batch_preview_command(const TemplateFillBatchRequest& req) {
  RESULT_TRY(check_batch_inputs(req));
  TemplateFillBatchPreviewResult out;
  BatchMemo memo;  // the data workbook is read once for every job
  uint64_t ready = 0;
  for (const TemplateFillBatchJob& job : req.jobs) {
    TemplateFillBatchItem item{job.template_path, job.template_sheet, 0, 0, {}, false};
    if (job.mappings.empty()) {
      item.message = text::kNoMappingsSentence;
    } else {
      RESULT_ASSIGN_OR_RETURN(TemplateFillPreview p, preview_template_fill(batch_job_request(req, job), &memo));
      item.filled_count = p.counts.filled;
      item.missing_count = p.counts.missing;
      item.message = std::move(p.message);
      item.success = p.counts.missing == 0;
    }
    out.total_filled += item.filled_count;
    out.total_missing += item.missing_count;
    if (item.success) ++ready;
    out.items.push_back(std::move(item));
  }
  out.message = format_template(text::kBatchPreviewMessage, {std::to_string(req.jobs.size()), std::to_string(ready),
                                                              std::to_string(out.total_filled), std::to_string(out.total_missing)});
  return out;
}

namespace {

// The job step of the batch fill: checks the job, fills its template and
// writes the bytes to the temporary path the staging gives it.
class BatchJobs {
 public:
  explicit BatchJobs(const TemplateFillBatchRequest& req) : req_(req) {}

  // The job's planned output path: its trimmed `outputPath`.
  Result<std::string> planned_output(size_t i) const {
    std::string out = trim_text(req_.jobs[i].output_path);
    if (out.empty()) return fail(text::kNoOutputPath);
    return out;
  }

  Status write(size_t i, const std::string& temp_path) {
    const TemplateFillBatchJob& job = req_.jobs[i];
    const std::string name = platform::job_file_name(job.template_path);
    if (job.mappings.empty()) return fail(format_template(text::kJobNoMappings, {name}));
    auto filled = fill_template_workbook(batch_job_request(req_, job), &memo_);
    if (!filled.ok()) return fail(format_template(text::kJobFailed, {name, filled.error()}));
    // The folder is not created: a missing output folder fails here.
    const std::vector<uint8_t>& bytes = filled->bytes;
    auto written =
        platform::create_new_file(temp_path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!written.ok()) return fail(format_template(text::kJobWriteFailed, {name, written.error()}));
    const FillCounts c = filled->counts;
    TemplateFillBatchItem item{job.template_path, job.template_sheet, c.filled, c.missing, {}, c.missing == 0};
    item.message = c.missing > 0 ? format_template(text::kJobFilledWithMissing, {std::to_string(c.filled), std::to_string(c.missing)})
                                 : format_template(text::kJobFilled, {std::to_string(c.filled)});
    totals_.filled += c.filled;
    totals_.missing += c.missing;
    items_.push_back(std::move(item));
    return {};
  }

  std::vector<TemplateFillBatchItem>& items() { return items_; }
  const FillCounts& totals() const { return totals_; }

 private:
  const TemplateFillBatchRequest& req_;
  BatchMemo memo_;  // the data workbook is read once for every job
  std::vector<TemplateFillBatchItem> items_;
  FillCounts totals_;
};

// The batch's outputs through the staged output shared with batch replace:
// every file or none, under free names, nothing existing replaced.
Result<std::vector<std::string>> stage_batch_outputs(size_t job_count, BatchJobs& jobs) {
  platform::StagedBatch batch;
  batch.job_count = job_count;
  batch.plan_job = [&](size_t i) { return jobs.planned_output(i); };
  batch.write_job = [&](size_t i, const std::string& temp) { return jobs.write(i, temp); };
  platform::StagedOutputNames names;
  names.temporary_prefix = ".quillvane_tfill_";
  platform::StagedOutput out = platform::run_staged_output(batch, names);
  if (out.ok()) return std::move(out.final_paths);
  const platform::StagedFailure& f = *out.failure;
  switch (f.kind) {
    case platform::StagedFailureKind::job:
      return fail(f.text);
    case platform::StagedFailureKind::rename:
      return fail(format_template(text::kPublishFailed, {f.error.text}));
    case platform::StagedFailureKind::no_free_name:
      // Every free name was taken: nothing is published over a file there.
      return fail(format_template(text::kPublishFailed, {platform::system_file_error(EEXIST).text}));
  }
  return fail(f.text);
}

}  // namespace

Result<TemplateFillBatchResult> batch_apply_body(const TemplateFillBatchRequest& req) {
  RESULT_TRY(check_batch_inputs(req));
  BatchJobs jobs(req);
  RESULT_ASSIGN_OR_RETURN(std::vector<std::string> finals, stage_batch_outputs(req.jobs.size(), jobs));
  TemplateFillBatchResult out;
  out.files = finals.size();
  out.filled_count = jobs.totals().filled;
  out.missing_count = jobs.totals().missing;
  for (auto& p : finals) out.output_paths.push_back(common::to_valid_utf8(p));
  out.items = std::move(jobs.items());
  out.message = format_template(text::kBatchDone, {std::to_string(out.files), std::to_string(out.filled_count)});
  return out;
}

Result<TemplateFillBatchResult> batch_apply_command(const TemplateFillBatchRequest& req) {
  dispatch::BusyGuard guard(template_fill_lock);
  if (!guard.taken()) return fail(text::kGenerateBusyText);
  return batch_apply_body(req);
}

Status check_save_path(const std::string& output_path, const std::string& template_path,
                       const std::string& data_path) {
  const std::string out = trim_text(output_path);
  // A source left unnamed (no data file) is no file the output could be.
  auto is_source = [&](const std::string& source) {
    return !out.empty() && !source.empty() && platform::is_same_file(out, source);
  };
  if (is_source(trim_text(template_path)) || is_source(trim_text(data_path)))
    return fail(text::kOwnSourcePath);
  return {};
}

namespace {

using dispatch::PageCall;
using dispatch::Reply;
using dispatch::ReplyJson;
using dispatch::Responder;

void sheet_preview_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(path, dispatch::take_string_arg(call, "path"));
  TAKE_ARG(sheet, dispatch::take_string_arg(call, "sheetName"));
  TAKE_ARG(max_rows, dispatch::take_optional_u32_arg(call, "maxRows"));
  dispatch::answer(respond, sheet_preview_command(path, sheet, max_rows));
}

void preview_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(req, take_fill_request_arg(call));
  dispatch::answer(respond, preview_command(req));
}

void apply_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(req, take_fill_request_arg(call));
  dispatch::answer(respond, apply_command(req));
}

void batch_preview_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(req, take_batch_request_arg(call));
  dispatch::answer(respond, batch_preview_command(req));
}

void batch_apply_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(req, take_batch_request_arg(call));
  dispatch::answer(respond, batch_apply_command(req));
}

void check_save_path_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(path, dispatch::take_string_arg(call, "path"));
  TAKE_ARG(template_path, dispatch::take_string_arg(call, "templatePath"));
  TAKE_ARG(data_path, dispatch::take_string_arg(call, "dataPath"));
  dispatch::answer(respond, check_save_path(path, template_path, data_path));
}

const dispatch::CommandEntry kEntries[] = {
    {"template_fill_sheet_preview", &sheet_preview_wrapper},
    {"template_fill_preview", &preview_wrapper},
    {"template_fill_apply", &apply_wrapper},
    {"template_fill_batch_preview", &batch_preview_wrapper},
    {"template_fill_batch_apply", &batch_apply_wrapper},
    {"template_fill_check_save_path", &check_save_path_wrapper},
    {"list_template_fill_schemes", &list_schemes_wrapper},
    {"load_template_fill_scheme", &load_scheme_wrapper},
    {"save_template_fill_scheme", &save_scheme_wrapper},
    {"delete_template_fill_scheme", &delete_scheme_wrapper},
};

}  // namespace

std::span<const dispatch::CommandEntry> command_entries() { return kEntries; }

}  // namespace tabulane::template_fill
