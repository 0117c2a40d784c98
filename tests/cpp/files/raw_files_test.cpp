// read_file_bytes and write_merge_file through the command table.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>

#include "dispatch/dispatch.h"
#include "files/raw_files.h"
#include "support/temp_dir.h"
#include "support/zip_craft.h"
#include "workbook/sheet_listing.h"

namespace {

using tabulane::dispatch::Json;
using tabulane::dispatch::call_command;

std::string raw_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::vector<uint8_t> bytes(std::initializer_list<uint8_t> values) { return values; }

size_t entries_in(const std::string& dir) {
  return size_t(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()));
}

TEST(RawFiles, ReadFileBytes) {
  TempDir dir;
  zip_craft::write_file(dir.file("empty"), "");
  zip_craft::write_file(dir.file("three"), std::string("\x00\x7f\xff", 3));
  auto empty = call_command("read_file_bytes", Json{{"path", dir.file("empty")}});
  ASSERT_TRUE(empty.ok);
  EXPECT_EQ(empty.text(), "[]");
  auto three = call_command("read_file_bytes", Json{{"path", "  " + dir.file("three") + "\u3000"}});
  ASSERT_TRUE(three.ok) << three.failure_text();
  EXPECT_EQ(three.text(), "[0,127,255]");
  auto missing = call_command("read_file_bytes", Json{{"path", dir.file("none")}});
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.failure_text(), "找不到文件：" + dir.file("none"));
  auto blank = call_command("read_file_bytes", Json{{"path", " "}});
  EXPECT_EQ(blank.failure_text(), "路径无效。");
}

// Special files are refused with a text instead of hanging on a pipe or
// reading a device without end; files too large for a reply are refused.
TEST(RawFiles, ReadFileBytesRefusesSpecialAndOversizedFiles) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("pipe.xlsx").c_str(), 0666), 0);
  std::string over = dir.file("over.xlsx");
  zip_craft::write_file(over, "x");
  ASSERT_EQ(truncate(over.c_str(), off_t(tabulane::files::kMaxReadFileBytes) + 1), 0);
  std::string at = dir.file("at.xlsx");
  zip_craft::write_file(at, "x");
  ASSERT_EQ(truncate(at.c_str(), off_t(tabulane::files::kMaxReadFileBytes)), 0);
  struct Case {
    std::string path;
    std::string text;
  } cases[] = {
      {dir.file("pipe.xlsx"), "不是普通文件（设备、管道等特殊文件）"},
      {"/dev/zero", "不是普通文件（设备、管道等特殊文件）"},
      {dir.path, "这是文件夹，不是文件：" + dir.path},
      {over, "文件过大（128.0 MB），最大支持 128.0 MB。"},
  };
  for (const auto& c : cases) {
    auto r = call_command("read_file_bytes", Json{{"path", c.path}});
    ASSERT_FALSE(r.ok) << c.path;
    EXPECT_EQ(r.failure_text(), c.text) << c.path;
  }
  auto exact = tabulane::files::read_file_bytes(at);  // exactly the limit is read
  ASSERT_TRUE(exact.ok()) << exact.error();
  EXPECT_EQ(exact->size(), tabulane::files::kMaxReadFileBytes);
}

