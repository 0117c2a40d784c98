// The file layer's writes: replacing and creating in both temporary-file
// ways, links written through, what is refused, names as long as the system
// allows, and the removal of stale temporary files.
#include "platform/file_write.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/path_names.h"
#include "platform/write_faults.h"
#include "support/folder_files.h"
#include "support/temp_dir.h"

namespace tabulane::platform {
namespace {

using folder_files::is_symlink;
using folder_files::mode_of;
using folder_files::names_in;
using folder_files::slurp;
using folder_files::spit;
using Names = std::vector<std::string>;

// Both ways of holding the bytes before they take their name: the unnamed
// O_TMPFILE file (this file system has it) and the named temporary file.
struct Way {
  const char* name;
  bool named;
};
constexpr Way kWays[] = {{"unnamed", false}, {"named", true}};

WriteFaultPlan way_plan(const Way& way) { return WriteFaultPlan{WriteFaultPlan::Step::none, 0, 0, way.named}; }

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class FileWrite : public ::testing::Test {
 protected:
  void SetUp() override { old_umask_ = ::umask(022); }
  void TearDown() override { ::umask(old_umask_); }
  mode_t old_umask_ = 0;
};

TEST_F(FileWrite, ReplaceCreatesAndReplacesWholeFilesKeepingTheMode) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    TempDir dir;
    ScopedWriteFault fault(way_plan(way));
    const std::string fresh = dir.file("new.xlsx");
    ASSERT_TRUE(replace_file(fresh, "abc").ok());
    EXPECT_EQ(slurp(fresh), "abc");
    EXPECT_EQ(mode_of(fresh), 0644u);  // 0666 less the umask

    const std::string kept = dir.file("kept.xlsx");
    spit(kept, std::string(5000, 'o'));
    ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
    ASSERT_TRUE(replace_file(kept, "short").ok());
    EXPECT_EQ(slurp(kept), "short");
    EXPECT_EQ(mode_of(kept), 0640u);
    ASSERT_TRUE(replace_file(kept, "").ok());
    EXPECT_EQ(slurp(kept), "");
    EXPECT_EQ(names_in(dir.path), (Names{"kept.xlsx", "new.xlsx"}));

    // A bare name is a file in the current folder.
    const std::string cwd = std::filesystem::current_path().string();
    ASSERT_EQ(::chdir(dir.path.c_str()), 0);
    FileStatus bare = replace_file("bare.bin", "b");
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    ASSERT_TRUE(bare.ok()) << bare.error();
    EXPECT_EQ(slurp(dir.file("bare.bin")), "b");
  }
}

TEST_F(FileWrite, CreateNeverReplaces) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    TempDir dir;
    ScopedWriteFault fault(way_plan(way));
    const std::string target = dir.file("out.xlsx");
    ASSERT_TRUE(create_new_file(target, "first").ok());
    EXPECT_EQ(slurp(target), "first");
    EXPECT_EQ(mode_of(target), 0644u);
    FileStatus again = create_new_file(target, "second");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "File exists (os error 17)");
    EXPECT_EQ(again.error_number(), EEXIST);
    EXPECT_EQ(slurp(target), "first");
    // A link that names nothing still takes the name, and nothing is made
    // where it points.
    ASSERT_EQ(::symlink("nowhere.xlsx", dir.file("dangling").c_str()), 0);
    EXPECT_EQ(create_new_file(dir.file("dangling"), "x").error_number(), EEXIST);
    EXPECT_EQ(names_in(dir.path), (Names{"dangling", "out.xlsx"}));
  }
}

