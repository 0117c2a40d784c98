// The template-fill commands end to end: tabulane-call on fixtures written by
// openpyxl (tests/fixtures/template_fill/make_fixtures.py), the filled
// workbooks read back by openpyxl.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dispatch/busy.h"
#include "dispatch/page_call.h"
#include "support/command_call.h"
#include "support/fixture_paths.h"
#include "support/folder_files.h"
#include "support/temp_dir.h"
#include "template_fill/template_fill_commands.h"

namespace tabulane::template_fill {
namespace {

namespace fs = std::filesystem;
using dispatch::Json;

const fs::path kFixtures = fixture_folder("template_fill");

// openpyxl's view of a workbook (read_back.py), written to a file of its own
// under /tmp (never beside a fixture).
Json read_back(const fs::path& workbook) {
  static TempDir scratch;
  static int n = 0;
  fs::path out = fs::path(scratch.path) / ("read_back_" + std::to_string(++n) + ".json");
  std::string cmd = "/usr/bin/python3 '" + (kFixtures / "read_back.py").string() + "' '" + workbook.string() +
                    "' > '" + out.string() + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return Json::parse(folder_files::slurp(out));
}

Json mapping(const std::string& cell, const std::string& column) {
  return Json{{"templateCell", cell}, {"sourceColumn", column}};
}

Json request(Json mappings, uint32_t data_row = 2, const std::string& tpl = template_fill_fixture("template.xlsx")) {
  return Json{{"templatePath", tpl},         {"templateSheet", "月报"}, {"dataPath", template_fill_fixture("data.xlsx")},
              {"dataSheet", "基础"},         {"dataHeaderRow", 1},      {"dataRow", data_row},
              {"mappings", std::move(mappings)}};
}

Json item(const std::string& cell, const std::string& column, const std::string& value, bool ok,
          const std::string& message) {
  return Json{{"templateCell", cell}, {"sourceColumn", column}, {"value", value}, {"ok", ok}, {"message", message}};
}

TEST(TemplateFillCommand, PreviewAnswersEveryMappingsStatusAndTheFilledGridWithItsMergedRange) {
  TempDir dir;
  Json maps = {mapping(" b3 ", "营业收入"), mapping("C5", "金额"), mapping("B4", "项目"),
               mapping("B7", "日期"),      mapping("E2", "不存在"), mapping("E3", "备注"),
               mapping("B3:C4", "金额"),   mapping("", "金额")};
  CommandCall c = call_command(dir, "template_fill_preview", {{"req", request(maps)}});
  ASSERT_EQ(c.status, 0) << c.text;
  const Json& r = c.reply;
  EXPECT_EQ(r["success"], false);
  EXPECT_EQ(r["message"], "预览：8 条映射，4 条有值，4 条缺失或为空");
  EXPECT_EQ(r["filledCount"], 4);
  EXPECT_EQ(r["missingCount"], 4);
  Json want = {item("b3", "营业收入", "1200.50", true, "就绪"),
               item("C5", "金额", "3.5", true, "就绪"),
               item("B4", "项目", "一月", true, "就绪"),
               item("B7", "日期", "2024-01-15", true, "就绪"),
               item("E2", "不存在", "", false, "数据源找不到列：不存在"),
               item("E3", "备注", "", false, "数据源该列为空"),
               item("B3:C4", "金额", "", false, "无效单元格地址：B3:C4"),
               item("", "金额", "", false, "模板单元格与数据源列都不能为空")};
  EXPECT_EQ(r["items"], want);
  // Keys in the order of the reply record.
  std::vector<std::string> keys;
  auto ordered = dispatch::ReplyJson::parse(c.text);
  for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"success", "message", "items", "filledCount", "missingCount", "rows",
                                             "rowSpans", "totalRows", "truncated"}));
  // The filled grid: B3 and B4 (the merged range's top-left) show their new
  // texts; C5 lies under B4:D6 and was not written.
  EXPECT_EQ(r["totalRows"], 7);
  EXPECT_EQ(r["truncated"], false);
  EXPECT_EQ(r["rows"][2][1], "1200.50");
  EXPECT_EQ(r["rows"][3][1], "一月");
  EXPECT_EQ(r["rows"][6][1], "2024-01-15");
  EXPECT_EQ(r["rowSpans"][3][1], (Json{{"skip", false}, {"colspan", 3}, {"rowspan", 3}}));
  // The sheet's cells end at column B, the merged range at D: the grid
  // shows its columns, the covered cells skipped.
  ASSERT_EQ(r["rowSpans"][3].size(), 4u);
  EXPECT_EQ(r["rowSpans"][3][3]["skip"], true);
  EXPECT_EQ(r["rowSpans"][4][1]["skip"], true);
  EXPECT_EQ(r["rowSpans"][5][1]["skip"], true);
  EXPECT_EQ(r["rowSpans"][2][1]["skip"], false);
}

