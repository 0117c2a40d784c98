// The session commands over real folders: ids, files kept byte for byte,
// the listing's order, strictness and hint on a table of fixture folders,
// and the one-time copy of the older single-session file.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "dispatch/dispatch.h"
#include "storage/temp_home.h"

#include "support/folder_files.h"

namespace tabulane::ai {
namespace {

namespace fs = std::filesystem;
using dispatch::Json;

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

dispatch::Reply call(const char* name, Json args = Json::object()) { return dispatch::call_command(name, args); }

TEST(AiSessions, SaveLoadDeleteAndIds) {
  tabulane::testing::TempHome home;
  const std::string content = "{\"magic\":\"quillvane-ai-session\",\"x\":\"汉\\u0001\"}\n  ";
  ASSERT_TRUE(call("save_ai_session", {{"id", "Az09-_"}, {"content", content}}).ok);
  EXPECT_EQ(folder_files::slurp(home.data_folder() / "ai-sessions" / "Az09-_.json"), content);
  dispatch::Reply loaded = call("load_ai_session", {{"id", "Az09-_"}});
  EXPECT_EQ(Json::parse(loaded.json).get<std::string>(), content);
  EXPECT_EQ(call("load_ai_session", {{"id", "none"}}).json, "null");
  EXPECT_EQ(call("delete_ai_session", {{"id", "Az09-_"}}).json, "null");
  EXPECT_EQ(call("delete_ai_session", {{"id", "Az09-_"}}).json, "null");
  EXPECT_FALSE(fs::exists(home.data_folder() / "ai-sessions" / "Az09-_.json"));

  for (const char* command : {"save_ai_session", "load_ai_session", "delete_ai_session"}) {
    EXPECT_EQ(call(command, {{"id", ""}, {"content", ""}}).failure_text(), "会话 id 为空") << command;
    for (const char* bad : {"a b", "a.b", "a/b", "a\\b", "会话", "..", "a\n"})
      EXPECT_EQ(call(command, {{"id", bad}, {"content", ""}}).failure_text(), "会话 id 含非法字符") << command << bad;
  }
  EXPECT_EQ(call("save_ai_session", {{"content", ""}}).failure_text(),
            "command save_ai_session missing required key id");
  write(home.data_folder() / "ai-sessions" / "bad.json", "\xff\xfe");
  EXPECT_EQ(call("load_ai_session", {{"id", "bad"}}).failure_text().rfind("读取会话失败：", 0), 0u);
}

TEST(AiSessions, ListingOrderStrictnessAndHint) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string reply;
  } cases[] = {
      {"newest first, ties in listing order",
       {{"a.json", R"({"updatedAt":5,"label":"A"})"}, {"b.json", R"({"updatedAt":9})"}, {"c.json", R"({"updatedAt":5})"}},
       ""},
      {"unreadable heads are left out",
       {{"frac.json", R"({"updatedAt":5.0})"},
        {"exp.json", R"({"updatedAt":1e3})"},
        {"nulltitle.json", R"({"title":null})"},
        {"twice.json", R"({"label":"a","label":"b"})"},
        {"trailing.json", R"({} x)"},
        {"notjson.json", "not json"},
        {"empty.json", R"({"other":{"x":1,"x":2}})"}},
       R"([{"id":"empty","label":"","hint":"","updated_at":0}])"},
      {"extension and index rules",
       {{"UPPER.JSON", R"({"updatedAt":1})"},
        {"index.json", R"({"updatedAt":1})"},
        {"Index.JSON", R"({"updatedAt":1})"},
        {".json", R"({"updatedAt":1})"},
        {"with space.json", R"({"updatedAt":2})"}},
       R"([{"id":"with space","label":"","hint":"","updated_at":2}])"},
      {"hints",
       {{"t.json", R"({"title":"  标题 ","currentPath":"/x/y.xlsx","updatedAt":3})"},
        {"p.json", R"({"title":"  ","currentPath":"C:\\data\\Budget.2024.xlsx","updatedAt":2})"},
        {"d.json", R"({"currentPath":"/x/.hidden","updatedAt":1})"},
        {"l.json", R"(["L","","/a/b.xlsx",0])"}},
       R"([{"id":"t","label":"","hint":"  标题 ","updated_at":3},{"id":"p","label":"","hint":"Budget.2024","updated_at":2},)"
       R"({"id":"d","label":"","hint":".hidden","updated_at":1},{"id":"l","label":"L","hint":"b","updated_at":0}])"},
  };
  for (const Case& c : cases) {
    tabulane::testing::TempHome home;
    for (const auto& [name, text] : c.files) write(home.data_folder() / "ai-sessions" / name, text);
    dispatch::Reply r = call("list_ai_sessions");
    ASSERT_TRUE(r.ok) << c.what << " " << r.failure_text();
    if (std::string(c.what).rfind("newest", 0) == 0) {
      Json list = Json::parse(r.json);
      ASSERT_EQ(list.size(), 3u);
      EXPECT_EQ(list[0]["id"], "b");
      // a and c keep the folder's own order between them.
      std::vector<std::string> folder_order;
      for (const auto& e : fs::directory_iterator(home.data_folder() / "ai-sessions"))
        if (e.path().stem() != "b") folder_order.push_back(e.path().stem().string());
      EXPECT_EQ(list[1]["id"], folder_order[0]);
      EXPECT_EQ(list[2]["id"], folder_order[1]);
      EXPECT_EQ(r.json.find(R"("label":"A")") != std::string::npos, true);
    } else {
      EXPECT_EQ(r.json, c.reply) << c.what;
    }
  }
}

