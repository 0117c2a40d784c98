// The staged batch output: free names, exclusive publishing, and what a
// failure at each stage leaves behind (only the files that were there before).
#include "platform/staged_output.h"

#include <gtest/gtest.h>

#include <mutex>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <filesystem>
#include <map>

#include "platform/path_names.h"
#include "support/folder_files.h"
#include "support/temp_dir.h"

namespace tabulane::platform {
namespace {

using folder_files::names_in;
using folder_files::slurp;
using folder_files::spit;
using Names = std::vector<std::string>;

StagedOutputNames test_names() {
  StagedOutputNames n;
  n.temporary_prefix = ".stage_test_";
  return n;
}

// A batch whose job i plans `planned[i]` and writes "job{i}" to the
// temporary path; `fail_plan_at` / `fail_write_at` make that job fail (the
// failing write leaves a partial file behind first, as a torn write would).
struct Batch {
  std::vector<std::string> planned;
  int fail_plan_at = -1;
  int fail_write_at = -1;
  unsigned parallel = 1;
  bool last_heaviest = false;  // each job weighs more than the one before: begun last first
  std::vector<std::string> temporaries{};
  std::mutex mu{};

  StagedOutput run() {
    StagedBatch b;
    b.job_count = planned.size();
    b.parallel_writes = parallel;
    if (last_heaviest) b.write_weight = [](std::size_t i) { return uint64_t(i); };
    b.plan_job = [this](std::size_t i) -> common::Result<std::string> {
      if (static_cast<int>(i) == fail_plan_at) return common::fail("plan " + std::to_string(i));
      return planned[i];
    };
    b.write_job = [this](std::size_t i, const std::string& temporary) -> common::Status {
      struct stat st {};
      EXPECT_NE(::lstat(temporary.c_str(), &st), 0) << "something was at " << temporary;
      {
        std::lock_guard<std::mutex> lock(mu);
        temporaries.push_back(temporary);
      }
      spit(temporary, static_cast<int>(i) == fail_write_at ? "partial" : "job" + std::to_string(i));
      if (static_cast<int>(i) == fail_write_at) return common::fail("write " + std::to_string(i));
      return {};
    };
    return run_staged_output(b, test_names());
  }
};

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

TEST(StagedOutput, PublishesUnderFreeNamesInJobOrder) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> before;  // files there before the call
    std::vector<std::string> planned;           // relative to the folder
    Names finals;                               // final file names in job order
  };
  const Case cases[] = {
      {"two jobs with one planned name", {}, {"out.xlsx", "out.xlsx"}, {"out.xlsx", "out_2.xlsx"}},
      {"one name written two ways", {}, {"./out.xlsx", "/.//out.xlsx"}, {"out.xlsx", "out_2.xlsx"}},
      {"planned name taken", {{"out.xlsx", "old"}}, {"out.xlsx"}, {"out_2.xlsx"}},
      {"no extension", {{"out", "old"}}, {"out"}, {"out_2.xlsx"}},
      {"numbered names taken too",
       {{"out.xlsx", "a"}, {"out_2.xlsx", "b"}, {"out_3.xlsx", "c"}},
       {"out.xlsx"},
       {"out_4.xlsx"}},
      {"free planned name beside taken ones", {{"a.xlsx", "a"}}, {"a.xlsx", "b.xlsx", "a.xlsx"},
       {"a_2.xlsx", "b.xlsx", "a_3.xlsx"}},
  };
  // Written side by side, the last job begun first, the outcome is that of
  // writes in turn.
  for (bool side_by_side : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(side_by_side);
      TempDir dir;
      for (const auto& [name, bytes] : c.before) spit(dir.file(name), bytes);
      Batch batch;
      if (side_by_side) batch.parallel = 4, batch.last_heaviest = true;
      for (const std::string& p : c.planned) batch.planned.push_back(p[0] == '/' ? dir.path + p : dir.path + "/" + p);
      StagedOutput out = batch.run();
      ASSERT_TRUE(out.ok());
      ASSERT_EQ(out.final_paths.size(), c.finals.size());
      Names expected;
      for (size_t i = 0; i < c.finals.size(); ++i) {
        EXPECT_EQ(base_name(out.final_paths[i]), c.finals[i]);
        EXPECT_EQ(slurp(out.final_paths[i]), "job" + std::to_string(i));
        expected.push_back(c.finals[i]);
      }
      for (const auto& [name, bytes] : c.before) {
        EXPECT_EQ(slurp(dir.file(name)), bytes);
        expected.push_back(name);
      }
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(names_in(dir.path), expected);  // no temporary file left
      for (const std::string& t : batch.temporaries) {  // hidden, beside the planned output
        EXPECT_EQ(base_name(t).rfind(".stage_test_", 0), 0u) << t;
        EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(t).parent_path(), dir.path)) << t;
      }
    }
  }
}