TEST(TemplateFillCommand, ApplyWritesTextsInTheTemplatesStylesAndCopiesEverythingElse) {
  TempDir dir;
  const std::string before = folder_files::slurp(template_fill_fixture("template.xlsx"));
  Json maps = {mapping("B3", "金额"), mapping("C5", "营业收入"), mapping("B4", "营业收入"),
               mapping("B7", "日期"), mapping("E9", "不存在")};
  CommandCall c = call_command(dir, "template_fill_apply", {{"req", request(maps)}});
  ASSERT_EQ(c.status, 0) << c.text.substr(0, 300);
  const Json& r = c.reply;
  EXPECT_EQ(r["message"], "已填入 4 个单元格（共 5 条映射）。\n1 条映射未写入（列不存在或值为空），请核对预览。");
  EXPECT_EQ(r["filledCount"], 4);
  EXPECT_EQ(r["missingCount"], 1);
  ASSERT_TRUE(r["fileData"].is_array());
  std::string bytes;
  for (const auto& b : r["fileData"]) bytes.push_back(char(b.get<int>()));
  const fs::path out = fs::path(dir.path) / "filled.xlsx";
  std::ofstream(out, std::ios::binary) << bytes;

  EXPECT_EQ(folder_files::slurp(template_fill_fixture("template.xlsx")), before) << "the template file changed";
  Json got = read_back(out), orig = read_back(template_fill_fixture("template.xlsx"));
  const Json& cells = got["sheets"]["月报"]["cells"];
  // A number of the data row lands as the text it showed; the formula is
  // gone; the bold red font and the yellow fill stay.
  EXPECT_EQ(cells["B3"]["v"], "3.5");
  EXPECT_EQ(cells["B3"]["type"], "s");
  EXPECT_EQ(cells["B3"]["bold"], true);
  EXPECT_EQ(cells["B3"]["color"], "FFC00000");
  EXPECT_EQ(cells["B3"]["fill"], "FFFFFF00");
  EXPECT_EQ(cells["B4"]["v"], "1200.50");
  EXPECT_EQ(cells["B7"]["v"], "2024-01-15");
  EXPECT_EQ(cells["B7"]["type"], "s");
  EXPECT_FALSE(cells.contains("C5") && !cells["C5"]["v"].is_null());
  EXPECT_EQ(got["sheets"]["月报"]["merged"], orig["sheets"]["月报"]["merged"]);
  EXPECT_EQ(got["sheets"]["月报"]["widths"], orig["sheets"]["月报"]["widths"]);
  EXPECT_EQ(got["sheets"]["附表"], orig["sheets"]["附表"]);
  // Every entry but the filled sheet is the template's, stored bytes and all.
  ASSERT_EQ(got["entries"].size(), orig["entries"].size());
  for (auto it = orig["entries"].begin(); it != orig["entries"].end(); ++it) {
    if (it.key() == "xl/worksheets/sheet1.xml") continue;
    EXPECT_EQ(got["entries"][it.key()], it.value()) << it.key();
  }
  EXPECT_TRUE(got["entries"].contains("xl/media/image1.png"));
}

