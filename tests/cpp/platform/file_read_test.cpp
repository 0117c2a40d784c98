// Reading whole files: only regular files are read, nothing waits on a pipe,
// nothing reads a device without end, and the caller's limit holds also for
// files whose length the system does not report.
#include "platform/file_read.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/folder_files.h"
#include "support/temp_dir.h"

namespace tabulane::platform {
namespace {

TEST(FileRead, ReadsRegularFilesAndRefusesEverythingElse) {
  TempDir dir;
  folder_files::spit(dir.file("plain"), std::string("a\0b", 3));
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0666), 0);  // no writer: an open without O_NONBLOCK would wait
  ASSERT_TRUE(folder_files::make_socket(dir.file("sock")));
  ASSERT_EQ(::symlink("fifo", dir.file("to-fifo").c_str()), 0);
  const std::string not_regular(kNotRegularFileText);
  struct Case {
    std::string path;
    std::string text;  // empty: read
  } cases[] = {
      {dir.file("plain"), ""},
      {dir.file("fifo"), not_regular},
      {dir.file("to-fifo"), not_regular},
      {dir.file("sock"), not_regular},
      {"/dev/zero", not_regular},
      {"/dev/null", not_regular},
      {dir.path, "这是文件夹，不是文件：" + dir.path},
      {dir.file("none"), "找不到文件：" + dir.file("none")},
  };
  for (const auto& c : cases) {
    auto r = read_regular_file(c.path);
    if (c.text.empty()) {
      ASSERT_TRUE(r.ok()) << c.path << ": " << r.error();
      EXPECT_EQ(*r, std::string("a\0b", 3));
    } else {
      ASSERT_FALSE(r.ok()) << c.path;
      EXPECT_EQ(r.error(), c.text) << c.path;
    }
  }
}

// A path that cannot be read is told in words the user reads, with the path
// and, where the words leave something out, the system's own text.
TEST(FileRead, UnreadablePathsSayWhatIsWrong) {
  TempDir dir;
  folder_files::spit(dir.file("plain"), "x");
  ASSERT_EQ(::symlink("gone.xlsx", dir.file("dangling.xlsx").c_str()), 0);
  ASSERT_EQ(::symlink("loop-b", dir.file("loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", dir.file("loop-b").c_str()), 0);
  struct Case {
    std::string path;
    std::string text;
  } cases[] = {
      {dir.file("none.xlsx"), "找不到文件：" + dir.file("none.xlsx")},
      {dir.file("dangling.xlsx"), "链接指向的文件不存在：" + dir.file("dangling.xlsx")},
      {dir.file("loop-a"), "链接指不到任何文件（链接绕成了环或层数过多）：" + dir.file("loop-a") +
                               "（Too many levels of symbolic links (os error 40)）"},
      {dir.path, "这是文件夹，不是文件：" + dir.path},
      {dir.file("plain/x.xlsx"), "路径中有一级不是文件夹：" + dir.file("plain/x.xlsx") + "（Not a directory (os error 20)）"},
  };
  for (const auto& c : cases) {
    auto r = read_regular_file(c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error(), c.text) << c.path;
  }
  // No permission (a test running as root reads every file, so the text is
  // checked on its own) and an error without words of its own.
  EXPECT_EQ(unreadable_path_text("/a/b.xlsx", EACCES), "没有权限读取文件：/a/b.xlsx（Permission denied (os error 13)）");
  EXPECT_EQ(unreadable_path_text("/a/b.xlsx", EIO), "无法读取文件：/a/b.xlsx（Input/output error (os error 5)）");
  EXPECT_EQ(unreadable_path_error("/a/b.xlsx", EACCES).error_number, EACCES);
}

// What exists at a path: a folder, a file's length, and a link that leads
// nowhere, which takes its name though nothing is behind it.
TEST(FileRead, PathFactsSayWhatExists) {
  TempDir dir;
  folder_files::spit(dir.file("plain"), "12345");
  ASSERT_EQ(::symlink("nothing", dir.file("dangling").c_str()), 0);
  ASSERT_EQ(::symlink("plain", dir.file("to-plain").c_str()), 0);
  const auto plain = path_facts(dir.file("to-plain"));
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->folder);
  EXPECT_EQ(plain->size, 5u);
  const auto folder = path_facts(dir.path);
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->folder);
  EXPECT_FALSE(path_facts(dir.file("dangling")));
  EXPECT_TRUE(path_facts(dir.file("dangling"), Links::own));
  EXPECT_FALSE(path_facts(dir.file("missing"), Links::own));
  EXPECT_FALSE(path_facts(""));
}

TEST(FileRead, TheLimitHoldsWhateverLengthTheSystemReports) {
  TempDir dir;
  const std::string sparse = dir.file("sparse");
  folder_files::spit(sparse, "x");
  ASSERT_EQ(::truncate(sparse.c_str(), 1 << 30), 0);  // 1 GiB on paper, nothing read
  auto big = read_regular_file(sparse, 1000);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.file_error().failure, FileFailure::too_large);
  EXPECT_EQ(big.file_error().size, uint64_t(1) << 30);
  EXPECT_EQ(big.error_number(), EFBIG);
  folder_files::spit(sparse, std::string(1000, 'y'));
  ASSERT_TRUE(read_regular_file(sparse, 1000).ok());  // exactly the limit

  // /proc files report no length: they are read to their end, under the limit.
  auto status = read_regular_file("/proc/self/status");
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_NE(status->find("Pid:"), std::string::npos);
  auto capped = read_regular_file("/proc/self/status", 10);
  ASSERT_FALSE(capped.ok());
  EXPECT_EQ(capped.file_error().failure, FileFailure::too_large);
  EXPECT_GT(capped.file_error().size, 10u);
}

}  // namespace
}  // namespace tabulane::platform
