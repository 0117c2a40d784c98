// The overlay engine: stacks returned copies of a form back onto the form
// (the base, 底稿) cell by cell. For each base sheet, copy by copy in the
// given order, row by row and column by column, a copy's text lands in the
// same cell of the base when nothing was taken there yet, and a later copy
// that brings a different text is a conflict (the first value stays).
// Cells are never moved. Plain functions without state; no dispatch here.
//
// Cell texts are the merge-aware reader's trimmed plain texts, except that
// a number shown as a date or time reads as the text the sheet shows
// ("2024-01-01", never its serial number), in the base and in the copies
// alike; that text is what lands in the base. Two numbers are compared by
// value, whatever their formats show (3.5 is 3.50), and two dates by their
// day and time, in whichever date system each workbook keeps; any other
// pair by text.
//
// Only the cells a sheet holds are visited (the outcome is that of walking
// every position of the extent): a styled blank at XFD1048576 costs one cell.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "overlay/text_pool.h"
#include "workbook/sheet_source_reader.h"
#include "xlsx/cell.h"

namespace tabulane::overlay {

struct OverlayRequest {
  std::string base_path;
  std::vector<std::string> overlay_paths;  // in the order the user gave them
};

enum class Mark : uint8_t { none, filled, conflict };
// "filled", "conflict" or "".
const char* mark_text(Mark m);

// One conflict event, as the replies give it.
struct OverlayConflict {
  std::string sheet;
  std::string cell;            // "B7"
  std::string kept_value;
  std::string kept_source;     // a copy's label, or "底稿"
  std::string incoming_value;  // trimmed
  std::string incoming_source;
};

// The value a cell is compared by besides its text: its number when it
// holds one (a date as a serial of the 1900 date system), and whether its
// format shows a date or time.
struct CellNumber {
  bool present = false;
  bool date = false;
  double value = 0;
};

// One position that holds a base text or took a value. Ids are TextPool ids;
// `source` is 1 + the index of the copy that brought the current value, 0
// when none did.
struct CellEntry {
  uint32_t col = 0;
  uint32_t base = TextPool::kEmpty;
  uint32_t current = TextPool::kEmpty;
  uint32_t source = 0;
  Mark mark = Mark::none;
  CellNumber base_number;
  CellNumber current_number;
};

struct OverlaySheetResult {
  std::string name;
  uint64_t filled_count = 0;
  uint64_t conflict_count = 0;
  uint32_t cols = 1, rows = 1;  // extent examined, at least 1 each
  std::vector<xlsx::MergedRange> base_merges;
  // By row, in ascending column order: the base cells outside merged ranges
  // with a text, and every cell that took a value. A position without an
  // entry holds the empty text and no mark.
  std::map<uint32_t, std::vector<CellEntry>> cells;
};

// A conflict as the engine keeps it (texts by id; copies by 1 + index).
struct ConflictRecord {
  uint32_t sheet = 0;  // index into OverlayResult::sheets
  uint32_t col = 0, row = 0;
  uint32_t kept = 0, kept_source = 0;
  uint32_t incoming = 0, incoming_source = 0;
};

struct OverlayResult {
  std::vector<OverlaySheetResult> sheets;  // one per base sheet, in base order
  std::vector<ConflictRecord> conflicts;   // sheet by sheet in base order; per sheet copy, row, column
  std::vector<std::string> warnings;       // in the order they arose
  uint64_t filled_total = 0;
  uint64_t conflict_total = 0;
  std::vector<std::string> labels;         // the labels of the copies that took part
  TextPool texts;

  OverlayConflict conflict(size_t i) const;
  std::string_view text(uint32_t id) const { return texts.text(id); }
  // The label of a source (1 + copy index), or "底稿" for 0.
  std::string source_label(uint32_t source) const;
};

// How the engine opens a workbook: every sheet with its name, in workbook
// order, or the opening's failure text. The engine reads a few copies ahead
// while it works on the one before, so several calls may run at once on
// different threads, each opening a different path.
using OpenOverlayBook = std::function<Result<std::vector<workbook::NamedSheetSource>>(const std::string& path)>;

// The engine over workbook files. Failures: the input checks ("请先选择底稿
// Excel。", "请再选择至少一份各班交回的表。", "底稿文件不存在。", the base's opening
// text, "底稿里没有可读取的工作表。") and "没有可叠入的交回表。"; all else that
// concerns one copy or one sheet is a warning.
Result<OverlayResult> overlay_workbooks(const OverlayRequest& request);
// The same over workbooks opened by `open` (the checks that a path exists
// and is not the base still look at the file system).
Result<OverlayResult> overlay_workbooks_with(const OpenOverlayBook& open, const OverlayRequest& request);

// The summary message of a result.
std::string overlay_summary(const OverlayResult& result);

// The label of a copy: the last component of its trimmed path, or the whole
// trimmed path when it has none.
std::string copy_label(const std::string& trimmed_path);

}  // namespace tabulane::overlay
