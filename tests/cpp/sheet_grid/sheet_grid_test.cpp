// read_sheet_grid through the command table, on the page tools' table of
// dates and formats (tests/fixtures/page_tools/make_date_table.py, openpyxl):
// every cell's shown text is the one preview_single_excel shows, dates carry
// their calendar day and the serial a 1900-based workbook stores, and files
// that are not workbooks are refused with the shared opening's texts.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <tuple>

#include "dispatch/dispatch.h"
#include "sheet_grid/sheet_grid.h"
#include "support/temp_dir.h"
#include "support/zip_craft.h"
#include "xlsx/support/craft_workbook.h"

namespace {

using tabulane::dispatch::Json;
using tabulane::dispatch::call_command;

std::string page_tools_fixture(const std::string& name) { return std::string(TABULANE_FIXTURES) + "/page_tools/" + name; }

// The body decoded as the page decodes it.
struct Grid {
  Json head;
  struct Cell {
    // Row and column count from 1, while `format` is an index from 0 into the head's "formats"
    // list.
    uint32_t row, col, format;
    // As the tests below pin it, 1 is text, 2 a number, 4 an error and 5 a date. Kinds 2, 3 and 5
    // carry a double; for the others `value` is 0.
    uint8_t kind;
    double value;
    // `second` is empty when the cell has no other text than the shown one.
    std::string shown, second;
  };
  std::vector<Cell> cells;
  // Gives null for a position with no stored cell, such as one under a merged range. The pointer
  // leads into `cells`, so the Grid must outlive it.
  const Cell* at(uint32_t row, uint32_t col) const {
    for (const Cell& c : cells)
      if (c.row == row && c.col == col) return &c;
    return nullptr;
  }
};

// Copies the bytes instead of casting the pointer, because an offset need not be aligned for T.
// The offset is not checked against the size; decode checks the layout's total.
template <class T>
T read_at(const std::string& b, size_t at) {
  T v;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

// UTF-16 units back to UTF-8 bytes: walks `units` code units of `s` from `p`.
size_t utf8_span(const std::string& s, size_t p, uint32_t units) {
  size_t q = p;
  while (units > 0) {
    const unsigned char b = static_cast<unsigned char>(s[q]);
    // The first byte tells the length. A character of four bytes takes two UTF-16 units and any
    // shorter one takes one, so "数a" is 2 units and 4 bytes. A count must not end in the middle of
    // such a pair, or the unsigned `units` would wrap below zero.
    const size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    units -= len == 4 ? 2 : 1;
    q += len;
  }
  return q - p;
}

// Takes the body apart by its own counts: a 16-byte start, the columns of cell data, the texts,
// the second texts, the text lengths, and the JSON head at the very end. Checks use EXPECT because
// the function returns a value.
Grid decode(const std::string& b) {
  Grid g;
  EXPECT_EQ(b.substr(0, 4), "TSG3");
  const uint32_t text_bytes = read_at<uint32_t>(b, 4), head_bytes = read_at<uint32_t>(b, 8);
  // The head is found from the end, as its counts are needed before the other offsets can be
  // worked out.
  g.head = Json::parse(b.substr(b.size() - head_bytes));
  const size_t n = g.head["cells"], m = g.head["texts"], valued = g.head["valued"], runs = g.head["rows"],
               seconds = g.head["seconds"];
  // Each section starts where the one before ends, wider items first, so none needs padding. With
  // 3 cells, 1 value and 2 row runs: values at 16, shown at 24, formats at 36, runs at 48, columns
  // at 64, kinds at 70, text at 73.
  const size_t values = 16, shown = values + 8 * valued, formats = shown + 4 * n, row_runs = formats + 4 * n,
               cols = row_runs + 8 * runs, kinds = cols + 2 * n, text = kinds + n;
  size_t second = text + text_bytes;
  // Texts have any length, so the next section is moved up to a multiple of 4: 78 becomes 80. The
  // outer remainder keeps an offset that already fits from moving by 4.
  second += (4 - second % 4) % 4;
  const size_t lengths = second + 8 * seconds;
  // The sections must account for the whole body, with no byte left over.
  EXPECT_EQ(lengths + 4 * m + head_bytes, b.size());
  std::vector<std::string> texts;
  size_t at = text;
  for (size_t t = 0; t < m; ++t) {
    // Texts lie end to end without separators, and their lengths are in UTF-16 units, so where one
    // starts is known only after walking those before it.
    const size_t len = utf8_span(b, at, read_at<uint32_t>(b, lengths + 4 * t));
    texts.push_back(b.substr(at, len));
    at += len;
  }
  EXPECT_EQ(at, text + text_bytes);
  std::vector<uint32_t> row_of;
  // A run is a row number followed by how many cells in turn lie in it. Runs (2, 3) and (5, 1)
  // unfold to 2, 2, 2, 5, one entry for each cell.
  for (size_t r = 0; r < runs; ++r) row_of.insert(row_of.end(), read_at<uint32_t>(b, row_runs + 8 * r + 4), read_at<uint32_t>(b, row_runs + 8 * r));
  EXPECT_EQ(row_of.size(), n);
  // UINT32_MAX marks a cell without a second text. The body lists only the cells that have one, as
  // pairs of cell index and text index.
  std::vector<uint32_t> second_of(n, UINT32_MAX);
  for (size_t s = 0; s < seconds; ++s) second_of.at(read_at<uint32_t>(b, second + 8 * s)) = read_at<uint32_t>(b, second + 8 * s + 4);
  size_t next_value = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t kind = read_at<uint8_t>(b, kinds + i);
    const std::string& own = texts.at(read_at<uint32_t>(b, shown + 4 * i));
    const std::string& other = second_of[i] == UINT32_MAX ? own : texts.at(second_of[i]);
    const bool has_value = kind == 2 || kind == 3 || kind == 5;
    // Values are packed without gaps, so the position moves on only at a cell that has one.
    // Reading by cell index would go wrong after the first text cell.
    const double value = has_value ? read_at<double>(b, values + 8 * next_value++) : 0;
    Grid::Cell c{row_of.at(i), read_at<uint16_t>(b, cols + 2 * i), read_at<uint32_t>(b, formats + 4 * i),
                 static_cast<uint8_t>(kind), value, own, other == own ? std::string() : other};
    g.cells.push_back(std::move(c));
  }
  EXPECT_EQ(next_value, valued);
  return g;
}

// The bytes of a binary reply.
std::string body_of(const tabulane::dispatch::Reply& reply) {
  // The size is passed on because a binary body holds zero bytes, at which a plain C string would
  // end.
  return std::string(reinterpret_cast<const char*>(reply.body.data), reply.body.size);
}

Grid grid_of(const std::string& path, const std::string& sheet) {
  auto reply = call_command("read_sheet_grid", Json{{"path", path}, {"sheetName", sheet}});
  EXPECT_TRUE(reply.ok) << reply.failure_text();
  EXPECT_TRUE(reply.binary_body);
  return decode(body_of(reply));
}

// The first entry is sheet row 1, so a cell at row r is found at r - 1. The limit of 500 must
// cover the fixture's rows, since each stored cell is looked up here.
Json preview_rows(const std::string& path, const std::string& sheet) {
  auto reply = call_command("preview_single_excel", Json{{"path", path}, {"sheetName", sheet}, {"headerRow", 1}, {"maxRows", 500}});
  EXPECT_TRUE(reply.ok) << reply.failure_text();
  return Json::parse(reply.text())["rows"];
}

TEST(SheetGrid, EveryCellShowsWhatThePreviewShows) {
  for (const char* name : {"date_table_1900.xlsx", "date_table_1904.xlsx"}) {
    for (const char* sheet : {"日期", "其他"}) {
      SCOPED_TRACE(std::string(name) + " " + sheet);
      Grid g = grid_of(page_tools_fixture(name), sheet);
      Json rows = preview_rows(page_tools_fixture(name), sheet);
      EXPECT_EQ(g.head["sheets"], Json::array({"日期", "其他"}));
      EXPECT_EQ(g.head["date1904"], std::string(name).find("1904") != std::string::npos);
      // With no cells the loop below would compare nothing and pass.
      ASSERT_FALSE(g.cells.empty());
      for (const auto& c : g.cells) {
        // The preview repeats a merged range's value under it; the grid holds stored cells.
        EXPECT_EQ(c.shown, rows[c.row - 1][c.col - 1].get<std::string>()) << c.row << "," << c.col;
      }
    }
  }
}

TEST(SheetGrid, DatesCarryTheirCalendarDayAndA1900Serial) {
  struct Case {
    const char* file;
    uint32_t row;  // of sheet 日期: 2 is id 14, 9 is id 32 (a time of day)
    const char* format;
    double serial;
  };
  // 2024-01-05 08:30:15 is 45296.354340... in the 1900 system and 43834.354340... in the 1904 system;
  // a time-of-day format keeps the serial as stored (a time means the same in both systems).
  const double day1900 = 45296 + (8 * 3600 + 30 * 60 + 15) / 86400.0;
  const Case cases[] = {
      {"date_table_1900.xlsx", 2, "yyyy/m/d", day1900},
      {"date_table_1904.xlsx", 2, "yyyy/m/d", day1900},
      {"date_table_1900.xlsx", 9, "h\"时\"mm\"分\"", day1900},
      {"date_table_1904.xlsx", 9, "h\"时\"mm\"分\"", day1900 - 1462},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.file) + " row " + std::to_string(k.row));
    Grid g = grid_of(page_tools_fixture(k.file), "日期");
    const Grid::Cell* c = g.at(k.row, 2);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, 5);
    // The full date and time are given even where the cell's format shows only hours and minutes.
    EXPECT_EQ(c->second, "2024-01-05T08:30:15");
    // A millionth of a day is about 0.09 seconds, so rounding passes and a whole second off does
    // not.
    EXPECT_NEAR(c->value, k.serial, 1e-6);
    EXPECT_EQ(g.head["formats"][c->format], k.format);
  }
}

