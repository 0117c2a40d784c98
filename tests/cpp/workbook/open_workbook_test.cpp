// Opening with the size limit, and the error texts of writes and files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/temp_dir.h"
#include "workbook/error_texts.h"
#include "workbook/open_workbook.h"

namespace {

namespace wbk = tabulane::workbook;

void sparse_file(const std::string& path, off_t size) {
  std::ofstream(path, std::ios::binary).put('x');
  ASSERT_EQ(truncate(path.c_str(), size), 0);
}

TEST(OpenWorkbook, SizeLimitIsCheckedBeforeOpening) {
  TempDir dir;
  sparse_file(dir.file("exact.xlsx"), 524'288'000);
  sparse_file(dir.file("over.xlsx"), 524'288'001);
  sparse_file(dir.file("big.xlsx"), off_t(600) * 1048576);
  EXPECT_TRUE(wbk::check_file_size(dir.file("exact.xlsx")).ok());
  auto over = wbk::check_file_size(dir.file("over.xlsx"));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "文件过大（500.0 MB），最大支持 500.0 MB。");
  auto big = wbk::open_workbook_checked(dir.file("big.xlsx"));
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error(), "文件过大（600.0 MB），最大支持 500.0 MB。");
  // Exactly at the limit the file is opened (and is then no workbook).
  auto exact = wbk::open_workbook_checked(dir.file("exact.xlsx"));
  ASSERT_FALSE(exact.ok());
  EXPECT_EQ(exact.error().rfind(dir.file("exact.xlsx") + ": 不是有效的 xlsx 文件（", 0), 0u) << exact.error();
  auto lazy = wbk::open_workbook_lazy(dir.file("over.xlsx"), wbk::FileRules{83'886'080});
  ASSERT_FALSE(lazy.ok());
  EXPECT_EQ(lazy.error(), "文件过大（500.0 MB），最大支持 80.0 MB。");
}

TEST(OpenWorkbook, MissingFileAndEveryPartRead) {
  auto missing = wbk::open_workbook_checked("/nonexistent/x.xlsx");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "找不到文件：/nonexistent/x.xlsx");
  auto wb = wbk::open_workbook_checked(std::string(TABULANE_FIXTURES) + "/reader/basic.xlsx");
  ASSERT_TRUE(wb.ok());
  for (size_t i = 0; i < wb->sheet_count(); ++i) EXPECT_NE(wb->parsed_sheet(i), nullptr);
}

// Only regular files are opened: a pipe would hang the reader and a device
// such as /dev/zero would never end.
TEST(OpenWorkbook, SpecialFilesAreRefusedBeforeOpening) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("pipe.xlsx").c_str(), 0666), 0);
  ASSERT_EQ(symlink("/dev/zero", dir.file("zero.xlsx").c_str()), 0);
  struct Case {
    std::string path;
    std::string text;
  } cases[] = {
      {dir.file("pipe.xlsx"), dir.file("pipe.xlsx") + ": 不是普通文件（设备、管道等特殊文件）"},
      {dir.file("zero.xlsx"), dir.file("zero.xlsx") + ": 不是普通文件（设备、管道等特殊文件）"},
      {"/dev/zero", "/dev/zero: 不是普通文件（设备、管道等特殊文件）"},
      {dir.path, "这是文件夹，不是文件：" + dir.path},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wbk::check_file_size(c.path).error(), c.text);
    auto lazy = wbk::open_workbook_lazy(c.path);
    ASSERT_FALSE(lazy.ok());
    EXPECT_EQ(lazy.error(), c.text);
    auto checked = wbk::open_workbook_checked(c.path);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(), c.text);
  }
}

TEST(ErrorTexts, WriteErrorsThatMeanTheFileIsHeldOpen) {
  const std::string held(wbk::kHeldOpenText);
  struct Case {
    const char* text;
    bool held;
  };
  const Case cases[] = {
      {"拒绝访问。 (os error 5)", true},
      {"另一个程序正在使用此文件，进程无法访问。 (os error 32)", true},
      {"Access is denied. (os error 5)", true},
      {"Permission denied (os error 13)", true},
      {"SHARING VIOLATION", true},
      {"The process cannot access the file because it is being used by another process.", true},
      {"Device or resource busy (os error 16)", true},
      {"Text file busy (os error 26)", true},
      {"No space left on device (os error 28)", false},
      // 5 and 32 are Windows' "access denied" and "sharing violation"; here
      // they are a failing disk and a broken pipe.
      {"Input/output error (os error 5)", false},
      {"Broken pipe (os error 32)", false},
      {"Disk Full", false},
  };
  for (const auto& c : cases) {
    std::string got = wbk::describe_write_error(c.text);
    if (c.held) EXPECT_EQ(got, held) << c.text;
    else EXPECT_EQ(got, std::string("写入失败：") + c.text) << c.text;
  }
}

TEST(ErrorTexts, OfficeLockFileBesideTheTarget) {
  TempDir dir;
  std::string target = dir.file("报表.xlsx");
  EXPECT_EQ(wbk::describe_write_error("Disk Full", target), "写入失败：Disk Full");
  for (const char* lock : {".~lock.报表.xlsx#", "~$报表.xlsx"}) {
    std::ofstream(dir.file(lock)).put('x');
    EXPECT_EQ(wbk::describe_write_error("Disk Full", target), std::string(wbk::kHeldOpenText)) << lock;
    std::remove(dir.file(lock).c_str());
  }
}

TEST(ErrorTexts, Frames) {
  EXPECT_EQ(wbk::xlsx_write_error_text("x"), "写入 xlsx 失败：x");
  EXPECT_EQ(wbk::path_io_error_text("/a/b.xlsx", 2), "/a/b.xlsx: No such file or directory (os error 2)");
  EXPECT_EQ(wbk::path_error_text("/a", "条目尺寸异常过大"), "/a: 条目尺寸异常过大");
  EXPECT_EQ(wbk::inflate_error_text("invalid block type"), "解压失败：invalid block type");
}

}  // namespace