TEST(StagedOutput, ADanglingLinkAtThePlannedNameIsTakenNotFollowed) {
  TempDir dir;
  ASSERT_EQ(::symlink(dir.file("target.xlsx").c_str(), dir.file("out.xlsx").c_str()), 0);
  Batch batch{{dir.file("out.xlsx")}};
  StagedOutput out = batch.run();
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.final_paths, Names{dir.file("out_2.xlsx")});
  EXPECT_EQ(names_in(dir.path), (Names{"out.xlsx", "out_2.xlsx"}));
}

TEST(StagedOutput, AFailedJobLeavesNoOutputAndNoTemporaryFile) {
  struct Case {
    const char* what;
    int fail_plan_at;
    int fail_write_at;
    const char* text;
    std::size_t index;
  };
  const Case cases[] = {
      {"third job refused before writing", 2, -1, "plan 2", 2},
      {"third job's write fails midway", -1, 2, "write 2", 2},
      {"first job refused", 0, -1, "plan 0", 0},
      {"a write fails ahead of a later refusal", 2, 0, "write 0", 0},
      {"the first job's write fails, later ones succeed", -1, 0, "write 0", 0},
  };
  // Writes side by side end as writes in turn do: the first failure in job
  // order, nothing left behind, also when the last job is begun first.
  for (unsigned parallel : {1u, 4u})
    for (bool last_heaviest : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(parallel);
        SCOPED_TRACE(last_heaviest);
        TempDir dir;
        spit(dir.file("out.xlsx"), "before");
        Batch batch{{dir.file("out.xlsx"), dir.file("sub/../out.xlsx"), dir.file("other.xlsx")}, c.fail_plan_at,
                    c.fail_write_at, parallel, last_heaviest};
        ::mkdir(dir.file("sub").c_str(), 0755);
        StagedOutput out = batch.run();
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.failure->kind, StagedFailureKind::job);
        EXPECT_EQ(out.failure->text, c.text);
        EXPECT_EQ(out.failure->job_index, c.index);
        EXPECT_TRUE(out.final_paths.empty());
        EXPECT_EQ(names_in(dir.path), (Names{"out.xlsx", "sub"}));
        EXPECT_EQ(slurp(dir.file("out.xlsx")), "before");
      }
    }
}

TEST(StagedOutput, AFailedRenameTakesBackTheEarlierFinalsOnly) {
  TempDir dir;
  spit(dir.file("out.xlsx"), "before");
  // A name longer than the system allows: staging (short temporary name)
  // works, the rename to it fails.
  const std::string too_long = dir.file(std::string(300, 'n') + ".xlsx");
  Batch batch{{dir.file("out.xlsx"), dir.file("fresh.xlsx"), too_long, dir.file("last.xlsx")}};
  StagedOutput out = batch.run();
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.failure->kind, StagedFailureKind::rename);
  EXPECT_EQ(out.failure->job_index, 2u);
  EXPECT_EQ(out.failure->error.error_number, ENAMETOOLONG);
  EXPECT_NE(out.failure->error.text.find("(os error 36)"), std::string::npos);
  EXPECT_EQ(out.failure->planned_path, too_long);
  EXPECT_EQ(names_in(dir.path), Names{"out.xlsx"});
  EXPECT_EQ(slurp(dir.file("out.xlsx")), "before");
}

