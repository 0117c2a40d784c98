// Parses one worksheet part into a Worksheet, streaming: the part is inflated
// in chunks and scanned tag by tag straight out of the chunk buffer, so memory
// holds the cells, not the XML. Reads every kind of cell (shared string,
// inline string, rich text, number, boolean, error, t="str", t="d" dates in
// the workbook's date system, formulas with their cached values), styled blank
// cells, merged ranges in file order, row and column records and the sheet's
// default sizes. Elements may carry any namespace prefix. Every text handed
// out is valid UTF-8 (ill-formed bytes repaired as common/utf8.h says).
//
// Refusals, each "{part}: {reason}" from read_worksheet:
// - a part whose XML does not end (cut inside an element, or before its root
//   element's end tag): "工作表数据不完整";
// - a cell or a row record past the sheet grid (column XFD, row 1,048,576),
//   naming the reference; a merged range reaching past the grid has that end
//   absent (it takes part in nothing), a column record is cut at XFD;
// - a part declared or inflating larger than kMaxSheetXmlBytes, refused before
//   it is inflated (the package refuses data beyond the declared size);
// - more than the caps below of cells, row records, column records, merged
//   ranges or text, and any single element larger than
//   kMaxSheetItemBytes.
// The caps are far above what any real sheet holds and keep a crafted part
// (a few kilobytes inflating to millions of empty cells) from taking more than
// a bounded share of memory and time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "xlsx/package.h"
#include "xlsx/worksheet.h"

namespace xlsx {

// A full-height sheet (1,048,576 rows) 30 columns wide written with long
// references and style indexes takes about 1.5 GB of XML; 2 GiB leaves room
// while refusing parts that exist only to be inflated.
inline constexpr uint64_t kMaxSheetXmlBytes = uint64_t{2} << 30;
// 2^25 = 33,554,432 cells: a full-height sheet 32 columns wide. At 16 bytes a
// cell that is 512 MiB, the most one sheet's cells may take.
inline constexpr size_t kMaxSheetCells = size_t{1} << 25;
// Row records (<row> with attributes) and runs of cells of one row: one per
// row in any real file; twice the grid's rows allows rows listed in pieces.
inline constexpr size_t kMaxSheetRowRecords = size_t{2} << 20;
// Column records: at most one per column in files Excel writes.
inline constexpr size_t kMaxSheetColumnRecords = size_t{1} << 16;
// Merged ranges: one per row of a full-height sheet.
inline constexpr size_t kMaxSheetMergedRanges = size_t{1} << 20;
// The positions merged ranges cover, summed: every position of a range reads
// its top-left cell, so a tool walking what a sheet holds visits them all.
// One range over the whole grid would be 17 billion; the cell cap bounds
// them as it bounds stored cells.
inline constexpr uint64_t kMaxSheetMergedCells = uint64_t{1} << 25;
// The texts the sheet's kept cells hand out: their own (inline strings,
// string results, formula texts) and the shared strings they refer to, each
// reference counted at its entry's length, since every reader of the cell
// gets the whole text. Half a gigabyte is a full-height sheet of thirty columns of
// sixteen-byte texts; a small part whose cells all point at one long entry is
// refused before anything copies that entry thousands of times.
inline constexpr uint64_t kMaxSheetTextBytes = uint64_t{512} << 20;
// One element (a cell with its content, a tag, a comment): a cell of 32,767
// characters in 32,767 formatted runs stays far below 64 MiB.
inline constexpr size_t kMaxSheetItemBytes = size_t{64} << 20;

// What part of a sheet to keep.
struct SheetReadOptions {
  // The last row whose cells are stored; 0 stores every row. Cells below it
  // are still scanned (they count for max_row()/max_col(), so a partial sheet
  // reports the whole sheet's extent, and the grid's limits apply) but not
  // kept; merged ranges, row and column records and the sheet format are read
  // whole.
  uint32_t last_row = 0;
  // The cells below last_row count toward the cell cap as the whole sheet's
  // reading counts them: a sheet that cannot be read whole is refused, with
  // the same text, once its cells pass the cap, not scanned to its end.
  bool cap_every_cell = false;
  // The quick readings of the forms nearly every cell and row takes
  // (sheet_quick_read.h); off, every element is read the general way, which
  // gives the same sheet (for tests that check the two agree).
  bool quick_readings = true;
  // The bound of the texts the kept cells hand out (kMaxSheetTextBytes);
  // lower only where a test holds another reading of the sheet to the
  // same verdict without writing half a gigabyte.
  uint64_t max_text_bytes = kMaxSheetTextBytes;
};

common::Result<Worksheet> read_worksheet(const Package& package, const std::string& part,
                                         std::shared_ptr<const WorkbookParts> parts,
                                         const SheetReadOptions& options = {});

// The same over XML held in memory (tests, small parts); failures carry no
// part name.
common::Result<Worksheet> read_worksheet_xml(std::string_view xml, std::shared_ptr<const WorkbookParts> parts,
                                             const SheetReadOptions& options = {});

class WorksheetBuilder;
struct RowCellSpan;  // sheet_patch.h

// Reads a worksheet one row element at a time, for a caller that streams the
// part itself and must know each row's cells as it passes (a patcher that
// decides a row's changes from what the row shows). Each row's cells are read
// as read_worksheet reads them and are held until the next row; the bytes
// after the cell table are read for the merged ranges.
class RowReader {
 public:
  // The texts of every row read count toward one bound, as the whole
  // sheet's do.
  explicit RowReader(std::shared_ptr<const WorkbookParts> parts, const SheetReadOptions& options = {});
  ~RowReader();
  RowReader(const RowReader&) = delete;
  RowReader& operator=(const RowReader&) = delete;

  // Reads one whole <row> element, `row` being the number the caller gives
  // it. False when the row does not read on its own as it reads within the
  // sheet: a cell naming another row, cells out of column order, or the
  // sheet past the reader's caps; the caller then reads the whole sheet.
  // Fails with the reader's text for a cell past the grid.
  common::Result<bool> read_row(std::string_view row_xml, uint32_t row);
  // The row just read, as a sheet holding only its cells (the workbook's
  // styles and texts behind them).
  const Worksheet& row_sheet() const;
  // Where the cells of the row just read stand in its text, as the patcher
  // walks them (RowDecider::row_cells), found while reading it; none for a
  // row whose cells do not all name their reference once as "B7" does, or
  // that holds anything but cells and text among its children.
  const std::vector<RowCellSpan>* row_cell_spans() const;
  // The highest column of every row read so far; 0 before any cell.
  uint32_t max_col() const { return max_col_; }
  // The texts of every row read so far, as the sheet's text bound counts them.
  uint64_t text_bytes() const;

  // The part's bytes after the cell table, as they stream; answers how many
  // it used (an element cut by the end comes again with the next bytes).
  // Fails at the end when the root element has not ended.
  common::Result<size_t> read_after_cells(const char* data, size_t len, bool eof);
  // The merged ranges read there, in file order.
  const std::vector<MergedRange>& merged_ranges() const;

 private:
  std::unique_ptr<WorksheetBuilder> builder_;
  uint32_t max_col_ = 0;
  uint64_t cells_ = 0;
};

}  // namespace xlsx