TEST(TemplateFillCommand, AddressesAreReadOneWay) {
  TempDir dir;
  struct Case {
    const char* typed;
    const char* shown;  // the trimmed text the item keeps
    bool fills;
  };
  // The last cell of a sheet is an address; one past it in either
  // direction is not (it could not be written).
  const Case cases[] = {{"b3", "b3", true},          {" B03 ", "B03", true},        {"B3", "B3", true},
                        {"B3:C4", "B3:C4", false},   {"$B$3", "$B$3", false},       {"Ｂ３", "Ｂ３", false},
                        {"3B", "3B", false},         {"B", "B", false},             {"A0", "A0", false},
                        {"B+3", "B+3", false},       {"XFD1048576", "XFD1048576", true},
                        {"XFD1048577", "XFD1048577", false}, {"XFE1", "XFE1", false}};
  for (const Case& k : cases) {
    CommandCall c = call_command(dir, "template_fill_preview", {{"req", request({mapping(k.typed, "金额")})}});
    ASSERT_EQ(c.status, 0) << k.typed << c.text;
    const Json& it = c.reply["items"][0];
    EXPECT_EQ(it["templateCell"], k.shown);
    EXPECT_EQ(it["ok"], k.fills) << k.typed;
    if (k.fills) {
      if (std::string(k.shown).find('3') != std::string::npos) { EXPECT_EQ(c.reply["rows"][2][1], "3.5") << k.typed; }
    } else {
      EXPECT_EQ(it["message"], std::string("无效单元格地址：") + k.shown);
    }
  }
}

TEST(TemplateFillCommand, DataSourceFailuresInTheirOrder) {
  TempDir dir;
  auto fails = [&](Json req) {
    CommandCall c = call_command(dir, "template_fill_preview", {{"req", req}});
    EXPECT_EQ(c.status, 1) << c.text;
    return c.reply.is_string() ? c.reply.get<std::string>() : c.text;
  };
  Json one = {mapping("B3", "金额")};
  Json r = request(one);
  r["templatePath"] = template_fill_fixture("nope.xlsx");
  r["dataPath"] = template_fill_fixture("nope.xlsx");
  EXPECT_EQ(fails(r), "模板文件不存在");
  r = request(one);
  r["dataPath"] = kFixtures.string();  // a folder is no file
  EXPECT_EQ(fails(r), "数据源文件不存在");
  r = request(one);
  r["dataSheet"] = " 不在 ";
  EXPECT_EQ(fails(r), "找不到工作表：不在");
  r = request(one);
  r["dataHeaderRow"] = 0;
  r["dataRow"] = 1;
  EXPECT_EQ(fails(r), "取数行（第 1 行）必须在表头行（第 1 行）之后");
  EXPECT_EQ(fails(request(one, 5)), "取数行（第 5 行）超出数据源范围");
  r = request(one);
  r["dataSheet"] = "空头";
  EXPECT_EQ(fails(r), "数据源表头为空，无法取数");
  r = request(one);
  r["dataHeaderRow"] = 9;
  r["dataRow"] = 10;
  EXPECT_EQ(fails(r), "数据源表头为空，无法取数");
  EXPECT_EQ(fails(request(Json::array())), "请至少配置一条单元格映射");
  r = request(one);
  r["templateSheet"] = "没有";
  EXPECT_EQ(fails(r), "找不到工作表：没有");
  // The last row of the sheet is accepted.
  CommandCall last = call_command(dir, "template_fill_preview", {{"req", request(one, 4)}});
  EXPECT_EQ(last.status, 0) << last.text;
}

