#include "dims/dims_commands.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/os_error.h"
#include "common/text_format.h"
#include "common/trim.h"
#include "dims/dims_engine.h"
#include "dims/dims_report.h"
#include "dispatch/args.h"
#include "dispatch/record.h"
#include "dispatch/reply.h"
#include "workbook/error_texts.h"
#include "workbook/open_workbook.h"
#include "workbook/sheet_source_reader.h"
#include "xlsx/editor.h"

namespace tabulane::dims {

namespace {

// Rows of a sheet whose cells the figures need: the 6-row text sample and the
// 12-row font sample. The extent, row and column records come whole.
constexpr uint32_t kSampledRows = 12;

// Neither command limits the workbook's size; a file whose metadata cannot
// be read is "文件不存在。".
std::string no_file_text(const std::string&, int) { return kNoFileText; }
const workbook::FileRules kDimsFiles{workbook::kNoSizeLimit, &no_file_text};

// One sheet with the cells of its first `rows` rows. Sheets are read one at
// a time, so memory follows the largest sheet's sampled rows, not the whole
// workbook.
Result<std::unique_ptr<workbook::SheetSource>> read_sheet(const xlsx::Workbook& wb, const std::string& path,
                                                          size_t index) {
  return workbook::read_sheet_source_rows(wb, path, index, kSampledRows);
}

bool in_range(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

}  // namespace

Result<SetDimensionsArgs> take_set_dimensions_args(const dispatch::PageCall& call) {
  using namespace dispatch;
  using A = SetDimensionsArgs;
  static const ArgsReader<A> reader{
      arg("path", &A::path, take_string_arg),
      arg("sheetNames", &A::sheet_names, take_string_list_arg),
      arg("height", &A::height, take_optional_number_arg),
      arg("width", &A::width, take_optional_number_arg),
      arg("outputPath", &A::output_path, take_string_arg),
  };
  return reader.read(call);
}

Result<std::vector<SheetDimensions>> inspect_sheets_dimensions(const std::string& raw_path) {
  const std::string path = trim_text(raw_path);
  if (path.empty()) return fail(kBadPathText);
  RESULT_ASSIGN_OR_RETURN(xlsx::Workbook wb, workbook::open_workbook_lazy(path, kDimsFiles));

  std::vector<SheetDimensions> out;
  if (wb.sheet_count() == 0) return out;
  RESULT_ASSIGN_OR_RETURN(auto first, read_sheet(wb, path, 0));
  const PreviewFont font = preview_font(first.get(), wb.theme());
  out.push_back(sheet_dimensions(wb.sheets()[0].name, *first, font));
  first.reset();
  for (size_t i = 1; i < wb.sheet_count(); ++i) {
    RESULT_ASSIGN_OR_RETURN(auto sheet, read_sheet(wb, path, i));
    out.push_back(sheet_dimensions(wb.sheets()[i].name, *sheet, font));
  }
  return out;
}

Result<DimensionsResult> set_sheets_dimensions(const SetDimensionsArgs& args) {
  const std::string path = trim_text(args.path);
  if (path.empty()) return fail(kBadPathText);
  const std::string output = trim_text(args.output_path);
  if (output.empty()) return fail(kBadOutputPathText);
  if (args.height && !in_range(*args.height, 1, 409)) return fail(height_range_text());
  if (args.width && !in_range(*args.width, 0, 255)) return fail(width_range_text());
  if (!args.height && !args.width) return fail(kNothingToSetText);
  std::vector<std::string> names;
  for (const auto& n : args.sheet_names)
    if (std::string t = trim_text(n); !t.empty()) names.push_back(std::move(t));
  if (names.empty()) return fail(kNoSheetText);
  // What setting the sizes needs of the workbook: its sheet list and, for
  // the chosen sheets only, their extent. The shared strings, styles and the
  // other sheets are not read: they are copied into the output as they are,
  // so the work follows the chosen sheets, not the workbook's size.
  RESULT_ASSIGN_OR_RETURN(workbook::WorkbookPackage book, workbook::open_workbook_package(path, kDimsFiles));

  // Every name is found before anything is read at length or written.
  std::vector<const xlsx::SheetInfo*> chosen;
  for (const auto& n : names) {
    const xlsx::SheetInfo* found = nullptr;
    for (const auto& info : book.sheets)
      if (info.name == n) {
        found = &info;
        break;
      }
    if (!found) return fail(format_template("找不到工作表：{}", {n}));
    chosen.push_back(found);
  }

  auto editor = xlsx::WorkbookEditor::open_path(path);
  if (!editor.ok()) return fail(format_template("{}: {}", {path, editor.error()}));
  const double stored_width = args.width ? stored_column_width(*args.width) : 0.0;

  DimensionsResult result;
  std::vector<std::string> empty_sheets;
  for (size_t k = 0; k < names.size(); ++k) {
    const xlsx::SheetInfo& info = *chosen[k];
    // A chartsheet, or a sheet whose part is missing, has no cells, rows,
    // columns or sheet format: it counts as empty and nothing is stored.
    const bool has_part = info.kind == xlsx::SheetKind::worksheet && !info.part.empty();
    uint32_t max_row = 0, max_col = 0;
    if (has_part) {
      RESULT_ASSIGN_OR_RETURN(auto extent, workbook::read_sheet_extent(book, path, info));
      max_row = extent.first;
      max_col = extent.second;
    }
    const SheetPlan plan = plan_sheet(max_row, max_col, args.height.has_value(), args.width.has_value());
    ++result.sheets;
    result.rows += plan.rows;
    result.cols += plan.cols;
    if (plan.empty) empty_sheets.push_back(names[k]);
    if (!has_part) continue;
    RESULT_ASSIGN_OR_RETURN(xlsx::SheetEditor * se, editor->sheet(names[k]));
    if (args.height) {
      RESULT_TRY(se->set_default_row_height(*args.height));
      // The rows the sheet holds get their record; a row in 1..R without
      // one already shows the new default height, so a styled cell at the
      // last row costs one record, not a million.
      RESULT_TRY(se->set_held_rows_height(plan.rows, *args.height));
    }
    if (args.width) {
      RESULT_TRY(se->set_default_column_width(stored_width));
      for (uint32_t c = 1; c <= plan.cols; ++c) RESULT_TRY(se->set_column_width(c, stored_width));
    }
  }
  result.message = dimensions_message(result.sheets, result.rows, result.cols, empty_sheets);

  const std::filesystem::path parent = std::filesystem::path(output).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return fail(os_error_text(ec.value()));
  }
  // A file an office program holds open is refused by the file layer (EBUSY).
  if (auto saved = editor->save(output); !saved.ok()) return fail(workbook::describe_write_error(saved.error(), output));
  return result;
}

namespace {

using dispatch::PageCall;
using dispatch::Responder;

void inspect_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(path, dispatch::take_string_arg(call, "path"));
  dispatch::answer(respond, inspect_sheets_dimensions(path));
}

void set_wrapper(const PageCall& call, const Responder& respond) {
  TAKE_ARG(args, take_set_dimensions_args(call));
  dispatch::answer(respond, set_sheets_dimensions(args));
}

const dispatch::CommandEntry kEntries[] = {
    {"inspect_sheets_dimensions", &inspect_wrapper},
    {"set_sheets_dimensions", &set_wrapper},
};

}  // namespace

std::span<const dispatch::CommandEntry> command_entries() { return kEntries; }

}  // namespace tabulane::dims