TEST(StagedOutput, NoFreeNameFailsInsteadOfReplacing) {
  TempDir dir;
  spit(dir.file("out.xlsx"), "before");
  for (unsigned n = 2; n <= 9999; ++n) spit(dir.file("out_" + std::to_string(n) + ".xlsx"), "x");
  Batch batch{{dir.file("first.xlsx"), dir.file("out.xlsx")}};
  StagedOutput out = batch.run();
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.failure->kind, StagedFailureKind::no_free_name);
  EXPECT_EQ(out.failure->job_index, 1u);
  EXPECT_EQ(out.failure->planned_path, dir.file("out.xlsx"));
  EXPECT_EQ(slurp(dir.file("out.xlsx")), "before");
  EXPECT_EQ(slurp(dir.file("out_9999.xlsx")), "x");
  EXPECT_EQ(names_in(dir.path).size(), 9999u);  // first.xlsx taken back, no temporary file
}

TEST(StagedOutput, NamesOfTheBatch) {
  const StagedOutputNames n = test_names();
  EXPECT_EQ(staged_temporary_name(n, 12, 3, 45), ".stage_test_12_3_45.xlsx");
  struct Case {
    const char* planned;
    const char* numbered;
  };
  const Case cases[] = {
      {"a/out.xlsx", "a/out_2.xlsx"},   {"out", "./out_2.xlsx"},          {"/x.xlsx", "/x_2.xlsx"},
      {"a/.hidden", "a/.hidden_2.xlsx"}, {"a/b.tar.gz", "a/b.tar_2.gz"},  {"a/dir/", "a/dir/workbook_2.xlsx"},
      {"a/\xff.xlsx", "a/workbook_2.xlsx"}, {"a/b.\xfe", "a/b_2.xlsx"}, {"a//b.", "a/b_2.xlsx"},
      {"数据/汇总表.xlsx", "数据/汇总表_2.xlsx"},
  };
  for (const Case& c : cases) EXPECT_EQ(staged_numbered_path(n, c.planned, 2), c.numbered) << c.planned;
  EXPECT_EQ(staged_output_folder("out.xlsx"), ".");
  EXPECT_EQ(staged_output_folder("/out.xlsx"), "/");
  EXPECT_EQ(staged_output_folder("a//out.xlsx"), "a");
}

TEST(StagedOutput, NumberedNamesFitTheFileSystem) {
  TempDir dir;
  // A planned name of 253 bytes that exists: "_2" would make it too long.
  std::string stem;
  for (int i = 0; i < 82; ++i) stem += "表";  // 246 bytes
  const std::string planned = dir.file(stem + ".xlsx");
  spit(planned, "before");
  const std::string numbered = staged_numbered_path(test_names(), planned, 2);
  const std::string name = base_name(numbered);
  EXPECT_LE(name.size(), 255u);
  EXPECT_EQ(name.substr(name.size() - 7), "_2.xlsx");
  Batch batch{{planned}};
  StagedOutput out = batch.run();
  ASSERT_TRUE(out.ok()) << out.failure->error.text;
  EXPECT_EQ(out.final_paths, Names{numbered});
  EXPECT_EQ(slurp(numbered), "job0");
  EXPECT_EQ(slurp(planned), "before");
}

TEST(StagedOutput, APlannedPathWithAControlCharacterFailsItsJob) {
  TempDir dir;
  Batch batch{{dir.file("first.xlsx"), dir.file(std::string("a\0b.xlsx", 8))}};
  StagedOutput out = batch.run();
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.failure->kind, StagedFailureKind::job);
  EXPECT_EQ(out.failure->job_index, 1u);
  EXPECT_EQ(out.failure->text, kControlCharacterPathText);
  EXPECT_EQ(names_in(dir.path), Names{});
}

