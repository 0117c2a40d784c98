// Two paths are one file when they lead to the same device and inode; the
// texts are compared only where one of them names nothing.
#include "platform/same_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/folder_files.h"
#include "support/temp_dir.h"

namespace tabulane::platform {
namespace {

TEST(SameFile, TheFilesThemselvesDecide) {
  TempDir dir;
  const std::string a = dir.file("a.xlsx");
  folder_files::spit(a, "x");
  folder_files::spit(dir.file("A.xlsx"), "x");
  folder_files::spit(dir.file("copy.xlsx"), "x");
  ASSERT_EQ(::symlink(a.c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(::link(a.c_str(), dir.file("hard.xlsx").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
  struct Case {
    std::string other;
    bool same;
  };
  const Case cases[] = {
      {a, true},
      {dir.path + "/./a.xlsx", true},
      {dir.path + "//sub/../a.xlsx", true},
      {dir.file("link"), true},
      {dir.file("hard.xlsx"), true},
      {dir.file("A.xlsx"), false},     // letter case makes another file
      {dir.file("copy.xlsx"), false},  // same bytes, another file
      {dir.file("missing.xlsx"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_same_file(a, c.other), c.same) << c.other;
  // Where nothing exists the texts decide, component by component.
  EXPECT_TRUE(is_same_file("/no/such//./x.xlsx", "/no/such/x.xlsx"));
  EXPECT_FALSE(is_same_file("/no/such/x.xlsx", "no/such/x.xlsx"));
  EXPECT_FALSE(is_same_file("/no/such/x.xlsx", "/no/such/X.xlsx"));
}

}  // namespace
}  // namespace tabulane::platform
