// The split commands end to end: tabulane-call on fixtures written by
// openpyxl (tests/fixtures/split/make_fixtures.py), the part files and the
// split-rows output read back by openpyxl.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "dispatch/busy.h"
#include "dispatch/page_call.h"
#include "platform/path_names.h"
#include "split/split_commands.h"
#include "split/split_engine.h"
#include "workbook/sheet_source_reader.h"
#include "support/temp_dir.h"
#include "support/fixture_paths.h"
#include "support/folder_files.h"

namespace tabulane::split {
namespace {

namespace fs = std::filesystem;
using dispatch::Json;

const fs::path kFixtures = fs::path(TABULANE_FIXTURES) / "split";
const fs::path kReadBack = fs::path(TABULANE_FIXTURES) / "merge" / "read_back.py";

struct Call {
  int status = 0;
  std::string out;  // stdout without its last line feed
  Json json() const { return Json::parse(out); }
};

// Runs tabulane-call COMMAND with {"req": req} on stdin.
Call call(const TempDir& dir, const char* command, const Json& req) {
  const std::string args = dir.file("args.json"), reply = dir.file("reply.txt");
  std::ofstream(args) << Json{{"req", req}}.dump();
  std::string cmd = std::string("'") + TABULANE_CALL + "' " + command + " - < '" + args + "' > '" + reply + "'";
  int rc = std::system(cmd.c_str());
  Call c{WEXITSTATUS(rc), folder_files::slurp(reply)};
  if (!c.out.empty() && c.out.back() == '\n') c.out.pop_back();
  return c;
}

// openpyxl's view of a written workbook.
Json read_back(const fs::path& workbook) {
  fs::path out = workbook.parent_path() / "read_back.json";
  std::string cmd = "/usr/bin/python3 '" + kReadBack.string() + "' '" + workbook.string() + "' > '" + out.string() + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << workbook;
  Json j = Json::parse(folder_files::slurp(out));
  fs::remove(out);
  return j;
}

Json values(const Json& book) {
  Json rows = Json::array();
  for (const auto& row : book["rows"]) {
    Json r = Json::array();
    for (const auto& c : row) r.push_back(c["v"]);
    rows.push_back(r);
  }
  return rows;
}

std::vector<std::string> keys_of(const std::string& text) {
  std::vector<std::string> out;
  auto j = dispatch::ReplyJson::parse(text);
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

// A copy of a fixture in `dir`, so that outputs beside it land there.
std::string copy_fixture(const TempDir& dir, const char* name) {
  fs::copy_file(kFixtures / name, dir.file(name));
  return dir.file(name);
}

Json split_req(const std::string& path, const char* mode, const char* column, uint32_t n, bool keep_header,
               const std::string& out, const char* sheet = "一季度") {
  return Json{{"path", path},       {"sheetName", sheet},        {"mode", mode},       {"rowsPerFile", n},
              {"splitColumn", column}, {"keepHeader", keep_header}, {"outputDir", out}};
}

Json rows_req(const std::string& path, const char* sheet, const char* column, const char* delimiter,
              const std::string& out, bool trim = true, bool drop = true) {
  return Json{{"path", path},           {"sheetName", sheet}, {"splitColumn", column}, {"delimiter", delimiter},
              {"trim", trim},           {"dropEmpty", drop},  {"outputPath", out}};
}

TEST(SplitCommand, ColumnModeWritesOneTypedStyledFilePerGroup) {
  TempDir dir;
  const std::string src = copy_fixture(dir, "销售.xlsx");
  const std::string out = dir.file("out/nested");  // created with its parents

  Call preview = call(dir, "split_preview", split_req(src, "column", "城市", 0, true, ""));
  ASSERT_EQ(preview.status, 0) << preview.out;
  EXPECT_EQ(keys_of(preview.out), (std::vector<std::string>{"message", "headers", "parts", "total_rows"}));
  Json p = preview.json();
  EXPECT_EQ(p["message"], "按列「城市」拆分为 4 组，合计 5 行数据。");
  EXPECT_EQ(p["headers"], Json({"城市", "金额", "日期"}));
  EXPECT_EQ(p["total_rows"], 5);
  Json names = Json::array(), labels = Json::array(), ranges = Json::array();
  for (const auto& part : p["parts"]) {
    names.push_back(part["name"]);
    labels.push_back(part["label"]);
    ranges.push_back({part["start_row"], part["end_row"], part["rows"], part["collision"]});
  }
  EXPECT_EQ(names, Json({"北京", "上海", "未分组", "2024-01-05"}));
  EXPECT_EQ(labels, Json({"北京", "上海", "未分组", "2024-01-05"}));
  EXPECT_EQ(ranges, Json({{2, 3, 2, false}, {4, 4, 1, false}, {5, 5, 1, false}, {6, 6, 1, false}}));
  // Samples are value texts, dates as the cells show them.
  EXPECT_EQ(p["parts"][0]["samples"], Json({{"北京", "100.5", "2024-03-01"}, {" 北京", "200", "2024-03-02"}}));
  EXPECT_EQ(p["parts"][3]["samples"], Json({{"2024/1/5", "500", "2024-03-05"}}));

  Call run = call(dir, "split_excel", split_req("  " + src + " ", "column", "城市", 0, true, " " + out + " "));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(keys_of(run.out), (std::vector<std::string>{"message", "files", "output_dir"}));
  Json r = run.json();
  EXPECT_EQ(r["message"], "拆分完成：按列「城市」生成 4 个文件，已保存到 " + out + "。");
  EXPECT_EQ(r["output_dir"], out);
  Json files = Json::array();
  for (const auto& f : r["files"]) files.push_back({f["name"], f["path"], f["rows"]});
  EXPECT_EQ(files, Json({{"销售_北京.xlsx", out + "/销售_北京.xlsx", 2},
                         {"销售_上海.xlsx", out + "/销售_上海.xlsx", 1},
                         {"销售_未分组.xlsx", out + "/销售_未分组.xlsx", 1},
                         {"销售_2024-01-05.xlsx", out + "/销售_2024-01-05.xlsx", 1}}));

  Json beijing = read_back(out + "/销售_北京.xlsx");
  EXPECT_EQ(beijing["sheets"], Json({"一季度"}));
  EXPECT_EQ(values(beijing), Json({{"城市", "金额", "日期"},
                                   {"北京", 100.5, "2024-03-01T00:00:00"},
                                   {" 北京", 200.0, "2024-03-02T00:00:00"}}));
  const Json& head = beijing["rows"][0][0];
  EXPECT_TRUE(head["bold"].get<bool>());
  EXPECT_EQ(head["fill"], "FFFFFF00");
  const Json& amount = beijing["rows"][1][1];
  EXPECT_EQ(amount["fmt"], "#,##0.00");
  EXPECT_EQ(amount["color"], "FFFF0000");
  EXPECT_EQ(beijing["rows"][2][2]["fmt"], "yyyy-mm-dd");
  EXPECT_EQ(beijing["merged"], Json::array());

  // The date group's part keeps its date typed, with its own format.
  Json dated = read_back(out + "/销售_2024-01-05.xlsx");
  EXPECT_EQ(dated["rows"][1][0]["kind"], "date");
  EXPECT_EQ(dated["rows"][1][0]["v"], "2024-01-05T00:00:00");
  EXPECT_EQ(dated["rows"][1][0]["fmt"], "yyyy/m/d");
  EXPECT_EQ(values(read_back(out + "/销售_未分组.xlsx")), Json({{"城市", "金额", "日期"},
                                                               {nullptr, 400.0, "2024-03-04T00:00:00"}}));
  // No temporary file is left in the folder.
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(out)) entries += e.path().extension() == ".xlsx" ? 1 : 100;
  EXPECT_EQ(entries, 4u);
}

TEST(SplitCommand, RowsModeWritesTheRangesThePreviewShows) {
  TempDir dir;
  const std::string src = copy_fixture(dir, "销售.xlsx");
  Json p = call(dir, "split_preview", split_req(src, "rows", "", 2, true, "")).json();
  EXPECT_EQ(p["message"], "按每 2 行拆分，共 3 份，合计 5 行数据。");
  Json parts = Json::array();
  for (const auto& part : p["parts"]) parts.push_back({part["name"], part["label"], part["start_row"], part["end_row"]});
  EXPECT_EQ(parts, Json({{"第1部分", "", 2, 3}, {"第2部分", "", 4, 5}, {"第3部分", "", 6, 6}}));

  Call run = call(dir, "split_excel", split_req(src, "rows", "", 2, false, dir.path));
  ASSERT_EQ(run.status, 0) << run.out;
  Json r = run.json();
  EXPECT_EQ(r["message"], "拆分完成：按每 2 行生成 3 个文件，已保存到 " + dir.path + "。");
  EXPECT_EQ(r["files"][2]["name"], "销售_3.xlsx");
  // keepHeader false: the data start at row 1.
  EXPECT_EQ(values(read_back(dir.file("销售_1.xlsx"))),
            Json({{"北京", 100.5, "2024-03-01T00:00:00"}, {" 北京", 200.0, "2024-03-02T00:00:00"}}));
  EXPECT_EQ(values(read_back(dir.file("销售_2.xlsx"))),
            Json({{"上海", 300.0, "2024-03-03T00:00:00"}, {nullptr, 400.0, "2024-03-04T00:00:00"}}));
  EXPECT_EQ(values(read_back(dir.file("销售_3.xlsx")))[0][1], 500.0);
}

// Parts built side by side, each thread reading the sheet through its own
// reader, are the bytes of the same parts built one after another on the
// grid's own reader, in the order and under the names of the run.
TEST(SplitEngine, PartsWrittenSideBySideEqualPartsBuiltInTurn) {
  TempDir dir;
  for (const char* mode : {"rows", "column"}) {
    auto source = workbook::open_sheet_source((kFixtures / "销售.xlsx").string(), std::string("一季度"));
    ASSERT_TRUE(source.ok()) << source.error();
    SplitGrid grid = sheet_to_grid(std::move(source).value());
    ASSERT_NE(grid.concurrent_reader(), nullptr);
    SplitRequest req;
    req.mode = mode;
    req.rows_per_file = 1;
    req.split_column = "城市";
    req.keep_header = true;
    req.sheet_name = "一季度";
    auto parts = group_rows_for_split(grid, req);
    ASSERT_TRUE(parts.ok()) << parts.error();
    ASSERT_GE(parts.value().size(), 4u);
    const std::string out = dir.file(mode);
    fs::create_directories(out);
    auto written = write_split_parts(grid, parts.value(), req, out, "销售");
    ASSERT_TRUE(written.ok()) << written.error();
    const std::vector<std::string> names = part_file_names(parts.value(), req.mode == "column", "销售");
    ASSERT_EQ(written.value().size(), names.size());
    for (size_t p = 0; p < names.size(); ++p) {
      EXPECT_EQ(written.value()[p].name, names[p]);
      EXPECT_EQ(written.value()[p].rows, parts.value()[p].rows.size());
      auto bytes = build_part_workbook(grid, parts.value()[p], true, "一季度");
      ASSERT_TRUE(bytes.ok()) << bytes.error();
      EXPECT_EQ(folder_files::slurp(out + "/" + names[p]), bytes.value()) << mode << " " << names[p];
    }
  }
}

TEST(SplitCommand, CollidingNamesAreMarkedAndCountedAndAFailedPartKeepsTheEarlierOnes) {
  TempDir dir;
  const std::string src = copy_fixture(dir, "collide.xlsx");
  Json p = call(dir, "split_preview", split_req(src, "column", "键", 0, true, "", "Sheet1")).json();
  Json marks = Json::array();
  for (const auto& part : p["parts"]) marks.push_back({part["name"], part["label"], part["collision"], part["rows"]});
  EXPECT_EQ(marks, Json({{"ab", "a/b", true, 2}, {"ab", "ab", true, 1}, {"未分组", "<>", false, 1}}));

  const std::string out = dir.file("out");
  Call run = call(dir, "split_excel", split_req(src, "column", "键", 0, true, out, "Sheet1"));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(values(read_back(out + "/collide_ab.xlsx")), Json::array({Json::array({"键", "值"}), Json::array({"a/b", 1.0}), Json::array({"a/b", 3.0})}));
  EXPECT_EQ(values(read_back(out + "/collide_ab_2.xlsx")), Json::array({Json::array({"键", "值"}), Json::array({"ab", 2.0})}));
  ASSERT_TRUE(fs::exists(out + "/collide_未分组.xlsx"));

  // The second part cannot be written: a read-only file holds its name.
  TempDir again;
  const std::string out2 = again.file("out");
  fs::create_directories(out2);
  { std::ofstream(out2 + "/collide_ab_2.xlsx") << "old"; }
  ::chmod((out2 + "/collide_ab_2.xlsx").c_str(), 0444);
  Call failed = call(again, "split_excel", split_req(src, "column", "键", 0, true, out2, "Sheet1"));
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "写入 collide_ab_2.xlsx 失败：Permission denied (os error 13)");
  EXPECT_EQ(values(read_back(out2 + "/collide_ab.xlsx")), Json::array({Json::array({"键", "值"}), Json::array({"a/b", 1.0}), Json::array({"a/b", 3.0})}));
  EXPECT_EQ(folder_files::slurp(out2 + "/collide_ab_2.xlsx"), "old");
  EXPECT_FALSE(fs::exists(out2 + "/collide_未分组.xlsx"));
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(out2)) entries += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 2u);  // no temporary file left behind
}