// A run killed between staging and publishing leaves its temporary files;
// the next run in that folder takes them away, but never those of a run
// that is still going, and never other files.
TEST(StagedOutput, WhatAKilledRunLeftIsRemovedByTheNextRun) {
  TempDir dir;
  spit(dir.file("mine.xlsx"), "user's");
  spit(dir.file(".stage_test_notes.txt"), "user's too");  // not of the pattern
  spit(dir.file(".other_tool_1_0_5.xlsx"), "another tool's");
  // Two children stage two jobs each and stop before publishing: the first
  // is killed, the second stays alive until the end of the test.
  auto stage_and_wait = [&](const std::string& tag, int ready_fd) {
    StagedBatch b;
    b.job_count = 3;
    b.plan_job = [&](std::size_t i) -> common::Result<std::string> { return dir.file(tag + std::to_string(i) + ".xlsx"); };
    b.write_job = [&](std::size_t i, const std::string& temporary) -> common::Status {
      if (i == 2) {
        (void)!::write(ready_fd, "r", 1);
        for (;;) ::pause();
      }
      spit(temporary, tag);
      return {};
    };
    run_staged_output(b, test_names());
    _exit(0);
  };
  // Both stage before either is killed (the second could not clear the
  // folder while the first runs); a failed assertion still ends them.
  struct Children {
    pid_t pid[2] = {-1, -1};
    void end(int k) {
      if (pid[k] <= 0) return;
      ::kill(pid[k], SIGKILL);
      int status = 0;
      ::waitpid(pid[k], &status, 0);
      pid[k] = -1;
    }
    ~Children() { end(0), end(1); }
  } children;
  for (int k = 0; k < 2; ++k) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    children.pid[k] = ::fork();
    ASSERT_GE(children.pid[k], 0);
    if (children.pid[k] == 0) stage_and_wait(k == 0 ? "killed" : "alive", pipe_fds[1]);
    char c = 0;
    ASSERT_EQ(::read(pipe_fds[0], &c, 1), 1);  // both of its jobs are staged
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
  }
  children.end(0);
  auto temporaries = [&] {
    Names out;
    for (const auto& n : names_in(dir.path))
      if (is_staged_temporary_name(test_names(), n)) out.push_back(slurp(dir.file(n)));
    std::sort(out.begin(), out.end());
    return out;
  };
  ASSERT_EQ(temporaries(), (Names{"alive", "alive", "killed", "killed"}));

  // While the second run lives, a new run leaves every temporary file alone.
  Batch next{{dir.file("next.xlsx")}};
  ASSERT_TRUE(next.run().ok());
  EXPECT_EQ(temporaries(), (Names{"alive", "alive", "killed", "killed"}));

  // Once no run is staging there, the next run clears what both left.
  children.end(1);
  Batch after{{dir.file("after.xlsx")}};
  StagedOutput out = after.run();
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(temporaries(), Names{});
  EXPECT_EQ(names_in(dir.path), (Names{".other_tool_1_0_5.xlsx", ".stage_test_notes.txt", "after.xlsx", "mine.xlsx",
                                       "next.xlsx"}));
  EXPECT_EQ(slurp(dir.file("mine.xlsx")), "user's");
}

TEST(StagedOutput, TemporaryNamePattern) {
  const StagedOutputNames n = test_names();
  EXPECT_TRUE(is_staged_temporary_name(n, ".stage_test_12_3_45.xlsx"));
  for (const char* other : {".stage_test_12_3.xlsx", ".stage_test_12_3_45.xlsx.bak", ".stage_test_a_3_45.xlsx",
                            ".stage_test_12_3_45_6.xlsx", "stage_test_12_3_45.xlsx", ".stage_test__3_45.xlsx"})
    EXPECT_FALSE(is_staged_temporary_name(n, other)) << other;
}

}  // namespace
}  // namespace tabulane::platform
