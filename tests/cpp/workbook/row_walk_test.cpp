// The walks over stored cells give exactly what a cell-by-cell walk of the
// used extent gives: checked against that walk on many random sheets with
// overlapping merged ranges, ranges without a top-left cell, ranges beyond
// the cells, incomplete ranges and enough ranges to use the sheet's index.
#include "workbook/row_walk.h"

#include <gtest/gtest.h>

#include <random>

#include "workbook/cell_read.h"
#include "workbook/header_rows.h"
#include "workbook/sheet_source_reader.h"
#include "workbook/single_preview.h"
#include "xlsx/cell_text.h"
#include "xlsx/sheet_reader.h"

namespace tabulane::workbook {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// A random sheet of at most `cols` × `rows` with a few merged ranges.
xlsx::Worksheet random_sheet(std::mt19937& rng, uint32_t cols, uint32_t rows, size_t merges) {
  auto pick = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(1, n)(rng); };
  std::string data;
  for (uint32_t r = 1; r <= rows; ++r) {
    if (pick(3) == 1) continue;  // rows without cells
    std::string row;
    for (uint32_t c = 1; c <= cols; ++c) {
      std::string ref = xlsx::cell_ref_text({c, r});
      switch (pick(9)) {
        case 1: row += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>t" + ref + "</t></is></c>"; break;
        case 2: row += "<c r=\"" + ref + "\"><v>" + std::to_string(pick(50)) + "</v></c>"; break;
        case 3: row += "<c r=\"" + ref + "\" s=\"1\"/>"; break;  // a styled blank
        case 4: row += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">  </t></is></c>"; break;
        case 5: row += "<c r=\"" + ref + "\" t=\"b\"><v>0</v></c>"; break;
        default: break;
      }
    }
    if (!row.empty()) data += "<row r=\"" + std::to_string(r) + "\">" + row + "</row>";
  }
  std::string ranges;
  for (size_t i = 0; i < merges; ++i) {
    uint32_t c1 = pick(cols + 2), r1 = pick(rows + 3);
    std::string first = xlsx::cell_ref_text({c1, r1});
    std::string last = xlsx::cell_ref_text({c1 + pick(4) - 1, r1 + pick(i % 5 == 0 ? 90 : 3) - 1});
    if (pick(15) == 1) last = xlsx::column_letters(c1 + 1);  // no row: an incomplete range
    ranges += "<mergeCell ref=\"" + first + ":" + last + "\"/>";
  }
  std::string xml = "<worksheet><sheetData>" + data + "</sheetData><mergeCells>" + ranges + "</mergeCells></worksheet>";
  auto ws = xlsx::read_worksheet_xml(xml, std::make_shared<xlsx::WorkbookParts>());
  EXPECT_TRUE(ws.ok()) << ws.error();
  return std::move(ws).value();
}

// Positions 1..n of `row` that read a stored cell, position by position.
std::vector<std::pair<uint32_t, std::string>> cells_by_position(const xlsx::Worksheet& ws, uint32_t row, uint32_t n) {
  std::vector<std::pair<uint32_t, std::string>> out;
  for (uint32_t c = 1; c <= n; ++c) {
    xlsx::CellRef at = resolve_cell(ws, c, row);
    if (auto cell = ws.cell(at.col, at.row)) out.emplace_back(c, xlsx::cell_ref_text(at) + "=" + xlsx::plain_value_text(*cell));
  }
  return out;
}

// The header and data readers as a walk over the whole used extent.
std::vector<std::string> header_scan_by_position(const xlsx::Worksheet& ws, uint32_t h) {
  std::vector<std::string> names;
  uint32_t n = ws.max_col() == 0 ? 1 : std::min(ws.max_col(), kMaxHeaderColumns);
  uint32_t run = 0;
  for (uint32_t c = 1; c <= n; ++c) {
    std::string text = read_cell_text(ws, c, h);
    run = text.empty() ? run + 1 : 0;
    names.push_back(text.empty() ? unnamed_column_name(c) : text);
    if (run == kEmptyHeaderRun) {
      names.resize(names.size() - kEmptyHeaderRun);
      break;
    }
  }
  return names;
}

