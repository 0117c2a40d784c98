#include "mapping/mapping_commands.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "common/text_format.h"
#include "common/trim.h"
#include "dispatch/args.h"
#include "dispatch/record.h"
#include "dispatch/reply.h"
#include "mapping/mapping_engine.h"
#include "mapping/mapping_output.h"
#include "mapping/mapping_replies.h"
#include "mapping/mapping_report.h"
#include "mapping/mapping_scheme.h"
#include "mapping/mapping_schemes.h"
#include "platform/same_file.h"
#include "platform/file_read.h"
#include "workbook/column_listing.h"
#include "workbook/header_rows.h"
#include "workbook/sheet_source_reader.h"
#include "workbook/workbook_cache.h"

namespace tabulane::mapping {

dispatch::BusyFlag mapping_output_lock{"mapping_output_lock", text::kBusy};

namespace {

using dispatch::PageCall;
using dispatch::Reply;
using dispatch::Responder;

std::string num(uint64_t v) { return std::to_string(v); }

std::string problem_lines(const std::vector<std::string>& problems) {
  std::string out;
  for (const std::string& p : problems) out += "\n" + format_template(text::kProblemLine, {p});
  return out;
}

MappingTableResult refused_table(const char* message) { return MappingTableResult{false, message, {}, {}, 0}; }

workbook::ColumnsResult list_sources_columns(const std::vector<SourceSheetRef>& sources, uint32_t header_row) {
  workbook::ColumnsResult out;
  out.sheets_columns.emplace();
  std::unordered_set<std::string> seen;
  std::unordered_map<std::string, workbook::CachedWorkbook> opened;
  for (const SourceSheetRef& src : sources) {
    const std::string path = trim_text(src.path);
    const std::string sheet_name = trim_text(src.sheet_name);
    if (path.empty() || sheet_name.empty()) continue;
    if (!platform::path_exists(path)) continue;
    auto it = opened.find(path);
    if (it == opened.end()) {
      auto entry = workbook::open_workbook_cached(path);
      if (!entry.ok()) continue;
      it = opened.emplace(path, std::move(entry).value()).first;
    }
    auto sheet = workbook::load_sheet_rows_by_name(it->second, sheet_name, header_row == 0 ? 1 : header_row);
    if (!sheet.ok()) continue;
    workbook::ColumnListing listing = workbook::read_sheet_columns(workbook::WorksheetSource(**sheet), header_row);
    for (size_t i = 0; i < listing.names.size(); ++i) {
      if (!seen.insert(listing.names[i]).second) continue;
      out.columns.push_back(listing.names[i]);
      out.columns_meta.push_back(listing.letters[i]);
    }
    out.sheets_columns->push_back(
        workbook::SheetColumns{path, sheet_name, true, std::move(listing.names), std::move(listing.letters)});
  }
  for (auto& [path, entry] : opened) workbook::store_cached_workbook(path, std::move(entry));
  out.output_headers = out.columns;
  return out;
}

MappingTableResult map_sources_command(const std::vector<SourceSheetRef>& sources, const MappingScheme& scheme,
                                       uint32_t header_row) {
  if (sources.empty()) return refused_table(text::kNoSources);
  if (scheme.target.columns.empty()) return refused_table(text::kNoTargetColumns);
  MappingOutcome o = map_sources_to_target(sources, scheme, header_row);
  MappingTableResult out;
  if (o.past_sheet) {
    // Rows no result sheet can hold: refused with the text generating the
    // table from them would give.
    out.message = format_template(text::kWriteFailed, {check_mapping_rows(o.headers, o.rows).error()});
    out.headers = std::move(o.headers);
    return out;
  }
  if (o.ok_count > 0) {
    out.success = true;
    out.message = format_template(text::kMapped, {num(o.ok_count), num(o.rows.size())});
    if (!o.problems.empty()) out.message += text::kMappedProblems + problem_lines(o.problems);
    out.total_row_count = o.rows.size();
    out.rows = std::move(o.rows);
  } else {
    out.message = text::kNothingRead + problem_lines(o.problems);
  }
  out.headers = std::move(o.headers);
  return out;
}

MappingTableResult preview_command(const std::vector<SourceSheetRef>& sources, const MappingScheme& scheme,
                                   uint32_t header_row, std::optional<uint32_t> max_rows) {
  if (sources.empty()) return refused_table(text::kNoSourcesPreview);
  if (scheme.target.columns.empty()) return refused_table(text::kNoTargetColumns);
  const size_t per_sheet = std::clamp<uint32_t>(max_rows.value_or(3), 1, 20);
  const size_t total = std::min<size_t>(sources.size() * per_sheet, 200);
  MappingOutcome o = map_sources_to_target(sources, scheme, header_row, RowCaps{total, per_sheet});
  MappingTableResult out;
  if (o.ok_count == 0) {
    out.message = text::kNothingPreviewed;
    if (!o.problems.empty()) out.message += "\n" + problem_lines(o.problems);
    return out;
  }
  out.success = true;
  out.message = format_template(text::kPreviewMessage,
                                {num(o.headers.size()), num(o.ok_count), num(per_sheet), num(o.rows.size())});
  if (!o.problems.empty()) out.message += text::kPreviewProblems + problem_lines(o.problems);
  out.headers = std::move(o.headers);
  out.total_row_count = o.rows.size();
  out.rows = std::move(o.rows);
  return out;
}

MappingOutputResult apply_command(const std::vector<SourceSheetRef>& sources, const MappingScheme& scheme,
                                  uint32_t header_row) {
  dispatch::BusyGuard guard(mapping_output_lock);
  if (!guard.taken()) return MappingOutputResult{text::kBusy, std::nullopt, std::nullopt};
  if (sources.empty()) return MappingOutputResult{text::kNoSources, std::nullopt, std::nullopt};
  if (scheme.target.columns.empty()) return MappingOutputResult{text::kNoTargetColumns, std::nullopt, std::nullopt};
  MappingOutcome o = map_sources_to_target(sources, scheme, header_row);
  if (o.ok_count == 0) {
    std::string message = std::string(text::kNothingGenerated) + "\n";
    for (const std::string& p : o.problems) message += "\n" + format_template(text::kProblemLine, {p});
    return MappingOutputResult{message, std::nullopt, std::nullopt};
  }
  return write_mapped_result(o.headers, o.rows, o.ok_count, o.problems, text::kProblemsHead);
}

struct ColumnsArgs {
  std::vector<SourceSheetRef> sources;
  uint32_t header_row = 1;
};

struct MapArgs {
  std::vector<SourceSheetRef> sources;
  MappingScheme scheme;
  uint32_t header_row = 1;
  std::optional<uint32_t> max_rows;
};

struct FinalizeArgs {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
  uint32_t ok_count = 0;
  std::vector<std::string> errors;
};

auto sources_taker = [](const PageCall& call, std::string_view) { return take_sources_arg(call); };
auto scheme_taker = [](const PageCall& call, std::string_view) { return take_scheme_arg(call); };

void list_sources_columns_wrapper(const PageCall& call, const Responder& respond) {
  using namespace dispatch;
  static const ArgsReader<ColumnsArgs> reader{
      arg("sources", &ColumnsArgs::sources, sources_taker),
      arg("headerRow", &ColumnsArgs::header_row, take_u32_arg),
  };
  TAKE_ARG(args, reader.read(call));
  respond(Reply::success(ReplyJson(list_sources_columns(args.sources, args.header_row))));
}

// The three commands that map sheets read `sources`, `scheme`,
// `sourceHeaderRow` and, for the preview, `maxRowsPerSheet`.
Result<MapArgs> take_map_args(const PageCall& call, bool preview) {
  using namespace dispatch;
  static const ArgsReader<MapArgs> reader{
      arg("sources", &MapArgs::sources, sources_taker),
      arg("scheme", &MapArgs::scheme, scheme_taker),
      arg("sourceHeaderRow", &MapArgs::header_row, take_u32_arg),
  };
  RESULT_ASSIGN_OR_RETURN(MapArgs args, reader.read(call));
  if (preview) {
    RESULT_ASSIGN_OR_RETURN(args.max_rows, take_optional_u32_arg(call, "maxRowsPerSheet"));
  }
  return args;
}

void map_mapping_sources_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(args, take_map_args(call, false));
  respond(Reply::success_raw(write_mapping_table_response(map_sources_command(args.sources, args.scheme, args.header_row))));
}

void preview_mapping_merge_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(args, take_map_args(call, true));
  respond(Reply::success_raw(
      write_mapping_table_response(preview_command(args.sources, args.scheme, args.header_row, args.max_rows))));
}