TEST(RawFiles, TwentyMegabyteWorkbookRoundTripsByteForByte) {
  TempDir dir;
  std::string media(20 << 20, '\0');
  std::mt19937 rng(7);
  for (auto& c : media) c = char(rng());
  std::string book = "<workbook><sheets><sheet name=\"图表\" sheetId=\"1\"/></sheets></workbook>";
  zip_craft::write_file(dir.file("in.xlsx"), zip_craft::build({zip_craft::stored("xl/media/blob.bin", media),
                                                               zip_craft::stored("xl/workbook.xml", book)}));
  auto reply = call_command("read_file_bytes", Json{{"path", dir.file("in.xlsx")}});
  ASSERT_TRUE(reply.ok);
  const std::string read = reply.text();
  // The reply read back by a plain digit scan (a JSON value of 20 million
  // numbers would cost the test most of its time), then sent as the page does.
  Json data = Json::array();
  ASSERT_EQ(read.front(), '[');
  ASSERT_EQ(read.back(), ']');
  unsigned v = 0;
  for (size_t i = 1; i < read.size(); ++i) {
    char c = read[i];
    if (c >= '0' && c <= '9') {
      v = v * 10 + unsigned(c - '0');
    } else {
      ASSERT_TRUE(c == ',' || c == ']') << i;
      ASSERT_LE(v, 255u);
      data.push_back(v);
      v = 0;
    }
  }
  Json args{{"path", dir.file("out.xlsx")}, {"data", std::move(data)}};
  auto wrote = call_command("write_merge_file", std::move(args));
  ASSERT_TRUE(wrote.ok) << wrote.failure_text();
  EXPECT_EQ(wrote.json, "null");
  EXPECT_TRUE(raw_bytes(dir.file("in.xlsx")) == raw_bytes(dir.file("out.xlsx")));
  auto names = tabulane::workbook::list_excel_sheets(dir.file("out.xlsx"));
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(*names, std::vector<std::string>{"图表"});
}