TEST(SplitCommand, FailureTexts) {
  TempDir dir;
  const std::string src = copy_fixture(dir, "销售.xlsx");
  const std::string header_only = copy_fixture(dir, "blank_header.xlsx");
  const std::string missing = dir.file("nope.xlsx");
  struct Case {
    const char* command;
    Json req;
    std::string text;
  } cases[] = {
      {"split_preview", split_req("  ", "rows", "", 1, true, ""), "路径无效。"},
      {"split_excel", split_req("  ", "rows", "", 1, true, "/tmp"), "路径无效。"},
      {"split_preview", split_req(src, "rows", "", 1, true, "", " "), "请选择工作表。"},
      {"split_excel", split_req(src, "rows", "", 1, true, dir.file("o"), " "), "找不到工作表："},
      {"split_excel", split_req(src, "rows", "", 1, true, " "), "请选择输出文件夹。"},
      {"split_excel", split_req(missing, "rows", "", 1, true, dir.file("o")), "文件不存在。"},
      {"split_preview", split_req(src, "rows", "", 1, true, "", "二季度"), "找不到工作表：二季度"},
      {"split_preview", split_req(src, " rows", "", 1, true, ""), "不支持的拆分模式： rows"},
      {"split_excel", split_req(src, "Column", "城市", 1, true, dir.file("o")), "不支持的拆分模式：Column"},
      {"split_preview", split_req(src, "column", "省份", 1, true, ""), "找不到列「省份」，请重新选择分组列。"},
      {"split_excel", split_req(header_only, "rows", "", 1, true, dir.file("o"), "表头"), "没有可拆分的数据行。"},
      {"split_preview", Json{{"path", src}}, "invalid args `req` for command `split_preview`: missing field `sheetName`"},
      {"split_excel", {src, "一季度", "rows"},
       "invalid args `req` for command `split_excel`: invalid length 3, expected struct SplitRequest with 7 elements"},
  };
  for (const auto& c : cases) {
    Call r = call(dir, c.command, c.req);
    EXPECT_EQ(r.status, 1) << c.command << " " << c.req;
    EXPECT_EQ(r.out, c.text) << c.command << " " << c.req;
  }
  // A failed run creates no output folder.
  EXPECT_FALSE(fs::exists(dir.file("o")));
  // The preview of a sheet with only a header row answers an empty plan.
  Json empty = call(dir, "split_preview", split_req(header_only, "rows", "", 0, true, "", "表头")).json();
  EXPECT_EQ(empty["message"], "按每 1 行拆分，共 0 份，合计 0 行数据。");
  EXPECT_EQ(empty["parts"], Json::array());
  // A missing source fails the preview with the opening's own text.
  Call gone = call(dir, "split_preview", split_req(missing, "rows", "", 1, true, ""));
  EXPECT_EQ(gone.out.rfind("找不到文件：", 0), 0u) << gone.out;
}