TEST_F(FileWrite, LinksAreWrittenThroughToTheFileTheyName) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    TempDir dir;
    ScopedWriteFault fault(way_plan(way));
    std::filesystem::create_directory(dir.file("sub"));
    const std::string real = dir.file("real.xlsx");
    spit(real, "old");
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    ASSERT_EQ(::symlink("real.xlsx", dir.file("link").c_str()), 0);       // relative
    ASSERT_EQ(::symlink("../link", dir.file("sub/chain").c_str()), 0);    // a link to a link
    ASSERT_EQ(::symlink(real.c_str(), dir.file("sub/abs").c_str()), 0);  // absolute
    for (const char* via : {"link", "sub/chain", "sub/abs"}) {
      ASSERT_TRUE(replace_file(dir.file(via), std::string("via ") + via).ok()) << via;
      EXPECT_EQ(slurp(real), std::string("via ") + via);
    }
    EXPECT_EQ(mode_of(real), 0600u);
    EXPECT_TRUE(is_symlink(dir.file("link")));
    EXPECT_TRUE(is_symlink(dir.file("sub/chain")));
    EXPECT_TRUE(is_symlink(dir.file("sub/abs")));
    EXPECT_EQ(names_in(dir.path), (Names{"link", "real.xlsx", "sub"}));
    EXPECT_EQ(names_in(dir.file("sub")), (Names{"abs", "chain"}));
  }
}

// A name the program made: a link planted there gives way to the new file,
// and the file it leads to, outside the folder, is never written.
TEST_F(FileWrite, PlantedLinksGiveWayWhenTheCallerSaysSo) {
  for (const Way& way : kWays) {
    for (bool streamed : {false, true}) {
      SCOPED_TRACE(std::string(way.name) + (streamed ? ", streamed" : ""));
      TempDir dir, outside;
      ScopedWriteFault fault(way_plan(way));
      const std::string victim = outside.file("victim.txt");
      spit(victim, "keep me");
      ASSERT_EQ(::symlink(victim.c_str(), dir.file("part.xlsx").c_str()), 0);
      ASSERT_EQ(::symlink(outside.file("absent").c_str(), dir.file("dangling.xlsx").c_str()), 0);
      for (const char* name : {"part.xlsx", "dangling.xlsx"}) {
        const std::string bytes = std::string("new ") + name;
        Status s = streamed ? replace_file_streamed(
                                  dir.file(name), [&](const ByteWriter& write) { return write(bytes); },
                                  AtLink::replace_link)
                            : Status(replace_file(dir.file(name), bytes, AtLink::replace_link));
        ASSERT_TRUE(s.ok()) << name << ": " << s.error();
        EXPECT_FALSE(is_symlink(dir.file(name))) << name;
        EXPECT_EQ(slurp(dir.file(name)), bytes);
      }
      EXPECT_EQ(slurp(victim), "keep me");
      EXPECT_EQ(names_in(outside.path), (Names{"victim.txt"}));
      EXPECT_EQ(names_in(dir.path), (Names{"dangling.xlsx", "part.xlsx"}));
    }
  }
}

// A NUL would cut the path short and name another file; it and the other
// control characters are refused before anything is looked at.
TEST_F(FileWrite, PathsWithControlCharactersAreRefused) {
  TempDir dir;
  for (const std::string& bad : {dir.file(std::string("a\0b.xlsx", 8)), dir.file("a\nb.xlsx")}) {
    for (int op = 0; op < 3; ++op) {
      FileStatus s = op == 0   ? replace_file(bad, "x")
                     : op == 1 ? create_new_file(bad, "x")
                               : replace_file(bad, "x", AtLink::replace_link);
      ASSERT_FALSE(s.ok()) << op;
      EXPECT_EQ(s.file_error().failure, FileFailure::unusable_path);
      EXPECT_EQ(s.error(), kControlCharacterPathText);
    }
  }
  EXPECT_EQ(names_in(dir.path), Names{});
}

