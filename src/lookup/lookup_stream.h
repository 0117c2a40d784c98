// lookup_apply over a large main sheet in one streamed pass: the dictionary
// is read whole (it is the small table), and the main sheet's rows are read
// as the editor's patcher streams the part, each row's key looked up and its
// new cells written into the patched part as it passes, so the main sheet is
// inflated and read once and its cells are never all held.
//
// Where the new columns go (right of the sheet's highest used column) is
// known only at the end of the part; the pass takes the column the stored
// dimension names (without one, the header row's last column), and what a merged range would change (a covered cell
// reads its range's top-left cell; ranges are listed after the cells) is
// likewise known only at the end. The pass says at the end whether the
// layout it took held; where it did not, or where anything else is out of
// the ordinary (a failure to report, no data rows), the caller goes the way
// through the whole sheet, which gives the same reply in every case.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/result.h"
#include "lookup/lookup_engine.h"
#include "lookup/lookup_replies.h"
#include "workbook/header_rows.h"
#include "workbook/row_cells.h"
#include "workbook/table_rows.h"
#include "xlsx/sheet_patch.h"
#include "xlsx/sheet_reader.h"

namespace tabulane::lookup {

// The dictionary side of a lookup, read whole.
struct LookupDict {
  workbook::HeaderNames headers;
  workbook::NumberedRows rows;
  workbook::TableLeftOut left_out;
  DictIndex index;
};

// The dictionary sheet of the request read as run_lookup reads it; fails
// (with no text meant for the user) where run_lookup would fail on it.
Result<LookupDict> read_lookup_dict(const LookupRequest& req);

// A row of more cells than this is left to the way through the whole sheet.
// Rows are taken apart thousands ahead of the patcher, each holding its
// cells' places (some 70 bytes a cell), so rows wider than this could hold
// far more than the sheet's cells would whole; and a sheet of such rows is
// short (the reader's cell cap), so the whole way reads it within its bound.
inline constexpr size_t kMaxStreamedRowCells = 1024;

// A row taken apart ahead of its decision (StreamedLookup::scan_row), which
// may be made on another thread, with the row's text kept beside it.
struct ScannedRow {
  workbook::RowCells cells;
  std::vector<xlsx::RowCellSpan> spans;  // the cells as the patcher walks them
  bool spans_ok = false;
  bool ok = false;       // the row read on its own, within the sheet's caps
  uint32_t max_col = 0;  // the highest column of every cell up to this row
};

class StreamedLookup final : public xlsx::RowDecider {
 public:
  // `dict` gives the dictionary once its header row is needed (nullptr
  // when it could not be read), waiting for it while it is read elsewhere.
  // The first `shown_rows` data rows are kept whole, with their new cells,
  // as the preview shows them.
  StreamedLookup(std::shared_ptr<const xlsx::WorkbookParts> parts, const LookupRequest& req,
                 std::function<const LookupDict*()> dict, size_t shown_rows = 0);
  xlsx::RowReader& reader() { return reader_; }

  Result<bool> decide_row(uint32_t row, std::string_view row_xml, std::map<uint32_t, std::string>& texts) override;
  // decide_row in two steps, each row taken apart (in row order, by one
  // thread) and then decided (in row order, by one thread) with its text
  // and what the first step made of it. The first step also reads the
  // dimension (dimension_ahead), the second the rest of the pass's state.
  void scan_row(uint32_t row, std::string_view row_xml, ScannedRow& out);
  Result<bool> decide_scanned(uint32_t row, std::string_view row_xml, const ScannedRow& scanned,
                              std::map<uint32_t, std::string>& texts);
  Result<size_t> after_cells(const char* data, size_t len, bool eof) override;
  std::optional<xlsx::CellRange> dimension_ahead(const xlsx::CellRange& stored) override;
  const std::vector<xlsx::RowCellSpan>* row_cells() const override {
    return scanned_.ok && scanned_.spans_ok ? &scanned_.spans : nullptr;
  }

  // After the part has streamed: whether the pass gave lookup_apply's
  // result (the stored dimension named the sheet's last column, no merged
  // range, data rows found, nothing given up).
  bool held() const;
  // The counts and left-out notes of the pass, as run_lookup gives them,
  // with the texts and new cells of the shown rows only.
  LookupOutcome outcome() const;

 private:
  Result<bool> give_up();
  // Takes `col` for the sheet's last column; false when the new columns
  // would pass the grid's last one.
  bool take_last_col(uint32_t col);
  bool header(const xlsx::Worksheet& cells, uint32_t max_col, std::map<uint32_t, std::string>& texts);
  bool read_whole(uint32_t row, std::string_view row_xml);
  // The row with only its key cells and those right of the table.
  bool read_keys(uint32_t row, std::string_view row_xml, const workbook::RowCells& cells);
  bool plain_keys(std::string_view row_xml, const workbook::RowCells& cells);
  bool data_row(uint32_t row, std::string_view row_xml, const workbook::RowCells& cells,
                std::map<uint32_t, std::string>& texts);
  bool row_texts(uint32_t row, const xlsx::Worksheet& cells);
  bool has_text(uint32_t row, const xlsx::Worksheet& cells) const;

  std::shared_ptr<const xlsx::WorkbookParts> parts_;
  xlsx::RowReader reader_;
  ScannedRow scanned_;  // decide_row's taking apart of the row
  // the first step's
  workbook::SheetCaps caps_;
  uint32_t max_col_ = 0;  // the highest column of every cell so far
  // the second step's
  std::string reduced_;
  const LookupRequest& req_;
  std::function<const LookupDict*()> dict_source_;
  const LookupDict* dict_ = nullptr;
  const uint32_t header_row_;
  std::vector<std::string> new_columns_;
  bool given_up_ = false, dimension_seen_ = false, header_seen_ = false;
  uint32_t last_col_ = 0;  // the sheet's last column, as the stored dimension or the header row names it
  uint32_t first_new_ = 0;
  workbook::HeaderNames headers_;
  LookupColumns columns_;
  uint32_t widest_ = 0, width_ = 0;
  std::vector<bool> key_column_;          // by column: whether a key reads it
  std::vector<std::string> key_texts_;    // by column: the row's texts of the key columns
  std::vector<std::string> key_row_;      // per header position: the same, as the key is joined from
  std::string key_buffer_;                // a key cell's text decoded
  workbook::TableRule rule_;  // the data rows' end
  uint64_t rows_after_gap_ = 0;
  std::unordered_set<uint32_t> outside_;
  std::vector<bool> matched_;
  const size_t shown_rows_;
  std::vector<std::vector<std::string>> shown_, shown_new_;
  std::vector<std::string> by_col_;
  ConflictTally conflicts_;
};

// lookup_apply's reply by the streamed pass, or nothing where the way
// through the whole sheet must answer (a small main sheet, a layout the
// pass does not take, any failure).
std::optional<LookupApplyResult> lookup_apply_streamed(const LookupRequest& req);

// lookup_preview's reply by the same pass over the main sheet as it
// inflates (nothing written), or nothing where the whole way must answer.
std::optional<LookupPreviewResult> lookup_preview_streamed(const LookupRequest& req);

}  // namespace tabulane::lookup
