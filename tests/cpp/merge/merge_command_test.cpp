// merge_excel and preview_merge_excel end to end: tabulane-call on fixtures
// written by openpyxl and LibreOffice, the written merged.xlsx read back by
// openpyxl.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dispatch/busy.h"
#include "dispatch/dispatch.h"
#include "merge/merge_commands.h"
#include "support/fixture_paths.h"
#include "support/folder_files.h"

namespace tabulane::merge {
namespace {

namespace fs = std::filesystem;
using dispatch::Json;

const fs::path kFixtures = fs::path(TABULANE_FIXTURES) / "merge";

// A fresh home folder whose known folders are those the test creates.
class Home {
 public:
  explicit Home(std::initializer_list<const char*> folders = {"Downloads"}) {
    char tpl[] = "/tmp/tabulane-merge-XXXXXX";
    root_ = mkdtemp(tpl);
    fs::create_directories(root_ / ".config");
    for (const char* f : folders) fs::create_directories(root_ / f);
  }
  ~Home() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }
  const std::string& last_reply() const { return last_reply_; }

  // Runs tabulane-call COMMAND with `args` on stdin, this folder as HOME.
  Json call(const char* command, const Json& args, int* status = nullptr) const {
    std::ofstream(root_ / "args.json") << args.dump();
    std::string cmd = "env -i PATH=/usr/bin:/bin HOME='" + root_.string() + "' XDG_CONFIG_HOME='" +
                      (root_ / ".config").string() + "' '" TABULANE_CALL "' " + command + " - < '" +
                      (root_ / "args.json").string() + "' > '" + (root_ / "reply.json").string() + "'";
    int rc = std::system(cmd.c_str());
    if (status) *status = WEXITSTATUS(rc);
    std::string out = folder_files::slurp(root_ / "reply.json");
    last_reply_ = out;
    Json j = Json::parse(out, nullptr, false);
    return j.is_discarded() ? Json(out) : j;
  }

