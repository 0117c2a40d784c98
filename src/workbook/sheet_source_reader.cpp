#include "workbook/sheet_source_reader.h"

#include "common/text_format.h"
#include "workbook/cell_read.h"
#include "workbook/error_texts.h"
#include "workbook/open_workbook.h"
#include "workbook/sheet_lookup.h"
#include "xlsx/workbook.h"

namespace tabulane::workbook {

WorksheetSource::WorksheetSource(const xlsx::Worksheet& sheet, DateSerials serials)
    : sheet_(sheet), cells_(sheet, serials), walk_(sheet) {}

void WorksheetSource::read_row(uint32_t row, uint32_t width, CellStore& store, std::vector<ColumnCell>& out) const {
  out.clear();
  for (const ResolvedCell& rc : walk_.cells(row, width)) {
    Cell c = cells_.cell(rc.cell, store);
    if (!is_default_cell(c)) out.push_back({rc.col - 1, c});
  }
}

std::vector<std::pair<uint32_t, std::string>> WorksheetSource::row_texts(uint32_t row, uint32_t width) const {
  return row_value_texts(walk_, row, width);
}

std::vector<std::pair<uint32_t, std::string>> WorksheetSource::written_texts(uint32_t row, uint32_t width) const {
  std::vector<std::pair<uint32_t, std::string>> out;
  for (const ResolvedCell& rc : walk_.cells(row, width))
    if (std::string text = trimmed_written_text(sheet_, rc.cell); !text.empty()) out.emplace_back(rc.col, std::move(text));
  return out;
}

std::vector<CellSpan> WorksheetSource::row_spans(uint32_t row, uint32_t n) const {
  return workbook::row_spans(sheet_, row, n);
}

namespace {

// The workbook a source reads from, held before the source is built over
// one of its sheets (whose address stays while any source holds it).
struct HeldWorkbook {
  std::shared_ptr<const xlsx::Workbook> workbook;
};

class WorkbookSheetSource final : private HeldWorkbook, public WorksheetSource {
 public:
  // The sources of one workbook's sheets share it; it lives as long as the last of them.
  WorkbookSheetSource(std::shared_ptr<const xlsx::Workbook> workbook, const xlsx::Worksheet* sheet)
      : HeldWorkbook{std::move(workbook)}, WorksheetSource(*sheet, DateSerials::in_1900_system) {}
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
