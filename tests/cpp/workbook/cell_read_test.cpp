// Merge-aware reading, spans, trimming, display texts and snapshots.
#include <gtest/gtest.h>

#include "workbook/cell_read.h"
#include "workbook/cell_snapshot.h"
#include "workbook/open_workbook.h"
#include "workbook/sheet_lookup.h"
#include "xlsx/number_format.h"
#include "xlsx/sheet_reader.h"

namespace {

using tabulane::workbook::CellSpan;
namespace wbk = tabulane::workbook;

xlsx::Worksheet sheet_of(const std::string& data, const std::string& merges) {
  std::string xml = "<worksheet><sheetData>" + data + "</sheetData><mergeCells>" + merges + "</mergeCells></worksheet>";
  auto ws = xlsx::read_worksheet_xml(xml, std::make_shared<xlsx::WorkbookParts>());
  EXPECT_TRUE(ws.ok());
  return std::move(ws).value();
}

std::string is(const char* ref, const char* text) {
  return std::string("<c r=\"") + ref + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + text + "</t></is></c>";
}

TEST(CellRead, MergedCellsReadAsTheirTopLeftCell) {
  auto ws = sheet_of("<row r=\"2\">" + is("B2", "顶") + is("C2", "hidden") + "</row>",
                     "<mergeCell ref=\"B2:D3\"/>");
  struct Case {
    uint32_t col, row;
    const char* text;
    CellSpan span;
  };
  const Case cases[] = {
      {2, 2, "顶", {false, 3, 2}}, {3, 3, "顶", {true, 1, 1}}, {3, 2, "顶", {true, 1, 1}},
      {4, 3, "顶", {true, 1, 1}},  {2, 3, "顶", {true, 1, 1}}, {2, 4, "", {false, 1, 1}},
      {1, 1, "", {false, 1, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wbk::read_cell_text(ws, c.col, c.row), c.text) << c.col << "," << c.row;
    EXPECT_EQ(wbk::row_cell_text(ws, c.row, c.col), c.text) << c.col << "," << c.row;
    EXPECT_EQ(wbk::cell_span(ws, c.row, c.col), c.span) << c.col << "," << c.row;
  }
  auto spans = wbk::row_spans(ws, 2, 5);
  ASSERT_EQ(spans.size(), 5u);
  EXPECT_EQ(spans[1], (CellSpan{false, 3, 2}));
  EXPECT_EQ(spans[4], (CellSpan{false, 1, 1}));
}

TEST(CellRead, FirstRangeInListOrderWinsAndIncompleteRangesAreIgnored) {
  auto ws = sheet_of("<row r=\"1\">" + is("A1", "a") + is("B1", "b") + "</row>",
                     "<mergeCell ref=\"Q\"/><mergeCell ref=\"A1:B2\"/><mergeCell ref=\"B1:C3\"/>");
  EXPECT_EQ(wbk::read_cell_text(ws, 2, 2), "a");
  EXPECT_EQ(wbk::read_cell_text(ws, 3, 3), "b");  // only the second range holds C3
  EXPECT_EQ(wbk::cell_span(ws, 1, 2), (CellSpan{true, 1, 1}));
}

TEST(CellRead, ManyMergedRangesUseTheIndexWithTheSameAnswers) {
  std::string merges, data;
  for (int r = 1; r <= 400; r += 2) {
    merges += "<mergeCell ref=\"A" + std::to_string(r) + ":C" + std::to_string(r + 1) + "\"/>";
    data += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r) +
            "</v></c></row>";
  }
  merges += "<mergeCell ref=\"E1:E100000\"/>";
  auto ws = sheet_of(data, merges);
  EXPECT_EQ(wbk::read_cell_text(ws, 3, 200), "199");
  EXPECT_EQ(wbk::read_cell_text(ws, 2, 399), "399");
  EXPECT_EQ(wbk::cell_span(ws, 399, 1), (CellSpan{false, 3, 2}));
  EXPECT_EQ(wbk::cell_span(ws, 99999, 5), (CellSpan{true, 1, 1}));
  EXPECT_EQ(wbk::cell_span(ws, 100001, 5), (CellSpan{false, 1, 1}));
}

TEST(CellRead, TrimmingAndPlaceholders) {
  auto ws = sheet_of("<row r=\"1\">" + is("A1", " 名称\u3000") + is("B1", "\u00a0x\t") + is("D1", "   ") +
                         "<c r=\"E1\"><v>1.5</v></c></row>",
                     "");
  EXPECT_EQ(wbk::read_cell_text(ws, 1, 1), "名称");
  EXPECT_EQ(wbk::read_cell_text(ws, 2, 1), "x");
  EXPECT_EQ(wbk::row_cell_text(ws, 1, 1), " 名称\u3000");  // display texts are not trimmed
  EXPECT_EQ(wbk::header_cell_text(ws, 1), " 名称\u3000");
  EXPECT_EQ(wbk::header_name_or_unnamed(ws, 1, 4), "Unnamed: 3");
  EXPECT_EQ(wbk::header_name_or_unnamed(ws, 1, 3), "Unnamed: 2");
  EXPECT_EQ(wbk::header_name_or_unnamed(ws, 1, 5), "1.5");
}

// The display text is the engine's text of the value under the cell's own
// code and the workbook's date system; the plain text is the value's.
TEST(CellRead, DisplayTextUsesTheCellsNumberFormat) {
  for (const char* name : {"basic.xlsx", "lo_basic.xlsx"}) {
    auto wb = wbk::open_workbook_checked(std::string(TABULANE_FIXTURES) + "/reader/" + name);
    ASSERT_TRUE(wb.ok()) << wb.error();
    auto ws = wbk::find_sheet_by_name(*wb, "数据", "");
    ASSERT_TRUE(ws.ok());
    const xlsx::Worksheet& s = **ws;
    for (auto [col, row] : {std::pair{3u, 5u}, {2u, 5u}, {4u, 5u}, {4u, 7u}}) {
      auto cell = s.cell(col, row);
      ASSERT_TRUE(cell);
      const std::string& code = s.number_format_code(cell->style);
      EXPECT_NE(s.style(cell->style).number_format.id, 0u) << name << " " << col << "," << row;
      EXPECT_EQ(wbk::row_cell_text(s, row, col), xlsx::format_number(cell->number, code, false));
    }
    EXPECT_EQ(wbk::read_cell_text(s, 3, 5), "0.256");
    EXPECT_EQ(wbk::read_cell_text(s, 2, 3), "金额");
    EXPECT_EQ(wbk::row_cell_text(s, 1, 6), "部门销售汇总");  // covered by A1:F1
  }
}

TEST(CellRead, FindSheetByNameIsExact) {
  auto wb = wbk::open_workbook_checked(std::string(TABULANE_FIXTURES) + "/reader/basic.xlsx");
  ASSERT_TRUE(wb.ok());
  EXPECT_TRUE(wbk::find_sheet_by_name(*wb, "Sheet 3 ", "").ok());
  for (const char* wrong : {"Sheet 3", "sheet 3 ", "数据 "}) {
    auto r = wbk::find_sheet_by_name(*wb, wrong, "");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::string("找不到工作表：") + wrong);
  }
}