TEST(TemplateFillCommand, HeaderNamesAsEveryToolReadsThem) {
  TempDir dir;
  Json maps = {mapping("A1", "未命名列7"), mapping("A2", "姓名（H）"), mapping("A3", "姓名"),
               mapping("A4", "金额 "),     mapping("A5", "金 额"),     mapping("A6", "金  额")};
  CommandCall c = call_command(dir, "template_fill_preview", {{"req", request(maps)}});
  ASSERT_EQ(c.status, 0) << c.text;
  const Json& items = c.reply["items"];
  EXPECT_EQ(items[0]["value"], "无名");
  EXPECT_EQ(items[1]["value"], "李四");
  EXPECT_EQ(items[2]["value"], "张三");
  EXPECT_EQ(items[3]["value"], "3.5");  // trimmed name finds 金额
  EXPECT_EQ(items[4]["value"], "内空格");
  EXPECT_EQ(items[5]["message"], "数据源找不到列：金  额");

  Json wide = request({mapping("A1", "列96"), mapping("A2", "列97")});
  wide["dataSheet"] = "宽表";
  c = call_command(dir, "template_fill_preview", {{"req", wide}});
  EXPECT_EQ(c.reply["items"][0]["ok"], true);
  EXPECT_EQ(c.reply["items"][1]["message"], "数据源找不到列：列97");

  Json three = request({mapping("A1", "未命名列3")});
  three["dataSheet"] = "三空";
  c = call_command(dir, "template_fill_preview", {{"req", three}});
  EXPECT_EQ(c.reply["items"][0]["value"], "c");
  // A time of day keeps its shown form too.
  c = call_command(dir, "template_fill_preview", {{"req", request({mapping("A1", "日期")}, 3)}});
  EXPECT_EQ(c.reply["items"][0]["value"], "2024/2/1 8:30");
}

TEST(TemplateFillCommand, SheetPreviewBoundsItsGrid) {
  TempDir dir;
  auto grid = [&](Json args) { return call_command(dir, "template_fill_sheet_preview", args); };
  CommandCall c = grid({{"path", template_fill_fixture("template.xlsx")}, {"sheetName", " 月报"}});
  ASSERT_EQ(c.status, 0) << c.text;
  EXPECT_EQ(c.reply["rows"].size(), 7u);
  EXPECT_EQ(c.reply["rows"][2][0], "营业收入");
  c = grid({{"path", template_fill_fixture("template.xlsx")}, {"sheetName", "月报"}, {"maxRows", 0}});
  EXPECT_EQ(c.reply["rows"].size(), 1u);
  EXPECT_EQ(c.reply["truncated"], true);
  c = grid({{"path", template_fill_fixture("empty.xlsx")}, {"sheetName", "空表"}, {"maxRows", nullptr}});
  EXPECT_EQ(c.text, R"({"rows":[],"rowSpans":[],"totalRows":0,"truncated":false})");
  c = grid({{"path", " "}, {"sheetName", "月报"}});
  EXPECT_EQ(c.reply, "路径无效。");
  c = grid({{"path", template_fill_fixture("template.xlsx")}, {"sheetName", " "}});
  EXPECT_EQ(c.reply, "请选择工作表。");
  c = grid({{"path", template_fill_fixture("template.xlsx")}, {"sheetName", "x"}});
  EXPECT_EQ(c.reply, "找不到工作表：x");
}

TEST(TemplateFillCommand, SheetPreviewShowsTheEmptyInputCellsOfTheUsedRangeAndMergedRanges) {
  // Input cells that hold nothing are what the user clicks to map: column D
  // beside the labels and the merged input range below them are drawn.
  TempDir dir;
  CommandCall c = call_command(dir, "template_fill_sheet_preview", {{"path", template_fill_fixture("inputs.xlsx")}, {"sheetName", "填报"}});
  ASSERT_EQ(c.status, 0) << c.text;
  using Grid = std::vector<std::vector<std::string>>;
  EXPECT_EQ(c.reply["rows"].get<Grid>(), (Grid{{"填报表", "", "", "", ""},
                                              {"", "", "姓名", "", ""},
                                              {"", "", "金额", "", ""},
                                              {"", "", "", "", ""},
                                              {"", "", "", "", ""},
                                              {"", "", "", "", ""}}));
  EXPECT_EQ(c.reply["totalRows"], 6);
  EXPECT_EQ(c.reply["rowSpans"][4][2], (Json{{"skip", false}, {"colspan", 3}, {"rowspan", 2}}));
  EXPECT_EQ(c.reply["rowSpans"][5][3]["skip"], true);
  // A fill into an input cell shows in the preview of the filled sheet.
  Json req = request({mapping("D3", "金额")}, 2, template_fill_fixture("inputs.xlsx"));
  req["templateSheet"] = "填报";
  c = call_command(dir, "template_fill_preview", {{"req", req}});
  ASSERT_EQ(c.status, 0) << c.text;
  EXPECT_EQ(c.reply["rows"][2].get<std::vector<std::string>>(),
            (std::vector<std::string>{"", "", "金额", "3.5", ""}));
}

