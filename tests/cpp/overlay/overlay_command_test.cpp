// overlay_preview and overlay_apply end to end: tabulane-call on fixtures
// written by openpyxl and LibreOffice (tests/fixtures/overlay/make_fixtures.py),
// the applied workbook's bytes read back by openpyxl and opened by
// LibreOffice.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dispatch/busy.h"
#include "dispatch/page_call.h"
#include "overlay/overlay_commands.h"
#include "support/command_call.h"
#include "support/fixture_paths.h"
#include "support/folder_files.h"
#include "support/temp_dir.h"
#include "workbook/sheet_source_reader.h"
#include "xlsx/package.h"
#include "xlsx/support/craft_workbook.h"

namespace tabulane::overlay {
namespace {

namespace fs = std::filesystem;
using dispatch::Json;

const fs::path kFixtures = fixture_folder("overlay");

// A call with its peak memory, for the far-reaching workbooks' bound.
struct MeasuredCall : CommandCall {
  long max_rss_kb = 0;
};

MeasuredCall measured_call(const TempDir& dir, const char* command, const Json& args) {
  ChildRun run = run_tabulane_call(command, args.dump(), dir.path, dir.path);
  return MeasuredCall{command_call_of(run), run.max_rss_kb};
}

Json req(const std::string& base, const std::vector<std::string>& copies) {
  return Json{{"req", {{"basePath", base}, {"overlayPaths", copies}}}};
}

// The reply's bytes written to `path`.
void write_bytes(const Json& reply, const std::string& path) {
  std::string bytes;
  for (const auto& b : reply.at("fileData")) bytes.push_back(char(b.get<int>()));
  std::ofstream(path, std::ios::binary) << bytes;
}

Json python(const std::string& args, const std::string& out) {
  const std::string cmd = "/usr/bin/python3 '" + (kFixtures / "read_back.py").string() + "' " + args + " > '" + out + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return Json::parse(folder_files::slurp(out));
}

std::vector<std::string> conflict_lines(const Json& conflicts) {
  std::vector<std::string> out;
  for (const auto& c : conflicts)
    out.push_back(c["sheet"].get<std::string>() + "!" + c["cell"].get<std::string>() + " " +
                  c["keptValue"].get<std::string>() + "(" + c["keptSource"].get<std::string>() + ")/" +
                  c["incomingValue"].get<std::string>() + "(" + c["incomingSource"].get<std::string>() + ")");
  return out;
}

const std::vector<std::string> kConflicts = {
    "名单!B3 张三(copy_a.xlsx)/王五(copy_b.xlsx)",
    "名单!B3 张三(copy_a.xlsx)/赵六(copy_c.xlsx)",
    "备注!B1 一班备注(copy_a.xlsx)/二班备注(copy_b.xlsx)",
};
const std::vector<std::string> kWarnings = {
    "「copy_c.xlsx」没有工作表「备注」，已跳过该表。",
    "「copy_a.xlsx」多出工作表「草稿」，底稿没有这张表，已忽略。",
};
const char* kSummary = "叠入 7 个格子，3 处冲突（保留先填入的值）。 另有 2 条提醒。";

std::vector<std::string> three_copies() {
  return {overlay_fixture("copy_a.xlsx"), overlay_fixture("copy_b.xlsx"), overlay_fixture("copy_c.xlsx")};
}

TEST(OverlayCommand, PreviewOfBaseAndThreeCopies) {
  TempDir dir;
  CommandCall c = call_command(dir, "overlay_preview", req(overlay_fixture("base.xlsx"), three_copies()));
  ASSERT_EQ(c.status, 0) << c.text;
  const Json& r = c.reply;
  std::vector<std::string> keys;
  const auto ordered = dispatch::ReplyJson::parse(c.text);
  for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"success", "message", "sheets", "filledCount", "conflictCount",
                                            "conflicts", "warnings"}));
  EXPECT_EQ(r["success"], true);
  EXPECT_EQ(r["message"], kSummary);
  EXPECT_EQ(r["filledCount"], 7);
  EXPECT_EQ(r["conflictCount"], 3);
  EXPECT_EQ(conflict_lines(r["conflicts"]), kConflicts);
  EXPECT_EQ(r["warnings"].get<std::vector<std::string>>(), kWarnings);
  ASSERT_EQ(r["sheets"].size(), 2u);
  const Json& s = r["sheets"][0];
  EXPECT_EQ(s["name"], "名单");
  EXPECT_EQ(s["filledCount"], 6);
  EXPECT_EQ(s["conflictCount"], 2);
  EXPECT_EQ(s["truncated"], false);
  EXPECT_EQ(s["totalRows"], 5);
  EXPECT_EQ(s["totalCols"], 4);
  using Grid = std::vector<std::vector<std::string>>;
  // The merged title shows once; the date as the copy showed it.
  EXPECT_EQ(s["rows"].get<Grid>(), (Grid{{"三年级信息收集表", "", "", ""},
                                        {"班级", "姓名", "学号", "日期"},
                                        {"一班", "张三", "040", "2024-01-01"},
                                        {"二班", "李四", "30", ""},
                                        {"三班", "孙七", "", ""}}));
  EXPECT_EQ(s["marks"].get<Grid>(), (Grid{{"", "", "", ""},
                                         {"", "", "", ""},
                                         {"", "conflict", "filled", "filled"},
                                         {"", "filled", "filled", ""},
                                         {"", "filled", "", ""}}));
  EXPECT_EQ(r["sheets"][1]["rows"].get<Grid>(), (Grid{{"说明", "一班备注"}}));
  EXPECT_EQ(r["sheets"][1]["marks"].get<Grid>(), (Grid{{"", "conflict"}}));
}