TEST(CellSnapshot, CopiesValueStyleAndFormulaOfTheResolvedCell) {
  auto wb = wbk::open_workbook_checked(std::string(TABULANE_FIXTURES) + "/reader/lo_basic.xlsx");
  ASSERT_TRUE(wb.ok());
  const xlsx::Worksheet& s = **wbk::find_sheet_by_name(*wb, "数据", "");
  auto title = wbk::read_cell_snapshot(s, 4, 1);  // inside A1:F1
  EXPECT_EQ(title.kind, xlsx::ValueKind::text);
  EXPECT_EQ(std::get<std::string>(title.payload), "部门销售汇总");
  EXPECT_TRUE(title.style.font.bold);
  auto sum = wbk::read_cell_snapshot(s, 2, 8);
  EXPECT_EQ(sum.kind, xlsx::ValueKind::number);
  EXPECT_DOUBLE_EQ(std::get<double>(sum.payload), 1134.61);
  EXPECT_EQ(sum.formula.value_or(""), "SUM(B5:B7)");
  EXPECT_EQ(sum.style.number_format.code, s.number_format_code(s.cell(2, 8)->style));
  auto err = wbk::read_cell_snapshot(s, 3, 8);
  EXPECT_EQ(err.kind, xlsx::ValueKind::error);
  EXPECT_EQ(err.flag, uint8_t(xlsx::ErrorCode::div0));
  EXPECT_EQ(err.value().error, xlsx::ErrorCode::div0);
  auto yes = wbk::read_cell_snapshot(s, 5, 5);
  EXPECT_EQ(yes.kind, xlsx::ValueKind::boolean);
  EXPECT_EQ(yes.flag, 1);
  auto none = wbk::read_cell_snapshot(s, 20, 20);
  EXPECT_EQ(none.kind, xlsx::ValueKind::empty);
  EXPECT_EQ(none.style, s.style(0));
  EXPECT_FALSE(none.formula);
}

TEST(CellSnapshot, RowWalkGivesTheSnapshotOfEveryPositionThatReadsACell) {
  for (const char* name : {"basic.xlsx", "lo_basic.xlsx", "lo_rich.xlsx"}) {
    auto wb = wbk::open_workbook_checked(std::string(TABULANE_FIXTURES) + "/reader/" + name);
    ASSERT_TRUE(wb.ok()) << wb.error();
    const xlsx::Worksheet& s = **wb->sheet(0);
    auto text_of = [](const wbk::CellSnapshot& snap) {
      std::string out = std::to_string(int(snap.kind)) + "/" + std::to_string(snap.flag) + "/" + snap.formula.value_or("-");
      if (auto* t = std::get_if<std::string>(&snap.payload)) out += "/" + *t;
      if (auto* d = std::get_if<double>(&snap.payload)) out += "/" + std::to_string(*d);
      if (auto* r = std::get_if<std::vector<xlsx::RichRun>>(&snap.payload))
        for (const auto& run : *r) out += "/" + run.text;
      return out;
    };
    for (uint32_t row = 1; row <= s.max_row() + 1; ++row) {
      auto walked = wbk::read_row_snapshots(s, row, s.max_col() + 1);
      size_t next = 0;
      for (uint32_t col = 1; col <= s.max_col() + 1; ++col) {
        wbk::CellSnapshot one = wbk::read_cell_snapshot(s, col, row);
        if (next < walked.size() && walked[next].first == col) {
          EXPECT_EQ(text_of(walked[next].second), text_of(one)) << name << " " << col << "," << row;
          EXPECT_EQ(walked[next].second.style, one.style);
          ++next;
        } else {
          EXPECT_EQ(one.kind, xlsx::ValueKind::empty) << name << " " << col << "," << row;
          EXPECT_EQ(one.style, s.style(0));
        }
      }
      EXPECT_EQ(next, walked.size());
    }
  }
}

}  // namespace