TEST(SplitCommand, PickedColumnWithBlankOrRepeatedHeader) {
  TempDir dir;
  const std::string src = copy_fixture(dir, "blank_header.xlsx");
  auto names = [&](Json req) {
    Json p = call(dir, "split_preview", req).json();
    Json out = Json::array();
    for (const auto& part : p["parts"]) out.push_back(part["name"]);
    return out;
  };
  Json req = split_req(src, "column", "名称", 0, true, "", "Sheet1");
  EXPECT_EQ(names(req), Json({"甲", "乙", "丙"}));  // the text alone: the first 名称
  req["splitColumnIndex"] = 2;
  EXPECT_EQ(names(req), Json({"x", "y", "z"}));
  req["splitColumn"] = "";
  req["splitColumnIndex"] = 1;
  EXPECT_EQ(names(req), Json({"g1", "g2"}));
  req["splitColumnIndex"] = nullptr;
  EXPECT_EQ(names(req), Json({"g1", "g2"}));  // the first blank header is column 2 here too
  EXPECT_EQ(call(dir, "split_preview", req).json()["headers"], Json({"名称", "", "名称"}));

  // The column of the blank header, picked by its position, is previewed by
  // that position; without a position a blank column only reads the headers.
  Json blank = rows_req(src, "Sheet1", "", ",", "");
  blank["splitColumnIndex"] = 1;
  Json shown = call(dir, "split_rows_preview", blank).json();
  EXPECT_EQ(shown["result_rows"], 3);
  EXPECT_EQ(shown["samples"], Json({{"甲", "g1", "x"}, {"乙", "g2", "y"}, {"丙", "g1", "z"}}));
  EXPECT_EQ(shown["message"], "共 3 行数据，未拆出多段（未在该列找到「,」）。");
  blank["splitColumnIndex"] = nullptr;
  EXPECT_EQ(call(dir, "split_rows_preview", blank).json()["message"],
            "已读取表头，请选择拆分列与分隔符后点「预览拆行」。");

  Json rows = rows_req(src, "Sheet1", "名称", ",", dir.file("r.xlsx"));
  rows["splitColumnIndex"] = 2;
  ASSERT_EQ(call(dir, "split_rows_excel", rows).status, 0);
  EXPECT_EQ(values(read_back(dir.file("r.xlsx"))),
            Json({{"名称", nullptr, "名称"}, {"甲", "g1", "x"}, {"乙", "g2", "y"}, {"丙", "g1", "z"}}));
}