TEST(TemplateFillCommand, ApplyWithoutMappingsAndWhileBusyAnswersWithoutBytes) {
  TempDir dir;
  Json r = request(Json::array(), 2, template_fill_fixture("nope.xlsx"));
  CommandCall c = call_command(dir, "template_fill_apply", {{"req", r}});
  EXPECT_EQ(c.text, R"({"message":"请至少配置一条单元格映射。","filledCount":0,"missingCount":0})");
  c = call_command(dir, "template_fill_preview", {{"req", r}});
  EXPECT_EQ(c.reply, "模板文件不存在");

  TemplateFillRequest req;
  req.template_path = template_fill_fixture("template.xlsx");
  req.data_path = template_fill_fixture("data.xlsx");
  req.mappings = {{"B3", "金额"}};
  ASSERT_TRUE(template_fill::template_fill_lock.try_take());
  auto busy = apply_command(req);
  ASSERT_TRUE(busy.ok());
  EXPECT_EQ(busy->message, "正在生成，请勿重复点击。");
  EXPECT_FALSE(busy->file_data.has_value());
  EXPECT_EQ(busy->filled_count, 0u);
  TemplateFillBatchRequest batch;
  batch.jobs.resize(1);
  auto busy_batch = batch_apply_command(batch);
  ASSERT_FALSE(busy_batch.ok());
  EXPECT_EQ(busy_batch.error(), "正在生成，请勿重复点击。");
  EXPECT_TRUE(template_fill::template_fill_lock.held());
  template_fill::template_fill_lock.release();
  // Released after an answer of its own.
  auto after = apply_command(req);
  EXPECT_FALSE(template_fill::template_fill_lock.held());
}

TEST(TemplateFillCommand, ArgumentsAreCheckedBeforeAnything) {
  TempDir dir;
  Json r = request({mapping("B3", "金额")});
  r.erase("dataRow");
  CommandCall c = call_command(dir, "template_fill_preview", {{"req", r}});
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.reply, "invalid args `req` for command `template_fill_preview`: missing field `dataRow`");
  r = request({{{"templateCell", "B3"}}});
  c = call_command(dir, "template_fill_apply", {{"req", r}});
  EXPECT_EQ(c.reply, "invalid args `req` for command `template_fill_apply`: missing field `sourceColumn`");
  c = call_command(dir, "template_fill_batch_preview", {{"req", {{"dataPath", ""}}}});
  EXPECT_EQ(c.reply, "invalid args `req` for command `template_fill_batch_preview`: missing field `dataSheet`");
}

Json batch(Json jobs) {
  return Json{{"dataPath", template_fill_fixture("data.xlsx")}, {"dataSheet", "基础"}, {"dataHeaderRow", 1}, {"dataRow", 2},
              {"jobs", std::move(jobs)}};
}

Json job(const std::string& tpl, Json mappings, const std::string& out = "") {
  return Json{{"templatePath", tpl}, {"templateSheet", "月报"}, {"mappings", std::move(mappings)}, {"outputPath", out}};
}

