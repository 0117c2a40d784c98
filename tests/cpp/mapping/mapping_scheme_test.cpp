// The mapping scheme's two readers and its four commands, in a home folder
// of their own: the file reader's refusals with their places, the argument
// reader's frame, the file a save writes byte for byte, and the listing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dispatch/dispatch.h"
#include "mapping/mapping_scheme.h"
#include "storage/temp_home.h"

namespace tabulane::mapping {
namespace {

namespace fs = std::filesystem;
using dispatch::Json;

fs::path folder(const tabulane::testing::TempHome& home) { return home.data_folder() / "mapping-schemes"; }

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

dispatch::Reply run_scheme_command(const char* command, Json body) { return dispatch::call_command(command, std::move(body)); }

std::string nested(int levels) {
  return R"({"id":"a","name":"b","updatedAt":"1","target":{"columns":["x"]},"deep":)" + std::string(levels - 1, '[') +
         std::string(levels - 1, ']') + "}";
}

TEST(MappingSchemeFile, RefusalsSayWhatAndWhere) {
  const std::string head = R"({"id":"a","name":"b","updatedAt":"1","target":)";
  struct Case {
    std::string text;
    std::string refusal;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n", "EOF while parsing a value at line 2 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {R"(["a","b"])", "invalid length 2, expected struct MappingScheme with 9 elements at line 1 column 9"},
      {R"(["a","b","1",{"columns":[]},{},[],[],[],{},0])", "trailing characters at line 1 column 44"},
      {R"({"id":"a","name":"b","updatedAt":"1"})", "missing field `target` at line 1 column 37"},
      {R"({"id":"a","id":"b","name":"b","updatedAt":"1","target":{"columns":[]}})",
       "duplicate field `id` at line 1 column 14"},
      {head + R"({"columns":[]},"province":null})", "invalid type: null, expected struct ProvinceSpec at line 1 column 76"},
      {head + R"({"columns":[],"headerRow":-1}})", "invalid value: integer `-1`, expected u32 at line 1 column 74"},
      {head + R"({"columns":[],"headerRow":4294967296}})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 82"},
      {head + R"({"columns":[],"headerRow":1.5}})", "invalid type: floating point `1.5`, expected u32 at line 1 column 75"},
      {head + R"({"columns":[1]}})", "invalid type: integer `1`, expected a string at line 1 column 59"},
      {head + R"({}})", "missing field `columns` at line 1 column 48"},
      {head + R"({"columns":[]},"mappings":[{"targetColumn":"x","combine":{"parts":[{"column":"a","labeled":null}]}}]})",
       "invalid type: null, expected a boolean at line 1 column 141"},
      {head + R"({"columns":[]},"mappings":[{"targetColumn":"x","transforms":[["replace_text","a"]]}]})",
       "invalid length 2, expected struct TransformRule with 3 elements at line 1 column 127"},
      {head + R"({"columns":[]},"fixedValues":{"x":1}})", "invalid type: integer `1`, expected a string at line 1 column 81"},
      {head + R"({"columns":[]},"mappings":[{"targetColumn":"x","targetColumn":"y"}]})",
       "duplicate field `targetColumn` at line 1 column 107"},
      {"{\n  \"id\": 5\n}", "invalid type: integer `5`, expected a string at line 2 column 9"},
      {head + R"({"columns":[]}} x)", "trailing characters at line 1 column 63"},
      {R"({"id":"a" "name":"b"})", "expected `,` or `}` at line 1 column 11"},
      {R"({"id" "a"})", "expected `:` at line 1 column 7"},
      {R"({id:"a"})", "key must be a string at line 1 column 2"},
      {R"({"id":"a)", "EOF while parsing a string at line 1 column 8"},
      {nested(128), "recursion limit exceeded at line 1 column 198"},
      {nested(129), "recursion limit exceeded at line 1 column 198"},
  };
  for (const Case& c : cases) {
    auto got = read_mapping_scheme(c.text);
    ASSERT_FALSE(got.ok()) << c.text;
    EXPECT_EQ(got.error(), c.refusal) << c.text;
  }
  EXPECT_TRUE(read_mapping_scheme(nested(127)).ok());
}

TEST(MappingSchemeFile, DefaultsArrayFormsAndRepeatedMapKeys) {
  auto minimal = read_mapping_scheme(R"({"id":"a","name":"b","updatedAt":"","target":{"columns":["姓名"]},"hiddenColumns":["x"]})");
  ASSERT_TRUE(minimal.ok()) << minimal.error();
  EXPECT_EQ(minimal->target.header_row, 1u);
  EXPECT_TRUE(minimal->target.output_headers.empty());
  EXPECT_TRUE(minimal->province.enabled);
  EXPECT_EQ(minimal->province.target_column, "来源工作表");
  EXPECT_EQ(minimal->province.source, "auto");
  EXPECT_TRUE(minimal->province.strip_ext);
  EXPECT_TRUE(minimal->mappings.empty() && minimal->groups.empty() && minimal->source_files.empty() &&
              minimal->fixed_values.empty());

  auto arrays = read_mapping_scheme(
      R"(["a","b","1",[["x","y"],["X"],0],[false],[["x","",{},[["contains_set","a","b"]],[[["s"],"c",null]]]],[],[["/p.xlsx"]],{"x":"1","x":"2"}])");
  ASSERT_TRUE(arrays.ok()) << arrays.error();
  EXPECT_EQ(arrays->target.header_row, 0u);  // kept as sent
  EXPECT_FALSE(arrays->province.enabled);
  EXPECT_EQ(arrays->province.target_column, "来源工作表");
  ASSERT_EQ(arrays->mappings.size(), 1u);
  ASSERT_TRUE(arrays->mappings[0].combine.has_value());  // an empty object is a combination
  EXPECT_TRUE(arrays->mappings[0].combine->parts.empty());
  EXPECT_EQ(arrays->mappings[0].transforms[0].type, "contains_set");
  EXPECT_FALSE(arrays->mappings[0].overrides[0].combine.has_value());
  EXPECT_EQ(arrays->source_files[0].path, "/p.xlsx");
  EXPECT_EQ(arrays->fixed_values.at("x"), "2");  // the later member

  auto province = read_mapping_scheme(R"({"id":"a","name":"b","updatedAt":"","target":{"columns":[]},"province":{"enabled":false}})");
  ASSERT_TRUE(province.ok());
  EXPECT_FALSE(province->province.enabled);
  EXPECT_EQ(province->province.target_column, "来源工作表");
  EXPECT_TRUE(province->province.strip_ext);
}

TEST(MappingSchemeArgument, RefusalsAreFramedAsArgumentErrors) {
  const Json target = {{"columns", {"x"}}};
  struct Case {
    Json body;
    std::string refusal;
  } cases[] = {
      {Json::object(), "command save_mapping_scheme missing required key scheme"},
      {{{"scheme", nullptr}}, "invalid args `scheme` for command `save_mapping_scheme`: invalid type: null, expected struct MappingScheme"},
      {{{"scheme", {"a", "b"}}},
       "invalid args `scheme` for command `save_mapping_scheme`: invalid length 2, expected struct MappingScheme with 9 elements"},
      {{{"scheme", {"a", "b", "1", target, Json::object(), Json::array(), Json::array(), Json::array(), Json::object(), 0}}},
       "invalid args `scheme` for command `save_mapping_scheme`: invalid length 10, expected fewer elements in array"},
      {{{"scheme", {{"id", "a"}, {"name", "b"}, {"updatedAt", 1}, {"target", target}}}},
       "invalid args `scheme` for command `save_mapping_scheme`: invalid type: integer `1`, expected a string"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_scheme_command("save_mapping_scheme", c.body).failure_text(), c.refusal) << c.body;
}

TEST(MappingSchemeCommands, SaveWritesTheIndentedFileAndLoadReadsItBack) {
  tabulane::testing::TempHome home;
  Json scheme = {{"id", " 月报 "},
                 {"name", "  月报方案 "},
                 {"updatedAt", "x"},
                 {"target", {{"columns", {"姓名", "电话"}}, {"templateFileName", "模板.xlsx"}}},
                 {"mappings",
                  {{{"targetColumn", "姓名"},
                    {"sourceColumn", "名字"},
                    {"transforms", {{{"type", "replace_text"}, {"from", "\""}, {"to", "\t"}}}},
                    {"overrides", {{{"patterns", {"广东"}}, {"combine", {{"separator", "-"}, {"parts", {{{"column", "省"}}}}}}}}}}}},
                 {"hiddenColumns", {"电话"}}};
  dispatch::Reply saved = run_scheme_command("save_mapping_scheme", {{"scheme", scheme}});
  ASSERT_TRUE(saved.ok) << saved.failure_text();
  Json reply = Json::parse(saved.json);
  EXPECT_EQ(reply["id"], " 月报 ");
  EXPECT_EQ(reply["name"], "月报方案");
  const std::string at = reply["updatedAt"];
  EXPECT_NE(at, "x");
  EXPECT_FALSE(reply.contains("hiddenColumns"));
  const std::string expected = "{\n"
                               "  \"id\": \" 月报 \",\n"
                               "  \"name\": \"月报方案\",\n"
                               "  \"updatedAt\": \"" + at + "\",\n"
                               "  \"target\": {\n"
                               "    \"columns\": [\n      \"姓名\",\n      \"电话\"\n    ],\n"
                               "    \"outputHeaders\": [],\n"
                               "    \"headerRow\": 1,\n"
                               "    \"templateFileName\": \"模板.xlsx\"\n"
                               "  },\n"
                               "  \"province\": {\n"
                               "    \"enabled\": true,\n    \"targetColumn\": \"来源工作表\",\n"
                               "    \"source\": \"auto\",\n    \"stripExt\": true\n"
                               "  },\n"
                               "  \"mappings\": [\n"
                               "    {\n"
                               "      \"targetColumn\": \"姓名\",\n"
                               "      \"sourceColumn\": \"名字\",\n"
                               "      \"combine\": null,\n"
                               "      \"transforms\": [\n"
                               "        {\n          \"type\": \"replace_text\",\n          \"from\": \"\\\"\",\n"
                               "          \"to\": \"\\t\"\n        }\n"
                               "      ],\n"
                               "      \"overrides\": [\n"
                               "        {\n"
                               "          \"patterns\": [\n            \"广东\"\n          ],\n"
                               "          \"sourceColumn\": \"\",\n"
                               "          \"combine\": {\n"
                               "            \"separator\": \"-\",\n"
                               "            \"parts\": [\n"
                               "              {\n                \"column\": \"省\",\n                \"labeled\": false\n              }\n"
                               "            ]\n"
                               "          },\n"
                               "          \"label\": \"\"\n"
                               "        }\n"
                               "      ]\n"
                               "    }\n"
                               "  ],\n"
                               "  \"groups\": [],\n"
                               "  \"sourceFiles\": [],\n"
                               "  \"fixedValues\": {}\n"
                               "}";
  EXPECT_EQ(read_file(folder(home) / "月报.json"), expected);
  for (const char* id : {"月报", " 月报 "}) {
    dispatch::Reply loaded = run_scheme_command("load_mapping_scheme", {{"id", id}});
    ASSERT_TRUE(loaded.ok) << loaded.failure_text();
    EXPECT_EQ(loaded.json, saved.json);
  }

  // A blank id gets a new one each time; saving under it again replaces the file.
  Json fresh = scheme;
  fresh["id"] = " ";
  Json first = Json::parse(run_scheme_command("save_mapping_scheme", {{"scheme", fresh}}).json);
  Json second = Json::parse(run_scheme_command("save_mapping_scheme", {{"scheme", fresh}}).json);
  EXPECT_EQ(first["id"].get<std::string>().rfind("scheme-", 0), 0u);
  EXPECT_NE(first["id"], second["id"]);
  first["name"] = "改名";
  ASSERT_TRUE(run_scheme_command("save_mapping_scheme", {{"scheme", first}}).ok);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder(home)), fs::directory_iterator()), 3);

