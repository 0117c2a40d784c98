// The two dimensions commands through tabulane-call on workbooks made by
// openpyxl (tests/fixtures/dims/make_fixtures.py), the outputs read back by
// openpyxl and compared entry by entry with their source.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "dispatch/dispatch.h"
#include "support/command_call.h"
#include "support/temp_dir.h"
#include "xlsx/support/readback.h"

namespace tabulane::dims {
namespace {

namespace fs = std::filesystem;
using dispatch::Json;

const fs::path kFixtures = fs::path(TABULANE_FIXTURES) / "dims";

std::string fixture(const char* name) { return (kFixtures / name).string(); }

// tabulane-call COMMAND with `args`, in a folder of its own, with the test's
// own environment.
CommandCall call(const char* command, const Json& args) {
  TempDir dir;
  return command_call_of(run_tabulane_call(command, args.dump(), dir.path));
}

std::string copy_of(const char* name) {
  const std::string path = xlsx_test::make_temp_dir() + "/" + name;
  fs::copy_file(fixture(name), path);
  return path;
}

Json set_args(const std::string& path, Json names, Json height, Json width, const std::string& out) {
  Json a = {{"path", path}, {"sheetNames", std::move(names)}, {"outputPath", out}};
  if (!height.is_discarded()) a["height"] = std::move(height);
  if (!width.is_discarded()) a["width"] = std::move(width);
  return a;
}
const Json kAbsent = Json::value_t::discarded;

Json sheet_named(const Json& dump, const std::string& name) {
  for (const auto& s : dump["sheets"])
    if (s["name"] == name) return s;
  ADD_FAILURE() << "no sheet " << name;
  return {};
}

TEST(DimsCommand, InspectReportsEverySheetInWorkbookOrder) {
  const CommandCall c = call("inspect_sheets_dimensions", {{"path", "  " + fixture("two_sheets.xlsx") + " "}});
  ASSERT_EQ(c.status, 0) << c.text;
  const Json want = Json::parse(R"([
    {"name":"数据","rows":4,"cols":3,"height_min":13.5,"height_max":30.0,"width_min":8.4375,"width_max":8.59,
     "sample_heights":[13.5,20.0,30.0,13.5],"sample_widths":[8.4375,8.59,8.4375],
     "sample_rows":[["标题","",""],["名称","3.50","2024-01-02"],["甲","12",""],["乙","",""]],
     "preview_font_name":"微软雅黑","preview_font_size_pt":11.0},
    {"name":"其他","rows":2,"cols":2,"height_min":13.5,"height_max":40.0,"width_min":8.4375,"width_max":29.44,
     "sample_heights":[40.0,13.5],"sample_widths":[29.44,8.4375],
     "sample_rows":[["保持",""],["","42"]],
     "preview_font_name":"微软雅黑","preview_font_size_pt":11.0},
    {"name":"空表","rows":0,"cols":0,"height_min":0,"height_max":0,"width_min":0,"width_max":0,
     "sample_heights":[],"sample_widths":[],"sample_rows":[],
     "preview_font_name":"微软雅黑","preview_font_size_pt":11.0}
  ])");
  EXPECT_EQ(c.reply, want) << c.reply.dump(1);
  // Keys in the order the page's record names them.
  const std::string head = R"([{"name":"数据","rows":4,"cols":3,"height_min":13.5,"height_max":30.0,"width_min")";
  EXPECT_EQ(c.text.substr(0, head.size()), head);
}

TEST(DimsCommand, SetChangesOnlyTheChosenSheetsDimensions) {
  const std::string in = copy_of("two_sheets.xlsx");
  const std::string out = xlsx_test::make_temp_dir() + "/made/here/out.xlsx";  // folders created
  const CommandCall c = call("set_sheets_dimensions", set_args(in, {"数据"}, 18, 12, out));
  ASSERT_EQ(c.status, 0) << c.text;
  EXPECT_EQ(c.text, R"({"sheets":1,"rows":4,"cols":3,"message":"已处理 1 张工作表（行高涉及 4 行，列宽涉及 3 列；已同步表默认尺寸）。"})");

  const Json before = xlsx_test::openpyxl_dump(in), after = xlsx_test::openpyxl_dump(out);
  ASSERT_FALSE(after.contains("error")) << after.dump();
  Json b = sheet_named(before, "数据"), a = sheet_named(after, "数据");
  EXPECT_EQ(a["row_heights"], Json({{"1", 18.0}, {"2", 18.0}, {"3", 18.0}, {"4", 18.0}}));
  // Columns beyond the used ones keep their records; used ones get the stored width.
  EXPECT_EQ(a["col_widths"], Json({{"A", 12.5546875}, {"B", 12.5546875}, {"C", 12.5546875}, {"D", 20.0}}));
  EXPECT_EQ(a["default_row_height"], 18.0);
  EXPECT_EQ(a["default_col_width"], 12.5546875);
  for (const char* k : {"cells", "merges", "freeze", "max_row", "max_column"}) EXPECT_EQ(a[k], b[k]) << k;
  EXPECT_EQ(sheet_named(after, "其他"), sheet_named(before, "其他"));
  EXPECT_EQ(sheet_named(after, "空表"), sheet_named(before, "空表"));

  // Every entry but the chosen sheet's part is the source's, byte for byte.
  const auto ea = xlsx_test::zip_entries(in), eb = xlsx_test::zip_entries(out);
  ASSERT_EQ(ea.size(), eb.size());
  for (const auto& [name, bytes] : ea) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(eb.count(name));
    if (name == "xl/worksheets/sheet1.xml") EXPECT_NE(eb.at(name), bytes);
    else EXPECT_EQ(eb.at(name), bytes);
  }
  EXPECT_EQ(xlsx_test::read_file(in), xlsx_test::read_file(fixture("two_sheets.xlsx")));  // source untouched

