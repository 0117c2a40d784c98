// The four replace scheme commands through the dispatcher: the file a save
// writes, its defaults, the listing with its own strict reader, loading,
// deleting and the id check.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "dispatch/dispatch.h"
#include "storage/temp_home.h"

namespace tabulane::replace {
namespace {

namespace fs = std::filesystem;
using dispatch::Json;
using OJson = nlohmann::ordered_json;  // replies read back in their key order
using tabulane::testing::TempHome;

// Path only, nothing is created here. A save makes the folder itself, and tests that plant files
// go through write_file, which creates it first.
fs::path folder(const TempHome& home) { return home.data_folder() / "replace-schemes"; }

// Binary mode keeps line ends as they are on disk, so comparisons hold byte for byte. A file that
// cannot be opened reads as an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates the folder first, since tests plant files before a save has made it. The stream is a
// temporary, so it is closed at the end of the statement and the next command sees the whole text.
void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Gives a null value on failure. With `failure` set the text goes there and the test goes on;
// without it the test is marked failed. A command that succeeds with a null reply also gives null,
// so null alone does not mean refusal.
OJson call(const char* name, const Json& body, std::string* failure = nullptr) {
  dispatch::Reply r = dispatch::call_command(name, body);
  if (!r.ok) {
    if (failure) *failure = r.failure_text();
    else ADD_FAILURE() << name << ": " << r.failure_text();
    return OJson();
  }
  // Parsed as ordered JSON, so a later dump() shows the keys in the order the command wrote them
  // and comparing dumps checks the order too.
  return OJson::parse(r.json);
}

// For calls that must fail. If the command succeeds with a null reply, the text stays empty and
// the caller's comparison fails instead.
std::string failure_of(const char* name, const Json& body) {
  std::string text;
  OJson reply = call(name, body, &text);
  EXPECT_TRUE(reply.is_null()) << reply.dump();
  return text;
}

TEST(ReplaceSchemes, ANewSchemeIsWrittenInRecordOrderWithTwoSpaces) {
  TempHome home;
  // Each field tries one default or clean-up: a blank id asks for a new one, the name is padded,
  // `mode` is left out, and the header row is 0.
  Json scheme = {{"id", "  "},
                 {"name", "  月报替换 "},
                 {"updatedAt", "123"},
                 {"rules", Json::array({{{"find", " "}, {"replace", "x"}}, {{"find", "A"}, {"replace", "甲\"\\"}}})},
                 {"scope", {{"headerRow", 0}}}};
  OJson saved = call("save_replace_scheme", {{"scheme", scheme}});
  const std::string id = saved["id"];
  // The id doubles as the file's name, so it is matched whole and then used to find the file
  // below.
  ASSERT_TRUE(std::regex_match(id, std::regex("replace-scheme-[0-9]+"))) << id;
  const std::string at = saved["updatedAt"];
  ASSERT_TRUE(std::regex_match(at, std::regex("[0-9]{10}"))) << at;  // ours, not "123"
  // Built from the reply's id and time, as both differ from run to run. The rule whose find is one
  // space is written too: a blank find is no bar to saving as long as another rule, here "A", is
  // valid. Header row 0 comes out as 1.
  const std::string expected =
      "{\n"
      "  \"id\": \"" + id + "\",\n"
      "  \"name\": \"月报替换\",\n"
      "  \"updatedAt\": \"" + at + "\",\n"
      "  \"mode\": \"partial\",\n"
      "  \"rules\": [\n"
      "    {\n"
      "      \"find\": \" \",\n"
      "      \"replace\": \"x\"\n"
      "    },\n"
      "    {\n"
      "      \"find\": \"A\",\n"
      "      \"replace\": \"甲\\\"\\\\\"\n"
      "    }\n"
      "  ],\n"
      "  \"scope\": {\n"
      "    \"headerRow\": 1,\n"
      "    \"columnScope\": \"all\",\n"
      "    \"columns\": []\n"
      "  }\n"
      "}";
  // The expected text ends at the closing brace, so a trailing newline would fail here.
  EXPECT_EQ(read_file(folder(home) / (id + ".json")), expected);
  // Compares compact dumps, so the reply must carry the same keys in the same order as the file.
  EXPECT_EQ(saved.dump(), OJson::parse(expected).dump());

  // Saving the reply again under its id replaces the same file.
  saved["name"] = "新名";
  // Differs from the default "partial", so the load below proves the mode was stored and not
  // filled in.
  saved["mode"] = "exact";
  OJson again = call("save_replace_scheme", {{"scheme", Json::parse(saved.dump())}});
  EXPECT_EQ(again["id"], id);
  // Counts directory entries of whatever name, so a second scheme file or a leftover beside the
  // first would both show.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder(home)), fs::directory_iterator()), 1);
  OJson loaded = call("load_replace_scheme", {{"id", id}});
  EXPECT_EQ(loaded["name"], "新名");
  EXPECT_EQ(loaded["mode"], "exact");
}

// A blank id and a missing id part ways here: the first is a request for a new scheme, the second
// fails while the arguments are read.
TEST(ReplaceSchemes, SaveRefusals) {
  TempHome home;
  auto save = [](Json scheme) { return failure_of("save_replace_scheme", {{"scheme", scheme}}); };
  Json rule = Json::array({{{"find", "a"}, {"replace", "b"}}});
  EXPECT_EQ(save({{"id", ""}, {"name", "  "}, {"rules", rule}}), "请填写方案名称。");
  EXPECT_EQ(save({{"id", ""}, {"name", "n"}, {"rules", Json::array({{{"find", " "}, {"replace", "x"}}})}}),
            "请至少添加一条有效的查找内容。");
  // Leaving out `rules` counts as an empty list and gets the same text as blank finds, not a
  // missing field message.
  EXPECT_EQ(save({{"id", ""}, {"name", "n"}}), "请至少添加一条有效的查找内容。");
  EXPECT_EQ(save({{"id", "../x"}, {"name", "n"}, {"rules", rule}}), "方案 ID 无效。");
  EXPECT_EQ(save({{"name", "n"}, {"rules", rule}}),
            "invalid args `scheme` for command `save_replace_scheme`: missing field `id`");
  // `replace` must be present in a rule object, though it may be empty, as the "keep" scheme
  // further down shows.
  EXPECT_EQ(save({{"id", ""}, {"name", "n"}, {"rules", Json::array({{{"find", "a"}}})}}),
            "invalid args `scheme` for command `save_replace_scheme`: missing field `replace`");
}

TEST(ReplaceSchemes, ListingIsNewestFirstAndSkipsWhatTheReaderRefuses) {
  TempHome home;
  const fs::path f = folder(home);
  write_file(f / "old.json", R"({"id":"old","name":"旧","updatedAt":"1600000000"})");
  // Rules and scope may be lists of values by position: ["a","b"] is find then replace, and [2]
  // sets the header row only.
  write_file(f / "new.json", R"({"id":"new","name":"新","updatedAt":"1700000000","mode":"exact","rules":[["a","b"]],"scope":[2]})");
  write_file(f / "undated.json", R"({"id":"undated","name":"无日期"})");
  write_file(f / "array.json", R"(["arr","数组","1650000000"])");
  // Refused: not JSON, no name, a key twice (also inside a rule), a rule of
  // the wrong kind, a scope of the wrong kind, not an object.
  write_file(f / "broken.json", R"({"id":"broken")");
  // The refused files that carry a time are dated later than the accepted ones, so one let through
  // would head the list.
  write_file(f / "noname.json", R"({"id":"noname","updatedAt":"1800000000"})");
  write_file(f / "twice.json", R"({"id":"t","name":"a","name":"b","updatedAt":"1800000000"})");
  write_file(f / "twice_rule.json",
             R"({"id":"tr","name":"a","updatedAt":"1800000000","rules":[{"find":"a","find":"b","replace":"c"}]})");
  write_file(f / "badrule.json", R"({"id":"br","name":"a","updatedAt":"1800000000","rules":["a"]})");
  write_file(f / "badscope.json", R"({"id":"bs","name":"a","updatedAt":"1800000000","scope":{"headerRow":-1}})");
  write_file(f / "number.json", "5");
  // Not a scheme file by name.
  write_file(f / "upper.JSON", R"({"id":"u","name":"大写","updatedAt":"1900000000"})");
  write_file(f / ".json", R"({"id":"d","name":"点","updatedAt":"1900000000"})");

  OJson list = call("list_replace_schemes", Json::object());
  std::vector<std::string> ids;
  for (const auto& s : list) ids.push_back(s["id"]);
  // By time 1700000000, 1650000000, 1600000000, then the empty one last. By file name array.json
  // would come first, so that order cannot pass.
  EXPECT_EQ(ids, (std::vector<std::string>{"new", "arr", "old", "undated"}));
  EXPECT_EQ(list[0].dump(), R"({"id":"new","name":"新","updatedAt":"1700000000"})");
  EXPECT_EQ(list[3]["updatedAt"], "");

  // Loading: defaults for the keys a file leaves out; refused files are broken.
  OJson undated = call("load_replace_scheme", {{"id", " undated "}});
  EXPECT_EQ(undated.dump(),
            R"({"id":"undated","name":"无日期","updatedAt":"","mode":"partial","rules":[],"scope":{"headerRow":1,"columnScope":"all","columns":[]}})");
  OJson arrays = call("load_replace_scheme", {{"id", "new"}});
  EXPECT_EQ(arrays["rules"].dump(), R"([{"find":"a","replace":"b"}])");
  EXPECT_EQ(arrays["scope"].dump(), R"({"headerRow":2,"columnScope":"all","columns":[]})");
  EXPECT_EQ(failure_of("load_replace_scheme", {{"id", "noname"}}), "方案文件损坏：missing field `name`");
  EXPECT_EQ(failure_of("load_replace_scheme", {{"id", "twice"}}), "方案文件损坏：duplicate field `name`");
  // rfind with position 0 asks whether the text starts this way; the rest of the reader's message
  // is left open.
  EXPECT_EQ(failure_of("load_replace_scheme", {{"id", "badrule"}}).rfind("方案文件损坏：invalid type: string", 0), 0u);
  EXPECT_EQ(failure_of("load_replace_scheme", {{"id", "broken"}}).rfind("方案文件损坏：", 0), 0u);
}

TEST(ReplaceSchemes, IdsLoadingAndDeleting) {
  TempHome home;
  // "x..y" has no separator and is still refused: two dots in a row are enough.
  for (const char* bad : {"", "  ", "../x", "a/b", "a\\b", "c:x", "x..y"}) {
    EXPECT_EQ(failure_of("load_replace_scheme", {{"id", bad}}), "方案 ID 无效。") << bad;
    EXPECT_EQ(failure_of("delete_replace_scheme", {{"id", bad}}), "方案 ID 无效。") << bad;
  }
  EXPECT_EQ(failure_of("load_replace_scheme", {{"id", "gone"}}), "方案不存在。");
  // Deleting what is not there succeeds, while loading it fails.
  EXPECT_TRUE(call("delete_replace_scheme", {{"id", "gone"}}).is_null());

  OJson saved = call("save_replace_scheme",
                     {{"scheme", {{"id", "keep"}, {"name", "n"}, {"rules", Json::array({{{"find", "a"}, {"replace", ""}}})}}}});
  EXPECT_EQ(saved["id"], "keep");
  EXPECT_TRUE(fs::exists(folder(home) / "keep.json"));
  EXPECT_TRUE(call("delete_replace_scheme", {{"id", "keep"}}).is_null());
  EXPECT_FALSE(fs::exists(folder(home) / "keep.json"));
  EXPECT_EQ(failure_of("load_replace_scheme", {{"id", "keep"}}), "方案不存在。");
}

}  // namespace
}  // namespace tabulane::replace