TEST(OverlayCommand, ApplyWritesTakenTextsWithTheBaseStylesAndKeepsEveryOtherEntry) {
  TempDir dir;
  // The two-element array form of the request.
  CommandCall c = call_command(dir, "overlay_apply", Json{{"req", Json::array({overlay_fixture("base.xlsx"), three_copies()})}});
  ASSERT_EQ(c.status, 0) << c.text.substr(0, 300);
  std::vector<std::string> keys;
  auto ordered = dispatch::ReplyJson::parse(c.text);
  for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"message", "fileData", "filledCount", "conflictCount", "warnings"}));
  EXPECT_EQ(c.reply["message"], kSummary);
  EXPECT_EQ(c.reply["warnings"].get<std::vector<std::string>>(), kWarnings);
  EXPECT_EQ(c.reply["filledCount"], 7);
  EXPECT_EQ(c.reply["conflictCount"], 3);
  const std::string out = dir.file("applied.xlsx");
  write_bytes(c.reply, out);

  Json book = python("cells '" + out + "'", dir.file("cells.json"));
  EXPECT_EQ(book["sheets"], Json::array({"名单", "备注"}));
  const Json& s = book["名单"];
  struct Want {
    const char* ref;
    const char* text;
  } wants[] = {{"B3", "张三"}, {"C3", "040"}, {"D3", "2024-01-01"}, {"B4", "李四"}, {"C4", "30"}, {"B5", "孙七"}};
  for (const auto& w : wants) {
    ASSERT_TRUE(s.contains(w.ref)) << w.ref;
    EXPECT_EQ(s[w.ref]["v"], w.text) << w.ref;
    EXPECT_EQ(s[w.ref]["kind"], "text") << w.ref;  // written as text, never as a number or a date
    EXPECT_EQ(s[w.ref]["fill"], "00FFF2CC") << w.ref;
  }
  EXPECT_EQ(s["D3"]["fmt"], "yyyy-mm-dd");
  EXPECT_EQ(s["A1"]["v"], "三年级信息收集表");
  EXPECT_EQ(s["A1"]["bold"], true);
  EXPECT_FALSE(s.contains("B1"));  // inside the merged title: never examined
  EXPECT_FALSE(s.contains("C5"));  // spaces only
  EXPECT_EQ(book["名单#merged"], Json::array({"A1:D1"}));
  EXPECT_EQ(book["备注"]["B1"]["v"], "一班备注");
  EXPECT_EQ(book["备注"]["B1"]["fill"], "00FFF2CC");

  Json diff = python("entries '" + overlay_fixture("base.xlsx") + "' '" + out + "'", dir.file("entries.json"));
  EXPECT_EQ(diff["changed"], Json::array({"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"}));
  EXPECT_EQ(diff["only_base"], Json::array());
  EXPECT_EQ(diff["only_output"], Json::array());
}