TEST(SplitCommand, HostileSheetStaysBoundedAndNamesLoseControlCharacters) {
  TempDir dir;
  const std::string src = copy_fixture(dir, "hostile.xlsx");
  // A stray styled cell at XFD1048576: the texts stop at the last column
  // holding a value, and the split finishes.
  Call preview = call(dir, "split_preview", split_req(src, "column", "<img src=x onerror=alert(1)>", 0, true, "",
                                                      "<b>表'1"));
  ASSERT_EQ(preview.status, 0) << preview.out;
  Json p = preview.json();
  EXPECT_EQ(p["headers"], Json({"<img src=x onerror=alert(1)>", "", "值"}));
  // Rows below the last value that hold only a style are no data rows.
  EXPECT_EQ(p["total_rows"], 3);
  Json names = Json::array();
  for (const auto& part : p["parts"]) names.push_back({part["name"], part["label"], part["rows"]});
  EXPECT_EQ(names, Json({{"scriptxscript", "<script>x</script>", 2}, {"tabname", "tab\x01name", 1}}));
  // The page's header read, rows mode with one row per part, stays small.
  Json heads = call(dir, "split_preview", split_req(src, "rows", "", 1, true, "", "<b>表'1")).json();
  EXPECT_EQ(heads["parts"].size(), 3u);

  Call run = call(dir, "split_excel", split_req(src, "column", "<img src=x onerror=alert(1)>", 0, true,
                                                dir.file("out"), "<b>表'1"));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(fs::exists(dir.file("out/hostile_tabname.xlsx")));
  Json tab = values(read_back(dir.file("out/hostile_tabname.xlsx")));
  EXPECT_EQ(tab[0], Json({"<img src=x onerror=alert(1)>", nullptr, "值"}));
  EXPECT_EQ(tab[1][1], "b");
  EXPECT_EQ(tab[1][2], 2.0);
  EXPECT_TRUE(fs::exists(dir.file("out/hostile_scriptxscript.xlsx")));
  EXPECT_FALSE(fs::exists(dir.file("out/hostile_未分组.xlsx")));
}

