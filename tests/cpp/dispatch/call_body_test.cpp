// Reading a call's body: nesting at the limit is refused before parsing, with
// the invalid-args text naming the key and the place; everything below the
// limit reads as before; a body nested 100,000 levels deep is answered, not a
// crash.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "common/utf8.h"
#include "dispatch/args.h"
#include "dispatch/call_body.h"
#include "dispatch/dispatch.h"
#include "dispatch/registry.h"

namespace tabulane::dispatch {
namespace {

std::string nested(size_t levels, char open = '[', char close = ']', const std::string& inner = "") {
  return std::string(levels, open) + inner + std::string(levels, close);
}

// {"a":{"a":...{}...}} with `levels` objects in all.
std::string nested_objects(size_t levels) {
  std::string s;
  for (size_t i = 1; i < levels; ++i) s += "{\"a\":";
  s += "{}";
  s += std::string(levels - 1, '}');
  return s;
}

TEST(CallBody, TheLimitIsReachedAtOneHundredTwentyEightLevels) {
  struct Case {
    std::string text;
    bool too_deep;
    std::string key;
    std::string where;
  } cases[] = {
      {nested(127), false, "", ""},
      {nested(128), true, "", "recursion limit exceeded at line 1 column 128"},
      {nested_objects(127), false, "", ""},
      {nested_objects(128), true, "a", "recursion limit exceeded at line 1 column 636"},
      {"{\"req\":" + nested(126) + "}", false, "", ""},
      {"{\"req\":" + nested(127) + "}", true, "req", "recursion limit exceeded at line 1 column 134"},
      // Brackets inside strings, escaped quotes and backslashes do not count.
      {"{\"a\":\"" + std::string(500, '[') + "\\\"\\\\\",\"b\":" + nested(126) + "}", false, "", ""},
      {"{\"x\":1,\"\\u0070ath\":" + nested(127) + "}", true, "path", ""},
      {"{\"x\":[\"k\",{\"y\":1}],\"deep\":" + nested(127) + "}", true, "deep", ""},
      {"{\n\"a\": 1,\n  \"b\": " + nested(127) + "\n}", true, "b", "recursion limit exceeded at line 3 column 134"},
  };
  for (const Case& c : cases) {
    auto deep = find_too_deep(c.text);
    ASSERT_EQ(deep.has_value(), c.too_deep) << c.text.substr(0, 80);
    if (!deep) {
      EXPECT_TRUE(std::holds_alternative<Json>(read_json_body(c.text).value()));
      continue;
    }
    EXPECT_EQ(deep->key, c.key);
    if (!c.where.empty()) {
      EXPECT_EQ(deep->where, c.where);
    }
  }
}

TEST(CallBody, EmptyIsNullAndBadTextIsRefused) {
  EXPECT_TRUE(std::get<Json>(read_json_body("").value()).is_null());
  for (const char* bad : {"{", "[1,]", " ", "{\"a\":\"\xFF\"}", "nul"}) {
    auto r = read_json_body(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), kBodyNotJsonText);
  }
}

// The first argument a command reads answers for the whole body.
TEST(CallBody, DeepBodiesAreArgumentFailuresOfTheCommand) {
  const std::string deep = nested(100000);
  struct Case {
    const char* command;
    std::string body;
    bool ok;
    std::string text;
  } cases[] = {
      {"list_excel_sheets", "{\"path\":" + deep + "}", false,
       "invalid args `path` for command `list_excel_sheets`: recursion limit exceeded at line 1 column 135"},
      {"preview_merge_excel", "{\"selectedFiles\":" + nested_objects(100000) + "}", false,
       "invalid args `selectedFiles` for command `preview_merge_excel`: recursion limit exceeded at line 1 column 648"},
      {"list_sheet_columns", "{\"path\":\"a\",\"junk\":" + deep + "}", false,
       "invalid args `junk` for command `list_sheet_columns`: recursion limit exceeded at line 1 column 146"},
      {"list_excel_sheets", deep, false,
       "invalid args `path` for command `list_excel_sheets`: recursion limit exceeded at line 1 column 128"},
      {"write_merge_file", "{\"path\":\"p\",\"data\":" + deep + "}", false,
       "invalid args `data` for command `write_merge_file`: recursion limit exceeded at line 1 column 146"},
      // A command that reads no argument reads nothing of it; an unknown name stays unknown.
      {"is_debug_build", deep, true, "false"},
      {"Merge_excel", deep, false, "Command Merge_excel not found"},
  };
  for (const Case& c : cases) {
    auto body = read_json_body(c.body, byte_array_key(c.command));
    ASSERT_TRUE(body.ok());
    Reply r = call_command(c.command, std::move(body).value());
    EXPECT_EQ(r.ok, c.ok) << c.command;
    EXPECT_EQ(r.ok ? r.json : r.failure_text(), c.text) << c.command;
  }
}

// The body as it arrives, in chunks of every size: the same value (or the
// same refusal) as the whole text, however the chunks cut it.
TEST(CallBody, ChunksReadLikeTheWholeText) {
  const std::string texts[] = {
      R"({"path":"a\"b\\","data":[0,1,22,255],"n":{"x":[1,[2]]}})",
      "{\n \"a\" : [ 1 , 2 ] ,\n \"data\" : [1 ,2\n,3] }",
      R"({"data":[1,256],"path":"x"})",
      R"({"data":[1,],"path":"x"})",
      R"({"data":[01]})",
      R"({"data":"text","data":[5]})",
      R"({"data":[5],"data":"text"})",
      R"({"da\u0074a":[7,8]})",
      "{\"data\":[1,2]" + nested(127) + "}",
      "{\"x\":1,\n\"data\":[1,2,3],\"deep\":" + nested(127) + "}",
      R"([1,2,3])",
      R"({"data":[1,2,3])",
      "",
  };
  for (const std::string& text : texts) {
    auto whole = read_json_body(text, "data");
    for (size_t step : {size_t(1), size_t(2), size_t(3), size_t(5), size_t(7)}) {
      CallBodyReader reader("data");
      for (size_t at = 0; at < text.size(); at += step) reader.feed(std::string_view(text).substr(at, step));
      auto chunked = reader.finish();
      ASSERT_EQ(chunked.ok(), whole.ok()) << text << " step " << step;
      if (!whole.ok()) {
        EXPECT_EQ(chunked.error(), whole.error());
        continue;
      }
      ASSERT_EQ(chunked->index(), whole->index()) << text;
      if (auto* deep = std::get_if<NestedTooDeep>(&*whole)) {
        EXPECT_EQ(std::get<NestedTooDeep>(*chunked).key, deep->key);
        EXPECT_EQ(std::get<NestedTooDeep>(*chunked).where, deep->where);
      } else {
        EXPECT_EQ(std::get<Json>(*chunked), std::get<Json>(*whole)) << text << " step " << step;
      }
    }
  }
}

