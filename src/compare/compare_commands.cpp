#include "compare/compare_commands.h"

#include "compare/compare_export.h"
#include "compare/compare_records.h"
#include "compare/compare_replies.h"
#include "dispatch/args.h"
#include "dispatch/record.h"
#include "dispatch/reply.h"

namespace tabulane::compare {

Result<CompareArgs> take_compare_args(const dispatch::PageCall& call) {
  using namespace dispatch;
  using A = CompareArgs;
  static const ArgsReader<A> reader{
      arg("baseData", &A::base_data, take_rows_arg),
      arg("compareData", &A::compare_data, take_rows_arg),
      arg("keyColumns", &A::key_columns, take_index_list_arg),
      arg("compareColumns", &A::compare_columns, take_index_list_arg),
      arg("matchMode", &A::match_mode, take_string_arg),
      arg("columnNames", &A::column_names, take_string_list_arg),
  };
  return reader.read(call);
}

Result<ReportArgs> take_report_args(const dispatch::PageCall& call) {
  using namespace dispatch;
  using A = ReportArgs;
  static const ArgsReader<A> reader{
      arg("baseFile", &A::base_file, take_string_arg),
      arg("results", &A::results, record_arg(list_of(read_file_diff_result))),
      arg("columnNames", &A::column_names, take_string_list_arg),
      arg("outputPath", &A::output_path, take_string_arg),
  };
  return reader.read(call);
}

Result<PairArgs> take_pair_args(const dispatch::PageCall& call) {
  using namespace dispatch;
  using A = PairArgs;
  static const ArgsReader<A> reader{
      arg("rowsA", &A::rows_a, take_rows_arg),
      arg("rowsB", &A::rows_b, take_rows_arg),
      arg("nameLeft", &A::name_left, take_string_arg),
      arg("nameRight", &A::name_right, take_string_arg),
      arg("outputPath", &A::output_path, take_string_arg),
  };
  return reader.read(call);
}

namespace {

using dispatch::PageCall;
using dispatch::Responder;

void compare_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(args, take_compare_args(call));
  dispatch::answer(respond, Result<CompareOutcome>(compare_by_key_columns(args.base_data, args.compare_data,
                                                                          args.key_columns, args.compare_columns,
                                                                          args.match_mode, args.column_names)));
}

void report_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(args, take_report_args(call));
  dispatch::answer(respond, export_diff_report(args.results, args.column_names, args.output_path));
}

void pair_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(args, take_pair_args(call));
  dispatch::answer(respond,
                   export_diff_pair(args.rows_a, args.rows_b, args.name_left, args.name_right, args.output_path));
}

const dispatch::CommandEntry kEntries[] = {
    {"compare_by_key_columns_command", &compare_wrapper},
    {"export_diff_to_excel_command", &report_wrapper},
    {"export_diff_pair_to_excel_command", &pair_wrapper},
};

}  // namespace

std::span<const dispatch::CommandEntry> command_entries() { return kEntries; }

}  // namespace tabulane::compare