// The names the split makes: a link planted at a part's name gives way to
// the part (the file it leads to is not written), a folder with a NUL is
// refused before anything is made, and names too long for the file system
// are cut before any part is written.
TEST(SplitCommand, PartNamesFollowNoLinkAndFitTheFileSystem) {
  TempDir dir, outside;
  const std::string src = copy_fixture(dir, "销售.xlsx");
  const std::string out = dir.file("out");
  fs::create_directories(out);
  const std::string victim = outside.file("victim.xlsx");
  { std::ofstream(victim) << "keep me"; }
  fs::create_symlink(victim, out + "/销售_北京.xlsx");
  Call run = call(dir, "split_excel", split_req(src, "column", "城市", 0, true, out));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(folder_files::slurp(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(out + "/销售_北京.xlsx"));
  EXPECT_EQ(values(read_back(out + "/销售_北京.xlsx"))[1][0], "北京");

  const std::string nul_out = dir.file(std::string("bad\0out", 7));
  Call refused = call(dir, "split_excel", split_req(src, "column", "城市", 0, true, nul_out));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "创建输出目录失败：" + std::string(platform::kControlCharacterPathText));
  EXPECT_FALSE(fs::exists(dir.file("bad")));

  // Group keys of 60 emoji (240 bytes): with the stem the names pass 255
  // bytes. Two keys differ only past the cut.
  std::string emoji;
  for (int i = 0; i < 60; ++i) emoji += "\xF0\x9F\x98\x80";
  const std::string long_src = dir.file("长名字.xlsx");
  const std::string script =
      "import openpyxl, sys\n"
      "wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'S'\n"
      "e = '\\U0001F600' * 60\n"
      "for r in [('键', '值'), (e, 1), (e[:-1] + 'x', 2), (e, 3), ('短', 4)]: ws.append(r)\n"
      "wb.save(sys.argv[1])\n";
  const std::string script_file = dir.file("make.py");
  { std::ofstream(script_file) << script; }
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + script_file + "' '" + long_src + "'").c_str()), 0);
  const std::string long_out = dir.file("long");
  Call cut = call(dir, "split_excel", split_req(long_src, "column", "键", 0, true, long_out, "S"));
  ASSERT_EQ(cut.status, 0) << cut.out;
  Json files = cut.json()["files"];
  ASSERT_EQ(files.size(), 3u);
  std::set<std::string> names;
  for (const auto& f : files) {
    const std::string name = f["name"];
    EXPECT_LE(name.size(), 255u) << name;
    EXPECT_TRUE(names.insert(name).second) << "two parts share " << name;
    EXPECT_TRUE(fs::exists(long_out + "/" + name)) << name;
    EXPECT_EQ(f["path"], long_out + "/" + name);
  }
  EXPECT_EQ(files[0]["rows"], 2);
  EXPECT_EQ(files[2]["name"], "长名字_短.xlsx");
  EXPECT_EQ(values(read_back(long_out + "/" + files[1]["name"].get<std::string>()))[1][1], 2.0);
}

