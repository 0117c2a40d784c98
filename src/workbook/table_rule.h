// The table rule: a table's data rows run down from below its header row
// until a run of empty rows in a row ends them. A row is empty when it holds
// nothing in the table's columns; a row the sheet has no element for is
// empty too. The rows below the end are not the table's, whatever they hold.
//
// Every reader of a table walks its rows through TableRule, one row at a
// time in ascending order, whichever way it meets them: a sheet read whole,
// a part as it streams, rows read in blocks side by side.
#pragma once

#include <cstdint>

namespace tabulane::workbook {

// Empty rows in a row that end the data rows of a table a tool works on or
// matches against (lookup, keep-list, split, merge and the others).
inline constexpr uint32_t kTableEndingEmptyRows = 5;

class TableRule {
 public:
  // The data rows start below `header_row`; `ending_run` empty rows in a
  // row end them.
  TableRule(uint32_t header_row, uint32_t ending_run) : last_(header_row), ending_run_(ending_run) {}

  // Row `row`, below every row reached before, is reached; the rows between
  // it and the row reached before are empty. False when those rows end the
  // table: `row` then lies below it.
  bool reach(uint32_t row) {
    const uint64_t skipped = uint64_t(row) - last_ - 1;
    last_ = row;
    if (skipped > 0 && (run_ += skipped) >= ending_run_) ended_ = true;
    return !ended_;
  }
  // The row reached last is empty in the table. False when it ends the
  // table (the rows below it are then below the table).
  bool empty_row() {
    if (++run_ >= ending_run_) ended_ = true;
    return !ended_;
  }
  // The row reached last holds a value in the table: the run starts again.
  void data_row() { run_ = 0; }
  // Whether the table has ended.
  bool ended() const { return ended_; }

 private:
  uint64_t last_;     // the row reached last
  uint64_t run_ = 0;  // empty rows in a row just above the row reached next
  uint32_t ending_run_;
  bool ended_ = false;
};

}  // namespace tabulane::workbook