TEST(OverlayCommand, NothingTakenStillAnswersTheBaseBytes) {
  TempDir dir;
  // The base laid over itself through another name: a copy equal to the base
  // brings nothing.
  fs::copy_file(overlay_fixture("base.xlsx"), dir.file("again.xlsx"));
  CommandCall c = call_command(dir, "overlay_apply", req(overlay_fixture("base.xlsx"), {dir.file("again.xlsx")}));
  ASSERT_EQ(c.status, 0) << c.text.substr(0, 300);
  EXPECT_EQ(c.reply["message"], "没有从交回表里叠进新内容。");
  EXPECT_EQ(c.reply["filledCount"], 0);
  write_bytes(c.reply, dir.file("out.xlsx"));
  Json diff = python("entries '" + overlay_fixture("base.xlsx") + "' '" + dir.file("out.xlsx") + "'", dir.file("e.json"));
  EXPECT_EQ(diff["changed"], Json::array());
}

TEST(OverlayCommand, ArgumentAndInputFailures) {
  TempDir dir;
  const std::string base = overlay_fixture("base.xlsx");
  ASSERT_EQ(::symlink(base.c_str(), dir.file("link.xlsx").c_str()), 0);
  struct Case {
    const char* command;
    Json args;
    std::string text;
  } cases[] = {
      {"overlay_preview", Json::object(), "command overlay_preview missing required key req"},
      {"overlay_apply", Json{{"req", nullptr}}, "invalid args `req` for command `overlay_apply`: invalid type: null, expected a record"},
      {"overlay_preview", Json{{"req", {{"basePath", base}}}},
       "invalid args `req` for command `overlay_preview`: missing field `overlayPaths`"},
      {"overlay_preview", Json{{"req", Json::array({base})}},
       "invalid args `req` for command `overlay_preview`: invalid length 1, expected struct OverlayRequest with 2 elements"},
      {"overlay_preview", req("  ", {}), "请先选择底稿 Excel。"},
      {"overlay_apply", req(base, {" "}), "请再选择至少一份各班交回的表。"},
      {"overlay_preview", req(dir.file("none.xlsx"), {base}), "底稿文件不存在。"},
      {"overlay_apply", req(base, {dir.file("link.xlsx"), dir.file("none.xlsx")}), "没有可叠入的交回表。"},
  };
  for (const auto& k : cases) {
    CommandCall c = call_command(dir, k.command, k.args);
    EXPECT_EQ(c.status, 1) << k.text;
    EXPECT_EQ(c.text.substr(0, c.text.find_last_not_of('\n') + 1), k.text);
  }
  // A copy through a symbolic link to the base, a missing copy and a broken
  // copy are warnings; the one real copy still counts.
  std::ofstream(dir.file("broken.xlsx")) << "not a zip";
  CommandCall c = call_command(dir, "overlay_preview",
                req(base, {dir.file("link.xlsx"), dir.file("none.xlsx"), dir.file("broken.xlsx"), overlay_fixture("copy_b.xlsx")}));
  ASSERT_EQ(c.status, 0) << c.text;
  auto warnings = c.reply["warnings"].get<std::vector<std::string>>();
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0], "已跳过与底稿相同的文件：link.xlsx");
  EXPECT_EQ(warnings[1], "找不到文件：none.xlsx");
  EXPECT_EQ(warnings[2], dir.file("broken.xlsx") + ": 不是有效的 xlsx 文件（不是 zip 格式）");
  EXPECT_EQ(c.reply["message"], "叠入 4 个格子。 另有 3 条提醒。");
  // The export says the same: why each copy was left out, not only how many.
  c = call_command(dir, "overlay_apply",
           req(base, {dir.file("link.xlsx"), dir.file("none.xlsx"), dir.file("broken.xlsx"), overlay_fixture("copy_b.xlsx")}));
  ASSERT_EQ(c.status, 0) << c.text.substr(0, 300);
  EXPECT_EQ(c.reply["message"], "叠入 4 个格子。 另有 3 条提醒。");
  EXPECT_EQ(c.reply["warnings"].get<std::vector<std::string>>(), warnings);
}