void apply_mapping_merge_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(args, take_map_args(call, false));
  respond(Reply::success(write_mapping_output_response(apply_command(args.sources, args.scheme, args.header_row))));
}

void finalize_mapping_apply_wrapper(const PageCall& call, const Responder& respond) {
  using namespace dispatch;
  static const ArgsReader<FinalizeArgs> reader{
      arg("headers", &FinalizeArgs::headers, take_string_list_arg),
      arg("rows", &FinalizeArgs::rows, take_rows_arg),
      arg("okCount", &FinalizeArgs::ok_count, take_u32_arg),
      arg("errors", &FinalizeArgs::errors, take_string_list_arg),
  };
  TAKE_ARG(args, reader.read(call));
  respond(Reply::success(
      write_mapping_output_response(finalize_mapping_output(args.headers, args.rows, args.ok_count, args.errors))));
}

void list_schemes_wrapper(const PageCall&, const Responder& respond) {
  dispatch::answer(respond, list_mapping_schemes());
}

void load_scheme_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(id, dispatch::take_string_arg(call, "id"));
  dispatch::answer(respond, load_mapping_scheme(id));
}

void save_scheme_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(scheme, take_scheme_arg(call));
  dispatch::answer(respond, save_mapping_scheme(std::move(scheme)));
}

