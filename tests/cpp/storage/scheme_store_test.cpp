#include "storage/scheme_store.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "storage/data_dir.h"
#include "storage/indented_json.h"
#include "storage/temp_home.h"

// A folder read that fails once, as a failing disk or a network folder can
// fail one read of a folder while the next succeeds: the read after
// `readdir_fails_after` more reads fails with EIO. Armed by one test below;
// every other read goes to the C library's own.
static std::atomic<int> readdir_fails_after{-1};
extern "C" struct dirent* readdir(DIR* dir) {
  static auto* real = reinterpret_cast<struct dirent* (*)(DIR*)>(dlsym(RTLD_NEXT, "readdir"));
  const int left = readdir_fails_after.load();
  if (left == 0) {
    readdir_fails_after = -1;
    errno = EIO;
    return nullptr;
  }
  if (left > 0) readdir_fails_after = left - 1;
  return real(dir);
}

namespace tabulane::storage {
namespace {

namespace fs = std::filesystem;
using OJson = nlohmann::ordered_json;
using tabulane::testing::TempHome;

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// What Python's json.dumps(obj, indent=2, ensure_ascii=False) makes of the
// JSON text in `source`.
std::string python_dumps(const fs::path& source) {
  std::string cmd =
      "/usr/bin/python3 -c 'import json,sys; "
      "sys.stdout.buffer.write(json.dumps(json.load(open(sys.argv[1],encoding=\"utf-8\")),"
      "indent=2,ensure_ascii=False).encode())' '" + source.string() + "'";
  std::string out;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  EXPECT_EQ(pclose(pipe), 0);
  return out;
}

OJson stored_record(const std::string& id, const std::string& name, const std::string& updated) {
  return OJson{{"id", id}, {"name", name}, {"updatedAt", updated}, {"rules", OJson::array()}};
}

TEST(SchemeFolders, IdRule) {
  TempHome home;
  struct Case {
    std::string id;
    const char* file;  // nullptr: refused
  } cases[] = {
      {"../x", nullptr}, {"a/b", nullptr}, {" ", nullptr},   {"", nullptr},
      {"a\\b", nullptr}, {"c:x", nullptr}, {"..", nullptr},  {"x..y", nullptr}, {".", nullptr}, {" . ", nullptr},
      {"\u3000", nullptr}, {std::string("a\0b", 3), nullptr}, {" abc ", "abc.json"}, {"x.y", "x.y.json"}, {".x", ".x.json"},
      {"方案 一", "方案 一.json"}, {"\u00a0id\u3000", "id.json"},
  };
  for (const auto& c : cases) {
    auto p = replace_scheme_path(c.id);
    if (c.file == nullptr) {
      ASSERT_FALSE(p.ok()) << c.id;
      EXPECT_EQ(p.error(), "方案 ID 无效。");
      EXPECT_FALSE(fs::exists(home.data_folder())) << "a refused id touched the disk: " << c.id;
    } else {
      ASSERT_TRUE(p.ok()) << c.id << ": " << p.error();
      EXPECT_EQ(*p, home.data_folder() / "replace-schemes" / c.file);
    }
  }
}

TEST(SchemeFolders, CreatedOnDemandAndAgainAfterRemoval) {
  TempHome home;
  for (int round = 0; round < 2; ++round) {
    auto dir = mapping_schemes_dir();
    ASSERT_TRUE(dir.ok()) << dir.error();
    EXPECT_EQ(*dir, home.data_folder() / "mapping-schemes");
    EXPECT_TRUE(fs::is_directory(*dir));
    fs::remove_all(home.data_folder());
  }
  auto data = data_dir();
  ASSERT_TRUE(data.ok());
  EXPECT_TRUE(fs::is_directory(home.data_folder()));

  setenv("XDG_DATA_HOME", (home.root() / "xdg").c_str(), 1);
  ASSERT_TRUE(template_fill_schemes_dir().ok());
  EXPECT_TRUE(fs::is_directory(home.root() / "xdg/Tabulane/template-fill-schemes"));
}

TEST(SchemeFolders, FolderThatCannotBeCreated) {
  TempHome home;
  write_bytes(home.root() / "blocker", "x");
  setenv("XDG_DATA_HOME", (home.root() / "blocker").c_str(), 1);
  auto dir = replace_schemes_dir();
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error(), "无法创建方案目录：Not a directory (os error 20)");
  auto data = data_dir();
  ASSERT_FALSE(data.ok());
  EXPECT_EQ(data.error(), "无法创建数据目录：Not a directory (os error 20)");
  // The id is checked before the folder.
  EXPECT_EQ(replace_scheme_path("a/b").error(), "方案 ID 无效。");
}

TEST(SchemeStore, SaveListLoadDelete) {
  TempHome home;
  ASSERT_TRUE(write_scheme_file(kReplaceSchemes, " old ", stored_record("old", "旧方案", "1700000000")).ok());
  ASSERT_TRUE(write_scheme_file(kReplaceSchemes, "new", stored_record("new", "新方案", "1800000000")).ok());
  ASSERT_TRUE(write_scheme_file(kReplaceSchemes, "undated", OJson{{"id", "undated"}, {"name", "无日期"}}).ok());
  // The listing shows the id inside the file, not the file name.
  ASSERT_TRUE(write_scheme_file(kReplaceSchemes, "file-name", stored_record("inner-id", "内部", "1750000000")).ok());
  fs::path folder = home.data_folder() / "replace-schemes";
  EXPECT_TRUE(fs::exists(folder / "old.json"));

  // Files the listing leaves out, and goes on.
  write_bytes(folder / "upper.JSON", read_bytes(folder / "new.json"));
  write_bytes(folder / ".json", read_bytes(folder / "new.json"));
  write_bytes(folder / "notes.txt", read_bytes(folder / "new.json"));
  write_bytes(folder / "broken.json", "{\"id\": \"broken\", ");
  write_bytes(folder / "no-name.json", "{\"id\": \"no-name\", \"updatedAt\": \"1900000000\"}");
  write_bytes(folder / "twice.json", "{\"id\": \"a\", \"name\": \"b\", \"name\": \"c\"}");
  write_bytes(folder / "extra-twice.json",  // unknown keys are the kind's business
              "{\"id\": \"extra\", \"name\": \"e\", \"updatedAt\": \"1650000000\", \"x\": 1, \"x\": {\"k\": 1, \"k\": 2}}");
  write_bytes(folder / "bad-utf8.json", "{\"id\": \"u\", \"name\": \"\xff\"}");
  write_bytes(folder / "array.json", "[\"arr\", \"数组\", \"1600000000\", []]");
  fs::create_directory(folder / "folder.json");

  auto list = list_schemes(kReplaceSchemes, read_scheme_summary);
  ASSERT_TRUE(list.ok()) << list.error();
  std::vector<std::string> ids;
  for (const auto& s : *list) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"new", "inner-id", "old", "extra", "arr", "undated"}));
  EXPECT_EQ((*list)[1].name, "内部");
  EXPECT_EQ((*list)[1].updated_at, "1750000000");

  auto text = read_scheme_file(kReplaceSchemes, "  old");
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(OJson::parse(*text), stored_record("old", "旧方案", "1700000000"));
  EXPECT_EQ(read_scheme_file(kReplaceSchemes, "gone").error(), "方案不存在。");
  EXPECT_EQ(read_scheme_file(kReplaceSchemes, "bad-utf8").error(), "文件内容不是有效的 UTF-8 文本");
  EXPECT_EQ(read_scheme_file(kReplaceSchemes, "folder").error(), "这是文件夹，不是文件：" + (folder / "folder.json").string());

  EXPECT_TRUE(delete_scheme_file(kReplaceSchemes, "old").ok());
  EXPECT_FALSE(fs::exists(folder / "old.json"));
  EXPECT_TRUE(delete_scheme_file(kReplaceSchemes, "old").ok());  // already gone: done
  EXPECT_EQ(delete_scheme_file(kReplaceSchemes, "../old").error(), "方案 ID 无效。");
  EXPECT_EQ(read_scheme_file(kReplaceSchemes, "x..y").error(), "方案 ID 无效。");
  EXPECT_EQ(write_scheme_file(kReplaceSchemes, "a:b", stored_record("a", "b", "")).error(), "方案 ID 无效。");
}