TEST(RawFiles, WriteMergeFileReplacesWholeFilesAndLeavesNoTemporaries) {
  TempDir dir;
  std::string target = dir.file("合并.xlsx");
  zip_craft::write_file(target, std::string(1000, 'o'));
  chmod(target.c_str(), 0640);
  ASSERT_TRUE(tabulane::files::write_merge_file(target, bytes({1, 2, 3})).ok());
  EXPECT_EQ(raw_bytes(target), "\x01\x02\x03");
  struct stat st {};
  stat(target.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file's permissions are kept
  ASSERT_TRUE(tabulane::files::write_merge_file(dir.file("new.xlsx"), bytes({})).ok());
  EXPECT_EQ(raw_bytes(dir.file("new.xlsx")), "");
  EXPECT_EQ(entries_in(dir.path), 2u);

  auto blank = call_command("write_merge_file", Json{{"path", "  "}, {"data", Json::array({1u})}});
  EXPECT_EQ(blank.failure_text(), "保存路径无效。");
  auto no_folder = call_command("write_merge_file", Json{{"path", dir.file("no/such.xlsx")}, {"data", Json::array({1u})}});
  EXPECT_EQ(no_folder.failure_text(), "No such file or directory (os error 2)");
  EXPECT_EQ(entries_in(dir.path), 2u);
}

// A write that fails half way (here: the file-size limit) leaves the file it
// would have replaced as it was, and nothing else behind.
TEST(RawFiles, FailedWriteKeepsTheExistingFile) {
  TempDir dir;
  std::string target = dir.file("keep.xlsx");
  zip_craft::write_file(target, "old content");
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    auto r = tabulane::files::write_merge_file(target, std::vector<uint8_t>(100000, 7));
    _exit(!r.ok() && r.error() == "File too large (os error 27)" ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(raw_bytes(target), "old content");
  EXPECT_EQ(entries_in(dir.path), 1u);
}

// A read-only file is refused as a plain write would refuse it, also for
// root, whom the access check lets pass; a pipe is refused, not waited on.
TEST(RawFiles, WriteMergeFileRefusesReadOnlyAndSpecialTargets) {
  TempDir dir;
  std::string ro = dir.file("只读.xlsx");
  zip_craft::write_file(ro, "old content");
  chmod(ro.c_str(), 0444);
  ASSERT_EQ(mkfifo(dir.file("pipe.xlsx").c_str(), 0666), 0);
  struct Case {
    std::string path;
    const char* text;
  } cases[] = {
      {ro, "Permission denied (os error 13)"},
      {dir.file("pipe.xlsx"), "不是普通文件（设备、管道等特殊文件）"},
      {dir.path, "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    auto r = call_command("write_merge_file", Json{{"path", c.path}, {"data", Json::array({1u, 2u})}});
    ASSERT_FALSE(r.ok) << c.path;
    EXPECT_EQ(r.failure_text(), c.text) << c.path;
  }
  EXPECT_EQ(raw_bytes(ro), "old content");
  EXPECT_EQ(entries_in(dir.path), 2u);
}

// A file that WPS or LibreOffice holds open (its lock file beside it) is not
// written over: the rename would go through on Linux and the program would
// later save its own copy over ours.
TEST(RawFiles, WriteMergeFileRefusesAFileHeldOpen) {
  for (const char* lock : {"~$报表.xlsx", ".~lock.报表.xlsx#"}) {
    TempDir dir;
    const std::string target = dir.file("报表.xlsx");
    zip_craft::write_file(target, "old content");
    zip_craft::write_file(dir.file(lock), "x");
    auto r = call_command("write_merge_file", Json{{"path", target}, {"data", Json::array({1u, 2u})}});
    ASSERT_FALSE(r.ok) << lock;
    EXPECT_EQ(r.failure_text(), "Device or resource busy (os error 16)") << lock;
    EXPECT_EQ(raw_bytes(target), "old content") << lock;
    EXPECT_EQ(entries_in(dir.path), 2u) << lock;
  }
}

// An input path holding NUL names no file as it stands: the system would
// read the file named by the text before it. Every reader refuses it.
TEST(RawFiles, InputPathsHoldingNulAreRefused) {
  const std::string fx = std::string(TABULANE_FIXTURES);
  const std::string book = fx + "/merge/sales_a.xlsx" + std::string("\0x", 2);
  const std::string refused = "路径中含有控制字符（如 NUL、换行符），无法使用，请换一个名称或位置。";
  struct Case {
    const char* command;
    Json args;
  } cases[] = {
      {"list_excel_sheets", Json{{"path", book}}},
      {"list_sheet_columns", Json{{"path", book}, {"sheetName", "一月"}, {"headerRow", 1}}},
      {"preview_single_excel", Json{{"path", book}, {"sheetName", "一月"}, {"headerRow", 1}, {"maxRows", 5}}},
      {"read_file_bytes", Json{{"path", book}}},
      {"inspect_sheets_dimensions", Json{{"path", book}}},
      {"lookup_preview", Json{{"req", Json{{"mainPath", book}, {"mainSheet", "一月"}, {"mainHeaderRow", 1},
                                           {"dictPath", book}, {"dictSheet", "一月"}, {"dictHeaderRow", 1},
                                           {"keys", Json::array({Json::array({"a", "a"})})},
                                           {"fields", Json::array({Json::array({"", "b"})})}}}}},
      {"keep_list_preview", Json{{"req", Json{{"sourcePath", book}, {"sourceSheet", "一月"}, {"sourceHeaderRow", 1},
                                              {"listPath", book}, {"listSheet", "一月"}, {"listHeaderRow", 1},
                                              {"keys", Json::array({Json::array({"a", "a"})})}, {"mode", "keep"}}}}},
  };
  for (const auto& c : cases) {
    auto r = call_command(c.command, c.args);
    ASSERT_FALSE(r.ok) << c.command << ": " << r.text();
    EXPECT_EQ(r.failure_text(), refused) << c.command;
  }
}

// A name of 75 Chinese characters and ".xlsx" (230 of the 255 bytes a name
// may have) is written and replaced like any other.
TEST(RawFiles, WriteMergeFileTakesLongNames) {
  TempDir dir;
  std::string name;
  for (int i = 0; i < 75; ++i) name += "表";
  std::string target = dir.file(name + ".xlsx");
  ASSERT_TRUE(tabulane::files::write_merge_file(target, bytes({1})).ok());
  auto again = tabulane::files::write_merge_file(target, bytes({2, 3}));
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(raw_bytes(target), "\x02\x03");
  EXPECT_EQ(entries_in(dir.path), 1u);
}

TEST(RawFiles, ReadOnlyFolderRefusesTheWriteAndKeepsTheFile) {
  if (geteuid() == 0) GTEST_SKIP() << "folder permissions do not bind root";
  TempDir dir;
  std::string target = dir.file("keep.xlsx");
  zip_craft::write_file(target, "old content");
  chmod(dir.path.c_str(), 0555);
  auto r = call_command("write_merge_file", Json{{"path", target}, {"data", Json::array({1u, 2u})}});
  chmod(dir.path.c_str(), 0755);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.failure_text(), "Permission denied (os error 13)");
  EXPECT_EQ(raw_bytes(target), "old content");
}

}  // namespace
