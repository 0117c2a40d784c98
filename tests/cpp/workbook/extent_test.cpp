// Sheets whose used extent is far larger than what they hold: one styled
// blank cell at XFD1048576 or at XFD500 (far_cells.xlsx, made by openpyxl
// with tests/fixtures/extent/make_extent.py). Every reader answers from what
// the sheet holds: the answers are those of the small table, and a command
// stays small in memory.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/child_run.h"
#include "support/temp_dir.h"
#include "workbook/header_rows.h"
#include "workbook/sheet_source_reader.h"
#include "workbook/open_workbook.h"
#include "workbook/sheet_lookup.h"
#include "xlsx/workbook_writer.h"

namespace tabulane::workbook {
namespace {

using Json = nlohmann::json;
using Rows = std::vector<std::vector<std::string>>;
using Names = std::vector<std::string>;

const std::string kFarCells = std::string(TABULANE_FIXTURES) + "/extent/far_cells.xlsx";
constexpr long kOneGiBInKb = 1024 * 1024;

TEST(FarCells, HeaderAndDataRowsComeFromTheTable) {
  auto wb = open_workbook_lazy(kFarCells);
  ASSERT_TRUE(wb.ok()) << wb.error();
  auto far = find_sheet_by_name(*wb, "远角", kFarCells);
  ASSERT_TRUE(far.ok()) << far.error();
  const xlsx::Worksheet& ws = **far;
  ASSERT_EQ(ws.max_row(), 1048576u);
  ASSERT_EQ(ws.max_col(), 16384u);

  HeaderNames names = read_header_names(WorksheetSource(ws), 1);
  EXPECT_EQ(names.names, (Names{"姓名", "金额", "备注"}));  // eight empty headers end the scan
  EXPECT_EQ(read_sheet_columns(WorksheetSource(ws), 1).output_headers, (Names{"姓名", "金额", "备注"}));
  EXPECT_EQ(read_data_rows(WorksheetSource(ws), 1, {1, 2, 3}), (Rows{{"人1", "10", ""}, {"人2", "20", ""}, {"人3", "30", ""}}));
  EXPECT_EQ(read_data_rows(WorksheetSource(ws), 1, {16384}), Rows{});  // the styled blank has no text
  EXPECT_EQ(read_header_names(WorksheetSource(ws), 1048576).names.size(), 0u);  // the last row: eight empty headers

  auto titled = find_sheet_by_name(*wb, "标题", kFarCells);
  ASSERT_TRUE(titled.ok());
  EXPECT_EQ(read_header_names(WorksheetSource(**titled), 2).names, (Names{"姓名", "金额", "备注"}));
  EXPECT_EQ(read_data_rows(WorksheetSource(**titled), 2, {2, 1}), (Rows{{"10", "人1"}, {"20", "人2"}}));
}

TEST(FarCells, CommandsAnswerSmall) {
  struct Case {
    const char* command;
    Json args;
    size_t rows, cols, meta;  // for the previews
  };
  const Case cases[] = {
      {"preview_single_excel", {{"sheetName", "远角"}, {"headerRow", 1}, {"maxRows", 500}}, 500, 3, 0},
      {"preview_single_excel", {{"sheetName", "第500行"}, {"headerRow", 1}, {"maxRows", 500}}, 500, 3, 0},
      {"preview_single_excel", {{"sheetName", "标题"}, {"headerRow", 2}, {"maxRows", 200}}, 200, 3, 1},
      {"list_sheet_columns", {{"sheetName", "远角"}, {"headerRow", 1}}, 0, 0, 0},
  };
  TempDir dir;
  for (const auto& c : cases) {
    Json args = c.args;
    args["path"] = kFarCells;
    ChildRun run = run_tabulane_call(c.command, args.dump(), dir.path);
    SCOPED_TRACE(std::string(c.command) + " " + args.dump());
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_LT(run.max_rss_kb, kOneGiBInKb);
    EXPECT_LT(run.out.size(), size_t{64} << 10);
    Json reply = Json::parse(run.out);
    if (std::string(c.command) == "list_sheet_columns") {
      EXPECT_EQ(reply["columns"], Json({"姓名", "金额", "备注"}));
      continue;
    }
    ASSERT_EQ(reply["rows"].size(), c.rows);
    for (const auto& row : reply["rows"]) EXPECT_EQ(row.size(), c.cols);
    EXPECT_EQ(reply["rows"][0], c.meta == 0 ? Json({"姓名", "金额", "备注"}) : Json({"2024年度销售汇总表", "2024年度销售汇总表", "2024年度销售汇总表"}));
    EXPECT_EQ(reply["meta_row_count"], c.meta);
    ASSERT_EQ(reply["prefix_spans"].size(), c.meta);
    if (c.meta == 1) {
      EXPECT_EQ(reply["prefix_spans"][0][0], (Json{{"skip", false}, {"colspan", 3}, {"rowspan", 1}}));
      EXPECT_EQ(reply["prefix_spans"][0].size(), 3u);
    }
  }
}

TEST(FarCells, PreviewKeepsOnlyTheRowsItShows) {
  // 300,000 rows of eight numbers: the preview and the column listing keep
  // the cells of the rows they read, far less than the sheet's cells take.
  TempDir dir;
  const std::string path = dir.file("long.xlsx");
  {
    xlsx::NewWorkbook wb;
    xlsx::SheetWriter& s = wb.sheet(0);
    for (uint32_t r = 1; r <= 300'000; ++r) {
      for (uint32_t c = 1; c <= 8; ++c) ASSERT_TRUE(s.set_number({c, r}, r * 10.0 + c).ok());
      if (r % 4096 == 0) {
        ASSERT_TRUE(s.flush_rows_before(r + 1).ok());
      }
    }
    ASSERT_TRUE(wb.save(path).ok());
  }
  Json args = {{"path", path}, {"sheetName", "Sheet1"}, {"headerRow", 1}, {"maxRows", 200}};
  ChildRun preview = run_tabulane_call("preview_single_excel", args.dump(), dir.path);
  ASSERT_EQ(preview.status, 0) << preview.out;
  Json reply = Json::parse(preview.out);
  ASSERT_EQ(reply["rows"].size(), 200u);
  EXPECT_EQ(reply["rows"][199][7], "2008");
  args.erase("maxRows");
  ChildRun listing = run_tabulane_call("list_sheet_columns", args.dump(), dir.path);
  ASSERT_EQ(listing.status, 0) << listing.out;
#if !defined(__SANITIZE_ADDRESS__)
  // (AddressSanitizer's allocator and shadow memory make resident sizes
  // meaningless; the replies above are still checked under it.)
  const long whole_cells_kb = 300'000L * 8 * 16 / 1024;  // 16 bytes a stored cell
  EXPECT_LT(preview.max_rss_kb, whole_cells_kb);
  EXPECT_LT(listing.max_rss_kb, whole_cells_kb);
#endif
}

}  // namespace
}  // namespace tabulane::workbook
