// The SheetSource of a worksheet: over a worksheet the caller holds, or over
// one read from an .xlsx file, opened with the program's shared checks (size
// limit, readable workbook, sheet by name).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "workbook/row_walk.h"
#include "workbook/sheet_source.h"
#include "workbook/worksheet_cells.h"
#include "xlsx/workbook.h"
#include "xlsx/worksheet.h"

namespace tabulane::workbook {

// The SheetSource of a worksheet that outlives it; its cells are read
// through WorksheetCells with the given date serials.
class WorksheetSource : public SheetSource {
 public:
  explicit WorksheetSource(const xlsx::Worksheet& sheet, DateSerials serials = DateSerials::in_1900_system);

  uint32_t max_col() const override { return sheet_.max_col(); }
  uint32_t max_row() const override { return sheet_.max_row(); }
  size_t stored_cell_count() const override { return sheet_.cell_count(); }
  const std::vector<xlsx::MergedRange>& merged_ranges() const override { return sheet_.merged_ranges(); }
  uint32_t next_row(uint32_t row, uint32_t last_row) const override { return walk_.next_row(row, last_row); }
  void read_row(uint32_t row, uint32_t width, CellStore& store, std::vector<ColumnCell>& out) const override;
  void read_rows(uint32_t first_row, uint32_t width, CellStore& store, std::vector<ColumnCell>& cells,
                 const RowCells& row) const override;
  std::vector<std::pair<uint32_t, std::string>> row_texts(uint32_t row, uint32_t width) const override;
  std::vector<std::pair<uint32_t, std::string>> written_texts(uint32_t row, uint32_t width) const override;
  std::vector<WrittenValue> written_values(uint32_t row, uint32_t width, CellStore& store,
                                           std::vector<ColumnCell>& scratch) const override;
  std::vector<CellSpan> row_spans(uint32_t row, uint32_t n) const override;
  const xlsx::MergedRange* merge_at(uint32_t col, uint32_t row) const override { return sheet_.merge_at(col, row); }
  std::vector<std::pair<uint32_t, std::string>> shown_texts(uint32_t row, uint32_t width) const override;
  std::vector<std::pair<uint32_t, std::string>> stored_shown_texts(uint32_t row,
                                                                   const std::vector<bool>& columns) const override;
  std::string text_shown_at(uint32_t col, uint32_t row, const std::string& text) const override;
  std::vector<const xlsx::Font*> stored_fonts(uint32_t row, uint32_t width) const override;
  const std::vector<xlsx::RowProps>& row_records() const override { return sheet_.row_props(); }
  const xlsx::RowProps* row_record(uint32_t row) const override { return sheet_.row(row); }
  const std::vector<xlsx::ColumnProps>& column_records() const override { return sheet_.column_props(); }
  const xlsx::SheetFormat& sheet_format() const override { return sheet_.format(); }
  // A source over the same worksheet with its own walk and cell reader: the
  // worksheet is only read, so any number of them may be read at once.
  std::unique_ptr<SheetSource> concurrent_reader() const override;

  const xlsx::Worksheet& sheet() const { return sheet_; }

 private:
  const xlsx::Worksheet& sheet_;
  DateSerials serials_;
  WorksheetCells cells_;
  mutable RowWalk walk_;
};

// The sheet source of the workbook at `path` (the sheet named `sheet`, or
// the first sheet), date serials moved into the 1900 system. Failures: the
// texts of the shared workbook opening ("无法读取文件属性: {}", the size
// limit, "{}: {}"), "{}: 无工作表" when the first sheet is wanted and there
// is none, "找不到工作表：{}" for a missing name.
Result<std::unique_ptr<SheetSource>> open_sheet_source(const std::string& path,
                                                     const std::optional<std::string>& sheet);

// The sheet at `index` of an opened workbook, with the cells of its rows
// 1..last_row only (its extent, merged ranges, row and column records and
// sheet format whole: xlsx::Workbook::read_sheet_rows), for a tool that
// shows or samples the top of a sheet. "{path}: {reason}" when the sheet
// cannot be read.
Result<std::unique_ptr<SheetSource>> read_sheet_source_rows(const xlsx::Workbook& workbook, const std::string& path,
                                                          size_t index, uint32_t last_row);

// One sheet of a workbook with its name exactly as stored.
struct NamedSheetSource {
  std::string name;
  std::unique_ptr<SheetSource> sheet;
};

// Every sheet of the workbook at the trimmed `path`, in workbook order (a
// chartsheet reads as an empty sheet), read whole with open_workbook_checked
// and its failure texts; the sources share the one workbook.
Result<std::vector<NamedSheetSource>> open_all_sheet_sources(const std::string& path);

}  // namespace tabulane::workbook
