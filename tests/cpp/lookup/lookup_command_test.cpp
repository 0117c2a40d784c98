// lookup_preview and lookup_apply end to end: tabulane-call on fixtures
// written by openpyxl (tests/fixtures/lookup/make_fixtures.py), the applied
// workbook read back by openpyxl and opened by LibreOffice.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dispatch/page_call.h"
#include "lookup/lookup_commands.h"
#include "support/command_call.h"
#include "support/fixture_paths.h"
#include "support/folder_files.h"
#include "support/sheet_fixtures.h"
#include "support/temp_dir.h"
#include "xlsx/support/craft_workbook.h"

namespace tabulane::lookup {
namespace {

namespace fs = std::filesystem;
using dispatch::Json;
using Grid = std::vector<std::vector<std::string>>;

// Pins the exact texts, counts and output cells that the two lookup commands answer, mostly from
// one base request that a test copies and alters by a field or two. Commands run through
// call_command, or through run_tabulane_call where peak memory is checked as well. The byte array
// of an apply reply goes to a temporary file, which a Python helper turns into JSON for the
// assertions. Tests that run a command keep their files in a TempDir of their own; the last one
// calls the command in process and must give back the output lock it takes.
const fs::path kFixtures = fixture_folder("lookup");

// The request mixes accepted spellings on purpose: one key pair is an object and the other a
// two-element array, and the dictionary path, its sheet, a key name and a target name carry spaces
// to be trimmed. The dictionary's header row of 0 must still find the names in its first row.
// Tidying any of these drops coverage without failing a test.
Json order_request() {
  return Json{{"mainPath", lookup_fixture("main.xlsx")},
              {"mainSheet", "订单"},
              {"mainHeaderRow", 2},
              {"dictPath", " " + lookup_fixture("dict.xlsx") + " "},
              {"dictSheet", " 价格"},
              {"dictHeaderRow", 0},
              {"keys", Json::array({{{"mainCol", "订单号"}, {"dictCol", "订单号"}}, Json::array({" SKU ", "SKU"})})},
              {"fields", Json::array({{{"targetName", "单价"}, {"dictCol", "单价"}},
                                      {{"targetName", "到货日期"}, {"dictCol", "到货日期"}},
                                      {{"targetName", " 供应商 "}, {"dictCol", "供应商"}}})}};
}

// Parses the raw text again as ReplyJson, which keeps the names in the order they were sent. The
// callers compare against an ordered list, so a reply with the right fields in another order
// fails.
std::vector<std::string> keys_of(const std::string& text) {
  std::vector<std::string> keys;
  const auto ordered = dispatch::ReplyJson::parse(text);
  for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
  return keys;
}

// Each element of fileData is one byte as an integer, so values above 127 have to pass through the
// cast to char unchanged in their bits. The stream is a temporary, closed at the end of its
// statement, so the file is complete before a caller opens it. A reply without fileData throws at
// the lookup of that name.
void write_bytes(const Json& reply, const std::string& path) {
  std::string bytes;
  for (const auto& b : reply.at("fileData")) bytes.push_back(char(b.get<int>()));
  std::ofstream(path, std::ios::binary) << bytes;
}

// The arguments are pasted into a shell command as they are, so callers put their own single
// quotes around paths. A failed run is recorded with EXPECT because ASSERT cannot be used in a
// function that returns a value; the parse below still runs on whatever was written.
Json python(const std::string& args, const std::string& out) {
  const std::string cmd = "/usr/bin/python3 '" + (kFixtures / "read_back.py").string() + "' " + args + " > '" + out + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return Json::parse(folder_files::slurp(out));
}

// The 8 rows are 6 matched and 2 unmatched; the row beyond the gap is in none of these numbers.
// The 2 conflicts count main rows that hit a repeated dictionary key, not distinct keys: the reply
// lists one key only.
const char* kPreviewMessage =
    "预览：8 行，匹配 6 行，2 行未匹配，2 处同键多行（已取第一行）。另有 1 行在连续 5 个空行之后，未处理。";
const char* kApplyMessage =
    "已生成：8 行，匹配 6 行，新增 3 列。\n2 行匹配不到，已留空（预览中标黄）。\n2 处键在字典表查到多行，已取第一行。\n"
    "另有 1 行在连续 5 个空行之后，未处理。";

TEST(LookupCommand, PreviewAnswersTheCountsRowsAndUnmatchedPositions) {
  TempDir dir;
  CommandCall c = call_command(dir, "lookup_preview", Json{{"req", order_request()}});
  ASSERT_EQ(c.status, 0) << c.text;
  EXPECT_EQ(keys_of(c.text), (std::vector<std::string>{"success", "message", "headers", "rows", "totalRows",
                                                        "matchedRows", "missRows", "conflictKeys", "conflictCount",
                                                        "newColumns", "leftOut"}));
  const Json& r = c.reply;
  EXPECT_EQ(r["message"], kPreviewMessage);
  EXPECT_EQ(r["leftOut"], "另有 1 行在连续 5 个空行之后，未处理。");
  // The header row names six columns; G to J have no name and get a placeholder with their column
  // number. Four nameless columns are fewer than the eight that end the header scan, so the table
  // reaches the stray value's column.
  EXPECT_EQ(r["headers"].get<std::vector<std::string>>(),
            (std::vector<std::string>{"订单号", "SKU", "客户", "日期", "数量", "备注", "未命名列7", "未命名列8",
                                      "未命名列9", "未命名列10"}));
  EXPECT_EQ(r["newColumns"].get<std::vector<std::string>>(), (std::vector<std::string>{"单价", "到货日期", "供应商"}));
  EXPECT_EQ(r["totalRows"], 8);
  EXPECT_EQ(r["matchedRows"], 6);
  // Positions count from 0 within the reply's rows, not in the sheet. With the header on row 2,
  // position 2 is sheet row 5 and position 5 is sheet row 8.
  EXPECT_EQ(r["missRows"], Json::array({2, 5}));
  EXPECT_EQ(r["conflictCount"], 2);
  // The parts of a key are joined by the byte 1. The literal works because S is no hex digit; a
  // part starting with a digit or with A to F would be swallowed by the escape and need a split
  // literal.
  EXPECT_EQ(r["conflictKeys"], Json::array({"A001\x01SKU-1"}));
  const Grid rows = r["rows"].get<Grid>();
  ASSERT_EQ(rows.size(), 8u);
  // Dates as the cells show them; a leading zero kept; the stray value in J8.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"A001", "SKU-1", "张三", "2024-01-05", "3", "", "", "", "", "", "10",
                                               "2024-02-01", "甲"}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"A003", "sku-1", "王五", "", "2", "大小写不同", "", "", "", "", "", "", ""}));
  // Two blank key cells match the dictionary row whose key cells are both blank. With a single key
  // column a blank cell matches nothing, as the engine's tests show.
  EXPECT_EQ(rows[3], (std::vector<std::string>{"", "", "赵六", "", "1", "两键皆空", "", "", "", "", "99", "", "空键"}));
  EXPECT_EQ(rows[5][9], "备忘");
  EXPECT_EQ(rows[6], (std::vector<std::string>{"007", "SKU-7", "孙八", "", "7", "前导零", "", "", "", "", "0070",
                                               "2024-02-07", "戊"}));
  // This row is sheet row 14, after four empty rows, which the table rule steps over. Five empty
  // rows then end the table, which leaves out A006 in row 20.
  EXPECT_EQ(rows[7][0], "A005");
  // Index 10 is the first new column, since the ten main columns fill 0 to 9.
  EXPECT_EQ(rows[7][10], "50.5");
}

