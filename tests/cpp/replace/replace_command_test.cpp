// apply_batch_replace and apply_batch_replace_batch end to end: tabulane-call
// on workbooks written by openpyxl (tests/fixtures/replace/make_fixtures.py),
// the copies read back by openpyxl, the untouched zip entries compared byte
// for byte, and every failure leaving the folder as it was.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dispatch/page_call.h"
#include "support/folder_files.h"
#include "support/temp_dir.h"

namespace tabulane::replace {
namespace {

namespace fs = std::filesystem;
using dispatch::Json;
using folder_files::names_in;
using folder_files::slurp;
using Names = std::vector<std::string>;

const fs::path kFixtures = fs::path(TABULANE_FIXTURES) / "replace";

struct Outcome {
  int status = 0;
  Json reply;  // the reply, or the failure text as a JSON string
  std::string text;  // the reply as printed, keys in their order
};

// Runs tabulane-call COMMAND with `args` on stdin, in a home of its own.
Outcome call(const TempDir& dir, const char* command, const Json& args) {
  const std::string args_file = dir.path + "/../" + fs::path(dir.path).filename().string() + ".args.json";
  const std::string reply_file = args_file + ".reply";
  std::ofstream(args_file) << args.dump();
  std::string cmd = "env -i PATH=/usr/bin:/bin HOME='" + dir.path + "/.home' '" TABULANE_CALL "' " + command +
                    " - < '" + args_file + "' > '" + reply_file + "'";
  int rc = std::system(cmd.c_str());
  Outcome out;
  out.status = WEXITSTATUS(rc);
  std::string text = slurp(reply_file);
  fs::remove(args_file);
  fs::remove(reply_file);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  out.text = text;
  Json j = out.status == 0 ? Json::parse(text, nullptr, false) : Json(Json::value_t::discarded);
  out.reply = j.is_discarded() ? Json(text) : j;
  return out;
}

// A copy of a fixture in the test's folder (the fixtures themselves are never an input).
std::string copy_fixture(const TempDir& dir, const char* name, const std::string& as = {}) {
  std::string to = dir.file(as.empty() ? name : as);
  fs::create_directories(fs::path(to).parent_path());
  fs::copy_file(kFixtures / name, to);
  return to;
}

Json read_back(const std::string& workbook) {
  const std::string out = workbook + ".json";
  std::string cmd = "/usr/bin/python3 '" + (kFixtures / "read_back.py").string() + "' '" + workbook + "' > '" + out + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  Json j = Json::parse(slurp(out));
  fs::remove(out);
  return j;
}

// The zip entries whose bytes differ between two workbooks (names of either).
Names differing_entries(const std::string& a, const std::string& b) {
  const std::string out = a + ".diff";
  std::string cmd = "/usr/bin/python3 '" + (kFixtures / "differing_entries.py").string() + "' '" + a + "' '" + b +
                    "' > '" + out + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  Json j = Json::parse(slurp(out));
  fs::remove(out);
  return j.get<Names>();
}

Json values(const Json& sheet) {
  Json rows = Json::array();
  for (const auto& row : sheet["rows"]) {
    Json r = Json::array();
    for (const auto& c : row) r.push_back(c["v"]);
    rows.push_back(r);
  }
  return rows;
}

time_t mtime_ns(const std::string& path, long* ns) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  *ns = st.st_mtim.tv_nsec;
  return st.st_mtim.tv_sec;
}

const Json kRules = Json::array({{{"find", "A"}, {"replace", "甲"}}, {{"find", "  "}, {"replace", "空"}}});
const Json kScope = {{"headerRow", 1}, {"columnScope", "selected"}, {"columns", {"名称", "b", "备注"}}};

TEST(ReplaceCommand, APartialRuleChangesOnlyTheChosenCellsAndCopiesTheRest) {
  TempDir dir;
  const std::string source = copy_fixture(dir, "source.xlsx");
  const std::string output = dir.file("结果/source_已替换.xlsx");
  Outcome r = call(dir, "apply_batch_replace",
                   {{"path", " " + source + " "}, {"sheetNames", {"数据", " "}}, {"rules", kRules},
                    {"mode", "partial"}, {"scope", kScope}, {"outputPath", output}});
  ASSERT_EQ(r.status, 0) << r.reply.dump();
  EXPECT_EQ(r.text, R"({"sheets":1,"cells_changed":9,"message":"已处理 1 张工作表，共修改 9 个单元格。"})");

  Json before = read_back(source);
  Json after = read_back(output);
  Json expected = values(before["数据"]);
  // 名称 (A), B and 备注 (D) below the header; the merged B5:C6 at B5 only.
  for (const auto& [row, col, text] : std::vector<std::tuple<int, int, const char*>>{
           {1, 0, "苹果甲"}, {2, 0, "香蕉甲"}, {3, 0, "甲"}, {4, 0, "甲区"}, {3, 1, "甲"}, {4, 1, "甲合并"},
           {2, 3, "甲甲"}, {3, 3, " 甲"}, {5, 3, "尾甲"}})
    expected[row][col] = text;
  EXPECT_EQ(values(after["数据"]), expected);
  EXPECT_EQ(after["数据"]["merged"], before["数据"]["merged"]);
  EXPECT_EQ(after["数据"]["widths"], before["数据"]["widths"]);
  const Json& a2 = after["数据"]["rows"][1][0];
  EXPECT_EQ(a2["kind"], "text");
  EXPECT_TRUE(a2["bold"].get<bool>());  // the style stays
  EXPECT_EQ(a2["fill"], "FFFFFF00");
  const Json& b2 = after["数据"]["rows"][1][1];  // matched nothing: still a number
  EXPECT_EQ(b2["kind"], "number");
  EXPECT_EQ(b2["fmt"], "#,##0.00");
  EXPECT_EQ(after["其他"], before["其他"]);
  EXPECT_EQ(after["说明"], before["说明"]);
  // Only the changed sheet's part differs; every other entry is the same bytes.
  EXPECT_EQ(differing_entries(source, output), Names{"xl/worksheets/sheet1.xml"});
}

TEST(ReplaceCommand, TheSourceIsNeverTheOutput) {
  TempDir dir;
  const std::string source = copy_fixture(dir, "source.xlsx");
  ASSERT_EQ(::symlink(source.c_str(), dir.file("link.xlsx").c_str()), 0);
  fs::create_directories(dir.file("sub"));
  const std::string bytes = slurp(source);
  long ns0 = 0;
  const time_t s0 = mtime_ns(source, &ns0);
  for (const std::string& output : {source, dir.file("link.xlsx"), dir.path + "/./source.xlsx",
                                    dir.path + "/sub/../source.xlsx", dir.path + "//source.xlsx"}) {
    SCOPED_TRACE(output);
    Outcome r = call(dir, "apply_batch_replace",
                     {{"path", source}, {"sheetNames", {"数据"}}, {"rules", kRules}, {"mode", "partial"},
                      {"scope", Json::object()}, {"outputPath", output}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.reply, "不能覆盖原文件，请选择其他保存路径。");
  }
  long ns1 = 0;
  EXPECT_EQ(mtime_ns(source, &ns1), s0);
  EXPECT_EQ(ns1, ns0);
  EXPECT_EQ(slurp(source), bytes);
  EXPECT_TRUE(fs::is_symlink(dir.file("link.xlsx")));
}

// The single output's name may hold a link planted there to lead the write
// outside the folder: the link gives way to the copy, the file it names is
// untouched. A NUL in the output path is refused before anything is made.
// A batch's temporary and final names follow no link either.
TEST(ReplaceCommand, OutputsFollowNoPlantedLink) {
  TempDir dir, outside;
  const std::string source = copy_fixture(dir, "source.xlsx");
  const std::string victim = outside.file("victim.xlsx");
  { std::ofstream(victim) << "keep me"; }
  ASSERT_EQ(::symlink(victim.c_str(), dir.file("out.xlsx").c_str()), 0);
  const Json single = {{"path", source}, {"sheetNames", {"数据"}}, {"rules", kRules},
                       {"mode", "partial"}, {"scope", kScope}, {"outputPath", dir.file("out.xlsx")}};
  Outcome r = call(dir, "apply_batch_replace", single);
  ASSERT_EQ(r.status, 0) << r.reply.dump();
  EXPECT_EQ(slurp(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(dir.file("out.xlsx")));
  EXPECT_EQ(read_back(dir.file("out.xlsx"))["数据"]["rows"][1][0]["v"], "苹果甲");

  Json nul = single;
  nul["outputPath"] = dir.file(std::string("new\0dir/out.xlsx", 16));
  Outcome refused = call(dir, "apply_batch_replace", nul);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.reply, "写入失败：路径中含有控制字符（如 NUL、换行符），无法使用，请换一个名称或位置。");
  EXPECT_FALSE(fs::exists(dir.file("new")));

  // A batch whose planned name holds a link: the output takes a free name.
  ASSERT_EQ(::symlink(victim.c_str(), dir.file("batch.xlsx").c_str()), 0);
  Outcome batch = call(dir, "apply_batch_replace_batch",
                       {{"jobs", {{{"path", source}, {"sheetNames", {"数据"}}, {"outputPath", dir.file("batch.xlsx")}}}},
                        {"rules", kRules}, {"mode", "partial"}, {"scope", kScope}});
  ASSERT_EQ(batch.status, 0) << batch.reply.dump();
  EXPECT_EQ(batch.reply["outputPaths"], Json({dir.file("batch_2.xlsx")}));
  EXPECT_EQ(slurp(victim), "keep me");
  EXPECT_TRUE(fs::is_symlink(dir.file("batch.xlsx")));
  EXPECT_EQ(names_in(outside.path), Names{"victim.xlsx"});
}

TEST(ReplaceCommand, SingleFileRefusalsInCheckOrder) {
  TempDir dir;
  const std::string source = copy_fixture(dir, "source.xlsx");
  const std::string out = dir.file("out.xlsx");
  struct Case {
    Json args;
    std::string text;
  };
  auto args = [&](Json path, Json sheets, Json rules, Json output) {
    return Json{{"path", path}, {"sheetNames", sheets}, {"rules", rules}, {"mode", "exact"}, {"scope", Json::object()},
                {"outputPath", output}};
  };
  const Case cases[] = {
      {args(" ", Json::array(), Json::array(), ""), "路径无效。"},
      {args(source, Json::array(), Json::array(), " "), "请指定输出路径。"},
      {args(source, {" "}, Json::array(), out), "请至少勾选一张工作表。"},
      {args(source, {"数据"}, {{{"find", " "}, {"replace", "x"}}}, out), "请至少添加一条有效的查找内容。"},
      {args(source, {"数据 ", "sheet1"}, kRules, out), source + "：找不到工作表「sheet1」。"},
      {args(source, {"数据"}, {{{"find", "A"}}}, out),
       "invalid args `rules` for command `apply_batch_replace`: missing field `replace`"},
      {args(source, {"数据"}, {"A"}, out),
       "invalid args `rules` for command `apply_batch_replace`: invalid type: string \"A\", expected struct ReplaceRule"},
      {args(source, {"数据"}, {{"A"}}, out),
       "invalid args `rules` for command `apply_batch_replace`: invalid length 1, expected struct ReplaceRule with 2 elements"},
  };
  for (const Case& c : cases) {
    Outcome r = call(dir, "apply_batch_replace", c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.reply, c.text);
  }
  Names left = names_in(dir.path);
  std::erase(left, ".home");
  EXPECT_EQ(left, Names{"source.xlsx"});
}

// The folder's files other than the call's home, with their bytes.
std::map<std::string, std::string> files_of(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string rel = fs::relative(e.path(), folder).string();
    if (rel.rfind(".home", 0) == 0 || !e.is_regular_file()) continue;
    out[rel] = slurp(e.path().string());
  }
  return out;
}

TEST(ReplaceCommand, ABatchGivesFreeNamesInJobOrder) {
  TempDir dir;
  const std::string a = copy_fixture(dir, "source.xlsx", "in/source.xlsx");
  const std::string b = copy_fixture(dir, "second.xlsx", "in/second.xlsx");
  const std::string out = dir.file("out/out.xlsx");
  Json jobs = Json::array({{{"path", a}, {"sheetNames", {"数据"}}, {"outputPath", out}},
                           Json::array({b, {"Sheet"}, out}),
                           {{"path", b}, {"sheetNames", {"Sheet"}}, {"outputPath", b}}});
  Outcome r = call(dir, "apply_batch_replace_batch",
                   {{"jobs", jobs}, {"rules", kRules}, {"mode", "partial"}, {"scope", Json::object()}});
  ASSERT_EQ(r.status, 0) << r.reply.dump();
  EXPECT_EQ(r.reply["files"], 3);
  EXPECT_EQ(r.reply["sheets"], 3);
  // 数据: the nine cells above and E2, E4 ("A") and E3 ("xA"); second.xlsx: A2, B2, A3, B3, twice.
  EXPECT_EQ(r.reply["cellsChanged"], 12 + 4 + 4);
  EXPECT_EQ(r.reply["message"], "已处理 3 个文件、3 张工作表，共修改 20 个单元格。");
  EXPECT_EQ(r.reply["outputPaths"], Json({out, dir.file("out/out_2.xlsx"), dir.file("in/second_2.xlsx")}));
  EXPECT_EQ(values(read_back(dir.file("out/out_2.xlsx"))["Sheet"]),
            Json::parse(R"([["名称","值"],["甲","b甲"],["c甲","甲"]])"));
  EXPECT_EQ(slurp(b), slurp((kFixtures / "second.xlsx").string()));  // the source itself unchanged
  EXPECT_EQ(names_in(dir.file("out")), (Names{"out.xlsx", "out_2.xlsx"}));
  EXPECT_EQ(names_in(dir.file("in")), (Names{"second.xlsx", "second_2.xlsx", "source.xlsx"}));
}

TEST(ReplaceCommand, AFailedBatchLeavesEveryFileAsItWas) {
  TempDir dir;
  const std::string a = copy_fixture(dir, "source.xlsx", "in/source.xlsx");
  const std::string b = copy_fixture(dir, "second.xlsx", "in/second.xlsx");
  const std::string out = dir.file("out/out.xlsx");
  fs::create_directories(dir.file("out"));
  std::ofstream(out) << "existing";
  std::ofstream(dir.file("out/out_2.xlsx")) << "existing too";
  const std::string too_long = dir.file("out/" + std::string(300, 'n') + ".xlsx");
  auto job = [](const std::string& path, Json sheets, const std::string& output) {
    return Json{{"path", path}, {"sheetNames", sheets}, {"outputPath", output}};
  };
  struct Case {
    const char* what;
    Json jobs;
    Json rules;
    std::string text;
  };
  const Case cases[] = {
      {"no jobs", Json::array(), kRules, "请至少选择一个文件。"},
      {"no valid rule", Json::array({job(a, {"数据"}, out)}), Json::array({{{"find", " "}, {"replace", "x"}}}),
       "请至少添加一条有效的查找内容。"},
      {"blank path", Json::array({job(a, {"数据"}, out), job(" ", {"数据"}, out)}), kRules, "路径无效。"},
      {"blank output", Json::array({job(a, {"数据"}, out), job(b, {"Sheet"}, "")}), kRules, "请指定输出路径。"},
      {"no sheet", Json::array({job(a, {"数据"}, out), job(b, {" "}, out)}), kRules, "请至少勾选一张工作表。"},
      {"third job fails in the engine",
       Json::array({job(a, {"数据"}, out), job(b, {"Sheet"}, out), job(b, {"没有"}, out)}), kRules,
       "second.xlsx：" + b + "：找不到工作表「没有」。"},
      {"a rename fails", Json::array({job(a, {"数据"}, out), job(b, {"Sheet"}, too_long)}), kRules,
       "写入失败：File name too long (os error 36)"},
  };
  const auto before = files_of(dir.path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome r = call(dir, "apply_batch_replace_batch",
                     {{"jobs", c.jobs}, {"rules", c.rules}, {"mode", "partial"}, {"scope", Json::object()}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.reply, c.text);
    EXPECT_EQ(files_of(dir.path), before);  // no output, no temporary file, the existing ones the same bytes
  }
}

}  // namespace
}  // namespace tabulane::replace
