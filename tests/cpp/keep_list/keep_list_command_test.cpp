// keep_list_preview and keep_list_apply end to end: tabulane-call on
// fixtures written by openpyxl (tests/fixtures/keep_list/make_fixtures.py),
// the workbook read back by openpyxl and opened by LibreOffice.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dispatch/page_call.h"
#include "keep_list/keep_list_commands.h"
#include "support/command_call.h"
#include "support/fixture_paths.h"
#include "support/folder_files.h"
#include "support/temp_dir.h"

namespace tabulane::keep_list {
namespace {

namespace fs = std::filesystem;
using dispatch::Json;
using Grid = std::vector<std::vector<std::string>>;

// The script comes from the lookup fixtures; read_back below runs it with the word "cells" to turn
// a workbook into JSON.
const fs::path kReadBack = fs::path(fixture_folder("lookup")) / "read_back.py";

// The mode goes in untouched, so a test can pass " Mark " or "DROP" and see it normalised. The
// source sheet's name holds characters that a sheet name in Excel may not have, which the apply
// test relies on. Keys are given here as objects; other tests give the same thing as two-element
// arrays.
Json staff_request(const std::string& mode) {
  return Json{{"sourcePath", keep_list_fixture("big.xlsx")}, {"sourceSheet", "员工[名单]:2024"}, {"sourceHeaderRow", 1},
              {"listPath", keep_list_fixture("list.xlsx")},  {"listSheet", "名单"},              {"listHeaderRow", 1},
              {"keys", Json::array({{{"sourceCol", "工号"}, {"listCol", "工号"}}})},      {"mode", mode}};
}

// Parses the raw reply text again as ReplyJson, which keeps the members in the order they were
// written, so a test can pin that order as well as the names.
std::vector<std::string> keys_of(const std::string& text) {
  std::vector<std::string> keys;
  const auto ordered = dispatch::ReplyJson::parse(text);
  for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
  return keys;
}

// Turns the fileData number array back into a file and has openpyxl report its cells. The result
// has a "sheets" list of names and, under each name, an object from cell ref to its value "v",
// type "t" and "fill". out.xlsx stays in the folder, so a caller may open it afterwards. Paths
// stand in single quotes in the shell command and so must not contain one.
Json read_back(const TempDir& dir, const Json& reply) {
  const std::string out = dir.file("out.xlsx");
  std::string bytes;
  for (const auto& b : reply.at("fileData")) bytes.push_back(char(b.get<int>()));
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the script reads it.
  std::ofstream(out, std::ios::binary) << bytes;
  const std::string json = dir.file("cells.json");
  const std::string cmd = "/usr/bin/python3 '" + kReadBack.string() + "' cells '" + out + "' > '" + json + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return Json::parse(folder_files::slurp(json));
}

// Shared by the preview tests: the fixture has one row below a gap of five empty rows, where
// reading stops, and the messages must say so.
const char* kLeftOut = "另有 1 行在连续 5 个空行之后，未处理。";

// The list has 4 keys and 3 of them hit (E01, 0003, E05), which leaves 1 unused. Mark mode keeps
// the 5 rows read, so keptRows is 5 although matchedRows is 3 and unmatchedRows is 5 - 3 = 2.
TEST(KeepListCommand, PreviewInMarkModeListsHitRows) {
  TempDir dir;
  CommandCall c = call_command(dir, "keep_list_preview", Json{{"req", staff_request(" Mark ")}});
  ASSERT_EQ(c.status, 0) << c.text;
  EXPECT_EQ(keys_of(c.text), (std::vector<std::string>{"success", "message", "headers", "rows", "sourceRows", "listKeys",
                                                        "matchedRows", "unmatchedRows", "keptRows", "listUnused", "mode",
                                                        "hitRows"}));
  const Json& r = c.reply;
  EXPECT_EQ(r["message"], std::string("预览：大表 5 行，名单 4 个键，将保留读到的 5 行并标出 3 行。对照表里有 1 个键在大表没找到。") +
                              kLeftOut);
  EXPECT_EQ(r["headers"].get<std::vector<std::string>>(), (std::vector<std::string>{"工号", "姓名", "部门", "入职日期", "对照匹配"}));
  // Cells arrive as text: 0003 keeps its zeros and dates read as year-month-day. The last column
  // is the added mark, empty for a row that did not hit; the row without a key is such a row.
  EXPECT_EQ(r["rows"].get<Grid>(), (Grid{{"E01", "张三", "销售", "2023-03-01", "是"},
                                         {"E02", "李四", "技术", "", ""},
                                         {"0003", "王五", "销售", "", "是"},
                                         {"", "无号", "行政", "", ""},
                                         {"E05", "钱七", "", "2024-07-15", "是"}}));
  // Zero-based positions in "rows", with the header not counted: 0, 2 and 4 are E01, 0003 and E05.
  EXPECT_EQ(r["hitRows"], Json::array({0, 2, 4}));
  EXPECT_EQ(r["mode"], "mark");
  EXPECT_EQ(r["sourceRows"], 5);
  EXPECT_EQ(r["listKeys"], 4);
  EXPECT_EQ(r["matchedRows"], 3);
  EXPECT_EQ(r["unmatchedRows"], 2);
  EXPECT_EQ(r["keptRows"], 5);
  EXPECT_EQ(r["listUnused"], 1);
}

// Runs the same request in the three modes and checks the workbook itself, not only the counts.
// The cells listed for a case are samples, but the filled refs must be complete, because their
// number is compared with the fills on the whole sheet.
TEST(KeepListCommand, ApplyInEachModeWritesTheKeptRowsAsText) {
  struct Case {
    const char* mode;
    const char* message;
    std::map<std::string, std::string> cells;  // ref -> text
    std::vector<std::string> filled;           // refs filled FFFFF3C7
    // Data rows only; with the header in row 1 the last kept row is kept + 1.
    int kept;
  };
  // Of 5 rows 3 hit, so keep leaves 3, drop leaves 2 and mark leaves 5. Kept rows close up: E05,
  // the fifth data row, lands in row 4 under keep. Under mark the hits 0, 2 and 4 stay in sheet
  // rows 2, 4 and 6, and each is filled across its 5 columns, mark column included, which makes 15
  // refs.
  const std::vector<Case> cases = {
      {"keep",
       "已生成：大表 5 行，名单 4 个键，留下 3 行。\n对照表里有 1 个键在大表没找到。\n另有 1 行在连续 5 个空行之后，未处理。",
       {{"A1", "工号"}, {"D1", "入职日期"}, {"A2", "E01"}, {"D2", "2023-03-01"}, {"A3", "0003"}, {"A4", "E05"}, {"D4", "2024-07-15"}},
       {},
       3},
      {"DROP",
       "已生成：大表 5 行，对照表 4 个键，留下 2 行（对照表里没有的）。\n另有 1 行在连续 5 个空行之后，未处理。",
       {{"A2", "E02"}, {"B3", "无号"}},
       {},
       2},
      {"mark",
       "已生成：大表读到的 5 行已保留，标出 3 行（新增「对照匹配」列）。\n对照表里有 1 个键在大表没找到。\n"
       "另有 1 行在连续 5 个空行之后，未处理。",
       {{"E1", "对照匹配"}, {"E2", "是"}, {"E4", "是"}, {"E6", "是"}, {"B6", "钱七"}},
       {"A2", "B2", "C2", "D2", "E2", "A4", "B4", "C4", "D4", "E4", "A6", "B6", "C6", "D6", "E6"},
       5},
  };
  for (const Case& k : cases) {
    TempDir dir;
    CommandCall c = call_command(dir, "keep_list_apply", Json{{"req", staff_request(k.mode)}});
    ASSERT_EQ(c.status, 0) << c.text.substr(0, 300);
    EXPECT_EQ(keys_of(c.text),
              (std::vector<std::string>{"message", "fileData", "sourceRows", "matchedRows", "keptRows", "listUnused"}));
    EXPECT_EQ(c.reply["message"], k.message) << k.mode;
    EXPECT_EQ(c.reply["keptRows"], k.kept) << k.mode;
    Json book = read_back(dir, c.reply);
    // The output sheet takes the source sheet's name without the brackets and the colon, which
    // Excel does not accept in a sheet name.
    EXPECT_EQ(book["sheets"], Json::array({"员工名单2024"})) << k.mode;
    const Json& s = book["员工名单2024"];
    for (const auto& [ref, text] : k.cells) {
      ASSERT_TRUE(s.contains(ref)) << k.mode << ref;
      EXPECT_EQ(s[ref]["v"], text) << k.mode << ref;
      // Type "s" is openpyxl's text type. Dates and keys such as 0003 must be stored as text, or a
      // spreadsheet program could show them differently.
      EXPECT_EQ(s[ref]["t"], "s") << k.mode << ref;
    }
    // Counting the fills first and then checking each listed ref proves that no other cell is
    // coloured.
    size_t fills = 0;
    for (auto it = s.begin(); it != s.end(); ++it)
      if (!it.value()["fill"].is_null()) ++fills;
    EXPECT_EQ(fills, k.filled.size()) << k.mode;
    for (const auto& ref : k.filled) {
      ASSERT_TRUE(s.contains(ref)) << k.mode << ref;
      EXPECT_EQ(s[ref]["fill"], "FFFFF3C7") << k.mode << ref;
    }
    // Only what the table holds: no row below the gap, no bold kept.
    EXPECT_FALSE(s.contains("A" + std::to_string(k.kept + 2))) << k.mode;
  }
}

// openpyxl may accept a file that an office program would not, so the marked workbook is also
// converted by LibreOffice and compared as CSV.
TEST(KeepListCommand, LibreOfficeOpensTheMarkedWorkbook) {
  TempDir dir;
  CommandCall c = call_command(dir, "keep_list_apply", Json{{"req", staff_request("mark")}});
  ASSERT_EQ(c.status, 0) << c.text.substr(0, 300);
  // Called for the out.xlsx it leaves in the folder; the returned cells are not needed here.
  read_back(dir, c.reply);
  // HOME and the user profile point into the temporary folder, so the run neither uses nor
  // disturbs the profile of the person running the test. The timeout turns a hung conversion into
  // a failed status.
  const std::string cmd = "HOME='" + dir.path + "' timeout 300 soffice -env:UserInstallation=file://" + dir.path +
                          "/lo-profile --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' --outdir '" +
                          dir.path + "/csv' '" + dir.file("out.xlsx") + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string csv = folder_files::slurp(dir.path + "/csv/out.csv");
  EXPECT_EQ(csv,
            "工号,姓名,部门,入职日期,对照匹配\nE01,张三,销售,2023-03-01,是\nE02,李四,技术,,\n0003,王五,销售,,是\n,无号,行政,,\n"
            "E05,钱七,,2024-07-15,是\n");
}

// Month headers formatted as dates reach the output's header row as the
// text they show (tests/fixtures/date_headers/make_fixtures.py).
TEST(KeepListCommand, DateHeadersAreWrittenAsTheirShownText) {
  TempDir dir;
  const std::string book = fixture_folder("date_headers") + "/date_headers.xlsx";
  const Json req{{"sourcePath", book}, {"sourceSheet", "main"}, {"sourceHeaderRow", 1},
                 {"listPath", book},   {"listSheet", "dict"},   {"listHeaderRow", 1},
                 {"keys", Json::array({Json::array({"编号", "编号"})})}, {"mode", "keep"}};
  CommandCall c = call_command(dir, "keep_list_preview", Json{{"req", req}});
  ASSERT_EQ(c.status, 0) << c.text;
  EXPECT_EQ(c.reply["headers"].get<std::vector<std::string>>(), (std::vector<std::string>{"编号", "2024-01", "2024-02"}));
  c = call_command(dir, "keep_list_apply", Json{{"req", req}});
  ASSERT_EQ(c.status, 0) << c.text.substr(0, 300);
  Json cells = read_back(dir, c.reply);
  // The sheet is looked up by the name the output gives, so this test does not depend on how names
  // are carried over.
  const Json& sheet = cells[cells["sheets"][0].get<std::string>()];
  EXPECT_EQ(sheet["B1"]["v"], "2024-01");
  EXPECT_EQ(sheet["C1"]["v"], "2024-02");
  EXPECT_EQ(sheet["C2"]["v"], "2024-02-05");
}

// A run that keeps nothing is a success with a message and no fileData, which comparing the whole
// text pins down. Refusals instead end with status 1 and plain text.
TEST(KeepListCommand, NothingKeptAndRefusals) {
  TempDir dir;
  Json none = staff_request("keep");
  none["listSheet"] = "名单";
  none["keys"] = Json::array({Json::array({"姓名", "备注"})});
  CommandCall c = call_command(dir, "keep_list_apply", Json{{"req", none}});
  ASSERT_EQ(c.status, 0) << c.text;
  // The row below the gap of five empty rows is told as the preview tells it.
  EXPECT_EQ(c.text, R"({"message":"没有符合条件的行，未生成文件。\n另有 1 行在连续 5 个空行之后，未处理。","sourceRows":5,)"
                    R"("matchedRows":0,"keptRows":0,"listUnused":4})");
  c = call_command(dir, "keep_list_preview", Json{{"req", none}});
  ASSERT_EQ(c.status, 0) << c.text;
  EXPECT_NE(c.reply["message"].get<std::string>().find(kLeftOut), std::string::npos) << c.text;
  Json bad = staff_request("keep");
  bad["keys"] = Json::array({{{"sourceCol", "工号"}}});
  c = call_command(dir, "keep_list_preview", Json{{"req", bad}});
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.text, "invalid args `req` for command `keep_list_preview`: missing field `listCol`");
  // A mode that is not text is refused while the arguments are read; it does not fall back to mark
  // as an unknown word does.
  bad = staff_request("keep");
  bad["mode"] = 1;
  c = call_command(dir, "keep_list_apply", Json{{"req", bad}});
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.text, "invalid args `req` for command `keep_list_apply`: invalid type: integer `1`, expected a string");
  bad = staff_request("keep");
  // This is only the beginning of the real sheet name, and a partial match must not be taken.
  bad["sourceSheet"] = "员工";
  c = call_command(dir, "keep_list_preview", Json{{"req", bad}});
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.text, "找不到工作表：员工");
}