TEST(TemplateFillCommand, BatchPreviewCountsReadyTemplates) {
  TempDir dir;
  Json jobs = {job(template_fill_fixture("template.xlsx"), Json::array()),
               job(template_fill_fixture("template.xlsx"), {mapping("B3", "金额"), mapping("B7", "日期")}),
               job(template_fill_fixture("template.xlsx"), {mapping("B3", "不存在")})};
  CommandCall c = call_command(dir, "template_fill_batch_preview", {{"req", batch(jobs)}});
  ASSERT_EQ(c.status, 0) << c.text;
  EXPECT_EQ(c.reply["message"], "批量预览：3 个模板，1 个就绪，共 2 条有值、1 条缺失");
  EXPECT_EQ(c.reply["items"][0], (Json{{"templatePath", template_fill_fixture("template.xlsx")},
                                       {"templateSheet", "月报"},
                                       {"filledCount", 0},
                                       {"missingCount", 0},
                                       {"message", "请至少配置一条单元格映射。"},
                                       {"success", false}}));
  EXPECT_EQ(c.reply["items"][1]["message"], "预览：2 条映射，2 条有值");
  EXPECT_EQ(c.reply["totalFilled"], 2);
  EXPECT_EQ(c.reply["totalMissing"], 1);

  Json bad = {job(template_fill_fixture("template.xlsx"), {mapping("B3", "金额")}), job(template_fill_fixture("nope.xlsx"), {mapping("B3", "金额")})};
  c = call_command(dir, "template_fill_batch_preview", {{"req", batch(bad)}});
  EXPECT_EQ(c.reply, "模板文件不存在");
  c = call_command(dir, "template_fill_batch_preview", {{"req", batch(Json::array())}});
  EXPECT_EQ(c.reply, "请至少添加一个模板。");
  Json no_data = batch(jobs);
  no_data["dataPath"] = " ";
  c = call_command(dir, "template_fill_batch_preview", {{"req", no_data}});
  EXPECT_EQ(c.reply, "请选择数据源文件");
  no_data = batch(jobs);
  no_data["dataSheet"] = "";
  c = call_command(dir, "template_fill_batch_preview", {{"req", no_data}});
  EXPECT_EQ(c.reply, "请选择数据源工作表");
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(TemplateFillCommand, BatchApplyWritesEveryFileUnderFreeNamesAndReplacesNothing) {
  TempDir dir;
  const fs::path out = fs::path(dir.path) / "out";
  fs::create_directory(out);
  std::ofstream(out / "taken.xlsx") << "old";
  const std::string planned = (out / "out.xlsx").string();
  Json jobs = {job(template_fill_fixture("template.xlsx"), {mapping("B3", "金额"), mapping("B9", "不存在")}, " " + planned + " "),
               job(template_fill_fixture("template.xlsx"), {mapping("B7", "日期")}, planned),
               job(template_fill_fixture("template.xlsx"), {mapping("B3", "项目")}, (out / "taken.xlsx").string())};
  CommandCall c = call_command(dir, "template_fill_batch_apply", {{"req", batch(jobs)}});
  ASSERT_EQ(c.status, 0) << c.text;
  EXPECT_EQ(c.reply["message"], "已生成 3 个文件，共填入 3 个单元格。");
  EXPECT_EQ(c.reply["files"], 3);
  EXPECT_EQ(c.reply["filledCount"], 3);
  EXPECT_EQ(c.reply["missingCount"], 1);
  EXPECT_EQ(c.reply["outputPaths"],
            (Json{planned, (out / "out_2.xlsx").string(), (out / "taken_2.xlsx").string()}));
  EXPECT_EQ(c.reply["items"][0]["message"], "已填入 1 个单元格，1 条映射未写入。");
  EXPECT_EQ(c.reply["items"][0]["success"], false);
  EXPECT_EQ(c.reply["items"][1]["message"], "已填入 1 个单元格。");
  EXPECT_EQ(c.reply["items"][1]["success"], true);
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"out.xlsx", "out_2.xlsx", "taken.xlsx", "taken_2.xlsx"}));
  EXPECT_EQ(folder_files::slurp(out / "taken.xlsx"), "old");
  EXPECT_EQ(read_back(out / "out.xlsx")["sheets"]["月报"]["cells"]["B3"]["v"], "3.5");
  EXPECT_EQ(read_back(out / "out_2.xlsx")["sheets"]["月报"]["cells"]["B7"]["v"], "2024-01-15");
  EXPECT_EQ(read_back(out / "taken_2.xlsx")["sheets"]["月报"]["cells"]["B3"]["v"], "一月");
}