TEST(SplitRowsCommand, CutsTheColumnAndCopiesTheOtherColumnsWithTheirStyles) {
  TempDir dir;
  const std::string src = copy_fixture(dir, "rooms.xlsx");
  Call preview = call(dir, "split_rows_preview", rows_req(src, "名单", "房间", ",", ""));
  ASSERT_EQ(preview.status, 0) << preview.out;
  EXPECT_EQ(keys_of(preview.out), (std::vector<std::string>{"message", "headers", "total_rows", "result_rows",
                                                            "split_rows", "samples", "auto_detected_delimiter"}));
  Json p = preview.json();
  EXPECT_EQ(p["message"], "共 2 行数据，其中 1 行被拆开，拆成 4 行（2 → 4 行）。");
  EXPECT_EQ(p["samples"][1], Json({"计算机", "413", "甲，乙，丙", "3"}));
  EXPECT_EQ(p["auto_detected_delimiter"], ",");
  // More "，" than "," in 备注.
  EXPECT_EQ(call(dir, "split_rows_preview", rows_req(src, "名单", "备注", ",", "")).json()["auto_detected_delimiter"],
            "，");
  // A blank column only reads the headers.
  Json heads = call(dir, "split_rows_preview", rows_req(src, "名单", " ", ",", "")).json();
  EXPECT_EQ(heads["message"], "已读取表头，请选择拆分列与分隔符后点「预览拆行」。");
  EXPECT_EQ(heads["headers"], Json({"院系", "房间", "备注", "人数"}));
  EXPECT_EQ(heads["result_rows"], 2);
  EXPECT_FALSE(heads.contains("auto_detected_delimiter"));

  // A blank outputPath writes beside the source.
  Call run = call(dir, "split_rows_excel", rows_req(src, "名单", "房间", ",", "  "));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(keys_of(run.out), (std::vector<std::string>{"message", "path", "rows"}));
  Json r = run.json();
  const std::string written = dir.file("rooms_拆行.xlsx");
  EXPECT_EQ(r["path"], written);
  EXPECT_EQ(r["rows"], 4);
  EXPECT_EQ(r["message"], "拆行完成：2 行数据按列「房间」拆成 4 行，已保存到 " + written + "。");
  Json book = read_back(written);
  EXPECT_EQ(book["sheets"], Json({"名单"}));
  EXPECT_EQ(values(book), Json({{"院系", "房间", "备注", "人数"},
                                {"计算机", "412", "甲，乙，丙", 3.0},
                                {"计算机", "413", "甲，乙，丙", 3.0},
                                {"计算机", "414", "甲，乙，丙", 3.0},
                                {"数学", "501", "x,y", 1.0}}));
  for (int row = 1; row <= 3; ++row) {
    EXPECT_EQ(book["rows"][row][1]["kind"], "text");
    EXPECT_EQ(book["rows"][row][1]["fill"], "FF99CCFF");
    EXPECT_EQ(book["rows"][row][0]["color"], "FFFF0000");
  }
  EXPECT_TRUE(book["rows"][0][0]["bold"].get<bool>());

  // An output path naming the source replaces it with the complete result.
  Call same = call(dir, "split_rows_excel", rows_req(src, "名单", "房间", ",", src));
  ASSERT_EQ(same.status, 0) << same.out;
  EXPECT_EQ(values(read_back(src)).size(), 5u);
}