Rows data_rows_by_position(const xlsx::Worksheet& ws, uint32_t h, const std::vector<uint32_t>& columns) {
  Rows rows;
  if (columns.empty() || ws.max_row() == 0 || h >= ws.max_row()) return rows;
  uint32_t run = 0;
  for (uint32_t r = h + 1; r <= ws.max_row(); ++r) {
    std::vector<std::string> row;
    bool empty = true;
    for (uint32_t c : columns) {
      row.push_back(read_cell_text(ws, c, r));
      empty = empty && row.back().empty();
    }
    if (!empty) {
      rows.push_back(std::move(row));
      run = 0;
    } else if (++run == 5) {
      break;
    }
  }
  return rows;
}

TEST(RowWalk, GivesWhatAPositionByPositionWalkGives) {
  std::mt19937 rng(20240517);
  for (int round = 0; round < 400; ++round) {
    const uint32_t cols = 1 + round % 12, rows = 1 + (round * 7) % 150;
    const size_t merges = round % 4 == 0 ? 40 : round % 5;  // over 32: the sheet indexes its ranges
    xlsx::Worksheet ws = random_sheet(rng, cols, rows, merges);
    const uint32_t wide = cols + 8, last = ws.max_row();
    SCOPED_TRACE("round " + std::to_string(round));

    RowWalk walk(ws);
    uint32_t first_reading = 0;  // the first row in which a position reads a stored cell
    for (uint32_t r = 1; r <= last + 3; ++r) {
      std::vector<std::pair<uint32_t, std::string>> got;
      for (const ResolvedCell& rc : walk.cells(r, wide)) {
        got.emplace_back(rc.col, "");
        // The cell is the resolved one: same text, same shown text.
        EXPECT_EQ(shown_cell_text(ws, rc.cell), row_cell_text(ws, r, rc.col));
        EXPECT_EQ(trimmed_value_text(rc.cell), read_cell_text(ws, rc.col, r));
      }
      auto want = cells_by_position(ws, r, wide);
      ASSERT_EQ(got.size(), want.size()) << "row " << r;
      for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].first, want[i].first) << "row " << r;
      if (!want.empty() && first_reading == 0 && r <= last) first_reading = r;
    }
    // Asked out of order, the walk sweeps again.
    EXPECT_EQ(walk.cells(1, wide).size(), cells_by_position(ws, 1, wide).size());

    // next_row never skips a row that reads a stored cell.
    for (uint32_t from = 1; from <= last; ++from) {
      uint32_t next = walk.next_row(from, last);
      uint32_t upto = next == 0 ? last : next - 1;
      for (uint32_t r = from; r <= upto; ++r) ASSERT_TRUE(cells_by_position(ws, r, wide).empty()) << from << "->" << r;
      if (next != 0) {
        EXPECT_LE(next, last);
      }
    }
    if (first_reading != 0) {
      EXPECT_NE(walk.next_row(1, last), 0u);
    }

    for (uint32_t h : {0u, 1u, 2u, 5u, rows}) {
      uint32_t hh = h == 0 ? 1 : h;
      std::vector<std::string> scan = last == 0 || last < hh ? std::vector<std::string>{} : header_scan_by_position(ws, hh);
      HeaderNames names = read_header_names(WorksheetSource(ws), h);
      std::vector<std::string> deduped = scan;
      dedupe_header_names(deduped);
      EXPECT_EQ(names.names, deduped) << "header " << h;
      EXPECT_EQ(names.cols.size(), scan.size());
      std::vector<std::string> listed = scan;
      while (!listed.empty() && listed.back().starts_with("未命名列")) listed.pop_back();
      EXPECT_EQ(read_sheet_columns(WorksheetSource(ws), h).output_headers, listed) << "header " << h;
      for (const std::vector<uint32_t>& columns : {std::vector<uint32_t>{1}, {3, 1, 3}, {cols, cols + 2}}) {
        EXPECT_EQ(read_data_rows(WorksheetSource(ws), h, columns), data_rows_by_position(ws, hh, columns)) << "header " << h;
      }
    }

    // The preview's width: the last column with a value in the rows shown.
    for (uint32_t shown : {1u, 3u, 64u, 200u}) {
      uint32_t want = 0;
      for (uint32_t r = 1; r <= std::min(shown, last); ++r)
        for (uint32_t c = 1; c <= wide; ++c) {
          xlsx::CellRef at = resolve_cell(ws, c, r);
          auto cell = ws.cell(at.col, at.row);
          if (cell && cell->kind != xlsx::ValueKind::empty) want = std::max(want, c);
        }
      EXPECT_EQ(preview_width(ws, std::min(shown, last)), std::max(want, 1u)) << "rows shown " << shown;
    }
  }
}