TEST(AiSessions, TheOlderSessionIsCopiedOnceAndLeftAsItWas) {
  tabulane::testing::TempHome home;
  const std::string legacy = R"({"magic":"quillvane-ai-session","title":"旧表","label":"旧标签","updatedAt":1,"z":[1,{"b":2,"a":1}]})";
  write(home.data_folder() / "ai-session.json", legacy);
  Json list = Json::parse(call("list_ai_sessions").json);
  ASSERT_EQ(list.size(), 1u);
  const std::string id = list[0]["id"];
  EXPECT_TRUE(id.rfind("s-", 0) == 0 && id.size() > 9 && id.substr(id.size() - 7) == "-legacy") << id;
  EXPECT_EQ(list[0]["label"], "");
  EXPECT_EQ(list[0]["hint"], "旧表");
  EXPECT_GT(list[0]["updated_at"].get<uint64_t>(), 1600000000000u);
  const std::string copied = folder_files::slurp(home.data_folder() / "ai-sessions" / (id + ".json"));
  EXPECT_EQ(copied.find("{\n  \"id\": \"" + id + "\",\n  \"label\": \"\",\n  \"magic\": \"quillvane-ai-session\","), 0u)
      << copied;
  EXPECT_NE(copied.find("{\n      \"a\": 1,\n      \"b\": 2\n    }"), std::string::npos) << copied;
  EXPECT_EQ(folder_files::slurp(home.data_folder() / "ai-session.json"), legacy);

  // Deleting it does not bring it back.
  ASSERT_TRUE(call("delete_ai_session", {{"id", id}}).ok);
  EXPECT_EQ(call("list_ai_sessions").json, "[]");
  EXPECT_EQ(folder_files::slurp(home.data_folder() / "ai-session.json"), legacy);

  // Another magic, or a folder that holds a session file already: no copy.
  for (const auto& [older, present] : std::vector<std::pair<std::string, std::string>>{
           {R"({"magic":"other","title":"x"})", ""}, {legacy, "UPPER.JSON"}}) {
    tabulane::testing::TempHome other;
    write(other.data_folder() / "ai-session.json", older);
    if (!present.empty()) write(other.data_folder() / "ai-sessions" / present, "{}");
    EXPECT_EQ(call("list_ai_sessions").json, "[]") << older << present;
  }
}

}  // namespace
}  // namespace tabulane::ai
