#include "merge/merge_commands.h"

#include "dispatch/args.h"
#include "dispatch/record.h"
#include "dispatch/registry.h"
#include "dispatch/reply.h"
#include "merge/merge_engine.h"
#include "merge/merge_preview_rows.h"
#include "merge/merge_report.h"
#include "merge/merge_save.h"
#include "merge/merged_workbook.h"
#include "merge/title_row.h"
#include "workbook/error_texts.h"

namespace tabulane::merge {

dispatch::BusyFlag merge_lock{"merge_lock", kMergeBusyText};

namespace {

MergeResult run_engine(const MergeArgs& a) {
  if (a.selected_files && !a.selected_files->empty())
    return merge_sheets(*a.selected_files, a.include_source, a.header_row);
  return merge_paths(a.paths, a.include_source, a.header_row);
}

// merge_excel's answer when the writer refuses the table.
std::string write_failed_message(const std::string& writer_text) {
  return "写入合并文件失败：" + workbook::xlsx_write_error_text(writer_text);
}

MergeCounts counts_of(const MergeTable& t) {
  return MergeCounts{t.prefix_rows.size(), t.data_row_count(), t.headers.size()};
}

}  // namespace

Result<MergeArgs> take_merge_args(const dispatch::PageCall& call) {
  using namespace dispatch;
  static const ArgsReader<MergeArgs> reader{
      arg("paths", &MergeArgs::paths, take_string_list_arg),
      arg("selectedFiles", &MergeArgs::selected_files, take_merge_selections_arg),
      arg("includeSource", &MergeArgs::include_source, take_bool_arg),
      arg("headerRow", &MergeArgs::header_row, take_u32_arg),
  };
  return reader.read(call);
}

Result<MergePreviewResult> preview_merge_body(const MergeArgs& args) {
  MergePreviewResult out;
  if (std::string msg = input_check_message(args.paths); !msg.empty()) {
    out.message = std::move(msg);
    return out;
  }
  MergeResult merged = run_engine(args);
  out.failed_paths = merged.failed_paths;
  out.errors = merged.errors;
  if (!merged.table) {
    out.message = no_table_message("没有成功读取任何文件，无法预览合并结果。", merged.errors);
    return out;
  }
  const MergeTable& t = *merged.table;
  // A table the writer would refuse is answered with the text merge_excel
  // would give, before anything is shown of it.
  if (auto limits = check_merged_table(t); !limits.ok()) {
    out.message = write_failed_message(limits.error());
    return out;
  }
  const MergeCounts c = counts_of(t);
  const size_t shown = std::min<size_t>(c.data_rows, kPreviewRowCap);
  const size_t w = preview_width(t, shown);
  out.prefix_rows = read_preview_rows(t, w, 1, c.prefix_rows);
  out.headers = read_preview_rows(t, w, c.prefix_rows + 1, 1).front();
  out.rows = read_preview_rows(t, w, c.prefix_rows + 2, shown);
  out.prefix_spans = t.prefix_spans;
  for (auto& spans : out.prefix_spans) spans.resize(std::min(spans.size(), w));
  out.total_row_count = c.prefix_rows + 1 + c.data_rows;
  out.title_row_suspected = merged.title_row_suspected;
  out.title_row_file_count = merged.title_row_file_count;
  out.title_row_files = merged.title_row_files;
  std::string warning;
  if (merged.title_row_suspected) {
    warning = title_row_warning_text(merged.title_row_files);
    out.title_row_warning = warning;
  }
  out.message = preview_message(c, args.header_row, !merged.errors.empty(), warning);
  out.success = true;
  return out;
}

MergeExcelResult merge_excel_body(const MergeArgs& args) {
  MergeExcelResult out;
  if (std::string msg = input_check_message(args.paths); !msg.empty()) {
    out.message = std::move(msg);
    return out;
  }
  MergeResult merged = run_engine(args);
  if (!merged.table) {
    out.message = no_table_message("没有成功读取任何文件，无法生成合并表。", merged.errors);
    return out;
  }
  // The writer's limits are checked before the workbook is built, so a table
  // it would refuse costs no writing; the data rows' cells are checked by the
  // build, before it writes any of them.
  if (auto limits = check_merged_table(*merged.table, MergeCheck::head_rows); !limits.ok()) {
    out.message = write_failed_message(limits.error());
    return out;
  }
  auto workbook = make_merged_workbook(*merged.table);
  if (!workbook.ok()) {
    out.message = "写入合并文件失败：" + workbook.error();
    return out;
  }
  std::vector<std::string> lines = merge_report_lines(merged.merged_files, counts_of(*merged.table), merged.errors);

  // The package is written to the file as it is made, never held whole.
  auto saved = save_merged_workbook(**workbook);
  workbook->reset();
  if (saved.ok()) {
    for (auto& l : saved_report_lines(*saved)) lines.push_back(std::move(l));
    out.saved_path = std::move(saved).value();
  } else {
    // The attempt spent the workbook: the bytes handed back are made again
    // from the table, the same bytes. A package the zip format refuses
    // fails here as building it whole fails.
    auto bytes = build_merged_workbook(*merged.table);
    if (!bytes.ok()) {
      out.message = "写入合并文件失败：" + bytes.error();
      return out;
    }
    for (auto& l : unsaved_report_lines(saved.error())) lines.push_back(std::move(l));
    out.file_data = std::vector<uint8_t>(bytes->begin(), bytes->end());
  }
  out.message = join_lines(lines);
  return out;
}

MergeExcelResult merge_excel_command(const MergeArgs& args) {
  dispatch::BusyGuard guard(merge_lock);
  if (!guard.taken()) return MergeExcelResult{kMergeBusyText, std::nullopt, std::nullopt};
  return merge_excel_body(args);
}

namespace {

using dispatch::PageCall;
using dispatch::Reply;
using dispatch::ReplyJson;
using dispatch::Responder;

void preview_merge_excel_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(args, take_merge_args(call));
  dispatch::answer(respond, preview_merge_body(args));
}

void merge_excel_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(args, take_merge_args(call));
  // Every outcome, the busy one included, is a reply; the workbook's bytes,
  // when it could not be saved, move into the reply.
  respond(Reply::success(ReplyJson(merge_excel_command(args))));
}

const dispatch::CommandEntry kEntries[] = {
    {"preview_merge_excel", &preview_merge_excel_wrapper},
    {"merge_excel", &merge_excel_wrapper},
};

}  // namespace

std::span<const dispatch::CommandEntry> command_entries() { return kEntries; }

}  // namespace tabulane::merge