// Texts the base cannot take: the refusal told is the first in sheet, row
// and column order, whichever copy brought it, also when a later copy fills
// the earlier cell.
TEST(OverlayCommand, ApplyTellsTheFirstCellTooLongForTheBaseInSheetOrder) {
  TempDir dir;
  const std::string too_long(40000, 'x');
  auto inline_cell = [](const std::string& ref, const std::string& text) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
  };
  const std::string base = dir.file("base.xlsx"), first = dir.file("first.xlsx"), second = dir.file("second.xlsx");
  folder_files::spit(base, craft::workbook({craft::sheet("S", craft::sheet_xml("<row r=\"1\">" + inline_cell("A1", "k") +
                                                                                "</row>"))}));
  folder_files::spit(first, craft::workbook({craft::sheet(
                                "S", craft::sheet_xml("<row r=\"1\">" + inline_cell("B1", "fine") + "</row><row r=\"3\">" +
                                                      inline_cell("B3", too_long) + "</row>"))}));
  folder_files::spit(second, craft::workbook({craft::sheet(
                                 "S", craft::sheet_xml("<row r=\"2\">" + inline_cell("B2", too_long) + "</row>"))}));
  CommandCall c = call_command(dir, "overlay_apply", req(base, {first, second}));
  EXPECT_EQ(c.status, 1) << c.text.substr(0, 300);
  EXPECT_EQ(c.text.substr(0, c.text.find_last_not_of('\n') + 1),
            "写入叠表结果失败：单元格 B2 的文本超过 32767 个字符，Excel 无法保存");
  // Without the long texts the same base takes what the copies bring.
  folder_files::spit(second, craft::workbook({craft::sheet(
                                 "S", craft::sheet_xml("<row r=\"2\">" + inline_cell("B2", "ok") + "</row>"))}));
  c = call_command(dir, "overlay_apply", req(base, {second}));
  ASSERT_EQ(c.status, 0) << c.text.substr(0, 300);
  EXPECT_EQ(c.reply["filledCount"], 1);
}

// A base sheet large enough to be patched as it streams: the taken texts
// land as the editor writes them, in rows the base holds and in one it
// lacks, and the stored dimension grows to hold them.
TEST(OverlayCommand, ALargeBaseTakesEveryTextWhereverItLands) {
  const uint32_t last = 20000;  // some 1.4 MB of rows
  auto inline_cell = [](const std::string& ref, const std::string& text) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
  };
  auto row = [](uint32_t r, const std::string& cells) { return "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>"; };
  auto sheet = [](const std::string& dimension, const std::string& rows) {
    return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + dimension +
           "<sheetData>" + rows + "</sheetData></worksheet>";
  };
  const std::string copy_rows = row(2, inline_cell("B2", "甲")) + row(5, inline_cell("C5", "乙")) +
                                row(last, inline_cell("D" + std::to_string(last), "丙"));
  struct Case {
    const char* what;
    bool base_has_row_5;
  };
  for (const Case& c : {Case{"every row taken stands in the base", true}, Case{"a row taken that the base lacks", false}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string rows;
    for (uint32_t r = 1; r <= last; ++r)
      if (r != 5 || c.base_has_row_5) rows += row(r, inline_cell("A" + std::to_string(r), "k" + std::to_string(r)));
    const std::string base = dir.file("base.xlsx"), copy = dir.file("copy.xlsx");
    folder_files::spit(base, craft::workbook({craft::sheet(
                                 "S", sheet("<dimension ref=\"A1:A" + std::to_string(last) + "\"/>", rows))}));
    folder_files::spit(copy, craft::workbook({craft::sheet("S", sheet("", copy_rows))}));
    CommandCall call = call_command(dir, "overlay_apply", req(base, {copy}));
    ASSERT_EQ(call.status, 0) << call.text.substr(0, 300);
    EXPECT_EQ(call.reply["filledCount"], 3);
    const std::string out = dir.file("out.xlsx");
    write_bytes(call.reply, out);

    auto read = workbook::open_sheet_source(out, std::string("S"));
    ASSERT_TRUE(read.ok()) << read.error();
    const workbook::SheetSource& sheet = **read;
    struct Want {
      uint32_t row;
      std::vector<std::pair<uint32_t, std::string>> texts;
    };
    const Want wants[] = {{2, {{1, "k2"}, {2, "甲"}}},
                          {3, {{1, "k3"}}},
                          {5, c.base_has_row_5 ? std::vector<std::pair<uint32_t, std::string>>{{1, "k5"}, {3, "乙"}}
                                               : std::vector<std::pair<uint32_t, std::string>>{{3, "乙"}}},
                          {last, {{1, "k20000"}, {4, "丙"}}}};
    for (const Want& w : wants) EXPECT_EQ(sheet.row_texts(w.row, 4), w.texts) << "row " << w.row;
    auto pkg = xlsx::Package::open_path(out);
    ASSERT_TRUE(pkg.ok()) << pkg.error();
    auto xml = pkg->read("xl/worksheets/sheet1.xml");
    ASSERT_TRUE(xml.ok()) << xml.error();
    EXPECT_NE(xml->find("<dimension ref=\"A1:D20000\"/>"), std::string::npos);
  }
}