// Names as long as the system allows: the temporary name does not grow with
// the target's.
TEST_F(FileWrite, LongestNamesStillWork) {
  const std::string han = "汇";
  struct Case {
    std::string name;
    bool fits;
  } cases[] = {
      {repeat(han, 75) + ".xlsx", true},  // 230 bytes
      {repeat(han, 85), true},            // 255 bytes: the limit
      {repeat(han, 85) + "x", false},     // 256 bytes: the system's own refusal
  };
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    for (const auto& c : cases) {
      TempDir dir;
      ScopedWriteFault fault(way_plan(way));
      const std::string target = dir.file(c.name);
      FileStatus created = create_new_file(target, "one");
      FileStatus replaced = replace_file(target, "two");
      if (c.fits) {
        ASSERT_TRUE(created.ok()) << c.name.size() << ": " << created.error();
        ASSERT_TRUE(replaced.ok()) << c.name.size() << ": " << replaced.error();
        ASSERT_TRUE(replace_file(target, "three").ok());
        EXPECT_EQ(slurp(target), "three");
        EXPECT_EQ(names_in(dir.path), Names{c.name});
      } else {
        EXPECT_EQ(created.error(), "File name too long (os error 36)");
        EXPECT_EQ(replaced.error(), "File name too long (os error 36)");
        EXPECT_EQ(names_in(dir.path), Names{});
      }
    }
  }
}

