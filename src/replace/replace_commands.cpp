#include "replace/replace_commands.h"

#include <filesystem>

#include "common/parallel_tasks.h"
#include "common/text_format.h"
#include "common/trim.h"
#include "common/utf8.h"
#include "dispatch/args.h"
#include "dispatch/record.h"
#include "dispatch/registry.h"
#include "dispatch/reply.h"
#include "platform/file_read.h"
#include "platform/path_names.h"
#include "platform/staged_output.h"
#include "replace/replace_engine.h"
#include "replace/replace_report.h"
#include "replace/replace_schemes.h"
#include "workbook/error_texts.h"

namespace tabulane::replace {
namespace {

// Files replaced at once in a batch: one a core, up to this many, spread
// evenly (common::even_thread_count).
constexpr size_t kMostParallelFiles = 8;

uint64_t source_bytes(const std::string& path) {
  const std::optional<platform::PathFacts> facts = platform::path_facts(path);
  return facts ? facts->size : 0;
}

std::string staged_failure_text(const platform::StagedFailure& f) {
  switch (f.kind) {
    case platform::StagedFailureKind::job:
      return f.text;
    case platform::StagedFailureKind::rename:
      return workbook::describe_write_error(f.error.text, f.planned_path);
    case platform::StagedFailureKind::no_free_name:
      return format_template(kNoFreeNameTemplate, {common::to_valid_utf8(f.planned_path)});
  }
  return f.text;
}

}  // namespace

Result<ReplaceResult> apply_batch_replace(const ReplaceArgs& args) {
  const std::string path = trim_text(args.path);
  if (path.empty()) return fail(kBlankPathText);
  const std::string output = trim_text(args.outputPath);
  if (output.empty()) return fail(kNoOutputPathText);
  RESULT_ASSIGN_OR_RETURN(std::vector<std::string> sheets, keep_valid_sheet_names(args.sheetNames));
  RESULT_ASSIGN_OR_RETURN(std::vector<ReplaceRule> rules, keep_valid_rules(args.rules));
  const bool partial = is_partial_mode(args.mode);
  RESULT_ASSIGN_OR_RETURN(uint64_t changed, replace_in_workbook(path, sheets, rules, partial, args.scope, output));
  ReplaceResult r;
  r.sheets = sheets.size();
  r.cells_changed = changed;
  r.message = format_template(kSingleMessageTemplate, {std::to_string(r.sheets), std::to_string(changed)});
  return r;
}

Result<BatchReplaceResult> apply_batch_replace_batch(const BatchReplaceArgs& args) {
  if (args.jobs.empty()) return fail(kNoJobsText);
  RESULT_ASSIGN_OR_RETURN(std::vector<ReplaceRule> rules, keep_valid_rules(args.rules));
  const bool partial = is_partial_mode(args.mode);

  struct Planned {
    std::string source;
    std::vector<std::string> sheets;
    uint64_t bytes = 0;  // the source's size, for the order files are begun in
    uint64_t changed = 0;
  };
  std::vector<Planned> plans(args.jobs.size());

  platform::StagedBatch batch;
  batch.job_count = args.jobs.size();
  batch.plan_job = [&](std::size_t i) -> Result<std::string> {
    const BatchReplaceFileJob& job = args.jobs[i];
    Planned& plan = plans[i];
    plan.source = trim_text(job.path);
    if (plan.source.empty()) return fail(kBlankPathText);
    std::string planned = trim_text(job.outputPath);
    if (planned.empty()) return fail(kNoOutputPathText);
    RESULT_ASSIGN_OR_RETURN(plan.sheets, keep_valid_sheet_names(job.sheetNames));
    plan.bytes = source_bytes(plan.source);
    return planned;
  };
  // The files are independent: a few are replaced side by side, each on its
  // own thread, each holding one workbook's working set.
  batch.write_job = [&](std::size_t i, const std::string& temporary) -> Status {
    Planned& plan = plans[i];
    auto changed = replace_in_workbook(plan.source, plan.sheets, rules, partial, args.scope, temporary);
    if (!changed.ok()) return fail(format_template(kJobFailedTemplate, {platform::job_file_name(plan.source), changed.error()}));
    plan.changed = *changed;
    return {};
  };
  batch.parallel_writes = unsigned(common::even_thread_count(args.jobs.size(), kMostParallelFiles));
  // A file's work follows its size: the largest begun first, so that a large
  // file is not left to run alone at the end.
  batch.write_weight = [&](std::size_t i) { return plans[i].bytes; };
  platform::StagedOutputNames names;
  names.temporary_prefix = kTemporaryPrefix;
  platform::StagedOutput staged = platform::run_staged_output(batch, names);
  if (!staged.ok()) return fail(staged_failure_text(*staged.failure));
  BatchReplaceResult out;
  for (const Planned& plan : plans) {
    out.files += 1;
    out.sheets += plan.sheets.size();
    out.cellsChanged += plan.changed;
  }

  out.message = format_template(kBatchMessageTemplate, {std::to_string(out.files), std::to_string(out.sheets),
                                                       std::to_string(out.cellsChanged)});
  for (const std::string& p : staged.final_paths) out.outputPaths.push_back(common::to_valid_utf8(p));
  return out;
}

namespace {

using dispatch::PageCall;
using dispatch::Responder;

void apply_batch_replace_wrapper(const PageCall& call, const Responder& respond) {
  using namespace dispatch;
  using A = ReplaceArgs;
  static const ArgsReader<A> reader{
      arg("path", &A::path, take_string_arg),
      arg("sheetNames", &A::sheetNames, take_string_list_arg),
      arg("rules", &A::rules, record_arg(list_of(json_to_replace_rule))),
      arg("mode", &A::mode, take_string_arg),
      arg("scope", &A::scope, record_arg(json_to_replace_scope)),
      arg("outputPath", &A::outputPath, take_string_arg),
  };
  TAKE_ARG(args, reader.read(call));
  answer(respond, apply_batch_replace(args));
}

void apply_batch_replace_batch_wrapper(const PageCall& call, const Responder& respond) {
  using namespace dispatch;
  using A = BatchReplaceArgs;
  static const ArgsReader<A> reader{
      arg("jobs", &A::jobs, record_arg(list_of(json_to_batch_job))),
      arg("rules", &A::rules, record_arg(list_of(json_to_replace_rule))),
      arg("mode", &A::mode, take_string_arg),
      arg("scope", &A::scope, record_arg(json_to_replace_scope)),
  };
  TAKE_ARG(args, reader.read(call));
  answer(respond, apply_batch_replace_batch(args));
}

void list_schemes_wrapper(const PageCall&, const Responder& respond) {
  dispatch::answer(respond, list_replace_schemes());
}

void load_scheme_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(id, dispatch::take_string_arg(call, "id"));
  dispatch::answer(respond, load_replace_scheme(id));
}

void save_scheme_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(scheme, dispatch::take_record_arg(call, "scheme", json_to_replace_scheme));
  dispatch::answer(respond, save_replace_scheme(std::move(scheme)));
}

void delete_scheme_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(id, dispatch::take_string_arg(call, "id"));
  dispatch::answer(respond, delete_replace_scheme(id));
}

const dispatch::CommandEntry kEntries[] = {
    {"apply_batch_replace", &apply_batch_replace_wrapper},
    {"apply_batch_replace_batch", &apply_batch_replace_batch_wrapper},
    {"list_replace_schemes", &list_schemes_wrapper},
    {"load_replace_scheme", &load_scheme_wrapper},
    {"save_replace_scheme", &save_scheme_wrapper},
    {"delete_replace_scheme", &delete_scheme_wrapper},
};

}  // namespace

std::span<const dispatch::CommandEntry> command_entries() { return kEntries; }

}  // namespace tabulane::replace
