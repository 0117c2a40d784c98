// The template-fill engine: copies the texts of one data row into chosen
// cells of a template sheet. Plain functions over the records of
// template_fill_records.h; every failure is one message text that the
// commands answer with unchanged. No state is kept between calls, except
// what a caller keeps in a BatchMemo for the jobs of one batch.
//
// Reading: the data sheet and the template through the shared workbook
// readers of src/workbook/ (size limit, exact-name sheet lookup, merge-aware
// cells). Writing: the template's package through the workbook editor, so
// every part but the filled sheet is copied byte for byte and the template
// file itself is never touched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "template_fill/template_fill_records.h"
#include "workbook/sheet_source.h"
#include "xlsx/workbook.h"

namespace tabulane::template_fill {

// The trimmed template and data paths, each naming an existing file (links
// followed; a folder does not count): "模板文件不存在", then "数据源文件不存在".
struct TemplateFillPaths {
  std::string template_path;
  std::string data_path;
};
Result<TemplateFillPaths> check_template_fill_files(const TemplateFillRequest& req);

// What the jobs of one batch share: the outcome of reading the data row, so
// that the data workbook is read once for all of them (they share the data
// fields), and the template read by the job before, reused while the next
// job fills the same file (only one template is kept at a time).
struct BatchMemo {
  std::optional<Result<SourceRow>> row;
  std::string template_path;
  std::optional<xlsx::Workbook> template_workbook;
};

// The file check first (a missing template stops the data read too), then
// the data workbook, its sheet by exact trimmed name, the header row (0 is
// 1; at most 96 columns; eight empty headers end the scan; de-duplicated)
// and the data row below it. A date or time in the data row is its text as
// the sheet shows it. With a memo, the workbook is read only on the first
// call; the file check runs on every call.
Result<SourceRow> read_source_row(const TemplateFillRequest& req, BatchMemo* memo = nullptr);

// One item per mapping, in order; fails only for an empty list
// ("请至少配置一条单元格映射").
Result<std::vector<FillItem>> resolve_cell_mappings(const std::vector<CellMapping>& mappings, const SourceRow& row);

// What the ready items write into `sheet`: a target covered by a merged range
// (not its top-left cell) is skipped; a later item for a cell wins.
FilledCells write_mapped_cells(const workbook::SheetSource& sheet, const std::vector<FillItem>& items);

// The grid of `sheet` with `filled` written over it (as text values in their
// cells' styles): up to `max_rows` rows (80 when none, 1 when 0, at most 200)
// and 48 columns, merged ranges drawn once at their top-left cell. It reaches
// as far as the cells, the merged ranges and the sheet's `declared` used
// range (see declared_range_of) do, so that empty input cells can be picked.
SheetGrid template_sheet_grid(const workbook::SheetSource& sheet, std::optional<uint32_t> max_rows,
                              const FilledCells& filled = {}, const xlsx::MergedRange& declared = {});
// The used range the sheet of exactly `sheet_name` declares (not complete
// when it declares none).
xlsx::MergedRange declared_range_of(const xlsx::Workbook& wb, std::string_view sheet_name);
// The most rows that grid shows for `max_rows`: a sheet read with the cells
// of these rows (and its extent whole) draws the same grid.
uint32_t template_grid_rows(std::optional<uint32_t> max_rows);

// Items and counts of one fill.
struct FillCounts {
  uint64_t filled = 0;
  uint64_t missing = 0;
};
FillCounts count_items(const std::vector<FillItem>& items);

struct TemplateFillPreview {
  bool success = false;
  std::string message;
  std::vector<FillItem> items;
  FillCounts counts;
  SheetGrid grid;
};
// Fills the template in memory and renders the filled sheet (80 rows).
Result<TemplateFillPreview> preview_template_fill(const TemplateFillRequest& req, BatchMemo* memo = nullptr);

struct FilledWorkbook {
  std::vector<uint8_t> bytes;  // the whole .xlsx
  FillCounts counts;
};
// Fills the template and hands back the workbook's bytes; "写入 xlsx 失败：{}"
// when the editor cannot write it.
Result<FilledWorkbook> fill_template_workbook(const TemplateFillRequest& req, BatchMemo* memo = nullptr);

}  // namespace tabulane::template_fill
