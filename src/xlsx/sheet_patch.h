// Patching a worksheet part while it streams: the XML is inflated in chunks,
// only the rows that change (and the few small elements ahead of the cells:
// the dimension, the sheet's defaults, the column records) are rewritten,
// and every other byte passes through as it was into the deflated output.
// Once the last change is behind, the rest of the part is copied without
// being looked at. Memory stays a few chunks plus the largest row changed:
// the compressed output of a large part waits in a temporary file.
//
// The rules are the editor's (editor.h): a text set keeps the cell's style,
// replaces its value and drops its formula; absent cells and rows are made in
// order; the dimension grows to hold the edited cells; row heights, column
// widths (records cut at the columns given a width and joined where
// neighbours agree) and the sheet's defaults are set.
//
// Layouts the stream cannot patch in one pass (rows or cells out of order
// ahead of the last change,
// a sheet without its cell table ahead of the later elements, other content
// among the rows, an edit that moves a shared formula to another cell or
// breaks up an array formula, column records after the cells) are answered
// with no result, and the caller patches them through the whole tree.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "xlsx/cell_range.h"
#include "xlsx/package.h"
#include "xlsx/reading_ahead.h"
#include "xlsx/zip_entry.h"
#include "xlsx/zip_writer.h"

namespace xlsx {

// What one sheet is asked to change.
struct SheetChanges {
  std::map<std::pair<uint32_t, uint32_t>, std::string> texts;  // (row, col) -> text
  std::map<uint32_t, double> row_heights;
  // Every row element of rows 1..last_row the sheet holds gets `height`
  // (row_heights wins for a row it lists); no row element is added.
  struct HeldRowsHeight {
    uint32_t last_row = 0;
    double height = 0;
  };
  std::optional<HeldRowsHeight> held_rows_height;
  std::map<uint32_t, double> col_widths;
  std::optional<double> default_row_height, default_col_width;
  bool empty() const {
    return texts.empty() && row_heights.empty() && !held_rows_height && col_widths.empty() && !default_row_height &&
           !default_col_width;
  }
};

struct PatchedSheet {
  // The new part, deflated; a large one set aside in a temporary file until
  // the package is written (DeflateStream::set_aside_output).
  DeferredEntry entry;
  bool formulas_removed = false;   // a cell that had a formula lost it
};

// The worksheet `part` of `package` with `changes` applied; nullopt when its
// layout needs the whole tree (see above). Fails on a part that is not a
// worksheet, is not complete XML, or cannot be read.
common::Result<std::optional<PatchedSheet>> patch_sheet_streamed(const Package& package, const std::string& part,
                                                                const SheetChanges& changes);

// A cell of a row as a decider that took the row apart found it: its column,
// where its <c> element begins and ends in the row's text, and whether its
// start tag names its reference.
struct RowCellSpan {
  uint32_t col = 0;
  size_t begin = 0, end = 0;
  bool has_ref = false;
};

// Decides, while a worksheet part streams, which cells of each row get a new
// text: for a change that depends on what the cells hold, found and written
// in the one pass.
class RowDecider {
 public:
  virtual ~RowDecider() = default;
  // `row_xml` is the whole <row> element of row `row`, in row order. Fills
  // `texts` (column -> text, each set as SheetEditor::set_text sets it; a
  // cell the row lacks is made in column order). False gives the part up (the caller then works
  // through the whole sheet); so does a failure.
  virtual common::Result<bool> decide_row(uint32_t row, std::string_view row_xml,
                                          std::map<uint32_t, std::string>& texts) = 0;
  // The part's bytes after the cell table, as they stream; answers how many
  // it used (the rest comes again with the next bytes). A failure gives the
  // part up.
  virtual common::Result<size_t> after_cells(const char* data, size_t len, bool eof) = 0;
  // For a decider that sets cells outside the sheet's stored dimension (new
  // columns right of the sheet), asked once, ahead of the rows, with the
  // dimension the part stores: the range to write instead, as the changes
  // known ahead would grow it. The rows' changes must then lie inside it.
  // Nothing (the default) writes the dimension as stored.
  virtual std::optional<CellRange> dimension_ahead(const CellRange& /*stored*/) { return std::nullopt; }
  // The cells of the row just decided, in column order: every element among
  // the row's children, with only text between them (no comment, no other
  // element), as its reading of the row found them. The patcher then walks
  // them instead of reading every cell of a changed row again. Nothing (the
  // default) has the patcher read the cells itself.
  virtual const std::vector<RowCellSpan>* row_cells() const { return nullptr; }
  // For a decider that reads the rows on a thread of its own: what reads
  // ahead of the patcher, handed the part's bytes as they inflate and told
  // where each row begins (the offset of its "<") just ahead of its
  // decide_row, so that it knows the row it read ahead for the one handed.
  // Nothing (the default) reads ahead.
  virtual ReadingAhead* reading_ahead() { return nullptr; }
  // Whether the part must come out byte for byte as patch_sheet_streamed
  // makes it of the same texts known ahead (see patch_sheet_deciding). A
  // decider whose caller needs only the same XML says no, and keeps the
  // part where a small one grows large.
  virtual bool bytes_as_known_ahead() const { return true; }
};

struct DecidedSheet {
  uint64_t cells_set = 0;  // cells given a text
  // The new part, byte for byte what patch_sheet_streamed makes of the same
  // texts known ahead; only when some cell was set (else the part stays as
  // it is stored).
  PatchedSheet patched;
};

// The worksheet `part` with the texts `decider` gives each row; nullopt when
// the layout needs the whole tree, when the decider gives the part up, or
// when a change would grow the dimension (written ahead of the rows), touch
// an array formula, or follow other changes only far down a large part.
// A small part whose output grows large is also answered with nullopt
// unless the decider does not ask for the bytes of the texts known ahead:
// its pieces, and so its deflated bytes, would differ from those.
// Fails as patch_sheet_streamed does.
common::Result<std::optional<DecidedSheet>> patch_sheet_deciding(const Package& package, const std::string& part,
                                                                RowDecider& decider);

}  // namespace xlsx