// Whatever a plain write would refuse is refused, and nothing changes.
TEST_F(FileWrite, RefusesWhatAPlainWriteWouldRefuse) {
  TempDir dir;
  const std::string ro = dir.file("read-only.xlsx");
  spit(ro, "keep");
  ASSERT_EQ(::chmod(ro.c_str(), 0444), 0);
  const std::string none = dir.file("no-permission.xlsx");
  spit(none, "keep");
  ASSERT_EQ(::chmod(none.c_str(), 0), 0);
  std::filesystem::create_directory(dir.file("folder"));
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0666), 0);
  ASSERT_TRUE(folder_files::make_socket(dir.file("sock")));
  ASSERT_EQ(::symlink("fifo", dir.file("to-fifo").c_str()), 0);
  ASSERT_EQ(::symlink("folder", dir.file("to-folder").c_str()), 0);
  ASSERT_EQ(::symlink("absent.xlsx", dir.file("dangling").c_str()), 0);
  ASSERT_EQ(::symlink("loop-b", dir.file("loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", dir.file("loop-b").c_str()), 0);
  // A device of our own (the null device's numbers), where we may make one.
  const bool device = ::mknod(dir.file("device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  const Names before = names_in(dir.path);

  const std::string not_regular(kNotRegularFileText);
  struct Case {
    std::string path;
    std::string replace_text;
    std::string create_text;
  } cases[] = {
      {ro, "Permission denied (os error 13)", "File exists (os error 17)"},
      {none, "Permission denied (os error 13)", "File exists (os error 17)"},
      {dir.file("folder"), "Is a directory (os error 21)", "File exists (os error 17)"},
      {dir.file("to-folder"), "Is a directory (os error 21)", "File exists (os error 17)"},
      {dir.file("fifo"), not_regular, "File exists (os error 17)"},
      {dir.file("to-fifo"), not_regular, "File exists (os error 17)"},
      {dir.file("sock"), not_regular, "File exists (os error 17)"},
      {dir.file("dangling"), "No such file or directory (os error 2)", "File exists (os error 17)"},
      {dir.file("loop-a"), "Too many levels of symbolic links (os error 40)", "File exists (os error 17)"},
      {dir.file("missing/x.xlsx"), "No such file or directory (os error 2)", "No such file or directory (os error 2)"},
      {dir.file("folder/"), "Is a directory (os error 21)", "File exists (os error 17)"},
      {"", "No such file or directory (os error 2)", "No such file or directory (os error 2)"},
  };
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    ScopedWriteFault fault(way_plan(way));
    for (const auto& c : cases) {
      FileStatus replaced = replace_file(c.path, "new");
      ASSERT_FALSE(replaced.ok()) << c.path;
      EXPECT_EQ(replaced.error(), c.replace_text) << c.path;
      FileStatus created = create_new_file(c.path, "new");
      ASSERT_FALSE(created.ok()) << c.path;
      EXPECT_EQ(created.error(), c.create_text) << c.path;
    }
    if (device) {
      EXPECT_EQ(replace_file(dir.file("device"), "new").file_error().failure, FileFailure::not_regular_file);
      EXPECT_EQ(create_new_file(dir.file("device"), "new").error_number(), EEXIST);
    }
    EXPECT_EQ(names_in(dir.path), before);
    EXPECT_EQ(slurp(ro), "keep");
    struct stat st {};
    ASSERT_EQ(::lstat(dir.file("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    if (device) {
      ASSERT_EQ(::lstat(dir.file("device").c_str(), &st), 0);
      EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
  }
  ::chmod(none.c_str(), 0600);
  EXPECT_EQ(slurp(none), "keep");
}

TEST_F(FileWrite, RenameWithoutReplacing) {
  TempDir dir;
  spit(dir.file("a"), "A");
  spit(dir.file("b"), "B");
  FileStatus taken = rename_without_replacing(dir.file("a"), dir.file("b"));
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error_number(), EEXIST);
  EXPECT_EQ(slurp(dir.file("a")), "A");
  EXPECT_EQ(slurp(dir.file("b")), "B");
  ASSERT_TRUE(rename_without_replacing(dir.file("a"), dir.file("c")).ok());
  EXPECT_EQ(names_in(dir.path), (Names{"b", "c"}));
  EXPECT_EQ(slurp(dir.file("c")), "A");
}

TEST(WriteTemporaries, NamePattern) {
  struct Case {
    const char* name;
    bool ours;
  } cases[] = {
      {".tabulane-aZ09xY.tmp", true}, {".tabulane-aZ09x.tmp", false}, {".tabulane-aZ09xYz.tmp", false},
      {".tabulane-aZ-9xY.tmp", false}, {"tabulane-aZ09xY.tmp", false}, {".tabulane-aZ09xY.tmpx", false},
      {".tabulane-aZ09xY.TMP", false}, {"报表.xlsx", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_write_temporary_name(c.name), c.ours) << c.name;
}

// Stale temporary files of ours go; a live writer's, and anything that is not
// plainly one of ours, stays.
TEST(WriteTemporaries, StaleOnesAreRemovedByTheNextWrite) {
  TempDir dir;
  spit(dir.file(".tabulane-AAAAAA.tmp"), "partial");      // stale: goes
  spit(dir.file(".tabulane-A1b2C3.tmp"), "");             // stale and empty: goes
  spit(dir.file(".tabulane-LIVE00.tmp"), "being written");  // a live writer's: stays
  int live = ::open(dir.file(".tabulane-LIVE00.tmp").c_str(), O_RDONLY);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  spit(dir.file(".tabulane-SHORT.tmp"), "not our pattern");
  spit(dir.file("victim"), "v");
  ASSERT_EQ(::symlink("victim", dir.file(".tabulane-LINK00.tmp").c_str()), 0);
  std::filesystem::create_directory(dir.file(".tabulane-DIR000.tmp"));
  ASSERT_EQ(::mkfifo(dir.file(".tabulane-FIFO00.tmp").c_str(), 0666), 0);
  const bool other_owner = ::geteuid() == 0;
  if (other_owner) {
    spit(dir.file(".tabulane-OTHER0.tmp"), "someone else's");
    ASSERT_EQ(::chown(dir.file(".tabulane-OTHER0.tmp").c_str(), 65534, 65534), 0);
  }
  ASSERT_TRUE(replace_file(dir.file("out.xlsx"), "new").ok());
  Names expected{".tabulane-DIR000.tmp", ".tabulane-FIFO00.tmp", ".tabulane-LINK00.tmp", ".tabulane-LIVE00.tmp",
                 ".tabulane-SHORT.tmp", "out.xlsx", "victim"};
  if (other_owner) expected.insert(expected.begin() + 4, ".tabulane-OTHER0.tmp");
  EXPECT_EQ(names_in(dir.path), expected);
  EXPECT_EQ(slurp(dir.file("victim")), "v");
  // Once its writer is gone, the live one is stale too.
  ::close(live);
  remove_stale_write_temporaries(dir.path);
  EXPECT_FALSE(std::filesystem::exists(dir.file(".tabulane-LIVE00.tmp")));
}

}  // namespace
}  // namespace tabulane::platform