TEST(OverlayCommand, NumbersAndDatesCompareByValueWhateverTheirFormats) {
  TempDir dir;
  // The copy, kept in the 1904 date system, holds the base's date, moment
  // and number under other formats: only its note is new.
  CommandCall c = call_command(dir, "overlay_preview", req(overlay_fixture("dates_base.xlsx"), {overlay_fixture("dates_copy.xlsx")}));
  ASSERT_EQ(c.status, 0) << c.text;
  using Grid = std::vector<std::vector<std::string>>;
  EXPECT_EQ(c.reply["filledCount"], 1);
  EXPECT_EQ(c.reply["conflictCount"], 0);
  EXPECT_EQ(c.reply["sheets"][0]["rows"].get<Grid>(),
            (Grid{{"日期", "时间", "数量", "备注"}, {"2024-01-05", "2024-01-05 08:30", "3.5", "已核"}}));
  EXPECT_EQ(c.reply["sheets"][0]["marks"].get<Grid>(), (Grid{{"", "", "", ""}, {"", "", "", "filled"}}));
  // Another day fills, and so does the same day at another time, even where
  // the format shows no time; a later copy back at the base's values by
  // value (under its own formats) is as printed, no conflict.
  c = call_command(dir, "overlay_preview",
           req(overlay_fixture("dates_base.xlsx"), {overlay_fixture("dates_later.xlsx"), overlay_fixture("dates_copy.xlsx")}));
  ASSERT_EQ(c.status, 0) << c.text;
  EXPECT_EQ(c.reply["sheets"][0]["rows"].get<Grid>(),
            (Grid{{"日期", "时间", "数量", "备注"}, {"2024-01-06", "2024-01-05", "3.5", "已核"}}));
  EXPECT_EQ(c.reply["sheets"][0]["marks"].get<Grid>(),
            (Grid{{"", "", "", ""}, {"filled", "filled", "", "filled"}}));
  EXPECT_EQ(c.reply["conflictCount"], 0);
}

TEST(OverlayCommand, BusyApplyAnswersAtOnce) {
  ASSERT_TRUE(overlay::overlay_lock.try_take());
  auto r = overlay_apply_command(OverlayRequest{overlay_fixture("base.xlsx"), {overlay_fixture("copy_a.xlsx")}});
  overlay::overlay_lock.release();
  ASSERT_TRUE(r.ok());
  dispatch::ReplyJson j = *r;
  EXPECT_EQ(j.dump(), R"({"message":"正在叠表，请勿重复点击。","filledCount":0,"conflictCount":0,"warnings":[]})");
  // Released on every path: a failing call leaves the flag free.
  EXPECT_FALSE(overlay_apply_command(OverlayRequest{"", {}}).ok());
  EXPECT_FALSE(overlay::overlay_lock.held());
}

