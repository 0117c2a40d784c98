// One worksheet of a new workbook. Cells are kept compactly per row (no XML
// tree) and turned into sheet XML when the workbook is written. A caller that
// writes rows in order may hand finished rows over early with
// flush_rows_before(), which keeps memory flat for sheets of a million rows.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "xlsx/cell.h"
#include "xlsx/sheet_row_xml.h"
#include "xlsx/style.h"
#include "xlsx/zip_writer.h"

namespace xlsx {

class SharedStringTable;
class StyleTable;

class SheetWriter {
 public:
  SheetWriter(std::string name, SharedStringTable* strings, StyleTable* styles, bool selected);

  const std::string& name() const { return name_; }

  // Values. `style` is an index from NewWorkbook::style_id (0 = default).
  // Each fails, writing nothing, for a position outside the sheet, a text over
  // 32,767 characters, a number that is not finite, or a row already flushed.
  common::Status set_text(CellRef ref, std::string_view text, uint32_t style = 0);
  common::Status set_rich_text(CellRef ref, const std::vector<RichRun>& runs, uint32_t style = 0);
  common::Status set_number(CellRef ref, double value, uint32_t style = 0);
  common::Status set_boolean(CellRef ref, bool value, uint32_t style = 0);
  common::Status set_error(CellRef ref, ErrorCode error, uint32_t style = 0);
  // Any value kind; empty writes a cell with only the style; deferred text is text.
  common::Status set_value(CellRef ref, const CellValue& value, uint32_t style = 0);
  // A formula (with or without its leading "=") and the value it last gave.
  common::Status set_formula(CellRef ref, std::string_view formula, const CellValue& cached, uint32_t style = 0);
  // Changes the style of a cell, keeping its value (an absent cell is created empty).
  common::Status set_style(CellRef ref, uint32_t style);

  // Sheet layout. Heights in points (0–409), widths in characters (0–255) as
  // stored in the file. Column widths and panes must be set before the first flush.
  common::Status set_row_height(uint32_t row, double height);
  common::Status set_column_width(uint32_t col, double width);
  common::Status set_default_row_height(double height);
  common::Status set_default_column_width(double width);
  // Freezes the rows above and the columns left of `top_left` (B2 freezes row 1 and column A).
  common::Status freeze_panes(CellRef top_left);
  // Adds a merged range; fails when it is incomplete, outside the sheet or
  // overlaps a range added before. A one-cell range is accepted and ignored.
  common::Status merge(const MergedRange& range);

  // Rows above `row` are final: their XML is produced now and their cells
  // freed. Later writes to them fail.
  common::Status flush_rows_before(uint32_t row);
  // For a caller that knows about how many bytes of XML its rows will come
  // to: a sheet that will be long is compressed in chunks from its start,
  // not gathered first (DeflateStream::expect_size).
  void expect_size(uint64_t bytes) { stream_.expect_size(bytes); }
  // Rows first_row .. end_row - 1 given as finished XML (sheet_row_xml.h),
  // in row order; the rows held above first_row are written out before them.
  // Those rows are final afterwards, as after flush_rows_before(end_row).
  // `xml` comes back empty, its buffer possibly swapped for one with room to
  // fill again. Fails, writing nothing, when first_row is already flushed or
  // the writer holds cells or a row height from first_row on.
  common::Status append_rows_xml(uint32_t first_row, uint32_t end_row, std::string& xml);

  // Writes the sheet's XML and gives the compressed part. Called once, by the workbook.
  common::Result<CompressedEntry> finish();
  bool has_formulas() const { return has_formulas_; }

 private:
  friend class NewWorkbook;
  enum class Kind : uint8_t { blank, shared, number, boolean, error, formula };
  struct Cell {
    uint32_t col;
    uint32_t style;
    Kind kind;
    uint8_t flag;      // boolean value or error code
    uint32_t index;    // shared-string index or formula index
    double number;
  };
  struct Row {
    uint32_t r;
    std::vector<Cell> cells;  // sorted by column
  };
  struct Formula {
    std::string text;
    CellValue cached;
  };

  // Rows handed out of the writer, their cells copied, to be turned into
  // XML on the deflater's pool (see write_rows_before).
  struct RowBatch;
  struct BatchSpares;

  common::Result<Cell*> cell_for_write(CellRef ref);
  Row& row_for_write(uint32_t r);
  void write_head();
  void write_rows_before(uint32_t limit);
  void put_out_row(const Row& row, bool then_flush);
  void write_row(const Row& row);
  void batch_row(const Row& row);
  void hand_over_batch();
  void write_formula_cell(std::string& out, const Cell& c, uint32_t r);
  // The XML of one row, its formula cells written by `formula(out, cell)`.
  template <class FormulaCell>
  static void put_row(std::string& out, CellXmlWriter& cells, uint32_t r, const double* height, const Cell* first,
                      const Cell* last, FormulaCell&& formula);
  // Any cell but a formula's, into the row `cells` has begun.
  [[gnu::always_inline]] static inline void put_plain_cell(CellXmlWriter& cells, const Cell& c);

  std::string name_;
  SharedStringTable* strings_;
  StyleTable* styles_;
  std::vector<Row> rows_;                      // sorted by row number
  // Cell lists of rows written out, emptied, for new rows to reuse: a sheet
  // written row by row then allocates no memory per row.
  std::vector<std::vector<Cell>> spare_cells_;
  std::unordered_map<uint32_t, Formula> formulas_;
  uint32_t next_formula_ = 0;
  std::map<uint32_t, double> row_heights_;
  std::map<uint32_t, double> col_widths_;
  std::vector<MergedRange> merges_;
  std::optional<double> default_row_height_, default_col_width_;
  std::optional<CellRef> frozen_;
  DeflateStream stream_;
  CellXmlWriter cells_;
  std::shared_ptr<RowBatch> batch_;  // rows gathered for the pool, none yet handed over
  std::shared_ptr<BatchSpares> spares_;  // batches done with, given back by the pool
  bool head_written_ = false;
  bool selected_ = false;
  bool finished_ = false;
  bool has_formulas_ = false;
  uint32_t flushed_before_ = 1;                // rows below this are written out
};

}  // namespace xlsx