TEST(LookupCommand, ApplyWritesTheNewColumnsRightOfTheStrayValueAndKeepsEveryOtherEntry) {
  TempDir dir;
  // The array form of the request.
  Json req = Json::array();
  // The array form is read by position, so this list has to follow the request's own field order
  // and hold all 8 values; a shorter array is refused, as a case further down shows.
  for (const char* k : {"mainPath", "mainSheet", "mainHeaderRow", "dictPath", "dictSheet", "dictHeaderRow", "keys", "fields"})
    req.push_back(order_request()[k]);
  CommandCall c = call_command(dir, "lookup_apply", Json{{"req", req}});
  // The failure text is cut because a successful reply carries the whole workbook as a list of
  // numbers.
  ASSERT_EQ(c.status, 0) << c.text.substr(0, 300);
  EXPECT_EQ(keys_of(c.text),
            (std::vector<std::string>{"message", "fileData", "totalRows", "matchedRows", "conflictCount"}));
  EXPECT_EQ(c.reply["message"], kApplyMessage);
  EXPECT_EQ(c.reply["totalRows"], 8);
  EXPECT_EQ(c.reply["matchedRows"], 6);
  EXPECT_EQ(c.reply["conflictCount"], 2);
  const std::string out = dir.file("out.xlsx");
  write_bytes(c.reply, out);

  Json cells = python("cells '" + out + "'", dir.file("cells.json"));
  EXPECT_EQ(cells["sheets"], Json::array({"订单", "其他"}));
  const Json& s = cells["订单"];
  // The merge belongs to the title row above the header and must survive the edit with its range
  // unchanged.
  EXPECT_EQ(cells["订单#merged"], Json::array({"A1:F1"}));
  // New columns from K (the stray value stands in J), at the header row.
  const std::map<std::string, std::string> written = {
      {"K2", "单价"}, {"L2", "到货日期"}, {"M2", "供应商"}, {"K3", "10"},   {"L3", "2024-02-01"}, {"M3", "甲"},
      {"K4", "20"},   {"M4", "丁"},       {"K6", "99"},     {"M6", "空键"}, {"K7", "10"},         {"L7", "2024-02-01"},
      {"M7", "甲"},   {"K9", "0070"},     {"L9", "2024-02-07"}, {"M9", "戊"}, {"K14", "50.5"},    {"M14", "己"}};
  for (const auto& [ref, text] : written) {
    ASSERT_TRUE(s.contains(ref)) << ref;
    EXPECT_EQ(s[ref]["v"], text) << ref;
    EXPECT_EQ(s[ref]["t"], "s") << ref;  // text, never a number or a date
  }
  // Unmatched rows, empty values and the row below the gap stay unwritten.
  for (const char* ref : {"L4", "K5", "L5", "M5", "L6", "K8", "M8", "L14", "K20", "M20"})
    EXPECT_FALSE(s.contains(ref)) << ref;
  EXPECT_EQ(s["D3"]["t"], "d");  // the main sheet's own date stays a date
  EXPECT_EQ(s["J8"]["v"], "备忘");
  EXPECT_EQ(s["A20"]["v"], "A006");

  // The base workbook comes first, the output second. Only the main sheet's part may differ, so
  // the new texts cannot rely on additions to the shared strings or the styles.
  Json diff = python("entries '" + lookup_fixture("main.xlsx") + "' '" + out + "'", dir.file("entries.json"));
  EXPECT_EQ(diff["changed"], Json::array({"xl/worksheets/sheet1.xml"}));
  EXPECT_EQ(diff["only_base"], Json::array());
  EXPECT_EQ(diff["only_output"], Json::array());

  // LibreOffice opens the result: the new columns as it reads them.
  const std::string cmd = "HOME='" + dir.path + "' timeout 300 soffice -env:UserInstallation=file://" + dir.path +
                          "/lo-profile --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' --outdir '" +
                          dir.path + "/csv' '" + out + "' > /dev/null 2>&1";
  // A HOME and a profile inside the temporary folder keep this run apart from any LibreOffice
  // already open for the user. A hung conversion is ended after 300 seconds with a nonzero status,
  // which fails here.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string csv = folder_files::slurp(dir.path + "/csv/out.csv");
  // The five commas after 备注 are the four nameless columns G to J: the placeholders of the preview
  // are not written into the workbook.
  EXPECT_NE(csv.find("订单号,SKU,客户,日期,数量,备注,,,,,单价,到货日期,供应商\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("007,SKU-7,孙八,,7,前导零,,,,,0070,2024-02-07,戊\n"), std::string::npos) << csv;
}

// A main table without a data row above a gap of five empty rows writes
// nothing, and says, as the preview does, that the row below the gap was
// left out.
TEST(LookupCommand, NoDataRowsStillTellTheRowsLeftOut) {
  TempDir dir;
  const std::string big = keep_list_fixture("big.xlsx");  // rows 7..11 empty, row 12 below them
  // One sheet serves as both tables. Row 6 is taken as the main header, so E05 and 姓名's neighbours
  // there act as column names, and the five empty rows right below it end the table at once. The
  // dictionary starts at row 1 but meets the same gap, which is why both messages carry the note
  // twice, the second time for the dictionary.
  const Json req{{"mainPath", big},  {"mainSheet", "员工[名单]:2024"}, {"mainHeaderRow", 6},
                 {"dictPath", big},  {"dictSheet", "员工[名单]:2024"}, {"dictHeaderRow", 1},
                 {"keys", Json::array({Json::array({"E05", "工号"})})},
                 {"fields", Json::array({Json::array({"姓名", "姓名"})})}};
  CommandCall c = call_command(dir, "lookup_preview", Json{{"req", req}});
  ASSERT_EQ(c.status, 0) << c.text;
  const std::string left_out = "另有 1 行在连续 5 个空行之后，未处理。";
  EXPECT_EQ(c.reply["message"], "预览：0 行，匹配 0 行。" + left_out + "字典表" + left_out);
  c = call_command(dir, "lookup_apply", Json{{"req", req}});
  ASSERT_EQ(c.status, 0) << c.text;
  EXPECT_EQ(c.reply["message"], "主表没有数据行，无法生成。\n" + left_out + "\n字典表" + left_out);
  // The field is absent altogether, not null.
  EXPECT_FALSE(c.reply.contains("fileData"));
}

// A sheet past a bound of the reader (here: more column records than any
// sheet holds) is refused with its file and its name: of the two workbooks a
// lookup reads, the user is told which one.
TEST(LookupCommand, ASheetPastTheReadersBoundsIsNamedWithItsFile) {
  TempDir dir;
  std::string cols;
  // The bound is inclusive, giving 65537 records, one more than the reader takes.
  for (int i = 0; i <= 65536; ++i) cols += "<col min=\"1\" max=\"1\" width=\"9\"/>";
  const std::string xml = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><cols>" +
                          cols + "</cols><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>订单号</t></is></c>"
                          "</row></sheetData></worksheet>";
  const std::string crowded = dir.file("crowded.xlsx");
  zip_craft::write_file(crowded, craft::workbook({craft::sheet("价格", xml)}));
  Json req = order_request();
  req["dictPath"] = crowded;
  CommandCall c = call_command(dir, "lookup_preview", Json{{"req", req}});
  EXPECT_EQ(c.status, 1) << c.text;
  // Searching backwards from position 0 can match only at the start, so this tests that the text
  // begins with the path.
  EXPECT_EQ(c.text.rfind(crowded + ": ", 0), 0u) << c.text;
  EXPECT_NE(c.text.find("列记录超过 65536 个"), std::string::npos) << c.text;
  // The request asks for the sheet with a leading space, yet the text names it without one.
  EXPECT_TRUE(c.text.ends_with("（工作表：价格）")) << c.text;
}

// Month headers formatted as dates are named, matched and shown by the text
// the cells show (tests/fixtures/date_headers/make_fixtures.py).
TEST(LookupCommand, DateHeadersAreTheirShownText) {
  TempDir dir;
  const std::string book = fixture_folder("date_headers") + "/date_headers.xlsx";
  const Json req{{"mainPath", book},   {"mainSheet", "main"}, {"mainHeaderRow", 1},
                 {"dictPath", book},   {"dictSheet", "dict"}, {"dictHeaderRow", 1},
                 {"keys", Json::array({Json::array({"编号", "编号"})})},
                 {"fields", Json::array({Json::array({"2024-03", "2024-03"})})}};
  CommandCall c = call_command(dir, "lookup_preview", Json{{"req", req}});
  ASSERT_EQ(c.status, 0) << c.text;
  EXPECT_EQ(c.reply["headers"].get<std::vector<std::string>>(), (std::vector<std::string>{"编号", "2024-01", "2024-02"}));
  EXPECT_EQ(c.reply["newColumns"].get<std::vector<std::string>>(), (std::vector<std::string>{"2024-03"}));
  EXPECT_EQ(c.reply["rows"].get<Grid>(), (Grid{{"K1", "10", "2024-02-05", "三月甲"}, {"K2", "30", "40", "三月乙"}}));
  c = call_command(dir, "lookup_apply", Json{{"req", req}});
  ASSERT_EQ(c.status, 0) << c.text.substr(0, 300);
  const std::string out = dir.file("out.xlsx");
  write_bytes(c.reply, out);
  Json cells = python("cells '" + out + "'", dir.file("cells.json"));
  // The main table fills A to C, so the new column is D, with its name on the header row.
  EXPECT_EQ(cells["main"]["D1"]["v"], "2024-03");
  EXPECT_EQ(cells["main"]["D2"]["v"], "三月甲");
}

TEST(LookupCommand, RefusalsAndRepliesWithoutAWorkbook) {
  TempDir dir;
  struct Case {
    const char* command;
    Json req;
    const char* text;
  };
  Json no_sheet = order_request(), missing_col = order_request(), missing_dict = order_request(),
       bad_row = order_request(), blank_row = order_request(), no_fields = order_request();
  no_sheet["mainSheet"] = "不存在";
  // The spaces must come back in the refusal: names are quoted as sent, though they are trimmed
  // for matching.
  missing_col["keys"][0]["mainCol"] = " 单号 ";
  missing_dict["dictPath"] = dir.file("none.xlsx");
  // A negative row fails while the arguments are decoded, so the text speaks of the argument and
  // not of the lookup.
  bad_row["mainHeaderRow"] = -1;
  no_fields["fields"] = Json::array();
  const std::vector<Case> cases = {
      {"lookup_preview", no_sheet, "找不到工作表：不存在"},
      {"lookup_apply", missing_col, "主表里找不到列「 单号 」。"},
      {"lookup_preview", missing_dict, "字典表文件不存在。"},
      {"lookup_preview", no_fields, "至少配一个回填列。"},
      {"lookup_preview", bad_row,
       "invalid args `req` for command `lookup_preview`: invalid value: integer `-1`, expected u32"},
      {"lookup_apply", Json{{"mainPath", "x"}},
       "invalid args `req` for command `lookup_apply`: missing field `mainSheet`"},
      {"lookup_apply", Json::array({1}),
       "invalid args `req` for command `lookup_apply`: invalid length 1, expected struct LookupRequest with 8 elements"},
  };
  for (const Case& k : cases) {
    CommandCall c = call_command(dir, k.command, Json{{"req", k.req}});
    EXPECT_EQ(c.status, 1) << k.text;
    EXPECT_EQ(c.text, k.text);
  }
  // No data rows (the header row is the sheet's last): a success without bytes.
  Json empty = order_request();
  // Row 20 holds the last row's values, so A006 and SKU-6 become the main column names and the
  // keys have to use them.
  empty["mainHeaderRow"] = 20;
  empty["keys"] = Json::array({Json::array({"A006", "订单号"}), Json::array({"SKU-6", "SKU"})});
  CommandCall c = call_command(dir, "lookup_apply", Json{{"req", empty}});
  ASSERT_EQ(c.status, 0) << c.text;
  // Comparing the whole text pins the field order and the missing fileData together.
  EXPECT_EQ(c.text, R"({"message":"主表没有数据行，无法生成。","totalRows":0,"matchedRows":0,"conflictCount":0})");
  c = call_command(dir, "lookup_preview", Json{{"req", empty}});
  ASSERT_EQ(c.status, 0) << c.text;
  // Without a note to follow, the preview message ends with no full stop.
  EXPECT_EQ(c.reply["message"], "预览：0 行，匹配 0 行");
}

TEST(LookupCommand, NewColumnsPastXfdAreRefused) {
  TempDir dir;
  Json req = order_request();
  req["mainPath"] = lookup_fixture("far.xlsx");
  req["mainHeaderRow"] = 1;
  CommandCall c = call_command(dir, "lookup_preview", Json{{"req", req}});
  // The preview writes no cells, so it succeeds on a sheet whose last column is already taken;
  // only the apply below needs room for 3 more.
  ASSERT_EQ(c.status, 0) << c.text;
  EXPECT_EQ(c.reply["matchedRows"], 1);
  c = call_command(dir, "lookup_apply", Json{{"req", req}});
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.text, "工作表「订单」放不下 3 个新列：已用到第 16384 列（XFD），新列会超出 Excel 的最后一列 XFD。");
}

// A main sheet of more cells than the reader takes: lookup_apply refuses it
// with the reader's text, as lookup_preview does, and at no more cost.
TEST(LookupCommand, ACellBombIsRefusedByApplyAsLeanlyAsByPreview) {
  TempDir dir;
  const std::string bomb = dir.file("bomb.xlsx");
  zip_craft::write_file(bomb, sheet_fixtures::cell_bomb_workbook("订单", {"订单号", "SKU"}, 2100));
  Json req = order_request();
  req["mainPath"] = bomb;
  req["mainHeaderRow"] = 1;
  // Both commands get the same body, so their texts and peak memory can be compared directly.
  const std::string body = Json{{"req", req}}.dump();
  const ChildRun preview = run_tabulane_call("lookup_preview", body, dir.path, dir.path);
  const ChildRun apply = run_tabulane_call("lookup_apply", body, dir.path, dir.path);
  ASSERT_EQ(preview.status, 1) << preview.out;
  EXPECT_NE(preview.out.find("单元格超过 33554432 个"), std::string::npos) << preview.out;
  EXPECT_EQ(apply.status, 1) << apply.out;
  EXPECT_EQ(apply.out, preview.out);
  // The apply may exceed the preview's peak by 64 MiB at most, which leaves room for noise but not
  // for a second reading of the sheet held in memory.
  EXPECT_LT(apply.max_rss_kb, preview.max_rss_kb + 64 * 1024);
}

// More key pairs than a header row has names are refused before any key is
// joined; a million of them cost little more than their call's body.
TEST(LookupCommand, MoreKeysThanColumnsAreRefused) {
  TempDir dir;
  Json req = order_request();
  Json keys = req["keys"];
  // The main header row has ten names (its last four placeholders), the
  // dictionary's five.
  for (int i = 0; i < 4; ++i) keys.push_back(keys[0]);
  // Two keys plus four copies make 6: within the main table's 10 columns but past the dictionary's
  // 5, so the dictionary is the one named.
  req["keys"] = keys;
  CommandCall c = call_command(dir, "lookup_preview", Json{{"req", req}});
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.text, "配了 6 个键，字典表「价格」只有 5 列。");
  // Five more make 11, past both tables' limits. The main table is named, so its check has to come
  // first.
  for (int i = 0; i < 5; ++i) keys.push_back(keys[0]);
  req["keys"] = keys;
  c = call_command(dir, "lookup_apply", Json{{"req", req}});
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.text, "配了 11 个键，主表「订单」只有 10 列。");

  // The "@" is a marker that with_list replaces in the dumped text, so the test itself never
  // builds a JSON tree of a million pairs.
  req["keys"] = "@";
  const ChildRun run = run_tabulane_call(
      "lookup_preview", with_list(Json{{"req", req}}.dump(), R"({"mainCol":"订单号","dictCol":"订单号"})"), dir.path,
      dir.path);
  EXPECT_EQ(run.status, 1) << run.out.substr(0, 200);
  EXPECT_EQ(run.out, "配了 1000000 个键，主表「订单」只有 10 列。\n");
  EXPECT_LT(run.max_rss_kb, 1024 * 1024);
}