  // What was written is what inspect then reads.
  const CommandCall again = call("inspect_sheets_dimensions", {{"path", out}});
  ASSERT_EQ(again.status, 0) << again.text;
  EXPECT_EQ(again.reply[0]["height_min"], 18.0);
  EXPECT_EQ(again.reply[0]["width_max"], 12.0);
  EXPECT_EQ(again.reply[0]["sample_widths"], Json({12.0, 12.0, 12.0}));
}

TEST(DimsCommand, OneDimensionAtATimeRepeatedNamesAndEmptySheets) {
  const std::string in = copy_of("two_sheets.xlsx");
  const std::string out = xlsx_test::make_temp_dir() + "/out.xlsx";
  // Height only; the same sheet twice (once padded) counts its rows twice; a
  // blank name is dropped; the empty sheet only gets its defaults.
  CommandCall c = call("set_sheets_dimensions", set_args(in, {"其他", " 其他 ", "  ", "空表"}, 25.5, nullptr, out));
  ASSERT_EQ(c.status, 0) << c.text;
  EXPECT_EQ(c.reply["sheets"], 3);
  EXPECT_EQ(c.reply["rows"], 4);
  EXPECT_EQ(c.reply["cols"], 0);
  EXPECT_EQ(c.reply["message"],
            "已处理 3 张工作表（行高涉及 4 行，列宽涉及 0 列；已同步表默认尺寸）。 空表「空表」无已用区域，仅更新了默认行高/列宽。");
  const Json after = xlsx_test::openpyxl_dump(out), before = xlsx_test::openpyxl_dump(in);
  Json o = sheet_named(after, "其他");
  EXPECT_EQ(o["row_heights"], Json({{"1", 25.5}, {"2", 25.5}}));
  EXPECT_EQ(o["col_widths"], sheet_named(before, "其他")["col_widths"]);
  EXPECT_EQ(o["default_row_height"], 25.5);
  EXPECT_EQ(o["default_col_width"], sheet_named(before, "其他")["default_col_width"]);
  Json e = sheet_named(after, "空表");
  EXPECT_EQ(e["default_row_height"], 25.5);
  EXPECT_EQ(e["row_heights"], Json::object());
  EXPECT_EQ(sheet_named(after, "数据"), sheet_named(before, "数据"));

  // Width only, 0 and the top of the range; the output may be the input.
  c = call("set_sheets_dimensions", set_args(in, {"数据", "空表"}, kAbsent, 0, in));
  ASSERT_EQ(c.status, 0) << c.text;
  EXPECT_EQ(c.reply["cols"], 3);
  Json d = sheet_named(xlsx_test::openpyxl_dump(in), "数据");
  EXPECT_EQ(d["default_col_width"], 0.0);
  EXPECT_EQ(d["row_heights"], sheet_named(before, "数据")["row_heights"]);
  c = call("set_sheets_dimensions", set_args(in, {"数据"}, 409, 255, in));
  ASSERT_EQ(c.status, 0) << c.text;
  d = sheet_named(xlsx_test::openpyxl_dump(in), "数据");
  EXPECT_EQ(d["col_widths"]["A"], 255.5546875);
  EXPECT_EQ(d["row_heights"]["4"], 409.0);
}