TEST(SplitRowsCommand, FailureTexts) {
  TempDir dir;
  const std::string src = copy_fixture(dir, "rooms.xlsx");
  struct Case {
    const char* command;
    Json req;
    std::string text;
  } cases[] = {
      {"split_rows_preview", rows_req(" ", "名单", "房间", ",", ""), "路径无效。"},
      {"split_rows_excel", rows_req(src, " ", "房间", ",", ""), "请选择工作表。"},
      {"split_rows_excel", rows_req(dir.file("no.xlsx"), "名单", "房间", ",", ""), "文件不存在。"},
      {"split_rows_preview", rows_req(src, "名单", "楼号", ",", ""), "找不到列「楼号」，请重新选择拆分列。"},
      {"split_rows_excel", rows_req(src, "Sheet9", "房间", ",", dir.file("o.xlsx")), "找不到工作表：Sheet9"},
      {"split_rows_preview", Json{{"path", src}, {"sheetName", "名单"}},
       "invalid args `req` for command `split_rows_preview`: missing field `splitColumn`"},
  };
  for (const auto& c : cases) {
    Call r = call(dir, c.command, c.req);
    EXPECT_EQ(r.status, 1) << c.command << " " << c.req;
    EXPECT_EQ(r.out, c.text) << c.command << " " << c.req;
  }
  // The output path is a folder: the write fails with the full path.
  fs::create_directories(dir.file("folder.xlsx"));
  Call r = call(dir, "split_rows_excel", rows_req(src, "名单", "房间", ",", dir.file("folder.xlsx")));
  EXPECT_EQ(r.out, "写入 " + dir.file("folder.xlsx") + " 失败：Is a directory (os error 21)");
}

TEST(SplitBusy, EachRunHasItsOwnFlag) {
  SplitRequest req;
  req.path = "/nonexistent.xlsx";
  req.output_dir = "/tmp";
  SplitRowsRequest rows;
  rows.path = "/nonexistent.xlsx";
  rows.sheet_name = "S";
  ASSERT_TRUE(split::split_lock.try_take());
  auto busy = split_excel_command(req);
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error(), "正在拆分，请勿重复点击。");
  // split_rows_excel runs past its flag (and fails on the missing file).
  EXPECT_EQ(split_rows_excel_command(rows).error(), "文件不存在。");
  EXPECT_TRUE(split_preview_body(req).error() != "正在拆分，请勿重复点击。");
  split::split_lock.release();
  ASSERT_TRUE(split::split_rows_lock.try_take());
  EXPECT_EQ(split_rows_excel_command(rows).error(), "正在拆分，请勿重复点击。");
  EXPECT_EQ(split_excel_command(req).error(), "文件不存在。");
  split::split_rows_lock.release();
}

}  // namespace
}  // namespace tabulane::split