  ASSERT_TRUE(run_scheme_command("delete_mapping_scheme", {{"id", "月报"}}).ok);
  EXPECT_EQ(run_scheme_command("load_mapping_scheme", {{"id", "月报"}}).failure_text(), "方案不存在。");
  dispatch::Reply gone = run_scheme_command("delete_mapping_scheme", {{"id", "月报"}});
  EXPECT_TRUE(gone.ok);
  EXPECT_EQ(gone.json, "null");
}

// The columns the user emptied by hand go into the file, last, only when
// there are any; the array form has no place for them.
// Fixed values are written once each, in key order, however many there are.
TEST(MappingSchemeCommands, ManyFixedValuesAreSavedInKeyOrder) {
  tabulane::testing::TempHome home;
  Json fixed = Json::object();
  for (int i = 0; i < 200'000; ++i) fixed["列" + std::to_string(i)] = std::to_string(i);
  Json scheme = {{"id", "多值"}, {"name", "多值"}, {"updatedAt", ""}, {"target", {{"columns", {"列0"}}}}, {"fixedValues", fixed}};
  dispatch::Reply saved = run_scheme_command("save_mapping_scheme", {{"scheme", scheme}});
  ASSERT_TRUE(saved.ok) << saved.failure_text();
  const std::string file = read_file(folder(home) / "多值.json");
  const std::string* texts[] = {&saved.json, &file};
  for (const std::string* text : texts) {
    EXPECT_EQ(Json::parse(*text)["fixedValues"], fixed);
    // Each key after the one before it (the parse above sorts them anyway).
    size_t at = 0;
    for (auto it = fixed.begin(); it != fixed.end(); ++it) {
      at = text->find("\"" + it.key() + "\":", at);
      ASSERT_NE(at, std::string::npos) << it.key();
    }
  }
}

TEST(MappingSchemeCommands, ClearedColumnsTravelByNameOnly) {
  tabulane::testing::TempHome home;
  Json scheme = {{"id", "c"}, {"name", "n"}, {"updatedAt", ""}, {"target", {{"columns", {"工号"}}}},
                 {"clearedColumns", {"工号"}}};
  dispatch::Reply saved = run_scheme_command("save_mapping_scheme", {{"scheme", scheme}});
  ASSERT_TRUE(saved.ok) << saved.failure_text();
  const std::string file = read_file(folder(home) / "c.json");
  EXPECT_TRUE(file.ends_with("  \"fixedValues\": {},\n  \"clearedColumns\": [\n    \"工号\"\n  ]\n}")) << file;
  dispatch::Reply loaded = run_scheme_command("load_mapping_scheme", {{"id", "c"}});
  ASSERT_TRUE(loaded.ok) << loaded.failure_text();
  EXPECT_EQ(Json::parse(loaded.json)["clearedColumns"], Json({"工号"}));

  auto arrays = read_mapping_scheme(R"(["a","b","",[["x"]],{},[],[],[],{}])");
  ASSERT_TRUE(arrays.ok()) << arrays.error();
  EXPECT_TRUE(arrays->cleared_columns.empty());
  EXPECT_EQ(read_mapping_scheme(R"({"id":"a","name":"b","updatedAt":"","target":{"columns":[]},"clearedColumns":[1]})").error(),
            "invalid type: integer `1`, expected a string at line 1 column 79");
}

TEST(MappingSchemeCommands, SaveRefusalsInTheirOrder) {
  tabulane::testing::TempHome home;
  auto scheme = [](const char* id, const char* name, Json columns) {
    return Json{{"id", id}, {"name", name}, {"updatedAt", ""}, {"target", {{"columns", columns}}}};
  };
  struct Case {
    Json scheme;
    const char* text;
  } cases[] = {
      {scheme("a/b", "  ", Json::array()), "请填写方案名称。"},
      {scheme("a/b", "x", Json::array()), "目标列不能为空。"},
      {scheme("a/b", "x", {"c"}), "方案 ID 无效。"},
      {scheme("..", "x", {"c"}), "方案 ID 无效。"},
      {scheme("a:b", "x", {"c"}), "方案 ID 无效。"},
      {scheme("a\x01" "b", "x", {"c"}), "方案 ID 无效。"},
      {scheme("a\nb", "x", {"c"}), "方案 ID 无效。"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_scheme_command("save_mapping_scheme", {{"scheme", c.scheme}}).failure_text(), c.text) << c.scheme;
  // The name and column checks come before anything touches the disk.
  EXPECT_FALSE(fs::exists(folder(home)));
  for (const char* command : {"load_mapping_scheme", "delete_mapping_scheme"})
    for (const char* id : {"a\\b", "a\tb", " ", "a\x7f"})
      EXPECT_EQ(run_scheme_command(command, {{"id", id}}).failure_text(), "方案 ID 无效。") << command << id;
}

TEST(MappingSchemeCommands, ListingTakesWholeSchemesNewestFirst) {
  tabulane::testing::TempHome home;
  auto body = [](const char* id, const char* at) {
    return std::string(R"({"id":")") + id + R"(","name":"n)" + id + R"(","updatedAt":")" + at +
           R"(","target":{"columns":["x"]}})";
  };
  ASSERT_TRUE(run_scheme_command("save_mapping_scheme", {{"scheme", Json{{"id", "new"}, {"name", "新"}, {"updatedAt", ""},
                                                          {"target", {{"columns", {"x"}}}}}}}).ok);
  fs::path dir = folder(home);
  auto write = [&](const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; };
  write("old.json", body("inside", "1000"));
  write("older.json", body("older", "999"));
  write("undated.json", body("undated", ""));
  write("upper.JSON", body("upper", "2000"));
  write(".json", body("bare", "2000"));
  write("other.txt", body("other", "2000"));
  write("broken.json", body("broken", "2000") + ",");
  fs::create_directory(dir / "folder.json");
  Json list = Json::parse(run_scheme_command("list_mapping_schemes", Json::object()).json);
  std::vector<std::string> ids;
  for (const auto& e : list) ids.push_back(e["id"]);
  // The id written inside the file is listed, sorted by `updatedAt` as
  // text: "999" above today's seconds, which stand above "1000".
  EXPECT_EQ(ids, (std::vector<std::string>{"older", "new", "inside", "undated"}));
  EXPECT_EQ(run_scheme_command("load_mapping_scheme", {{"id", "broken"}}).failure_text(),
            "方案文件损坏：trailing characters at line 1 column 79");
}

}  // namespace
}  // namespace tabulane::mapping
