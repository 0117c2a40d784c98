// preview_single_excel through the command table: rows as display texts,
// spans of the title rows, the row limits and the failure texts.
#include <gtest/gtest.h>

#include "dispatch/dispatch.h"
#include "workbook/single_preview.h"
#include "xlsx/workbook.h"
#include "support/fixture_paths.h"

namespace {

namespace wbk = tabulane::workbook;
using tabulane::dispatch::Json;

TEST(SinglePreview, MergedTitleAboveTheHeaderRow) {
  for (const char* name : {"basic.xlsx", "lo_basic.xlsx"}) {
    auto reply = tabulane::dispatch::call_command(
        "preview_single_excel",
        Json{{"path", " " + reader_fixture(name) + " "}, {"sheetName", "数据\u3000"}, {"headerRow", 3u}, {"maxRows", 200u}});
    ASSERT_TRUE(reply.ok) << reply.failure_text();
    EXPECT_EQ(reply.json.rfind("{\"rows\":", 0), 0u);  // keys in declared order
    EXPECT_NE(reply.json.find("],\"prefix_spans\":[[{\"skip\":false,\"colspan\":6,\"rowspan\":1},"), std::string::npos);
    Json j = Json::parse(reply.json);
    ASSERT_EQ(j["rows"].size(), 10u) << name;
    // Up to F, the last column with a value: the styled blank in H10 widens
    // the used range, not the preview.
    ASSERT_EQ(j["rows"][0].size(), 6u);
    for (int c = 0; c < 6; ++c) EXPECT_EQ(j["rows"][0][c], "部门销售汇总") << c;
    EXPECT_EQ(j["rows"][1], Json::array({"", "", "", "", "", ""}));
    EXPECT_EQ(j["rows"][2][1], "金额");
    EXPECT_EQ(j["rows"][3][5], "备注");  // F4 inside F3:F4
    ASSERT_EQ(j["prefix_spans"].size(), 2u);
    EXPECT_EQ(j["prefix_spans"][0][0], (Json{{"skip", false}, {"colspan", 6}, {"rowspan", 1}}));
    for (int c = 1; c < 6; ++c) EXPECT_EQ(j["prefix_spans"][0][c]["skip"], true);
    ASSERT_EQ(j["prefix_spans"][1].size(), 6u);
    EXPECT_EQ(j["prefix_spans"][1][0], (Json{{"skip", false}, {"colspan", 1}, {"rowspan", 1}}));
    EXPECT_EQ(j["meta_row_count"], 2);
  }
}

TEST(SinglePreview, RowLimits) {
  struct Case {
    const char* file;
    const char* sheet;
    uint32_t header, max;
    size_t rows, spans, meta, cols;
  };
  const Case cases[] = {
      {"long.xlsx", "长表", 1, 0, 1, 0, 0, 150},     // maxRows 0 returns row 1
      {"long.xlsx", "长表", 0, 1000, 500, 0, 0, 150}, // at most 500; header 0 is row 1
      {"long.xlsx", "长表", 5, 3, 3, 3, 2, 150},      // header below the returned rows
      {"basic.xlsx", "隐藏表", 1, 200, 1, 0, 0, 1},
      {"long.xlsx", "空表", 4, 200, 0, 0, 0, 0},  // no cells: the empty result
  };
  for (const auto& c : cases) {
    auto r = wbk::preview_single_excel(reader_fixture(c.file), c.sheet, c.header, c.max);
    ASSERT_TRUE(r.ok()) << c.sheet << ": " << r.error();
    EXPECT_EQ(r->rows.size(), c.rows) << c.sheet << " " << c.max;
    EXPECT_EQ(r->prefix_spans.size(), c.spans) << c.sheet << " " << c.max;
    EXPECT_EQ(r->meta_row_count, c.meta) << c.sheet << " " << c.max;
    if (!r->rows.empty()) {
      EXPECT_EQ(r->rows[0].size(), c.cols);
    }
  }
  auto r = wbk::preview_single_excel(reader_fixture("long.xlsx"), "长表", 1, 3);
  EXPECT_EQ(r->rows[2][0], "3");
  EXPECT_EQ(r->rows[0][149], "最后一列");
}

TEST(SinglePreview, FailureTexts) {
  struct Case {
    std::string path, sheet;
    uint32_t header;
    std::string text;
  };
  const Case cases[] = {
      {"  ", "数据", 1, "路径无效。"},
      {reader_fixture("basic.xlsx"), " ", 1, "请选择工作表。"},
      {"/nonexistent/a.xlsx", "数据", 1, "找不到文件：/nonexistent/a.xlsx"},
      {reader_fixture("basic.xlsx"), "数 据", 1, "找不到工作表：数 据"},
      {reader_fixture("basic.xlsx"), "Sheet 3 ", 1, "找不到工作表：Sheet 3"},  // the name is trimmed first
      {reader_fixture("basic.xlsx"), "数据", 11, "表头行（第 11 行）超出工作表行数（共 10 行）"},
      {reader_fixture("make_reader_fixtures.py"), "数据", 1,
       reader_fixture("make_reader_fixtures.py") + ": 不是有效的 xlsx 文件（不是 zip 格式）"},
  };
  for (const auto& c : cases) {
    auto r = wbk::preview_single_excel(c.path, c.sheet, c.header, 200);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.text);
  }
}

}  // namespace
