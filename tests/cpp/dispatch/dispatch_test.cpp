#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "dispatch/args.h"
#include "dispatch/busy.h"
#include "dispatch/dispatch.h"
#include "dispatch/registry.h"
#include "split/split_commands.h"
#include "storage/temp_home.h"

namespace tabulane::dispatch {
namespace {

Reply call(const std::string& name, const char* body) {
  return call_command(name, Json::parse(body));
}

// The names the page's own code invokes, read from its sources: every one
// that is a program command (not "plugin:…") must be registered and answer
// something other than "Command {} not found".
std::set<std::string> page_command_names() {
  std::set<std::string> names;
  const std::regex call(R"re(invoke(?:<[^>]*>)?\(\s*"([^"]+)")re");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(TABULANE_PAGE_SOURCES)) {
    if (entry.path().extension() != ".ts") continue;
    std::ifstream in(entry.path());
    std::string text((std::istreambuf_iterator<char>(in)), {});
    for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
      std::string name = (*it)[1];
      if (name.rfind("plugin:", 0) != 0) names.insert(name);
    }
  }
  return names;
}

TEST(Dispatch, EveryCommandThePageInvokesIsRegisteredAndAnswers) {
  const std::set<std::string> names = page_command_names();
  ASSERT_FALSE(names.empty()) << "no invoke(\"…\") found under " << TABULANE_PAGE_SOURCES;
  for (const std::string& name : names) {
    EXPECT_NE(find_command(name), nullptr) << name;
    // With no arguments at all: an argument failure, a message or a reply,
    // never the shell's not-found.
    Reply r = call_command(name, Json::object());
    EXPECT_FALSE(!r.ok && r.failure_text() == not_found_text(name)) << name;
  }
}

TEST(Dispatch, NamesMatchExactly) {
  for (const char* unknown : {"Merge_excel", "merge_excel ", " merge_excel", "", "merge_excel\n", "plugin:app|name"}) {
    EXPECT_EQ(find_command(unknown), nullptr) << unknown;
    Reply r = call_command(unknown, Json::object());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure_text(), std::string("Command ") + unknown + " not found");
  }
  // Every registered name answers through its own entry, once.
  for (std::string_view name : command_names()) {
    const CommandEntry* e = find_command(name);
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(e->name, name);
  }
}

TEST(Dispatch, ACommandWithoutArgumentsReadsNone) {
  tabulane::testing::TempHome home;  // the listing creates its folder
  for (const Json& body : {Json::object(), Json::parse(R"({"x": [1], "id": 5})"), Json::array({1}), Json("text"), Json()}) {
    Reply r = call_command("list_replace_schemes", body);
    EXPECT_FALSE(!r.ok && r.failure_text().find("key") != std::string::npos) << body.dump() << " " << r.json;
  }
}

struct ArgCase {
  const char* command;
  const char* body;
  const char* expected;  // exact failure text, or a prefix ending in '*'
};

void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.command << " " << c.body; }

class ArgFailures : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ArgFailures, AnswerWithTheFixedTexts) {
  const ArgCase& c = GetParam();
  Reply r = call(c.command, c.body);
  ASSERT_FALSE(r.ok) << r.json;
  std::string want = c.expected;
  if (!want.empty() && want.back() == '*') {
    want.pop_back();
    EXPECT_EQ(r.failure_text().substr(0, want.size()), want);
  } else {
    EXPECT_EQ(r.failure_text(), want);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ArgFailures,
    ::testing::Values(
        ArgCase{"list_sheet_columns", R"({"path":"a","sheetName":"s","headerRow":"1"})",
                "invalid args `headerRow` for command `list_sheet_columns`: invalid type: string \"1\", expected u32"},
        ArgCase{"list_sheet_columns", R"({"path":"a","sheetName":"s","headerRow":4294967296})",
                "invalid args `headerRow` for command `list_sheet_columns`: *"},
        ArgCase{"list_sheet_columns", R"({"path":"a","sheetName":"s","headerRow":-1})",
                "invalid args `headerRow` for command `list_sheet_columns`: *"},
        ArgCase{"list_sheet_columns", R"({"path":"a","sheetName":"s"})",
                "command list_sheet_columns missing required key headerRow"},
        ArgCase{"list_sheet_columns", R"({"path":null,"sheetName":"s","headerRow":1})",
                "invalid args `path` for command `list_sheet_columns`: *"},
        ArgCase{"list_sheet_columns", R"([1,2])", "command list_sheet_columns missing required key path"},
        ArgCase{"write_merge_file", R"({"path":"x","data":[1,2,256]})",
                "invalid args `data` for command `write_merge_file`: *"},
        ArgCase{"write_merge_file", R"({"path":"x","data":[1,-2]})",
                "invalid args `data` for command `write_merge_file`: *"},
        ArgCase{"write_merge_file", R"({"path":"x","data":[1.5]})",
                "invalid args `data` for command `write_merge_file`: *"},
        ArgCase{"preview_merge_excel", R"({"paths":5,"headerRow":"x"})",
                "invalid args `paths` for command `preview_merge_excel`: *"},
        ArgCase{"preview_single_excel", R"({"path":"a","sheetName":"s","headerRow":1,"maxRows":null})",
                "invalid args `maxRows` for command `preview_single_excel`: *"},
        ArgCase{"merge_excel", R"({"paths":[],"selectedFiles":null,"includeSource":"yes","headerRow":1})",
                "invalid args `includeSource` for command `merge_excel`: invalid type: string \"yes\", expected a boolean"},
        ArgCase{"read_file_bytes", R"({"path":["a"]})",
                "invalid args `path` for command `read_file_bytes`: invalid type: sequence, expected a string"}));

// The readers of the kinds no built command takes yet, as the commands
// that take them will read them.
TEST(Args, ReadersOfTheOtherKindsRefuseWithTheFixedTexts) {
  PageCall c{"set_sheets_dimensions",
             Json::parse(R"({"height":"20","width":null,"rows":[["a"],[1]],"idx":[0,-1],"list":["a",2]})")};
  EXPECT_EQ(take_optional_number_arg(c, "height").error(),
            "invalid args `height` for command `set_sheets_dimensions`: invalid type: string \"20\", expected f64");
  EXPECT_FALSE(take_optional_number_arg(c, "width").value().has_value());
  EXPECT_EQ(take_rows_arg(c, "rows").error(),
            "invalid args `rows` for command `set_sheets_dimensions`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(take_index_list_arg(c, "idx").error(),
            "invalid args `idx` for command `set_sheets_dimensions`: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(take_string_list_arg(c, "list").error(),
            "invalid args `list` for command `set_sheets_dimensions`: invalid type: integer `2`, expected a string");
  EXPECT_EQ(take_record_arg(c, "request", [](const Json& v) -> Result<Json> { return v; }).error(),
            "command set_sheets_dimensions missing required key request");
}

TEST(Args, BytesPayloadIsRefusedPerKey) {
  PageCall c{"read_file_bytes", RawBytes{{1, 2, 3}}};
  auto r = take_string_arg(c, "path");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "command read_file_bytes expected a value for key path but the IPC call used a bytes payload");
}