TEST(DimsCommand, ChecksInOrderWithTheirTexts) {
  const std::string in = fixture("two_sheets.xlsx");
  const std::string dir = xlsx_test::make_temp_dir();
  const std::string out = dir + "/never.xlsx";
  const char* height_text = "行高需在 1–409 之间。";
  const char* width_text = "列宽需在 0–255 之间。";
  const struct {
    const char* what;
    Json args;
    std::string text;
  } cases[] = {
      {"blank path before a blank output path", set_args(" ", {"数据"}, 5000, 12, " "), "路径无效。"},
      {"blank output path before a bad height", set_args(in, {"数据"}, 5000, 12, " \t"), "保存路径无效。"},
      {"height above 409", set_args(in, {"数据"}, 409.01, kAbsent, out), height_text},
      {"height 0.5", set_args(in, {"数据"}, 0.5, kAbsent, out), height_text},
      {"height before width", set_args(in, {"数据"}, 0, -1, out), height_text},
      {"width below 0", set_args(in, {"数据"}, kAbsent, -0.01, out), width_text},
      {"width 255.5", set_args(in, {"数据"}, nullptr, 255.5, out), width_text},
      {"neither", set_args(in, {"数据"}, nullptr, kAbsent, out), "请至少启用行高或列宽其中一项。"},
      {"no names after trimming", set_args(in, {" ", ""}, 18, kAbsent, out), "请至少勾选一张工作表。"},
      {"no file", set_args(dir + "/gone.xlsx", {"数据"}, 18, kAbsent, out), "文件不存在。"},
      {"an unknown name after a good one", set_args(in, {"数据", "缺失 "}, 18, kAbsent, out), "找不到工作表：缺失"},
      {"letter case matters", set_args(fixture("far_cell.xlsx"), {"远", "Sheet"}, 18, kAbsent, out), "找不到工作表：Sheet"},
      {"height given as text", set_args(in, {"数据"}, "20", kAbsent, out),
       "invalid args `height` for command `set_sheets_dimensions`: "},
      {"missing output path", Json{{"path", in}, {"sheetNames", {"数据"}}, {"height", 18}},
       "command set_sheets_dimensions missing required key outputPath"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandCall r = call("set_sheets_dimensions", c.args);
    EXPECT_EQ(r.status, 1);
    ASSERT_TRUE(r.reply.is_string()) << r.text;
    EXPECT_EQ(r.reply.get<std::string>().substr(0, c.text.size()), c.text);
  }
  EXPECT_FALSE(fs::exists(out));

  const CommandCall blank = call("inspect_sheets_dimensions", {{"path", "   "}});
  EXPECT_EQ(blank.reply, "路径无效。");
  const CommandCall gone = call("inspect_sheets_dimensions", {{"path", dir + "/gone.xlsx"}});
  EXPECT_EQ(gone.reply, "文件不存在。");
  xlsx_test::write_file(dir + "/junk.xlsx", "not a workbook");
  const CommandCall junk = call("inspect_sheets_dimensions", {{"path", dir + "/junk.xlsx"}});
  EXPECT_EQ(junk.status, 1);
  EXPECT_EQ(junk.reply.get<std::string>().rfind(dir + "/junk.xlsx: ", 0), 0u) << junk.text;
}

TEST(DimsCommand, AFailedWriteLeavesTheTargetAsItWas) {
  const std::string dir = xlsx_test::make_temp_dir();
  const std::string in = copy_of("two_sheets.xlsx");
  // A folder at the output path.
  fs::create_directories(dir + "/taken.xlsx");
  CommandCall c = call("set_sheets_dimensions", set_args(in, {"数据"}, 18, kAbsent, dir + "/taken.xlsx"));
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.reply.get<std::string>().rfind("写入失败：", 0), 0u) << c.text;
  EXPECT_TRUE(fs::is_directory(dir + "/taken.xlsx"));
  // An office lock file beside the target says it is held open.
  const std::string target = dir + "/held.xlsx";
  xlsx_test::write_file(target, "old bytes");
  xlsx_test::write_file(dir + "/.~lock.held.xlsx#", "x");
  c = call("set_sheets_dimensions", set_args(in, {"数据"}, 18, kAbsent, target));
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.reply, "写入失败：目标文件可能正被 Excel / WPS 打开，请先关闭后再试。");
  EXPECT_EQ(xlsx_test::read_file(target), "old bytes");
  EXPECT_EQ(xlsx_test::read_file(in), xlsx_test::read_file(fixture("two_sheets.xlsx")));
  // The output folder cannot be made: a file stands where a folder must be.
  xlsx_test::write_file(dir + "/file", "x");
  c = call("set_sheets_dimensions", set_args(in, {"数据"}, 18, kAbsent, dir + "/file/sub/out.xlsx"));
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.reply, "Not a directory (os error 20)") << c.text;
}

