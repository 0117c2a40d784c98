// The four template-fill scheme commands through the dispatcher, in a home
// folder of their own: what a save stores and answers, what a load reads
// back, which files a listing takes, and the refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dispatch/dispatch.h"
#include "storage/temp_home.h"
#include "template_fill/template_fill_scheme.h"

namespace tabulane::template_fill {
namespace {

namespace fs = std::filesystem;
using dispatch::Json;

fs::path folder(const tabulane::testing::TempHome& home) { return home.data_folder() / "template-fill-schemes"; }

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Json scheme(const std::string& id, const std::string& name, Json mappings) {
  return Json{{"id", id},
              {"name", name},
              {"updatedAt", "1"},
              {"templatePath", "/t/月报.xlsx"},
              {"templateSheet", "月报"},
              {"dataPath", "/d/基础.xlsx"},
              {"dataSheet", "基础"},
              {"dataHeaderRow", 0},
              {"mappings", std::move(mappings)}};
}

Json m(const char* cell, const char* column) { return Json{{"templateCell", cell}, {"sourceColumn", column}}; }

dispatch::Reply run(const char* command, Json body) { return dispatch::call_command(command, std::move(body)); }

TEST(TemplateFillScheme, SaveStoresTheRecordInOrderAndLoadReadsItBack) {
  tabulane::testing::TempHome home;
  dispatch::Reply saved = run("save_template_fill_scheme", {{"scheme", scheme(" ", "  月报方案 ", {m("B+3", "金额"), m("B", "x")})}});
  ASSERT_TRUE(saved.ok) << saved.failure_text();
  Json s = Json::parse(saved.json);
  const std::string id = s["id"];
  EXPECT_EQ(id.rfind("tfill-scheme-", 0), 0u);
  EXPECT_EQ(s["name"], "月报方案");
  EXPECT_EQ(s["dataHeaderRow"], 1);
  EXPECT_NE(s["updatedAt"], "1");
  EXPECT_EQ(s["mappings"].size(), 2u);  // the invalid one is kept
  const std::string file = file_text(folder(home) / (id + ".json"));
  EXPECT_EQ(file.substr(0, 12), "{\n  \"id\": \"t");
  std::vector<std::string> keys;
  auto ordered = nlohmann::ordered_json::parse(file);
  for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "updatedAt", "templatePath", "templateSheet", "dataPath",
                                             "dataSheet", "dataHeaderRow", "mappings"}));
  dispatch::Reply loaded = run("load_template_fill_scheme", {{"id", " " + id + " "}});
  ASSERT_TRUE(loaded.ok) << loaded.failure_text();
  EXPECT_EQ(loaded.json, saved.json);

  // Saving again under the id replaces the same file.
  Json again = s;
  again["name"] = "改名";
  ASSERT_TRUE(run("save_template_fill_scheme", {{"scheme", again}}).ok);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder(home)), fs::directory_iterator()), 1);
  dispatch::Reply listed = run("list_template_fill_schemes", Json::object());
  Json list = Json::parse(listed.json);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["name"], "改名");

  ASSERT_TRUE(run("delete_template_fill_scheme", {{"id", id}}).ok);
  EXPECT_EQ(run("load_template_fill_scheme", {{"id", id}}).failure_text(), "方案不存在。");
  dispatch::Reply gone = run("delete_template_fill_scheme", {{"id", id}});
  EXPECT_TRUE(gone.ok);
  EXPECT_EQ(gone.json, "null");
}