TEST(Args, OptionalKindsTakeMissingAndNullAsNone) {
  PageCall c{"x", Json::parse(R"({"a":null,"n":2.5,"u":7})")};
  EXPECT_FALSE(take_optional_u32_arg(c, "a").value().has_value());
  EXPECT_FALSE(take_optional_u32_arg(c, "missing").value().has_value());
  EXPECT_EQ(*take_optional_number_arg(c, "n").value(), 2.5);
  EXPECT_EQ(*take_optional_number_arg(c, "u").value(), 7.0);
  EXPECT_EQ(*take_optional_u32_arg(c, "u").value(), 7u);
  EXPECT_FALSE(take_optional_u32_arg(c, "n").ok());
}

TEST(Args, ReadsEveryKind) {
  PageCall c{"x", Json::parse(R"({"s":"t","u":4294967295,"b":true,"l":["a","b"],
                                  "r":[["1"],[]],"i":[0,3],"d":[0,255]})")};
  EXPECT_EQ(take_string_arg(c, "s").value(), "t");
  EXPECT_EQ(take_u32_arg(c, "u").value(), 4294967295u);
  EXPECT_TRUE(take_bool_arg(c, "b").value());
  EXPECT_EQ(take_string_list_arg(c, "l").value(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(take_rows_arg(c, "r").value().size(), 2u);
  EXPECT_EQ(take_index_list_arg(c, "i").value(), (std::vector<uint64_t>{0, 3}));
  EXPECT_EQ(take_bytes_arg(c, "d").value().to_vector(), (std::vector<uint8_t>{0, 255}));
}

TEST(Args, IntegersBuiltInCodeReadLikeParsedOnes) {
  PageCall c{"x", Json{{"u", 1}, {"neg", -1}, {"d", Json::array({0, 255})}}};
  EXPECT_EQ(take_u32_arg(c, "u").value(), 1u);
  EXPECT_FALSE(take_u32_arg(c, "neg").ok());
  EXPECT_EQ(take_bytes_arg(c, "d").value().to_vector(), (std::vector<uint8_t>{0, 255}));
  // Bytes a transport read as bytes are read in place, not copied.
  PageCall b{"x", Json{{"d", Json::binary({7, 8, 9})}}};
  auto view = take_bytes_arg(b, "d");
  ASSERT_TRUE(view.ok());
  EXPECT_EQ(view->data(), std::get<Json>(b.body)["d"].get_binary().data());
  EXPECT_EQ(view->to_vector(), (std::vector<uint8_t>{7, 8, 9}));
}

TEST(Busy, FlagsAreIndependentTryLocks) {
  BusyGuard a(split::split_lock);
  ASSERT_TRUE(a.taken());
  BusyGuard b(split::split_lock);
  EXPECT_FALSE(b.taken());
  BusyGuard c(split::split_rows_lock);
  EXPECT_TRUE(c.taken());
  EXPECT_STREQ(split::split_rows_lock.busy_text(), "正在拆分，请勿重复点击。");
}

}  // namespace
}  // namespace tabulane::dispatch