TEST(OverlayCommand, StyledCellAtTheLastPositionCostsOneCell) {
  TempDir dir;
  for (const char* command : {"overlay_preview", "overlay_apply"}) {
    MeasuredCall c = measured_call(dir, command, req(overlay_fixture("far_base.xlsx"), {overlay_fixture("far_copy.xlsx")}));
    ASSERT_EQ(c.status, 0) << command << c.text.substr(0, 300);
    EXPECT_EQ(c.reply["filledCount"], 1) << command;
    EXPECT_LT(c.max_rss_kb, 1024 * 1024) << command;
    if (std::string(command) == "overlay_preview") {
      const Json& s = c.reply["sheets"][0];
      EXPECT_EQ(s["totalRows"], 1048576);
      EXPECT_EQ(s["totalCols"], 16384);
      EXPECT_EQ(s["truncated"], true);
      EXPECT_EQ(s["rows"].size(), 80u);
      EXPECT_EQ(s["rows"][1][1], "填写");
    }
  }
}

TEST(OverlayCommand, LibreOfficeBaseKeepsItsPartsAndTheSharedFormulaBlock) {
  TempDir dir;
  CommandCall c = call_command(dir, "overlay_apply", req(overlay_fixture("lo_base.xlsx"), {overlay_fixture("lo_copy.xlsx")}));
  ASSERT_EQ(c.status, 0) << c.text.substr(0, 300);
  EXPECT_EQ(c.reply["message"], "叠入 2 个格子。");
  const std::string out = dir.file("成绩汇总.xlsx");
  write_bytes(c.reply, out);

  Json book = python("cells '" + out + "'", dir.file("cells.json"));
  const Json& s = book["成绩"];
  EXPECT_EQ(s["C2"]["v"], "手填");
  EXPECT_EQ(s["A8"]["v"], "学生8");
  for (int r = 3; r <= 7; ++r) {
    const std::string ref = "C" + std::to_string(r);
    EXPECT_EQ(s[ref]["v"], "=B" + std::to_string(r) + "*2") << ref;
  }
  // Chart, drawing, comments and every other part are the base's bytes.
  Json diff = python("entries '" + overlay_fixture("lo_base.xlsx") + "' '" + out + "'", dir.file("entries.json"));
  EXPECT_EQ(diff["changed"], Json::array({"xl/worksheets/sheet1.xml"}));
  EXPECT_EQ(diff["only_base"], Json::array());

  // LibreOffice opens the result and converts it without error: to text
  // (the values it computes) and to a workbook of its own (the chart kept).
  auto soffice = [&](const std::string& filter, const std::string& outdir) {
    const std::string cmd = "HOME='" + dir.path + "' timeout 300 soffice -env:UserInstallation=file://" + dir.path +
                            "/lo-profile --headless --convert-to '" + filter + "' --outdir '" + outdir + "' '" + out +
                            "' > /dev/null 2>&1";
    return std::system(cmd.c_str());
  };
  ASSERT_EQ(soffice("csv:Text - txt - csv (StarCalc):44,34,76", dir.path + "/csv"), 0);
  const std::string csv = folder_files::slurp(dir.path + "/csv/成绩汇总.csv");
  EXPECT_NE(csv.find("学生2,20,手填\n学生3,30,60\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("学生7,70,140"), std::string::npos) << csv;
  ASSERT_EQ(soffice("xlsx:Calc MS Excel 2007 XML", dir.path + "/lo"), 0);
  Json again = python("entries '" + out + "' '" + dir.path + "/lo/成绩汇总.xlsx'", dir.file("again.json"));
  for (const char* part : {"xl/charts/chart1.xml", "xl/comments1.xml"})
    EXPECT_EQ(std::count(again["only_base"].begin(), again["only_base"].end(), Json(part)), 0) << part;
}

}  // namespace
}  // namespace tabulane::overlay