TEST(SheetGrid, KindsRangeAndMerges) {
  Grid g = grid_of(page_tools_fixture("date_table_1900.xlsx"), "其他");
  EXPECT_EQ(g.head["range"], Json::array({1, 1, 6, 3}));
  // First row, first column, last row, last column: this one is B5:B6.
  EXPECT_EQ(g.head["merges"], Json::array({Json::array({5, 2, 6, 2})}));
  EXPECT_EQ(g.head["sheet"], "其他");
  struct Expect {
    uint32_t row, col;
    uint8_t kind;
    const char* shown;
  };
  for (const Expect& e : {Expect{2, 2, 1, "加粗普通"}, Expect{3, 2, 4, "#N/A"}, Expect{4, 2, 4, "#DIV/0!"},
                          Expect{3, 3, 2, "6"}, Expect{5, 3, 2, "10"}}) {
    const Grid::Cell* c = g.at(e.row, e.col);
    ASSERT_NE(c, nullptr) << e.row << "," << e.col;
    EXPECT_EQ(c->kind, e.kind);
    EXPECT_EQ(c->shown, e.shown);
  }
  // B6 lies under that merge and is not stored, so the grid has no cell for it.
  EXPECT_EQ(g.at(6, 2), nullptr);
  // Without a sheet name: the first sheet.
  auto first = call_command("read_sheet_grid", Json{{"path", page_tools_fixture("date_table_1900.xlsx")}});
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(decode(body_of(first)).head["sheet"], "日期");
}