// New columns past XFD are refused before the new cells of any row are
// made, however many fields there are.
TEST(LookupCommand, AMillionFieldsAreRefusedBeforeAnyNewCellIsMade) {
  TempDir dir;
  Json req = order_request();
  // Every field names a dictionary column that exists, so no missing name can refuse the request
  // before the check for room does. With 10 columns used, 16374 are left.
  req["fields"] = "@";
  const ChildRun run = run_tabulane_call(
      "lookup_apply", with_list(Json{{"req", req}}.dump(), R"({"targetName":"单价","dictCol":"单价"})"), dir.path,
      dir.path);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "工作表「订单」放不下 1000000 个新列：已用到第 10 列（J），新列会超出 Excel 的最后一列 XFD。\n");
  EXPECT_LT(run.max_rss_kb, 1024 * 1024);
}

TEST(LookupCommand, BusyApplyAnswersAtOnceAndEveryPathReleasesTheFlag) {
  // Holding the lock stands for an apply already running. The empty request would be an error by
  // itself, so the successful busy reply shows that the lock is tried before the request is
  // examined.
  ASSERT_TRUE(lookup_output_lock.try_take());
  auto r = lookup_apply_command(LookupRequest{});
  // Released ahead of the assertion, because a failing ASSERT leaves the test at once and would
  // keep the lock held for later calls in this process.
  lookup_output_lock.release();
  ASSERT_TRUE(r.ok());
  dispatch::ReplyJson j = *r;
  EXPECT_EQ(j.dump(), R"({"message":"正在生成，请勿重复点击。","totalRows":0,"matchedRows":0,"conflictCount":0})");
  // This time the lock is free and the empty request fails; the next check shows that the failing
  // path gave the lock back too.
  EXPECT_FALSE(lookup_apply_command(LookupRequest{}).ok());
  EXPECT_FALSE(lookup_output_lock.held());
}

}  // namespace
}  // namespace tabulane::lookup
