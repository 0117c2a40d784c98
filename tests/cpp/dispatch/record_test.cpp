// The record reader: both forms of a record from one description, the three
// array forms, fields read by name only, defaults, and the strict reading of
// a saved record's text.
#include "dispatch/record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tabulane::dispatch {
namespace {

struct Pair {
  std::string a;
  uint32_t b = 7;
  std::vector<std::string> c{"default"};
  std::optional<uint32_t> pick;
};

RecordReader<Pair> reader(ArrayForm form) {
  return RecordReader<Pair>{"struct Pair",
                            form,
                            {
                                field("a", &Pair::a, json_to_string),
                                optional_field("b", &Pair::b, json_to_u32),
                                optional_field("c", &Pair::c, json_to_string_list),
                                by_name_only(optional_field("pick", &Pair::pick, nullable(json_to_u32))),
                            }};
}

struct Case {
  const char* what;
  ArrayForm form;
  const char* json;
  const char* failure;  // nullptr: read
  const char* a = "";
  uint32_t b = 7;
  size_t c_size = 1;
};

TEST(RecordReader, ReadsBothFormsOrSaysWhy) {
  const Case cases[] = {
      {"object, defaults kept", ArrayForm::exact, R"({"a":"x","other":1})", nullptr, "x", 7, 1},
      {"object, every field", ArrayForm::exact, R"({"a":"x","b":3,"c":[]})", nullptr, "x", 3, 0},
      {"object, required absent", ArrayForm::exact, R"({"b":3})", "missing field `a`"},
      {"object, fields judged in order", ArrayForm::exact, R"({"b":"3"})", "missing field `a`"},
      {"object, null is a value", ArrayForm::exact, R"({"a":"x","b":null})",
       "invalid type: null, expected u32"},
      {"neither object nor array", ArrayForm::exact, R"("x")", "invalid type: string \"x\", expected struct Pair"},
      {"exact, all three", ArrayForm::exact, R"(["x",4,["y","z"]])", nullptr, "x", 4, 2},
      {"exact, short", ArrayForm::exact, R"(["x",4])", "invalid length 2, expected struct Pair with 3 elements"},
      {"exact, long", ArrayForm::exact, R"(["x",4,[],5])", "invalid length 4, expected struct Pair with 3 elements"},
      {"exact, length before values", ArrayForm::exact, R"([1])",
       "invalid length 1, expected struct Pair with 3 elements"},
      {"prefix, required only", ArrayForm::prefix, R"(["x"])", nullptr, "x", 7, 1},
      {"prefix, short", ArrayForm::prefix, R"([])", "invalid length 0, expected struct Pair with 1 element"},
      {"prefix, long", ArrayForm::prefix, R"(["x",1,[],2])", "invalid length 4, expected fewer elements in array"},
      {"prefix, a wrong value", ArrayForm::prefix, R"(["x","1"])", "invalid type: string \"1\", expected u32"},
      {"leading, extra ignored", ArrayForm::leading, R"(["x",1,[],2,3])", nullptr, "x", 1, 0},
      {"leading, short", ArrayForm::leading, R"([])", "invalid length 0, expected struct Pair with 3 elements"},
      {"leading, values before length", ArrayForm::leading, R"([1])", "invalid type: integer `1`, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = reader(c.form).read(Json::parse(c.json));
    if (c.failure) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), c.failure);
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->a, c.a);
    EXPECT_EQ(got->b, c.b);
    EXPECT_EQ(got->c.size(), c.c_size);
  }
}

TEST(RecordReader, NameOnlyFieldStaysOutOfTheArray) {
  auto r = reader(ArrayForm::exact);
  auto picked = r.read(Json::parse(R"({"a":"x","pick":2})"));
  ASSERT_TRUE(picked.ok());
  EXPECT_EQ(picked->pick, std::optional<uint32_t>(2));
  auto none = r.read(Json::parse(R"({"a":"x","pick":null})"));
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->pick.has_value());
  auto array = r.read(Json::parse(R"(["x",1,[]])"));
  ASSERT_TRUE(array.ok());
  EXPECT_FALSE(array->pick.has_value());
}

TEST(RecordReader, RenamedAndInLists) {
  auto other = reader(ArrayForm::exact).renamed("struct Other");
  EXPECT_EQ(other.read(Json(1)).error(), "invalid type: integer `1`, expected struct Other");
  auto list = list_of(other);
  EXPECT_EQ(list(Json::parse(R"([{"a":"x"},{}])")).error(), "missing field `a`");
  EXPECT_EQ(list(Json::object()).error(), "invalid type: map, expected a sequence");
  EXPECT_EQ(list(Json::parse(R"([{"a":"x"}])"))->size(), 1u);
}

TEST(RecordReader, SavedTextRefusesKeysGivenTwice) {
  auto r = reader(ArrayForm::leading);
  struct TextCase {
    const char* what;
    Duplicates rule;
    const char* text;
    const char* failure;
  };
  const TextCase cases[] = {
      {"plain", Duplicates::anywhere, R"({"a":"x"})", nullptr},
      {"own key twice", Duplicates::anywhere, R"({"a":"x","a":"y"})", "duplicate field `a`"},
      {"unknown key twice", Duplicates::anywhere, R"({"a":"x","q":1,"q":2})", "duplicate field `q`"},
      {"nested key twice", Duplicates::anywhere, R"({"a":"x","q":{"k":1,"k":2}})", "duplicate field `k`"},
      {"same key in two objects", Duplicates::anywhere, R"({"a":"x","q":[{"k":1},{"k":2}]})", nullptr},
      {"own fields: own key twice", Duplicates::own_fields, R"({"a":"x","a":"y"})", "duplicate field `a`"},
      {"own fields: other key twice", Duplicates::own_fields, R"({"a":"x","q":1,"q":2})", nullptr},
      {"own fields: nested", Duplicates::own_fields, R"({"a":"x","q":{"a":1,"a":2}})", nullptr},
      {"not JSON, own text", Duplicates::anywhere, R"({"a":)", "invalid JSON"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = r.read_text(c.text, "invalid JSON", c.rule);
    if (c.failure) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), c.failure);
    } else {
      EXPECT_TRUE(got.ok()) << got.error();
    }
  }
  // Without a text of its own, the parser says where and what it expected.
  auto parser = r.read_text(R"({"a":)");
  ASSERT_FALSE(parser.ok());
  EXPECT_EQ(parser.error().rfind("parse error at line 1, column 6", 0), 0u) << parser.error();
}

}  // namespace
}  // namespace tabulane::dispatch