TEST(SheetGrid, RefusesWhatIsNoWorkbookWithTheOpeningsText) {
  for (const char* name : {"not_xlsx_html.xlsx", "not_xlsx_xls.xlsx", "not_xlsx_empty.xlsx"}) {
    SCOPED_TRACE(name);
    auto grid = call_command("read_sheet_grid", Json{{"path", page_tools_fixture(name)}});
    ASSERT_FALSE(grid.ok);
    auto preview = call_command("preview_single_excel", Json{{"path", page_tools_fixture(name)}, {"sheetName", "Sheet1"}, {"headerRow", 1}, {"maxRows", 5}});
    ASSERT_FALSE(preview.ok);
    // Both commands must refuse with the same text, so the preview is the measure and the wording
    // is not repeated here.
    EXPECT_EQ(grid.failure_text(), preview.failure_text());
    EXPECT_EQ(grid.failure_text().rfind(page_tools_fixture(name) + ": ", 0), 0u) << grid.failure_text();
  }
  struct Case {
    Json args;
    std::string text;
  };
  const Case cases[] = {
      {Json{{"path", "  "}}, "路径无效。"},
      {Json{{"path", page_tools_fixture("date_table_1900.xlsx")}, {"sheetName", "无"}}, "找不到工作表：无"},
  };
  for (const Case& k : cases) {
    auto r = call_command("read_sheet_grid", k.args);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.failure_text(), k.text);
  }
  // A sheet name of the wrong type is refused, not taken as a missing name that would open the
  // first sheet.
  auto wrong = call_command("read_sheet_grid", Json{{"path", page_tools_fixture("date_table_1900.xlsx")}, {"sheetName", 3}});
  EXPECT_FALSE(wrong.ok);
}

