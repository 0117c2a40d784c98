#include "template_fill/template_fill_engine.h"

#include <algorithm>

#include "common/text_format.h"
#include "common/trim.h"
#include "platform/file_read.h"
#include "template_fill/template_cell.h"
#include "template_fill/template_fill_report.h"
#include "workbook/error_texts.h"
#include "workbook/header_rows.h"
#include "workbook/open_workbook.h"
#include "workbook/sheet_lookup.h"
#include "workbook/sheet_source_reader.h"
#include "xlsx/editor.h"
#include "xlsx/sheet_dimension.h"

namespace tabulane::template_fill {

namespace {

constexpr uint32_t kDefaultGridRows = 80;
constexpr uint32_t kMaxGridRows = 200;
constexpr uint32_t kMaxGridCols = 48;

std::string num(uint64_t v) { return std::to_string(v); }

// An existing file: links followed, a folder does not count.
bool is_existing_file(const std::string& path) {
  const std::optional<platform::PathFacts> facts = platform::path_facts(path);
  return !path.empty() && facts && !facts->folder;
}

Result<SourceRow> read_data_row(const std::string& data_path, const TemplateFillRequest& req) {
  // Only the data sheet is read: the other sheets of the data workbook
  // play no part in the fill. Of it only the cells down to the header row
  // and the data row are kept; its extent is scanned whole.
  RESULT_ASSIGN_OR_RETURN(xlsx::Workbook wb, workbook::open_workbook_lazy(data_path));
  RESULT_ASSIGN_OR_RETURN(size_t index, workbook::find_sheet_index(wb, trim_view(req.data_sheet)));
  const uint32_t h = req.data_header_row == 0 ? 1 : req.data_header_row;
  auto read = wb.read_sheet_rows(index, std::max(h, req.data_row));
  if (!read.ok()) return std::move(read).take_error();
  const workbook::WorksheetSource sheet(*read);
  // The header scan of every tool: at most 96 columns, eight empty headers
  // end it, names de-duplicated; an empty sheet or one ending above the
  // header row gives no names.
  workbook::HeaderNames headers = workbook::read_header_names(sheet, h);
  if (headers.names.empty()) return fail(text::kHeaderEmpty);
  const uint32_t d = req.data_row;
  if (d <= h) return fail(format_template(text::kDataRowNotBelowHeader, {num(d), num(h)}));
  if (d > sheet.max_row()) return fail(format_template(text::kDataRowBeyondSheet, {num(d)}));
  // A date or time in the data row is handed on as the sheet shows it.
  std::vector<std::string> texts(size_t(headers.cols.back()) + 1);
  for (auto& [col, text] : sheet.written_texts(d, headers.cols.back())) texts[col] = std::move(text);
  SourceRow row;
  for (size_t i = 0; i < headers.names.size(); ++i) row[headers.names[i]] = std::move(texts[headers.cols[i]]);
  return row;
}

struct OpenedTemplate {
  std::optional<xlsx::Workbook> workbook;  // without a memo; the sheet points into it (moves keep it valid)
  std::unique_ptr<workbook::SheetSource> sheet;  // reads the sheet of `workbook` or of the memo's
  std::string sheet_name;
  xlsx::MergedRange declared;  // the sheet's declared used range
};

// Steps shared by the preview and the fill: files, data row, items, then
// the template and its sheet.
struct PreparedFill {
  TemplateFillPaths paths;
  std::vector<FillItem> items;
  FillCounts counts;
  OpenedTemplate tpl;
  FilledCells cells;
};

Result<PreparedFill> prepare_fill(const TemplateFillRequest& req, BatchMemo* memo) {
  PreparedFill p;
  RESULT_ASSIGN_OR_RETURN(p.paths, check_template_fill_files(req));
  RESULT_ASSIGN_OR_RETURN(SourceRow row, read_source_row(req, memo));
  RESULT_ASSIGN_OR_RETURN(p.items, resolve_cell_mappings(req.mappings, row));
  p.counts = count_items(p.items);
  xlsx::Workbook* wb = nullptr;
  if (memo && memo->template_workbook && memo->template_path == p.paths.template_path) {
    wb = &*memo->template_workbook;
  } else {
    if (memo) memo->template_workbook.reset();
    // Only the sheet to fill is parsed; the editor copies the others as they
    // are stored, so nothing else of the template needs reading.
    RESULT_ASSIGN_OR_RETURN(xlsx::Workbook opened, workbook::open_workbook_lazy(p.paths.template_path));
    std::optional<xlsx::Workbook>& keep = memo ? memo->template_workbook : p.tpl.workbook;
    keep.emplace(std::move(opened));
    if (memo) memo->template_path = p.paths.template_path;
    wb = &*keep;
  }
  p.tpl.sheet_name = trim_text(req.template_sheet);
  RESULT_ASSIGN_OR_RETURN(const xlsx::Worksheet* sheet, workbook::find_sheet_by_name(*wb, p.tpl.sheet_name, p.paths.template_path));
  p.tpl.sheet = std::make_unique<workbook::WorksheetSource>(*sheet);
  p.tpl.declared = declared_range_of(*wb, p.tpl.sheet_name);
  p.cells = write_mapped_cells(*p.tpl.sheet, p.items);
  return p;
}

}  // namespace

xlsx::MergedRange declared_range_of(const xlsx::Workbook& wb, std::string_view sheet_name) {
  auto index = wb.sheet_index(sheet_name);
  if (!index) return {};
  return xlsx::declared_sheet_range(wb.package(), wb.sheets()[*index].part);
}

TemplateFillRequest batch_job_request(const TemplateFillBatchRequest& batch, const TemplateFillBatchJob& job) {
  return TemplateFillRequest{job.template_path,   job.template_sheet, batch.data_path, batch.data_sheet,
                             batch.data_header_row, batch.data_row,   job.mappings};
}

Result<TemplateFillPaths> check_template_fill_files(const TemplateFillRequest& req) {
  TemplateFillPaths p{trim_text(req.template_path), trim_text(req.data_path)};
  if (!is_existing_file(p.template_path)) return fail(text::kTemplateMissing);
  if (!is_existing_file(p.data_path)) return fail(text::kDataMissing);
  return p;
}

Result<SourceRow> read_source_row(const TemplateFillRequest& req, BatchMemo* memo) {
  RESULT_ASSIGN_OR_RETURN(TemplateFillPaths paths, check_template_fill_files(req));
  if (memo && memo->row) return *memo->row;
  Result<SourceRow> row = read_data_row(paths.data_path, req);
  if (memo) memo->row = row;
  return row;
}

Result<std::vector<FillItem>> resolve_cell_mappings(const std::vector<CellMapping>& mappings, const SourceRow& row) {
  if (mappings.empty()) return fail(text::kNoMappings);
  std::vector<FillItem> items;
  items.reserve(mappings.size());
  for (const CellMapping& m : mappings) {
    FillItem it;
    it.template_cell = trim_text(m.template_cell);
    it.source_column = trim_text(m.source_column);
    if (it.template_cell.empty() || it.source_column.empty()) {
      it.message = text::kMappingBlank;
    } else if (auto ref = parse_template_cell(it.template_cell); !ref) {
      it.message = format_template(text::kInvalidCell, {it.template_cell});
    } else {
      it.col = ref->col;
      it.row = ref->row;
      auto found = row.find(it.source_column);
      if (found == row.end()) {
        it.message = format_template(text::kColumnMissing, {it.source_column});
      } else if (found->second.empty()) {
        it.message = text::kColumnEmpty;
      } else {
        it.value = found->second;
        it.message = text::kReady;
        it.ok = true;
      }
    }
    items.push_back(std::move(it));
  }
  return items;
}

FilledCells write_mapped_cells(const workbook::SheetSource& sheet, const std::vector<FillItem>& items) {
  FilledCells cells;
  for (const FillItem& it : items) {
    if (!it.ok) continue;
    const xlsx::MergedRange* m = sheet.merge_at(it.col, it.row);
    // A cell covered by a merged range shows its range's top-left cell: a
    // value there would be hidden, so it is not written (it still counts).
    if (m && !(*m->first_col == it.col && *m->first_row == it.row)) continue;
    cells[{it.row, it.col}] = it.value;
  }
  return cells;
}

uint32_t template_grid_rows(std::optional<uint32_t> max_rows) {
  const uint32_t wanted = max_rows.value_or(kDefaultGridRows);
  return wanted == 0 ? 1 : std::min(wanted, kMaxGridRows);
}

SheetGrid template_sheet_grid(const workbook::SheetSource& sheet, std::optional<uint32_t> max_rows,
                              const FilledCells& filled, const xlsx::MergedRange& declared) {
  SheetGrid g;
  // The grid is where the user picks target cells, and those are often
  // empty: a declared used range or a merged range reaching past the cells
  // the sheet stores widens it too.
  uint32_t last_row = sheet.max_row(), last_col = sheet.max_col();
  auto reach = [&](const xlsx::MergedRange& r) {
    if (!r.complete()) return;
    last_row = std::max(last_row, *r.last_row);
    last_col = std::max(last_col, *r.last_col);
  };
  for (const xlsx::MergedRange& r : sheet.merged_ranges()) reach(r);
  for (const auto& [at, _] : filled) {
    last_row = std::max(last_row, at.first);
    last_col = std::max(last_col, at.second);
  }
  // A sheet without cells declares A1 all the same: it stays an empty grid.
  if (last_row == 0) return g;
  reach(declared);
  const uint32_t n = std::min(template_grid_rows(max_rows), last_row);
  const uint32_t m = std::min(std::max<uint32_t>(last_col, 1), kMaxGridCols);
  g.rows.reserve(n);
  g.row_spans.reserve(n);
  for (uint32_t r = 1; r <= n; ++r) {
    std::vector<std::string> texts(m);
    for (auto& [c, text] : sheet.shown_texts(r, m)) texts[c - 1] = std::move(text);
    // A filled cell shows its new text at every position that reads it.
    for (uint32_t c = 1; c <= m && !filled.empty(); ++c) {
      xlsx::CellRef at{c, r};
      if (const xlsx::MergedRange* range = sheet.merge_at(c, r)) at = {*range->first_col, *range->first_row};
      if (auto f = filled.find({at.row, at.col}); f != filled.end())
        texts[c - 1] = sheet.text_shown_at(at.col, at.row, f->second);
    }
    g.rows.push_back(std::move(texts));
    g.row_spans.push_back(sheet.row_spans(r, m));
  }
  g.truncated = last_row > n || last_col > kMaxGridCols;
  g.total_rows = last_row;
  return g;
}

FillCounts count_items(const std::vector<FillItem>& items) {
  FillCounts c;
  for (const FillItem& it : items) it.ok ? ++c.filled : ++c.missing;
  return c;
}

Result<TemplateFillPreview> preview_template_fill(const TemplateFillRequest& req, BatchMemo* memo) {
  RESULT_ASSIGN_OR_RETURN(PreparedFill p, prepare_fill(req, memo));
  TemplateFillPreview out;
  out.grid = template_sheet_grid(*p.tpl.sheet, kDefaultGridRows, p.cells, p.tpl.declared);
  out.message = format_template(text::kPreviewMessage, {num(p.items.size()), num(p.counts.filled)});
  if (p.counts.missing > 0) out.message += format_template(text::kPreviewMissingSuffix, {num(p.counts.missing)});
  out.success = p.counts.missing == 0;
  out.counts = p.counts;
  out.items = std::move(p.items);
  return out;
}

Result<FilledWorkbook> fill_template_workbook(const TemplateFillRequest& req, BatchMemo* memo) {
  RESULT_ASSIGN_OR_RETURN(PreparedFill p, prepare_fill(req, memo));
  auto editor = xlsx::WorkbookEditor::open_path(p.paths.template_path);
  if (!editor.ok()) return fail(format_template("{}: {}", {p.paths.template_path, editor.error()}));
  auto sheet = editor->sheet(p.tpl.sheet_name);
  if (!sheet.ok()) return std::move(sheet).take_error();
  for (const auto& [at, value] : p.cells) {
    auto set = (*sheet)->set_text({at.second, at.first}, value);
    if (!set.ok()) return fail(workbook::xlsx_write_error_text(set.error()));
  }
  auto bytes = editor->to_byte_vector();
  if (!bytes.ok()) return fail(workbook::xlsx_write_error_text(bytes.error()));
  return FilledWorkbook{std::move(bytes).value(), p.counts};
}

}  // namespace tabulane::template_fill