TEST(TemplateFillCommand, BatchApplyFailuresLeaveNothingBehind) {
  TempDir dir;
  const fs::path out = fs::path(dir.path) / "out";
  fs::create_directory(out);
  const std::string a = (out / "a.xlsx").string(), b = (out / "b.xlsx").string();
  const Json ok_maps = {mapping("B3", "金额")};
  struct Case {
    Json req;
    std::string text;
  };
  Json no_data = batch({job(template_fill_fixture("template.xlsx"), ok_maps, a)});
  no_data["dataPath"] = template_fill_fixture("nope.xlsx");
  const Case cases[] = {
      {batch({job(template_fill_fixture("template.xlsx"), ok_maps, a), job(template_fill_fixture("nope.xlsx"), ok_maps, b)}),
       "nope.xlsx：模板文件不存在"},
      {no_data, "template.xlsx：数据源文件不存在"},
      {batch({job(template_fill_fixture("template.xlsx"), ok_maps, a), job(template_fill_fixture("template.xlsx"), ok_maps, b),
              job(template_fill_fixture("template.xlsx"), ok_maps, "  ")}),
       "请指定输出路径。"},
      {batch({job(template_fill_fixture("template.xlsx"), ok_maps, a), job(template_fill_fixture("template.xlsx"), Json::array(), b)}),
       "template.xlsx：请至少配置一条单元格映射。"},
      {batch({job(template_fill_fixture("template.xlsx"), ok_maps, a), job(template_fill_fixture("template.xlsx"), {mapping("B3", "金额")}, b)}),
       ""},  // the control: both written
  };
  for (const Case& k : cases) {
    CommandCall c = call_command(dir, "template_fill_batch_apply", {{"req", k.req}});
    if (k.text.empty()) {
      EXPECT_EQ(c.status, 0) << c.text;
      EXPECT_EQ(names_in(out), (std::vector<std::string>{"a.xlsx", "b.xlsx"}));
      continue;
    }
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.reply, k.text);
    EXPECT_EQ(names_in(out), std::vector<std::string>{}) << k.text;
  }
  // A missing output folder fails the job's write; nothing is created.
  CommandCall c = call_command(dir, "template_fill_batch_apply",
                {{"req", batch({job(template_fill_fixture("template.xlsx"), ok_maps, (out / "no" / "x.xlsx").string())})}});
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.reply.get<std::string>().rfind("template.xlsx：写入失败：", 0), 0u) << c.text;
  EXPECT_FALSE(fs::exists(out / "no"));
}

TEST(TemplateFillCommand, SavePathIsNeverTheTemplateOrTheDataFile) {
  TempDir dir;
  const std::string tpl = template_fill_fixture("template.xlsx");
  const std::string link = dir.file("link.xlsx");
  fs::create_symlink(tpl, link);
  const std::string hard = dir.file("hard.xlsx");
  const std::string data = " " + dir.file("data.xlsx");
  fs::copy_file(template_fill_fixture("data.xlsx"), dir.file("data.xlsx"));
  fs::create_hard_link(dir.file("data.xlsx"), hard);
  // A template that names nothing (moved away since it was chosen) is still
  // the output's own source when the two paths are one path.
  const std::string gone = dir.file("gone.xlsx");
  const std::string gone_again = dir.path + "//./gone.xlsx";
  struct Case {
    std::string path, template_path, data_path;
    bool refused;
  };
  const Case cases[] = {
      {tpl, tpl, data, true},
      {link, tpl, data, true},
      {hard, tpl, data, true},
      {dir.file("new.xlsx"), tpl, data, false},
      {template_fill_fixture("empty.xlsx"), tpl, data, false},
      {gone_again, gone, data, true},
      {dir.file("new.xlsx"), gone, data, false},
      // No data file: the empty name is no path the output could be.
      {".", tpl, "", false},
      {dir.file("new.xlsx"), tpl, " ", false},
  };
  for (const Case& k : cases) {
    CommandCall c = call_command(dir, "template_fill_check_save_path",
                                 {{"path", k.path}, {"templatePath", k.template_path}, {"dataPath", k.data_path}});
    if (k.refused) EXPECT_EQ(c.reply, "不能覆盖原文件，请选择其他保存路径。") << k.path;
    else EXPECT_TRUE(c.reply.is_null()) << k.path << c.text;
  }
}

}  // namespace
}  // namespace tabulane::template_fill