// What the byte-array key gives: plain arrays of numbers 0..255 as bytes, in
// place of a JSON value per byte; everything else exactly as the JSON parser
// reads it, so that the argument reader refuses it with its own text.
TEST(CallBody, TheByteArrayKeyIsReadAsBytes) {
  struct Case {
    const char* body;
    bool binary;  // the value of "data" is a binary value
    const char* value;  // "data" as JSON (binary: its bytes as a JSON array)
  } cases[] = {
      {R"({"path":"p","data":[0,9,10,99,100,255]})", true, "[0,9,10,99,100,255]"},
      {R"({"data":[]})", true, "[]"},
      {"{\"data\" :\n [ 1,\t2 ,3 ] }", true, "[1,2,3]"},
      {R"({"data":[1,2],"data":[3]})", true, "[3]"},
      {R"({"data":[1,2],"data":"x"})", false, R"("x")"},
      {R"({"data":"x","data":[4]})", true, "[4]"},
      {R"({"data":[1,256]})", false, "[1,256]"},
      {R"({"data":[1,-2]})", false, "[1,-2]"},
      {R"({"data":[1,2.5]})", false, "[1,2.5]"},
      {R"({"data":[1,"2"]})", false, R"([1,"2"])"},
      {R"({"data":[1,[2]]})", false, "[1,[2]]"},
      {R"({"data":[1e2]})", false, "[100.0]"},
      {R"({"data":{"0":1}})", false, R"({"0":1})"},
      {R"({"x":{"data":[1,2]},"data":null})", false, "null"},
  };
  for (const Case& c : cases) {
    auto body = read_json_body(c.body, "data");
    ASSERT_TRUE(body.ok()) << c.body;
    const Json& v = std::get<Json>(*body)["data"];
    EXPECT_EQ(v.is_binary(), c.binary) << c.body;
    Json seen = v.is_binary() ? Json(std::vector<int>(v.get_binary().begin(), v.get_binary().end())) : v;
    EXPECT_EQ(seen, Json::parse(c.value)) << c.body;
  }
  // A nested "data" is an ordinary value; other keys are untouched.
  auto nested_key = read_json_body(R"({"x":{"data":[1,2]},"list":[1,2]})", "data");
  EXPECT_FALSE(std::get<Json>(*nested_key)["x"]["data"].is_binary());
  EXPECT_FALSE(std::get<Json>(*nested_key)["list"].is_binary());
  // Bad text stays bad text.
  for (const char* bad : {R"({"data":[1,]})", R"({"data":[01]})", R"({"data":[1 2]})", R"({"data":[1,2)",
                          R"({"data":[1,2]]})"}) {
    auto r = read_json_body(bad, "data");
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), kBodyNotJsonText);
  }
}