TEST(SheetGrid, TheCellsAreTheSameHoweverTheSheetIsSplitIntoParts) {
  // Parts of one row and of a few rows against the sheet read whole: each
  // part numbers and shares its own texts, the page reads the same cells.
  struct Case {
    const char* file;
    std::optional<std::string> sheet;
  };
  const Case cases[] = {{"date_table_1900.xlsx", "日期"}, {"date_table_1900.xlsx", "其他"}, {"date_table_1904.xlsx", "日期"},
                        {"class_list.xlsx", std::nullopt}, {"clean_rules.xlsx", "数据"}, {"stray.xlsx", std::nullopt}};
  for (const Case& c : cases) {
    // SIZE_MAX keeps the sheet in one part, which is the reading the others are measured against.
    auto whole = tabulane::sheet_grid::read_sheet_grid(page_tools_fixture(c.file), c.sheet, SIZE_MAX);
    ASSERT_TRUE(whole.ok()) << whole.error();
    const Grid one = decode(whole.value());
    ASSERT_FALSE(one.cells.empty()) << c.file;
    for (size_t cells_per_part : {size_t{1}, size_t{3}, size_t{7}}) {
      auto split = tabulane::sheet_grid::read_sheet_grid(page_tools_fixture(c.file), c.sheet, cells_per_part);
      ASSERT_TRUE(split.ok()) << split.error();
      const Grid parts = decode(split.value());
      // Checked before the cells, because their format numbers mean the same only if the two lists
      // are equal.
      EXPECT_EQ(parts.head["formats"], one.head["formats"]) << c.file;
      EXPECT_EQ(parts.head["range"], one.head["range"]) << c.file;
      ASSERT_EQ(parts.cells.size(), one.cells.size()) << c.file;
      for (size_t i = 0; i < one.cells.size(); ++i) {
        const Grid::Cell &a = one.cells[i], &b = parts.cells[i];
        const std::string where = std::string(c.file) + " cell " + std::to_string(i) + " parts of " + std::to_string(cells_per_part);
        EXPECT_EQ(std::tie(a.row, a.col, a.format, a.kind, a.shown, a.second), std::tie(b.row, b.col, b.format, b.kind, b.shown, b.second)) << where;
        // Exact equality is right here: both readings take the same stored number, so not even the
        // last bit may differ.
        EXPECT_EQ(a.value, b.value) << where;
      }
    }
  }
}

TEST(SheetGrid, TextsPastThePagesBoundAreRefusedHoweverTheSheetIsSplit) {
  // 16,400 cells of one shared text of 32,000 characters under "@": inside
  // the reader's own bound, while the page receives each text twice (shown
  // and as its own value), past its bound.
  const std::string styles =
      "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><cellXfs count=\"2\">"
      "<xf numFmtId=\"0\"/><xf numFmtId=\"49\" applyNumberFormat=\"1\"/></cellXfs></styleSheet>";
  const std::string strings = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>" +
                              std::string(32000, 'x') + "</t></si></sst>";
  std::string row = "<row>";
  // Each cell points at the only shared string and at the second style, so the zip stays small
  // while the texts given out add up.
  for (int i = 0; i < 164; ++i) row += "<c t=\"s\" s=\"1\"><v>0</v></c>";
  row += "</row>";
  // 100 rows of 164 cells are the 16,400 cells, 524,800,000 characters in all when each is counted
  // once.
  zip_craft::Entry sheet = zip_craft::deflated_repeat("", "<worksheet><sheetData>", row, 100, "</sheetData></worksheet>");
  TempDir dir;
  zip_craft::write_file(dir.file("long.xlsx"), craft::workbook({craft::sheet_entry("a", sheet)}, styles, strings));
  // A part size of 0, one row's worth of cells, and no split at all must end in the same refusal,
  // so the bound has to count across parts.
  for (size_t cells_per_part : {size_t{0}, size_t{164}, SIZE_MAX}) {
    auto r = tabulane::sheet_grid::read_sheet_grid(dir.file("long.xlsx"), std::nullopt, cells_per_part);
    ASSERT_FALSE(r.ok()) << cells_per_part;
    EXPECT_EQ(r.error(), tabulane::sheet_grid::too_much_text_text()) << cells_per_part;
  }
}

TEST(SheetGrid, ASheetPastThePagesBoundIsRefusedWithItsCount) {
  // Rows of 16,384 number cells, one row more than the page takes: well
  // inside the reader's own cap, about 1 MB of zip.
  std::string row = "<row>";
  // 16,384 is the last column a sheet can have, so the rows are as full as the format allows.
  for (int i = 0; i < 16384; ++i) row += "<c><v>1</v></c>";
  row += "</row>";
  // Whole-number division plus one always lands past the bound: for a bound of 100,000 it would
  // give 7 rows and 114,688 cells.
  const uint64_t rows = tabulane::sheet_grid::kMaxGridCells / 16384 + 1;
  zip_craft::Entry bomb = zip_craft::deflated_repeat("", "<worksheet><sheetData>", row, rows, "</sheetData></worksheet>");
  TempDir dir;
  zip_craft::write_file(dir.file("bomb.xlsx"), craft::workbook({craft::sheet_entry("a", bomb)}));
  auto r = call_command("read_sheet_grid", Json{{"path", dir.file("bomb.xlsx")}});
  ASSERT_FALSE(r.ok);
  // The text names the sheet's full count, not the count at which the bound was passed.
  EXPECT_EQ(r.failure_text(), tabulane::sheet_grid::too_many_cells_text(rows * 16384));
}

}  // namespace