void delete_scheme_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(id, dispatch::take_string_arg(call, "id"));
  dispatch::answer(respond, delete_mapping_scheme(id));
}

// For each path, the index of the first path in the list that names the same
// file (its own index when none before it does). The view adds a source file
// once however its path is spelled ("//", "./", a link): a file added twice
// would give its rows twice.
void same_mapping_files_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(paths, dispatch::take_string_list_arg(call, "paths"));
  dispatch::ReplyJson same_as = dispatch::ReplyJson::array();
  std::unordered_map<std::string, size_t> first_of;
  for (size_t i = 0; i < paths.size(); ++i)
    same_as.push_back(first_of.try_emplace(platform::same_file_key(trim_text(paths[i])), i).first->second);
  dispatch::ReplyJson reply = dispatch::reply_object(1);
  reply["sameAs"] = std::move(same_as);
  respond(Reply::success(std::move(reply)));
}

const dispatch::CommandEntry kEntries[] = {
    {"list_mapping_schemes", &list_schemes_wrapper},
    {"load_mapping_scheme", &load_scheme_wrapper},
    {"save_mapping_scheme", &save_scheme_wrapper},
    {"delete_mapping_scheme", &delete_scheme_wrapper},
    {"list_sources_columns", &list_sources_columns_wrapper},
    {"map_mapping_sources", &map_mapping_sources_wrapper},
    {"preview_mapping_merge", &preview_mapping_merge_wrapper},
    {"apply_mapping_merge", &apply_mapping_merge_wrapper},
    {"same_mapping_files", &same_mapping_files_wrapper},
    // The view hands back every row it collected: read as text rows.
    {"finalize_mapping_apply", &finalize_mapping_apply_wrapper, dispatch::Runs::main, {}, "rows"},
};

}  // namespace

std::span<const dispatch::CommandEntry> command_entries() { return kEntries; }

}  // namespace tabulane::mapping