// More key pairs than a header row has names are refused before any key is
// joined; a million of them cost little more than their call's body.
TEST(KeepListCommand, MoreKeysThanColumnsAreRefused) {
  TempDir dir;
  Json req = staff_request("keep");
  Json keys = req["keys"];
  // Repeats of one pair count too: 3 pairs exceed the list's 2 columns but not the source's 4, so
  // the list is named.
  keys.push_back(keys[0]);
  keys.push_back(keys[0]);
  req["keys"] = keys;
  CommandCall c = call_command(dir, "keep_list_preview", Json{{"req", req}});
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.text, "配了 3 个键，对照表「名单」只有 2 列。");
  // Now 5 pairs exceed both tables, and the source is the one named because it is checked first.
  for (int i = 0; i < 2; ++i) keys.push_back(keys[0]);
  req["keys"] = keys;
  c = call_command(dir, "keep_list_apply", Json{{"req", req}});
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.text, "配了 5 个键，大表「员工[名单]:2024」只有 4 列。");

  // The "@" holds the place where with_list puts the repeated pair in the body text, which spares
  // the test a Json value of a million objects.
  req["keys"] = "@";
  const ChildRun run = run_tabulane_call(
      "keep_list_preview", with_list(Json{{"req", req}}.dump(), R"({"sourceCol":"工号","listCol":"工号"})"), dir.path,
      dir.path);
  EXPECT_EQ(run.status, 1) << run.out.substr(0, 200);
  EXPECT_EQ(run.out, "配了 1000000 个键，大表「员工[名单]:2024」只有 4 列。\n");
  // The limit is in kilobytes, so the child must stay below 1 GiB.
  EXPECT_LT(run.max_rss_kb, 1024 * 1024);
}

// With the lock already taken, even an empty request gets the busy reply, so the lock is tried
// before the request is checked. Once it is free, the same request fails, and that failure must
// give the lock back or later calls would stay busy.
TEST(KeepListCommand, BusyApplyAnswersAtOnce) {
  ASSERT_TRUE(keep_list_output_lock.try_take());
  auto r = keep_list_apply_command(KeepListRequest{});
  // Released before the first assertion on the result, so a failure there cannot leave the lock
  // held for later tests.
  keep_list_output_lock.release();
  ASSERT_TRUE(r.ok());
  dispatch::ReplyJson j = *r;
  EXPECT_EQ(j.dump(), R"({"message":"正在生成，请勿重复点击。","sourceRows":0,"matchedRows":0,"keptRows":0,"listUnused":0})");
  EXPECT_FALSE(keep_list_apply_command(KeepListRequest{}).ok());
  EXPECT_FALSE(keep_list_output_lock.held());
}

}  // namespace
}  // namespace tabulane::keep_list