// What the text-rows key gives: a table of plain strings read straight into
// one value, which take_rows_arg reads as the rows the JSON gives; anything
// else exactly as the JSON parser and the argument reader take it, whole or
// in chunks of any size.
TEST(CallBody, TheTextRowsKeyReadsLikeJson) {
  struct Case {
    std::string body;
    bool fast;  // the value of "rows" is read as text rows
  } cases[] = {
      {R"({"rows":[["a","b"],["c"]],"n":1})", true},
      {R"({"rows":[]})", true},
      {R"({"rows":[[]]})", true},
      {R"({"rows":[[""],["",""]]})", true},
      {"{\"rows\" :\n [ [\"a\" , \"b\"] ,\r\n\t[\"中文\"] ] }", true},
      {R"({"rows":[["a"]],"rows":[["b"]]})", true},
      {R"({"rows":5,"rows":[["b"]]})", true},
      {R"({"x":{"rows":[["a"]]},"rows":[["b"]]})", true},
      {R"({"rows":[["a\"b","c"]]})", false},
      {R"({"rows":[["x"],["\u4e2d\n"]]})", false},
      {R"({"rows":[["a",1]]})", false},
      {R"({"rows":[["a"],"b"]})", false},
      {R"({"rows":[["a",["b"]]]})", false},
      {R"({"rows":[{"a":"b"}]})", false},
      {R"({"rows":"x"})", false},
      {R"({"rows":null})", false},
      {R"({"rows":[["a"]],"rows":5})", false},
      {R"({"x":1})", false},
      {R"([["a"]])", false},
      {"{\"rows\":[[\"\xff\"]]}", false},
      {"{\"rows\":[[\"a\tb\"]]}", false},
      {R"({"rows":[["a"],]})", false},
      {R"({"rows":[["a" "b"]]})", false},
      {R"({"rows":[["a"]})", false},
      {R"({"rows":[["a"],["b"]]]})", false},
      {R"({"rows":[["a"],["b"])", false},
      {"{\"rows\":[[\"a\"]],\"deep\":" + nested(127) + "}", false},
      {"{\"rows\":[[\"a\"]," + nested(126) + "]}", false},
  };
  auto taken = [](Result<CallBody> body) -> std::string {
    if (!body.ok()) return "body: " + body.error();
    auto rows = take_rows_arg(PageCall{"finalize_mapping_apply", std::move(body).value()}, "rows");
    return rows.ok() ? "rows: " + Json(*rows).dump() : "failure: " + rows.error();
  };
  for (const Case& c : cases) {
    const std::string expected = taken(read_json_body(c.body));
    auto whole = read_json_body(c.body, {}, "rows");
    const bool fast = whole.ok() && std::holds_alternative<Json>(*whole) && std::get<Json>(*whole).is_object() &&
                      std::get<Json>(*whole).value("rows", Json()).is_binary();
    EXPECT_EQ(fast, c.fast) << c.body;
    EXPECT_EQ(taken(std::move(whole)), expected) << c.body;
    for (size_t step : {size_t(1), size_t(2), size_t(3), size_t(5), size_t(7)}) {
      CallBodyReader reader({}, kMaxNesting, "rows");
      for (size_t at = 0; at < c.body.size(); at += step) reader.feed(std::string_view(c.body).substr(at, step));
      EXPECT_EQ(taken(reader.finish()), expected) << c.body << " step " << step;
    }
  }
  // A table of many rows reads as the JSON.
  std::string large = "{\"rows\":[";
  for (int r = 0; r < 30000; ++r) {
    if (r) large += ',';
    large += "[\"行" + std::to_string(r) + "\",\"\"" + (r % 7 ? ",\"x\"" : "") + "]";
  }
  large += "]}";
  auto fast = read_json_body(large, {}, "rows");
  ASSERT_TRUE(fast.ok());
  EXPECT_TRUE(std::get<Json>(*fast)["rows"].is_binary());
  EXPECT_EQ(taken(std::move(fast)), taken(read_json_body(large)));
  // finalize_mapping_apply, which the view hands every row it collected, takes it.
  EXPECT_EQ(text_rows_key("finalize_mapping_apply"), "rows");
}

