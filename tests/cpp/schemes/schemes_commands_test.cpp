// The three scheme listings through the dispatcher: each lists its own kind's
// folder only, newest first, as {"id", "name", "updatedAt"}, whatever the
// call's arguments.
#include <gtest/gtest.h>

#include "dispatch/dispatch.h"
#include "storage/scheme_store.h"
#include "storage/temp_home.h"

namespace tabulane::storage {
namespace {

using dispatch::Json;
using OJson = nlohmann::ordered_json;

// Ordered JSON keeps the keys as id, name, updatedAt.
OJson record(const char* id, const char* name, const char* at) {
  return OJson{{"id", id}, {"name", name}, {"updatedAt", at}};
}

TEST(SchemeListings, EachKindListsItsOwnFolderNewestFirst) {
  tabulane::testing::TempHome home;
  // The older scheme is written first and also comes first by id, so neither order can pass for
  // newest first.
  ASSERT_TRUE(write_scheme_file(kReplaceSchemes, "r1", record("r1", "旧", "1600000000")).ok());
  ASSERT_TRUE(write_scheme_file(kReplaceSchemes, "r2", record("r2", "新", "1700000000")).ok());
  OJson mapping = record("m1", "映射", "1650000000");
  // An extra key that the expected listing does not have: only the three fields are given back.
  mapping["target"] = OJson{{"columns", {"x"}}};
  ASSERT_TRUE(write_scheme_file(kMappingSchemes, "m1", mapping).ok());
  // No template fill scheme is written, so that listing must give an empty list and not fail.
  struct Case {
    const char* command;
    const char* reply;
  } cases[] = {
      {"list_replace_schemes",
       R"([{"id":"r2","name":"新","updatedAt":"1700000000"},{"id":"r1","name":"旧","updatedAt":"1600000000"}])"},
      {"list_template_fill_schemes", "[]"},
      {"list_mapping_schemes", R"([{"id":"m1","name":"映射","updatedAt":"1650000000"}])"},
  };
  for (const auto& c : cases) {
    // An empty object, an id that belongs to another command, and null must all give the same
    // reply.
    for (const Json& body : {Json::object(), Json{{"id", "r1"}}, Json()}) {
      dispatch::Reply r = dispatch::call_command(c.command, body);
      ASSERT_TRUE(r.ok) << c.command << " " << r.failure_text();
      // Compared as raw text, so key order and the absence of spaces count.
      EXPECT_EQ(r.json, c.reply) << c.command;
    }
  }
}

}  // namespace
}  // namespace tabulane::storage