TEST(TemplateFillScheme, SaveRefusals) {
  tabulane::testing::TempHome home;
  struct Case {
    Json scheme;
    const char* text;
  };
  Json no_id = scheme("a", "x", {m("B3", "金额")});
  no_id.erase("id");
  const Case cases[] = {
      {scheme("a", "  ", {m("B3", "金额")}), "请填写方案名称。"},
      {scheme("a", "x", {m("B3", " "), m("B0", "金额"), m("3B", "金额"), m("B3:C4", "金额")}), "请至少配置一条有效映射。"},
      {scheme("a", "x", Json::array()), "请至少配置一条有效映射。"},
      {scheme("a/b", "x", {m("b03", "金额")}), "方案 ID 无效。"},
      {scheme("..", "x", {m("b03", "金额")}), "方案 ID 无效。"},
      {no_id, "invalid args `scheme` for command `save_template_fill_scheme`: missing field `id`"},
  };
  for (const Case& c : cases) {
    dispatch::Reply r = run("save_template_fill_scheme", {{"scheme", c.scheme}});
    EXPECT_FALSE(r.ok) << c.scheme;
    EXPECT_EQ(r.failure_text(), c.text) << c.scheme;
  }
  EXPECT_EQ(run("load_template_fill_scheme", {{"id", "a\\b"}}).failure_text(), "方案 ID 无效。");
  EXPECT_EQ(run("delete_template_fill_scheme", {{"id", "c:x"}}).failure_text(), "方案 ID 无效。");
}

TEST(TemplateFillScheme, ListingTakesOnlyWholeSchemesNewestFirst) {
  tabulane::testing::TempHome home;
  ASSERT_TRUE(run("save_template_fill_scheme", {{"scheme", scheme("new", "新", {m("B3", "金额")})}}).ok);
  fs::path dir = folder(home);
  auto write = [&](const char* name, const std::string& text) { std::ofstream(dir / name) << text; };
  write("undated.json", R"({"id":"undated","name":"无日期","templatePath":"","templateSheet":"","dataPath":"","dataSheet":""})");
  write("old.json", R"({"id":"old","name":"旧","updatedAt":"1000","templatePath":"","templateSheet":"","dataPath":"","dataSheet":""})");
  write("upper.JSON", R"({"id":"upper","name":"大写","templatePath":"","templateSheet":"","dataPath":"","dataSheet":""})");
  write("broken.json", "{not json");
  write("summary_only.json", R"({"id":"summary_only","name":"只有概要"})");
  write("twice.json", R"({"id":"twice","name":"a","templatePath":"","templateSheet":"","dataPath":"","dataSheet":"",)"
                      R"("mappings":[{"templateCell":"B3","templateCell":"B4","sourceColumn":"x"}]})");
  dispatch::Reply listed = run("list_template_fill_schemes", Json::object());
  ASSERT_TRUE(listed.ok);
  Json list = Json::parse(listed.json);
  std::vector<std::string> ids;
  for (const auto& e : list) ids.push_back(e["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"new", "old", "undated"}));
  EXPECT_EQ(list[2]["updatedAt"], "");

  dispatch::Reply broken = run("load_template_fill_scheme", {{"id", "broken"}});
  // The JSON reader's own reason: where the text breaks off and why.
  EXPECT_EQ(broken.failure_text().rfind("方案文件损坏：parse error at line 1, column 3: syntax error while parsing object key", 0), 0u)
      << broken.failure_text();
  EXPECT_EQ(run("load_template_fill_scheme", {{"id", "twice"}}).failure_text(), "方案文件损坏：duplicate field `templateCell`");
  EXPECT_EQ(run("load_template_fill_scheme", {{"id", "summary_only"}}).failure_text(),
            "方案文件损坏：missing field `templatePath`");
  dispatch::Reply undated = run("load_template_fill_scheme", {{"id", "undated"}});
  ASSERT_TRUE(undated.ok);
  Json u = Json::parse(undated.json);
  EXPECT_EQ(u["dataHeaderRow"], 1);
  EXPECT_EQ(u["mappings"], Json::array());
}

TEST(TemplateFillScheme, ValidMappingsForASave) {
  struct Case {
    const char* cell;
    const char* column;
    bool valid;
  } cases[] = {{"B3", "金额", true},   {"b03", "金额", true},  {"B+3", "金额", true},    {" AA10 ", "x", true},
               {"B", "金额", false},   {"B0", "金额", false},  {"3B", "金额", false},    {"B3:C4", "金额", false},
               {"B3", " ", false},     {"B+", "x", false},     {"B4294967296", "x", false}, {"B4294967295", "x", true}};
  for (const auto& c : cases)
    EXPECT_EQ(is_valid_scheme_mapping({c.cell, c.column}), c.valid) << c.cell << " " << c.column;
}

}  // namespace
}  // namespace tabulane::template_fill