 private:
  fs::path root_;
  mutable std::string last_reply_;
};

// openpyxl's view of a written workbook (see tests/fixtures/merge/read_back.py).
Json read_back(const fs::path& workbook) {
  fs::path out = workbook.parent_path() / "read_back.json";
  std::string cmd = "/usr/bin/python3 '" + (kFixtures / "read_back.py").string() + "' '" + workbook.string() +
                    "' > '" + out.string() + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return Json::parse(folder_files::slurp(out));
}

// Row values as openpyxl reads them: texts, numbers, dates (ISO), booleans, null.
Json values(const Json& book) {
  Json rows = Json::array();
  for (const auto& row : book["rows"]) {
    Json r = Json::array();
    for (const auto& c : row) r.push_back(c["v"]);
    rows.push_back(r);
  }
  return rows;
}

// The reply's keys in the order written.
std::vector<std::string> keys(const std::string& reply_json) {
  std::vector<std::string> out;
  auto ordered = dispatch::ReplyJson::parse(reply_json);
  for (auto it = ordered.begin(); it != ordered.end(); ++it) out.push_back(it.key());
  return out;
}

// Both commands take the same four arguments.
Json mixed_args() {
  return Json{
      {"paths", {merge_fixture("sales_a.xlsx"), merge_fixture("titled_b.xlsx"), merge_fixture("missing.xlsx"), merge_fixture("notes.csv"),
                 merge_fixture("not_a_workbook.xlsx"), merge_fixture("dup_headers.xlsx")}},
      {"selectedFiles",
       {{{"path", "  " + merge_fixture("sales_a.xlsx") + " "}, {"sheetNames", {"一月", "二月"}}},
        {{"path", merge_fixture("titled_b.xlsx")}, {"sheetNames", Json::array()}},
        {merge_fixture("missing.xlsx"), {"Sheet1", "Sheet2"}},
        {merge_fixture("notes.csv"), Json::array()},
        {merge_fixture("not_a_workbook.xlsx"), Json::array()},
        {merge_fixture("dup_headers.xlsx"), {"Sheet9", "Sheet1"}}}},
      {"includeSource", false},
      {"headerRow", 1u}};
}

TEST(MergeCommand, MergesByHeaderNameAndPairsEveryProblemWithItsFile) {
  Home home;
  Json reply = home.call("merge_excel", mixed_args());
  ASSERT_TRUE(reply.is_object()) << reply;
  EXPECT_EQ(keys(home.last_reply()), (std::vector<std::string>{"message", "saved_path"}));
  const fs::path saved = home.root() / "Downloads" / "merged.xlsx";
  EXPECT_EQ(reply["saved_path"], saved.string());

  const std::string msg = reply["message"];
  std::string expected_head =
      "处理完成。\n\n成功读取文件数：3\n已合并的文件：\n  · sales_a.xlsx\n  · titled_b.xlsx\n  · dup_headers.xlsx\n\n"
      "合并后总行数：10（表头区 1 行 + 数据 9 行）\n合并后总列数：13\n\n"
      "以下文件读取失败（已跳过，不影响其他文件）：\n"
      "  · 文件不存在：missing.xlsx\n"
      "  · 仅支持 .xlsx 格式，当前文件：notes.csv\n"
      "  · " + merge_fixture("not_a_workbook.xlsx") + ": ";
  EXPECT_EQ(msg.substr(0, expected_head.size()), expected_head) << msg;
  std::string expected_tail = "  · 找不到工作表：Sheet9（工作表：Sheet9）\n\n"
                              "合并结果已保存为「merged.xlsx」（若同名已存在则已覆盖）：\n" + saved.string();
  ASSERT_GE(msg.size(), expected_tail.size());
  EXPECT_EQ(msg.substr(msg.size() - expected_tail.size()), expected_tail) << msg;

  Json book = read_back(saved);
  EXPECT_EQ(book["sheets"], Json({"Sheet1"}));
  const char* T = "2024年度销售汇总表";
  std::string T1 = std::string(T) + ".1", T2 = std::string(T) + ".2", T3 = std::string(T) + ".3";
  Json n = nullptr;
  Json want = {
      {"姓名", "金额", "日期", "比例", "备注", T, T1, T2, T3, "X", "X.1", "Unnamed: 3", "金额.1"},
      {"张三", 100.5, "2024-01-15T00:00:00", 0.25, n, n, n, n, n, n, n, n, n},
      {"李四", 200.0, "2024-02-01T00:00:00", 0.5, n, n, n, n, n, n, n, n, n},
      {"王五", 0.0, n, n, n, n, n, n, n, n, n, n, n},
      {"赵六", 300.0, n, n, "新客户", n, n, n, n, n, n, n, n},
      {"钱七", n, n, n, true, n, n, n, n, n, n, n, n},
      {n, n, n, n, n, "比例", "姓名", "金额", "地区", n, n, n, n},
      {n, n, n, n, n, 0.125, "孙八", 50.0, "华东", n, n, n, n},
      {n, n, n, n, n, 1.0, "周九", 75.25, "华东", n, n, n, n},
      {n, 1.0, n, n, n, n, n, n, n, "a", "c", "d", 2.0},
  };
  EXPECT_EQ(values(book), want);

  // Typed copies keep their styles; the header row has the default style.
  const Json& rows = book["rows"];
  EXPECT_FALSE(rows[0][1]["bold"]);
  EXPECT_EQ(rows[1][1]["fmt"], "#,##0.00");
  EXPECT_TRUE(rows[1][1]["bold"]);
  EXPECT_EQ(rows[1][1]["color"], "FFC00000");
  EXPECT_EQ(rows[1][2]["fmt"], "yyyy-mm-dd");
  EXPECT_EQ(rows[1][3]["fmt"], "0.00%");
  EXPECT_EQ(rows[1][3]["fill"], "FFFFFF00");
  EXPECT_EQ(rows[7][5]["fmt"], "0%");  // from the LibreOffice file
  // Nothing of the sources' sheet settings is carried.
  EXPECT_EQ(book["merged"], Json::array());
  EXPECT_EQ(book["widths"], Json::object());
  EXPECT_EQ(book["freeze"], nullptr);
}

TEST(MergeCommand, PreviewAnswersTextsCountsAndTheTitleRowWarning) {
  Home home;
  Json reply = home.call("preview_merge_excel", mixed_args());
  ASSERT_TRUE(reply.is_object()) << reply;
  EXPECT_EQ(keys(home.last_reply()), (std::vector<std::string>{"success", "message", "prefix_rows", "prefix_spans", "headers",
                                                   "rows", "total_row_count", "failed_paths", "errors",
                                                   "title_row_suspected", "title_row_file_count", "title_row_files",
                                                   "title_row_warning"}));
  EXPECT_TRUE(reply["success"]);
  std::string warning =
      "检测到 1 个文件的第 1 行疑似标题行（如 titled_b.xlsx），当前表头行=1，可能导致这些文件合并错位；"
      "如确认第 1 行是标题、第 2 行是表头，请将表头行设为 2。";
  EXPECT_EQ(reply["message"], "预览：13 列 · 表头 1 行 · 数据 9 行（展示前 200 行）\n部分文件未参与，详见下方状态。\n" + warning);
  EXPECT_EQ(reply["title_row_warning"], warning);
  EXPECT_EQ(reply["title_row_files"], Json({"titled_b.xlsx"}));
  EXPECT_EQ(reply["title_row_file_count"], 1);
  EXPECT_EQ(reply["total_row_count"], 10);
  EXPECT_EQ(reply["prefix_rows"], Json::array());
  ASSERT_EQ(reply["rows"].size(), 9u);
  EXPECT_EQ(reply["rows"][0][0], "张三");
  EXPECT_EQ(reply["rows"][0][1], "100.50");
  EXPECT_EQ(reply["rows"][0][2], "2024-01-15");
  EXPECT_EQ(reply["rows"][0][3], "25.00%");
  EXPECT_EQ(reply["rows"][6][5], "13%");
  EXPECT_EQ(reply["rows"][4][4], "TRUE");

  // Each problem stands beside the trimmed path of its file.
  ASSERT_EQ(reply["errors"].size(), 4u);
  EXPECT_EQ(reply["failed_paths"], Json({merge_fixture("missing.xlsx"), merge_fixture("notes.csv"),
                                          merge_fixture("not_a_workbook.xlsx"), merge_fixture("dup_headers.xlsx")}));
  EXPECT_EQ(reply["errors"][3], "找不到工作表：Sheet9（工作表：Sheet9）");
  // The preview writes nothing.
  EXPECT_FALSE(fs::exists(home.root() / "Downloads" / "merged.xlsx"));
}

TEST(MergeCommand, KeepsThePrefixAreaOfTheFirstSheetWithTheSourceColumn) {
  Home home;
  Json args = {{"paths", {merge_fixture("titled_b.xlsx"), merge_fixture("sales_a.xlsx")}},
               {"selectedFiles", Json::array({Json::array({merge_fixture("titled_b.xlsx"), Json::array()}),
                                              Json::array({merge_fixture("sales_a.xlsx"), {"二月"}})})},
               {"includeSource", true},
               {"headerRow", 2u}};
  Json reply = home.call("merge_excel", args);
  ASSERT_TRUE(reply.contains("saved_path")) << reply;
  Json book = read_back(reply["saved_path"].get<std::string>());
  Json n = nullptr;
  const char* T = "2024年度销售汇总表";
  // openpyxl reads the covered cells of a merged range as empty.
  EXPECT_EQ(values(book), Json({
                              {n, T, n, n, n, n, n, n},
                              {"来源文件", "比例", "姓名", "金额", "地区", "300", "赵六", "新客户"},
                              {"titled_b.xlsx", 0.125, "孙八", 50.0, "华东", n, n, n},
                              {"titled_b.xlsx", 1.0, "周九", 75.25, "华东", n, n, n},
                              {"sales_a.xlsx · 二月", n, n, n, n, n, "钱七", true},
                          }));
  EXPECT_EQ(book["merged"], Json({"B1:E1"}));
  EXPECT_TRUE(book["rows"][0][1]["bold"]);  // the title keeps its style

  Json preview = home.call("preview_merge_excel", args);
  EXPECT_EQ(preview["message"],
            "预览：8 列 · 表头 2 行 · 数据 3 行（展示前 200 行）\n前 1 行来自首个成功读取的文件，按原样保留。");
  EXPECT_EQ(preview["prefix_spans"][0][1], Json({{"skip", false}, {"colspan", 4}, {"rowspan", 1}}));
  EXPECT_EQ(preview["prefix_spans"][0][2], Json({{"skip", true}, {"colspan", 1}, {"rowspan", 1}}));
  EXPECT_EQ(preview["title_row_warning"], nullptr);
}

TEST(MergeCommand, DatesShowAsTheSourceShowedThem) {
  // A 1904-based source: the merged workbook (1900-based) shows the same
  // dates, and a date used as a header is named as the sheet shows it.
  Home home;
  Json args = {{"paths", {merge_fixture("dates_1904.xlsx"), merge_fixture("sales_a.xlsx")}}, {"includeSource", false},
               {"headerRow", 1u}};
  Json reply = home.call("merge_excel", args);
  ASSERT_TRUE(reply.contains("saved_path")) << reply;
  Json rows = values(read_back(reply["saved_path"].get<std::string>()));
  EXPECT_EQ(rows[0][1], "2024-03-01");
  EXPECT_EQ(rows[1][1], "2024-01-15T00:00:00");
  EXPECT_EQ(rows[2][3], "2024-01-15T00:00:00");  // the 1900-based source is unchanged
}

TEST(MergeCommand, SavesWhereItCanOrHandsTheBytesBack) {
  Json args = {{"paths", {merge_fixture("sales_a.xlsx")}}, {"includeSource", false}, {"headerRow", 1u}};
  {
    Home home({"Documents", "Desktop"});  // no Downloads: Documents is next
    Json reply = home.call("merge_excel", args);
    EXPECT_EQ(reply["saved_path"], (home.root() / "Documents" / "merged.xlsx").string());
  }
  struct Case {
    std::initializer_list<const char*> folders;
    const char* lock_file;  // beside merged.xlsx in Downloads
    const char* reason;
  } cases[] = {
      {{}, nullptr, "无法定位下载、文档或桌面目录"},
      {{"Downloads", "Documents"}, ".~lock.merged.xlsx#", "Device or resource busy (os error 16)"},
  };
  for (const auto& c : cases) {
    Home home(c.folders);
    if (c.lock_file) std::ofstream(home.root() / "Downloads" / c.lock_file) << "x";
    Json reply = home.call("merge_excel", args);
    EXPECT_EQ(keys(home.last_reply()), (std::vector<std::string>{"message", "file_data"}));
    std::string tail = std::string("\n\n无法自动保存到下载/文档/桌面目录（") + c.reason + "）。将尝试通过保存对话框写入。";
    std::string msg = reply["message"];
    ASSERT_GE(msg.size(), tail.size());
    EXPECT_EQ(msg.substr(msg.size() - tail.size()), tail);
    // Nothing was written, not even in the next folder; the bytes are the workbook.
    EXPECT_FALSE(fs::exists(home.root() / "Downloads" / "merged.xlsx"));
    EXPECT_FALSE(fs::exists(home.root() / "Documents" / "merged.xlsx"));
    std::vector<uint8_t> bytes = reply["file_data"].get<std::vector<uint8_t>>();
    fs::path out = home.root() / "handed_back.xlsx";
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    EXPECT_EQ(values(read_back(out))[1][0], "张三");
  }
}

TEST(MergeCommand, RepliesWithoutATable) {
  struct Case {
    Json paths;
    const char* merge_message;
  } cases[] = {
      {Json::array(), "请先选择至少一个 Excel 文件（.xlsx）。"},
      {{" ", "\u3000"}, "未检测到有效文件，请重新选择 .xlsx 文件。"},
  };
  for (const auto& c : cases) {
    Json args = {{"paths", c.paths}, {"selectedFiles", nullptr}, {"includeSource", false}, {"headerRow", 0u}};
    dispatch::Reply r = dispatch::call_command("merge_excel", args);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(Json::parse(r.json), Json({{"message", c.merge_message}}));
    dispatch::Reply p = dispatch::call_command("preview_merge_excel", args);
    Json pj = Json::parse(p.json);
    EXPECT_FALSE(pj["success"]);
    EXPECT_EQ(pj["message"], c.merge_message);
    EXPECT_EQ(pj["title_row_warning"], nullptr);
    EXPECT_EQ(pj["total_row_count"], 0);
  }
  Json args = {{"paths", {merge_fixture("missing.xlsx"), merge_fixture("notes.csv")}}, {"includeSource", false}, {"headerRow", 1u}};
  dispatch::Reply r = dispatch::call_command("merge_excel", args);
  EXPECT_EQ(Json::parse(r.json),
            Json({{"message", "没有成功读取任何文件，无法生成合并表。\n\n出错详情：\n- 文件不存在：missing.xlsx\n"
                              "- 仅支持 .xlsx 格式，当前文件：notes.csv"}}));
  Json p = Json::parse(dispatch::call_command("preview_merge_excel", args).json);
  EXPECT_FALSE(p["success"]);
  EXPECT_EQ(p["failed_paths"], Json({merge_fixture("missing.xlsx"), merge_fixture("notes.csv")}));
}

TEST(MergeCommand, BusyFlagAnswersOnlyTheMessage) {
  Json args = {{"paths", {merge_fixture("sales_a.xlsx")}}, {"includeSource", false}, {"headerRow", 1u}};
  ASSERT_TRUE(merge::merge_lock.try_take());
  dispatch::Reply r = dispatch::call_command("merge_excel", args);
  merge::merge_lock.release();
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(Json::parse(r.json), Json({{"message", "正在合并，请勿重复点击。"}}));
  // The preview takes no flag; a finished merge releases it.
  ASSERT_TRUE(merge::merge_lock.try_take());
  EXPECT_TRUE(Json::parse(dispatch::call_command("preview_merge_excel", args).json)["success"]);
  merge::merge_lock.release();
  Home home;
  home.call("merge_excel", args);
  EXPECT_FALSE(merge::merge_lock.held());
}

TEST(MergeCommand, SelectionArgumentForms) {
  struct Case {
    const char* selected;
    const char* failure;  // nullptr: the call runs
  } cases[] = {
      {R"(null)", nullptr},
      {R"([["/nowhere/a.xlsx", ["S"]]])", nullptr},
      {R"([{"path": "/nowhere/a.xlsx"}])", "invalid args `selectedFiles` for command `merge_excel`: missing field `sheetNames`"},
      {R"([["/nowhere/a.xlsx"]])",
       "invalid args `selectedFiles` for command `merge_excel`: invalid length 1, expected struct MergeFileSelection with 2 elements"},
      {R"([5])",
       "invalid args `selectedFiles` for command `merge_excel`: invalid type: integer `5`, expected struct MergeFileSelection"},
      {R"([{"path": 1, "sheetNames": []}])", "invalid args `selectedFiles` for command `merge_excel`: invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    Json args = {{"paths", {"/nowhere/a.xlsx"}}, {"selectedFiles", Json::parse(c.selected)},
                 {"includeSource", false}, {"headerRow", 1u}};
    dispatch::Reply r = dispatch::call_command("merge_excel", args);
    if (c.failure) {
      EXPECT_FALSE(r.ok) << c.selected;
      EXPECT_EQ(r.failure_text(), c.failure);
    } else {
      EXPECT_TRUE(r.ok) << c.selected << " " << r.json;
    }
  }
  // Without the key the call runs too; a missing required key fails first.
  dispatch::Reply r = dispatch::call_command("merge_excel", Json{{"paths", Json::array()}, {"headerRow", 1u}});
  EXPECT_EQ(r.failure_text(), "command merge_excel missing required key includeSource");
}

}  // namespace
}  // namespace tabulane::merge