TEST(SchemeStore, AnEntryTheFolderCannotGiveIsSkippedAndTheRestListed) {
  TempHome home;
  for (const char* id : {"a", "b", "c", "d"})
    ASSERT_TRUE(write_scheme_file(kReplaceSchemes, id, stored_record(id, id, "1700000000")).ok());
  readdir_fails_after = 3;  // past ".", ".." or the first schemes, wherever they come
  auto list = list_schemes(kReplaceSchemes, read_scheme_summary);
  readdir_fails_after = -1;
  ASSERT_TRUE(list.ok()) << list.error();
  std::vector<std::string> ids;
  for (const auto& s : *list) ids.push_back(s.id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(SchemeStore, EqualTimesKeepFolderOrder) {
  TempHome home;
  for (const char* id : {"a", "b", "c"})
    ASSERT_TRUE(write_scheme_file(kTemplateFillSchemes, id, stored_record(id, id, "1700000000")).ok());
  std::vector<std::string> folder_order;
  for (const auto& e : fs::directory_iterator(home.data_folder() / "template-fill-schemes"))
    folder_order.push_back(e.path().stem().string());
  auto list = list_schemes(kTemplateFillSchemes, read_scheme_summary);
  ASSERT_TRUE(list.ok());
  std::vector<std::string> ids;
  for (const auto& s : *list) ids.push_back(s.id);
  EXPECT_EQ(ids, folder_order);
}

TEST(SchemeStore, FileIsByteIdenticalToPythonIndentedDump) {
  TempHome home;
  const char* source = R"({
    "id": "replace-scheme-1", "name": "中文 名称 😀", "updatedAt": "1765800000",
    "mode": "partial",
    "rules": [{"find": "a\"b\\c/d", "replace": "\t\n\r\b\f\u0001\u001f\u007f\u2028"}],
    "scope": {"headerRow": 1, "columnScope": "all", "columns": []},
    "empty": {}, "nested": [[], {}, [{}], [[1, 2]]],
    "numbers": [0, -12, 18446744073709551615, -9223372036854775808, 1.0, 0.1, -0.0, 100.0,
                1e15, 1234567890123456.7, 1e16, 1e-4, 1e-5, 2.5e-7, 12345.678, 5e-324,
                1.7976931348623157e308, 3.0e20, 0.000123],
    "flags": [true, false, null],
    "zorder": 1, "akey": 2
  })";
  fs::path src = home.root() / "record.json";
  write_bytes(src, source);
  ASSERT_TRUE(write_scheme_file(kReplaceSchemes, "r", OJson::parse(source)).ok());
  std::string ours = read_bytes(home.data_folder() / "replace-schemes" / "r.json");
  EXPECT_EQ(ours, python_dumps(src));
  EXPECT_EQ(ours.rfind("{\n  \"id\": \"replace-scheme-1\",\n  \"name\"", 0), 0u);
  EXPECT_NE(ours.back(), '\n');
}

