// The merge on sheets whose used extent is far larger than what they hold
// (far_cells.xlsx, made by openpyxl with tests/fixtures/extent/make_extent.py),
// and on tables the workbook writer must refuse: the merge answers from what
// the sheets hold, and the preview reports the writer's refusal with the
// text the merge answers, before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/child_run.h"
#include "support/temp_dir.h"
#include "xlsx/workbook_writer.h"

namespace tabulane::merge {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const std::string kFarCells = std::string(TABULANE_FIXTURES) + "/extent/far_cells.xlsx";
constexpr long kOneGiBInKb = 1024 * 1024;

// A home folder with Downloads, where merge_excel saves merged.xlsx.
struct DownloadsHome {
  TempDir dir;
  DownloadsHome() { fs::create_directories(dir.file("Downloads")); }
  std::string merged() const { return dir.file("Downloads/merged.xlsx"); }
  ChildRun call(const char* command, const Json& args) const {
    return run_tabulane_call(command, args.dump(), dir.path, dir.path);
  }
};

Json args_of(const std::vector<std::pair<std::string, std::vector<std::string>>>& files, bool source, uint32_t header) {
  Json paths = Json::array(), selected = Json::array();
  for (const auto& [path, sheets] : files) {
    paths.push_back(path);
    selected.push_back(Json::array({path, sheets}));
  }
  return Json{{"paths", paths}, {"selectedFiles", selected}, {"includeSource", source}, {"headerRow", header}};
}

// openpyxl's view of the merged workbook: the values of its first sheet.
Json read_back_values(const std::string& workbook, const std::string& dir) {
  std::string out = dir + "/values.json";
  std::string cmd = "/usr/bin/python3 -c 'import json,sys; from openpyxl import load_workbook; "
                    "ws = load_workbook(sys.argv[1]).worksheets[0]; "
                    "print(json.dumps([[c.value for c in r] for r in ws.iter_rows()], ensure_ascii=False))' '" +
                    workbook + "' > '" + out + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(out);
  return Json::parse(in);
}

TEST(MergeExtent, AStrayStyledCellCostsNothingButItsColumns) {
  DownloadsHome home;
  Json args = args_of({{kFarCells, {"远角"}}}, false, 1);
  ChildRun preview = home.call("preview_merge_excel", args);
  ASSERT_EQ(preview.status, 0) << preview.out;
  EXPECT_LT(preview.max_rss_kb, kOneGiBInKb);
  Json p = Json::parse(preview.out);
  ASSERT_TRUE(p["success"]) << p["message"];
  // The sheet's used extent reaches XFD, so the merged sheet has 16,384
  // columns (the empty ones named "Unnamed: {}") and only the three rows
  // that hold something; the preview shows the columns up to the last that
  // holds a value or a header of the sheet's own.
  EXPECT_EQ(p["message"], "预览：16384 列 · 表头 1 行 · 数据 3 行（展示前 200 行）");
  EXPECT_EQ(p["headers"], Json({"姓名", "金额", "备注"}));
  EXPECT_EQ(p["rows"], Json({{"人1", "10", ""}, {"人2", "20", ""}, {"人3", "30", ""}}));
  EXPECT_LT(preview.out.size(), size_t{4} << 10);
  EXPECT_EQ(p["total_row_count"], 4);

  ChildRun merge = home.call("merge_excel", args);
  ASSERT_EQ(merge.status, 0) << merge.out;
  EXPECT_LT(merge.max_rss_kb, kOneGiBInKb);
  std::string message = Json::parse(merge.out)["message"];
  EXPECT_NE(message.find("合并后总行数：4（表头区 1 行 + 数据 3 行）\n合并后总列数：16384"), std::string::npos) << message;
  Json values = read_back_values(home.merged(), home.dir.path);
  ASSERT_EQ(values.size(), 4u);
  ASSERT_EQ(values[0].size(), 16384u);
  EXPECT_EQ(values[0][0], "姓名");
  EXPECT_EQ(values[0][16383], "Unnamed: 16383");
  EXPECT_EQ(values[3][0], "人3");
  EXPECT_EQ(values[3][1], 30);
}

TEST(MergeExtent, TablesTheWriterRefusesAreReportedByThePreview) {
  TempDir made;
  // 524,288 data rows, twice: the merged sheet would need row 1,048,577.
  const std::string tall = made.file("tall.xlsx");
  {
    xlsx::NewWorkbook wb;
    xlsx::SheetWriter& s = wb.sheet(0);
    ASSERT_TRUE(s.set_text({1, 1}, "编号").ok());
    for (uint32_t r = 2; r <= 524'289; ++r) {
      ASSERT_TRUE(s.set_number({1, r}, r).ok());
      if (r % 4096 == 0) {
        ASSERT_TRUE(s.flush_rows_before(r + 1).ok());
      }
    }
    ASSERT_TRUE(wb.save(tall).ok());
  }
  struct Case {
    const char* what;
    Json args;
    const char* refusal;  // the writer's text
  };
  const Case cases[] = {
      // A table too wide names the sheet whose columns took it past XFD.
      {"the source column pushes the stray cell's column past XFD", args_of({{kFarCells, {"远角"}}}, true, 1),
       "列号 16385 超出工作表范围（1–16384），超出的列来自 far_cells.xlsx · 远角"},
      {"a second sheet's new header falls past XFD", args_of({{kFarCells, {"远角", "标题"}}}, false, 1),
       "列号 16385 超出工作表范围（1–16384），超出的列来自 far_cells.xlsx · 标题"},
      {"a text over 32,767 characters", args_of({{kFarCells, {"长文本"}}}, false, 1),
       "单元格 B2 的文本超过 32767 个字符，Excel 无法保存"},
      {"more rows than a sheet holds", args_of({{tall, {}}, {tall, {}}}, false, 1),
       "行号 1048577 超出工作表范围（1–1048576）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = std::string("写入合并文件失败：写入 xlsx 失败：") + c.refusal;
    DownloadsHome home;
    ChildRun preview = home.call("preview_merge_excel", c.args);
    ASSERT_EQ(preview.status, 0) << preview.out;
    EXPECT_LT(preview.max_rss_kb, kOneGiBInKb);
    Json p = Json::parse(preview.out);
    EXPECT_FALSE(p["success"]);
    EXPECT_EQ(p["message"], text);
    EXPECT_EQ(p["headers"], Json::array());
    EXPECT_EQ(p["rows"], Json::array());
    EXPECT_EQ(p["title_row_warning"], nullptr);

    ChildRun merge = home.call("merge_excel", c.args);
    ASSERT_EQ(merge.status, 0) << merge.out;
    EXPECT_EQ(Json::parse(merge.out), Json({{"message", text}}));
    EXPECT_FALSE(fs::exists(home.merged()));
  }
}

}  // namespace
}  // namespace tabulane::merge