TEST(DimsCommand, AStyledCellAtTheLastCellFinishes) {
  const std::string in = fixture("far_cell.xlsx");
  const CommandCall i = call("inspect_sheets_dimensions", {{"path", in}});
  ASSERT_EQ(i.status, 0) << i.text;
  EXPECT_EQ(i.reply[0]["rows"], 1048576);
  EXPECT_EQ(i.reply[0]["cols"], 16384);
  EXPECT_EQ(i.reply[0]["sample_rows"][0][0], "近");

  const std::string out = xlsx_test::make_temp_dir() + "/far.xlsx";
  const CommandCall s = call("set_sheets_dimensions", set_args(in, {"远"}, 16, 9, out));
  ASSERT_EQ(s.status, 0) << s.text;
  EXPECT_EQ(s.reply["rows"], 1048576);
  EXPECT_EQ(s.reply["cols"], 16384);
  const CommandCall back = call("inspect_sheets_dimensions", {{"path", out}});
  ASSERT_EQ(back.status, 0) << back.text;
  EXPECT_EQ(back.reply[0]["height_min"], 16.0);
  EXPECT_EQ(back.reply[0]["height_max"], 16.0);
  EXPECT_EQ(back.reply[0]["width_min"], 9.0);
  EXPECT_EQ(back.reply[0]["width_max"], 9.0);
}

// One value at A1 and one styled cell at XFD1048576: the sheet's extent is
// a million rows, what it holds is two. Setting the sizes gives a record to
// the rows it holds and lets the others show the new default, so the
// output, the time and the memory follow those two rows; the reply still
// counts every row of the extent.
TEST(DimsCommand, AFarStyledCellCostsWhatTheSheetHolds) {
  const std::string in = fixture("far_cell.xlsx");
  const std::string dir = xlsx_test::make_temp_dir();
  const std::string out = dir + "/far.xlsx";
  const ChildRun set = run_tabulane_call("set_sheets_dimensions", set_args(in, {"远"}, 16, 9, out).dump(), dir);
  ASSERT_EQ(set.status, 0) << set.out;
  EXPECT_EQ(Json::parse(set.out)["rows"], 1048576);
  const ChildRun inspect = run_tabulane_call("inspect_sheets_dimensions", Json{{"path", out}}.dump(), dir);
  ASSERT_EQ(inspect.status, 0) << inspect.out;
  EXPECT_EQ(Json::parse(inspect.out)[0]["height_max"], 16.0);

  const Json a = sheet_named(xlsx_test::openpyxl_dump(out), "远");
  EXPECT_EQ(a["row_heights"], Json({{"1", 16.0}, {"1048576", 16.0}}));  // a record only where a row is held
  EXPECT_EQ(a["default_row_height"], 16.0);                               // what every other row shows
  EXPECT_LT(fs::file_size(out), size_t{64} << 10);
#if !defined(__SANITIZE_ADDRESS__)
  // (AddressSanitizer's allocator and shadow memory make resident sizes
  // meaningless.) A million row records took 465 MiB.
  constexpr long kBoundKb = 64 * 1024;
  EXPECT_LT(set.max_rss_kb, kBoundKb);
  EXPECT_LT(inspect.max_rss_kb, kBoundKb);
#endif
}

}  // namespace
}  // namespace tabulane::dims