TEST(SchemeStore, FailedWriteKeepsNothingHalfWritten) {
  TempHome home;
  ASSERT_TRUE(write_scheme_file(kMappingSchemes, "keep", stored_record("keep", "保留", "1")).ok());
  fs::path folder = home.data_folder() / "mapping-schemes";
  std::string before = read_bytes(folder / "keep.json");
  // A folder where the file belongs: the rename cannot replace it.
  fs::create_directory(folder / "blocked.json");
  auto saved = write_scheme_file(kMappingSchemes, "blocked", stored_record("blocked", "x", "2"));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "保存方案失败：Is a directory (os error 21)");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"blocked.json", "keep.json"}));  // no temporary left
  // Saving again replaces the file whole.
  ASSERT_TRUE(write_scheme_file(kMappingSchemes, "keep", OJson{{"id", "keep"}, {"name", "短"}}).ok());
  EXPECT_EQ(read_bytes(folder / "keep.json"), "{\n  \"id\": \"keep\",\n  \"name\": \"短\"\n}");
  EXPECT_NE(before, read_bytes(folder / "keep.json"));
}

TEST(SchemeStore, NewIdsAndTimes) {
  std::string a = new_scheme_id(kReplaceSchemes);
  std::string b = new_scheme_id(kTemplateFillSchemes);
  std::string c = new_scheme_id(kMappingSchemes);
  EXPECT_EQ(a.rfind("replace-scheme-", 0), 0u);
  EXPECT_EQ(b.rfind("tfill-scheme-", 0), 0u);
  EXPECT_EQ(c.rfind("scheme-", 0), 0u);
  std::string ns = a.substr(15);
  EXPECT_GE(ns.size(), 19u);  // nanoseconds since 1970
  EXPECT_EQ(ns.find_first_not_of("0123456789"), std::string::npos);
  std::string secs = scheme_time_now();
  EXPECT_EQ(secs.size(), 10u);
  EXPECT_EQ(ns.substr(0, 9), secs.substr(0, 9));
}

TEST(SchemeStore, ListingCommandThroughTabulaneCall) {
  TempHome home;
  ASSERT_TRUE(write_scheme_file(kReplaceSchemes, "s1", stored_record("s1", "甲", "1700000000")).ok());
  std::string cmd = std::string(TABULANE_CALL) + " list_replace_schemes '{}'";
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buf[4096];
  size_t n = fread(buf, 1, sizeof buf, pipe);
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(std::string(buf, n), "[{\"id\":\"s1\",\"name\":\"甲\",\"updatedAt\":\"1700000000\"}]\n");

  std::string empty_cmd = std::string(TABULANE_CALL) + " list_mapping_schemes '{}'";
  pipe = popen(empty_cmd.c_str(), "r");
  n = fread(buf, 1, sizeof buf, pipe);
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(std::string(buf, n), "[]\n");
}

}  // namespace
}  // namespace tabulane::storage