// The texts a sheet source gives one by one: a row's resolved cells as the
// user reads them, and its stored cells where they stand, of the chosen
// columns only; both as a position-by-position walk gives them.
TEST(RowWalk, SourceShownTextsAreThoseOfAPositionByPositionWalk) {
  std::mt19937 rng(20261216);
  for (int round = 0; round < 200; ++round) {
    const uint32_t cols = 1 + round % 12, rows = 1 + (round * 7) % 90;
    xlsx::Worksheet ws = random_sheet(rng, cols, rows, round % 4 == 0 ? 40 : round % 5);
    const uint32_t wide = cols + 3;
    const WorksheetSource source(ws);
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<bool> chosen(wide + 1, false);
    for (uint32_t c = 1; c <= wide; c += 1 + round % 3) chosen[c] = true;
    for (uint32_t r = 1; r <= ws.max_row() + 2; ++r) {
      std::vector<std::pair<uint32_t, std::string>> shown, stored;
      for (uint32_t c = 1; c <= wide; ++c) {
        if (std::string t = row_cell_text(ws, r, c); !t.empty()) shown.emplace_back(c, t);
        if (auto cell = ws.cell(c, r); cell && chosen[c])
          if (std::string t = shown_cell_text(ws, *cell); !t.empty()) stored.emplace_back(c, t);
      }
      EXPECT_EQ(source.shown_texts(r, wide), shown) << "row " << r;
      EXPECT_EQ(source.stored_shown_texts(r, chosen), stored) << "row " << r;
    }
  }
}

// A source's rows read in one go are the rows next_row finds, each as
// read_row reads it: on sheets with merged ranges and without, and on ones
// whose rows and cells come out of order or a row twice.
TEST(RowWalk, SourceRowsInOneGoAreThoseReadRowByRow) {
  std::mt19937 rng(20261217);
  auto pick = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(1, n)(rng); };
  // Each row as (row, its cells described by column, kind, style and value).
  using Read = std::vector<std::pair<uint32_t, std::vector<std::string>>>;
  auto describe = [](const CellStore& store, uint32_t r, const std::vector<ColumnCell>& cells) {
    std::vector<std::string> out;
    for (const ColumnCell& c : cells)
      out.push_back(std::to_string(c.col) + "/" + std::to_string(int(c.cell.kind)) + "/" +
                    std::to_string(c.cell.style) + "/" + std::string(store.text(c.cell)) + "/" +
                    std::to_string(c.cell.payload) + "@" + std::to_string(r));
    return out;
  };
  for (int round = 0; round < 120; ++round) {
    const uint32_t cols = 1 + round % 9, rows = 1 + (round * 11) % 70;
    xlsx::Worksheet ws;
    if (round % 3 == 2) {
      // Rows out of order, one of them twice, cells out of column order.
      std::string data;
      for (int k = 0; k < 12; ++k) {
        const uint32_t r = pick(rows);
        data += "<row r=\"" + std::to_string(r) + "\">";
        for (int i = 0; i < 3; ++i) {
          const uint32_t c = pick(cols);
          data += "<c r=\"" + xlsx::cell_ref_text({c, r}) + "\"><v>" + std::to_string(k * 10 + i) + "</v></c>";
        }
        data += "</row>";
      }
      auto read = xlsx::read_worksheet_xml("<worksheet><sheetData>" + data + "</sheetData></worksheet>",
                                           std::make_shared<xlsx::WorkbookParts>());
      ASSERT_TRUE(read.ok()) << read.error();
      ws = std::move(read).value();
    } else {
      ws = random_sheet(rng, cols, rows, round % 2 == 0 ? 0 : round % 6);
    }
    const WorksheetSource source(ws);
    SCOPED_TRACE("round " + std::to_string(round));
    for (uint32_t first : {1u, 2u, rows / 2 + 1, rows + 1}) {
      for (uint32_t width : {1u, cols, cols + 2}) {
        CellStore row_store, bulk_store;
        std::vector<ColumnCell> cells;
        Read by_row, in_one_go;
        source.SheetSource::read_rows(first, width, row_store, cells, [&](uint32_t r, std::vector<ColumnCell>& got) {
          by_row.emplace_back(r, describe(row_store, r, got));
        });
        source.read_rows(first, width, bulk_store, cells, [&](uint32_t r, std::vector<ColumnCell>& got) {
          in_one_go.emplace_back(r, describe(bulk_store, r, got));
        });
        EXPECT_EQ(in_one_go, by_row) << "from row " << first << ", width " << width;
      }
    }
  }
}

}  // namespace
}  // namespace tabulane::workbook