// write_merge_file's `data` takes the byte path: through the reader its
// refusals are those of the argument reader, its bytes are written as sent.
TEST(CallBody, WriteMergeFileTakesItsDataAsBytes) {
  char dir_template[] = "/tmp/tabulane-bytes-XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  const std::string target = dir + "/out.bin";
  auto call = [&](const std::string& data) {
    auto body = read_json_body("{\"path\":" + Json(target).dump() + ",\"data\":" + data + "}",
                               byte_array_key("write_merge_file"));
    EXPECT_TRUE(body.ok());
    return call_command("write_merge_file", std::move(body).value());
  };
  Reply ok = call("[0,1,2,254,255]");
  ASSERT_TRUE(ok.ok) << ok.failure_text();
  std::FILE* f = std::fopen(target.c_str(), "rb");
  unsigned char got[8] = {};
  size_t n = std::fread(got, 1, sizeof got, f);
  std::fclose(f);
  EXPECT_EQ(std::vector<unsigned char>(got, got + n), (std::vector<unsigned char>{0, 1, 2, 254, 255}));
  EXPECT_EQ(call("[1,256]").failure_text(),
            "invalid args `data` for command `write_merge_file`: invalid value: integer `256`, expected u8");
  EXPECT_EQ(call("[1,-1]").failure_text(),
            "invalid args `data` for command `write_merge_file`: invalid value: integer `-1`, expected u8");
  EXPECT_EQ(call("\"abc\"").failure_text(),
            "invalid args `data` for command `write_merge_file`: invalid type: string \"abc\", expected a sequence");
  std::remove(target.c_str());
  rmdir(dir.c_str());
}

