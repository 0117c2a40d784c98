// The sheet reader with its quick readings and without them, over every
// workbook the tests and the fuzzer keep and the hostile ones: the quick
// readings must change nothing but the time, so each sheet must read to the
// same cells (value, style, formula), extent, merged ranges, row and column
// records and defaults, or fail with the same text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/folder_files.h"
#include "support/temp_dir.h"
#include "xlsx/sheet_reader.h"
#include "xlsx/workbook.h"

namespace xlsx {
namespace {

namespace fs = std::filesystem;

// Each sheet is read twice with only quick_readings differing, and expect_same compares success,
// error text, records and then cells. Whole workbooks, either kept on disk or written by a script
// during the test, go through compare_workbook, while the fuzzer's part dumps are split here and
// go straight to read_worksheet_xml. Each test also demands a minimum number of inputs, because an
// empty file list would otherwise pass without comparing anything.
const std::string kTests = std::string(TABULANE_FIXTURES) + "/..";
// Built from kTests, so it must stay below it: objects in one source file are initialised in the
// order they are defined.
const std::string kFuzz = kTests + "/../fuzz";

// With the error code passed in, a folder that cannot be opened gives an empty list instead of an
// exception. The list is sorted because directory order is unspecified.
std::vector<std::string> files_under(const std::string& dir, const std::string& ending) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file() && e.path().string().ends_with(ending)) out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Puts a cell into one line of text, so that two readings compare as strings and a mismatch can be
// printed as it is. Of rich text, the runs add only their number.
std::string describe(const CellView& c, const Worksheet& ws) {
  std::ostringstream o;
  o << column_letters(c.col) << c.row << " kind " << int(c.kind) << " style " << c.style;
  switch (c.kind) {
    case ValueKind::number: o << " number " << c.number; break;
    case ValueKind::boolean: o << " boolean " << c.boolean; break;
    case ValueKind::error: o << " error " << int(c.error); break;
    default: o << " text [" << c.text << "]";
  }
  if (c.runs) o << " runs " << c.runs->size();
  // A cell flagged as having a formula that the sheet cannot supply shows as "?", so the flag and
  // the lookup are both compared.
  if (c.has_formula) o << " formula [" << ws.formula(c.col, c.row).value_or("?") << "]";
  return o.str();
}

// Puts everything but the cells into one text. Absent values print as -1, or as 0 for the bounds
// of a merged range, where real columns and rows start at 1. Styles are widened to int64_t so that
// -1 cannot be mistaken for an index.
std::string describe_records(const Worksheet& ws) {
  std::ostringstream o;
  o << "extent " << ws.max_col() << "x" << ws.max_row() << " cells " << ws.cell_count() << "\n";
  for (const MergedRange& m : ws.merged_ranges())
    o << "merge " << m.first_col.value_or(0) << "," << m.first_row.value_or(0) << ":" << m.last_col.value_or(0) << ","
      << m.last_row.value_or(0) << "\n";
  for (const RowProps& r : ws.row_props())
    o << "row " << r.row << " " << r.height.value_or(-1) << " " << r.custom_height << r.hidden << " "
      << (r.style ? int64_t(*r.style) : -1) << "\n";
  for (const ColumnProps& c : ws.column_props())
    o << "col " << c.min << "-" << c.max << " " << c.width.value_or(-1) << " " << c.custom_width << c.hidden << " "
      << c.style << "\n";
  const SheetFormat& f = ws.format();
  o << "format " << f.default_row_height.value_or(-1) << " " << f.custom_height << " "
    << f.default_col_width.value_or(-1) << " " << (f.base_col_width ? int64_t(*f.base_col_width) : -1) << "\n";
  return o.str();
}

// Both readings of one sheet, the first difference reported.
void expect_same(const common::Result<Worksheet>& quick, const common::Result<Worksheet>& general) {
  // The message shows the error of whichever side failed: if the quick reading succeeded, that is
  // the general one.
  ASSERT_EQ(quick.ok(), general.ok()) << (quick.ok() ? general.error() : quick.error());
  if (!quick.ok()) {
    EXPECT_EQ(quick.error(), general.error());
    return;
  }
  // Fatal, as the walk below relies on it: the records include the cell count, so going through
  // the quick reading's cells alone is enough to notice a cell that only the other has.
  ASSERT_EQ(describe_records(*quick), describe_records(*general));
  size_t differing = 0;
  quick->for_each_cell([&](const CellView& c) {
    // Returning leaves only the callback, not the walk, so the cells after the first difference
    // are passed over here.
    if (differing > 0) return;
    const std::optional<CellView> other = general->cell(c.col, c.row);
    const std::string a = describe(c, *quick), b = other ? describe(*other, *general) : "no cell";
    if (a != b) {
      ++differing;
      ADD_FAILURE() << "quick: " << a << "\ngeneral: " << b;
    }
  });
}

SheetReadOptions reading(bool quick) {
  SheetReadOptions o;
  o.quick_readings = quick;
  return o;
}

// Every worksheet of the workbook at `path` both ways; false when it does
// not open as a workbook (nothing to compare).
bool compare_workbook(const std::string& path) {
  auto book = Workbook::open(path);
  if (!book.ok()) return false;
  for (const SheetInfo& info : book->sheets()) {
    // Skips sheets of other kinds and sheets the workbook lists without holding their part.
    if (info.kind != SheetKind::worksheet || !book->package().contains(info.part)) continue;
    SCOPED_TRACE(info.part);
    expect_same(read_worksheet(book->package(), info.part, book->shared_parts(), reading(true)),
                read_worksheet(book->package(), info.part, book->shared_parts(), reading(false)));
  }
  return true;
}

TEST(SheetQuickRead, EveryKeptWorkbookReadsAlikeBothWays) {
  std::vector<std::string> books = files_under(TABULANE_FIXTURES, ".xlsx");
  for (const char* dir : {"/corpus/xlsx", "/crashes"})
    for (const std::string& f : files_under(kFuzz + dir, ".xlsx")) books.push_back(f);
  size_t opened = 0;
  for (const std::string& path : books) {
    SCOPED_TRACE(path);
    opened += compare_workbook(path);
  }
  EXPECT_GT(opened, 80u);
}

TEST(SheetQuickRead, TheFuzzersSheetPartsReadAlikeBothWays) {
  // Workbooks as the parts fuzzer takes them: each part after a line
  // "==== <part name>".
  size_t sheets = 0;
  // One empty set of workbook parts serves both readings, so a difference cannot come from shared
  // strings or styles.
  const auto parts = std::make_shared<WorkbookParts>();
  for (const std::string& path : files_under(kFuzz + "/corpus/xlsx_parts", ".txt")) {
    SCOPED_TRACE(path);
    const std::string text = folder_files::slurp(path);
    for (size_t at = text.find("==== "); at != std::string::npos;) {
      const size_t name_end = text.find('\n', at);
      if (name_end == std::string::npos) break;
      // The marker "==== " is 5 characters long. For "==== a.xml" at position 0 the line ends at
      // 10, and 10 - 0 - 5 gives the 5 characters of the name.
      const std::string name = text.substr(at + 5, name_end - at - 5);
      const size_t next = text.find("\n==== ", name_end);
      const std::string body = text.substr(name_end + 1, next == std::string::npos ? next : next - name_end - 1);
      // Moves on before the filter below, so its continue cannot loop on the same part. The +1
      // steps over the line break to the next marker.
      at = next == std::string::npos ? next : next + 1;
      if (name.find("worksheets/") == std::string::npos) continue;
      SCOPED_TRACE(name);
      expect_same(read_worksheet_xml(body, parts, reading(true)), read_worksheet_xml(body, parts, reading(false)));
      ++sheets;
    }
  }
  EXPECT_GT(sheets, 5u);
}

TEST(SheetQuickRead, TheHostileWorkbooksReadAlikeBothWays) {
  TempDir dir;
  const std::string make = "/usr/bin/python3 '" + kTests + "/hostile/make_hostile.py' '" + dir.path + "' >/dev/null";
  // A script that fails ends the test here, before its output folder is searched.
  ASSERT_EQ(std::system(make.c_str()), 0);
  size_t opened = 0;
  for (const std::string& path : files_under(dir.path, ".xlsx")) {
    SCOPED_TRACE(path);
    opened += compare_workbook(path);
  }
  EXPECT_GT(opened, 5u);
}

}  // namespace
}  // namespace xlsx