// A large array is held once, as bytes: reading 64 MB of numbers costs about
// the bytes, not a JSON value per byte (which would be 16 bytes and more).
TEST(CallBody, ALargeByteArrayCostsAboutItsBytes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator and shadow memory make resident sizes meaningless";
#endif
  constexpr size_t kBytes = 64u << 20;
  auto status_kib = [](const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    unsigned long kib = 0;
    const std::string format = std::string(field) + ": %lu kB";
    while (std::fgets(line, sizeof line, status)) std::sscanf(line, format.c_str(), &kib);
    std::fclose(status);
    return size_t(kib) * 1024;
  };
  pid_t child = fork();
  if (child == 0) {
    const size_t start = status_kib("VmRSS");
    CallBodyReader reader("data");
    reader.feed(R"({"data":[)");
    std::string chunk;
    for (size_t i = 0; i < kBytes; i += 1 << 16) {
      chunk.clear();
      for (size_t j = 0; j < (1 << 16); ++j) {
        if (i + j) chunk += ',';
        chunk += std::to_string((i + j) & 0xFF);
      }
      reader.feed(chunk);
    }
    reader.feed("]}");
    auto body = reader.finish();
    bool right = body.ok() && std::get<Json>(*body)["data"].get_binary().size() == kBytes &&
                 std::get<Json>(*body)["data"].get_binary()[1000] == (1000 & 0xFF);
    // Generous: under twice the bytes above what the process held at the start.
    _exit(right && status_kib("VmHWM") - start < 2 * kBytes ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(CallBody, TabulaneCallRefusesADeepArgument) {
  char path[] = "/tmp/tabulane-deep-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string body = "{\"path\":" + nested(100000) + "}";
  ASSERT_EQ(write(fd, body.data(), body.size()), ssize_t(body.size()));
  close(fd);
  std::string cmd = std::string(TABULANE_CALL) + " list_excel_sheets - < " + path;
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  int status = pclose(pipe);
  unlink(path);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(out, "invalid args `path` for command `list_excel_sheets`: recursion limit exceeded at line 1 column 135\n");
}

// Replies are written with the one repair rule, never failing on a bad text.
TEST(Reply, IllFormedTextIsRepairedByTheOneRule) {
  for (const std::string& text : {std::string("a\x80" "b"), std::string("\xE4\xB8"), std::string("\xED\xA0\x80 x"),
                                  std::string("ok 中文")}) {
    Reply ok = Reply::success(ReplyJson{{"name", text}, {"list", {text}}});
    ReplyJson back = ReplyJson::parse(ok.json);
    EXPECT_EQ(back["name"], common::to_valid_utf8(text));
    EXPECT_EQ(back["list"][0], common::to_valid_utf8(text));
    EXPECT_EQ(Reply::failure(text).failure_text(), common::to_valid_utf8(text));
  }
}

// A call body in byte frames gives the arguments it carries; anything that
// does not fit the layout exactly is refused without reading past its end.
void put_frame_count(std::string& out, size_t n) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xff);
}

std::string framed_body_text(const std::string& json, const std::vector<std::pair<std::string, std::string>>& arrays) {
  std::string out = "TBF1";
  put_frame_count(out, json.size());
  out += json;
  put_frame_count(out, arrays.size());
  for (const auto& [path, bytes] : arrays) {
    put_frame_count(out, path.size());
    out += path;
    put_frame_count(out, bytes.size());
    out += bytes;
  }
  return out;
}

TEST(Frames, AFramedBodyGivesItsArgumentsWithTheBytesInPlace) {
  const std::string bytes("\x00\x01\xff", 3);
  auto body = read_framed_body(framed_body_text(R"({"path":"/tmp/结果.xlsx","data":null})", {{R"(["data"])", bytes}}), "data");
  ASSERT_TRUE(body.ok()) << body.error();
  PageCall call{"write_merge_file", std::move(body).value()};
  auto path = take_string_arg(call, "path");
  auto data = take_bytes_arg(call, "data");
  ASSERT_TRUE(path.ok() && data.ok());
  EXPECT_EQ(*path, "/tmp/结果.xlsx");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->data()), data->size()), bytes);

  // A body nested too deep keeps its refusal.
  auto deep = read_framed_body(framed_body_text(R"({"path":)" + std::string(200, '[') + std::string(200, ']') + R"(,"data":null})",
                                      {{R"(["data"])", "x"}}));
  ASSERT_TRUE(deep.ok());
  EXPECT_TRUE(std::holds_alternative<NestedTooDeep>(*deep));
}

TEST(Frames, AMalformedFramedBodyIsRefused) {
  const std::string good = framed_body_text(R"({"path":"p","data":null})", {{R"(["data"])", "abc"}});
  ASSERT_TRUE(read_framed_body(good).ok());
  // Cut anywhere, or run on past its last array.
  for (size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(read_framed_body(good.substr(0, n)).ok()) << n;
  EXPECT_FALSE(read_framed_body(good + "x").ok());
  std::string huge = good;
  huge[good.size() - 4] = '\xff';  // the array's length: past the end
  huge[good.size() - 5] = '\xff';
  EXPECT_FALSE(read_framed_body(huge.substr(0, good.size() - 3)).ok());

  const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> bad = {
      {R"({"data":1})", {{R"(["data"])", "a"}}},             // not null there
      {R"({"p":null})", {{R"(["data"])", "a"}}},             // no such key
      {R"({"a":{"b":null}})", {{R"(["a","b"])", "a"}}},      // not top-level
      {R"([null])", {{R"([0])", "a"}}},                      // not an object
      {R"(null)", {{R"([])", "a"}}},                         // the whole body
      {R"({"data":null})", {{R"([["data"]])", "a"}}},        // nested path
      {R"({"data":null})", {{"[" + std::string(300, '[') , "a"}}},  // deep, unparsed
      {R"({"data":null})", {{R"(not json)", "a"}}},
      {R"({"data":null)", {}},                                // JSON cut short
  };
  for (const auto& [json, arrays] : bad) {
    auto r = read_framed_body(framed_body_text(json, arrays));
    EXPECT_FALSE(r.ok()) << json;
  }
  std::string magic = good;
  magic[3] = '2';
  EXPECT_FALSE(read_framed_body(magic).ok());
}

}  // namespace
}  // namespace tabulane::dispatch
