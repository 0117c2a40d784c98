// Every writer of the program through every fault of the disk: a write that
// fails part way, a flush that fails, a file that cannot be put in place. In
// each case the writer answers its failure text, the file it would have
// replaced is byte for byte the old one, and no temporary file is left.
#include <gtest/gtest.h>

#include <functional>

#include "common/os_error.h"
#include "files/raw_files.h"
#include "merge/merge_save.h"
#include "platform/file_write.h"
#include "platform/write_faults.h"
#include "storage/scheme_store.h"
#include "storage/temp_home.h"
#include "support/folder_files.h"
#include "xlsx/workbook_writer.h"

namespace tabulane {
namespace {

namespace fs = std::filesystem;
using folder_files::names_in;
using folder_files::slurp;
using folder_files::spit;
using platform::WriteFaultPlan;
using testing::TempHome;

using OJson = nlohmann::ordered_json;

OJson scheme(const std::string& name) {
  return OJson{{"id", "s"}, {"name", name}, {"updatedAt", "1700000000"}, {"rules", OJson::array()}};
}

struct Writer {
  const char* name;
  // Puts the old file in place (or, for a writer that only creates, leaves
  // the place empty) and gives the target's path.
  std::function<std::string(const TempHome&)> prepare;
  // Writes new bytes at the target.
  std::function<common::Status(const TempHome&)> write;
  // The writer's text around the system's.
  std::function<std::string(const std::string&)> frame = [](const std::string& t) { return t; };
  // The layer's own calls: the error number must come through as well.
  std::function<int(const TempHome&)> error_number = nullptr;
};

std::vector<Writer> writers() {
  auto plain_target = [](const TempHome& home) {
    std::string target = (home.root() / "out.xlsx").string();
    spit(target, "old bytes of out.xlsx");
    return target;
  };
  return {
      {"write_merge_file", plain_target,
       [](const TempHome& home) {
         return files::write_merge_file((home.root() / "out.xlsx").string(), std::vector<uint8_t>(4000, 'n'));
       }},
      {"scheme save",
       [](const TempHome& home) {
         EXPECT_TRUE(storage::write_scheme_file(storage::kReplaceSchemes, "s", scheme("旧")).ok());
         return (home.data_folder() / "replace-schemes" / "s.json").string();
       },
       [](const TempHome&) { return storage::write_scheme_file(storage::kReplaceSchemes, "s", scheme("新方案" + std::string(300, 'x'))); },
       [](const std::string& t) { return "保存方案失败：" + t; }},
      {"xlsx save", plain_target,
       [](const TempHome& home) {
         xlsx::NewWorkbook wb;
         EXPECT_TRUE(wb.sheet(0).set_text({1, 1}, "new").ok());
         return wb.save((home.root() / "out.xlsx").string());
       }},
      {"merge save",
       [](const TempHome& home) {
         fs::create_directories(home.root() / "Downloads");
         std::string target = (home.root() / "Downloads" / "merged.xlsx").string();
         spit(target, "old merged.xlsx");
         return target;
       },
       [](const TempHome&) -> common::Status {
         xlsx::NewWorkbook wb;
         EXPECT_TRUE(wb.sheet(0).set_text({1, 1}, std::string(3000, 'm')).ok());
         auto saved = merge::save_merged_workbook(wb);
         if (!saved.ok()) return common::fail(saved.error());
         return {};
       }},
      {"replace_file", plain_target,
       [](const TempHome& home) { return platform::replace_file((home.root() / "out.xlsx").string(), std::string(4000, 'n')); },
       [](const std::string& t) { return t; },
       [](const TempHome& home) {
         return platform::replace_file((home.root() / "out.xlsx").string(), std::string(4000, 'n')).error_number();
       }},
      {"create_new_file", [](const TempHome& home) { return (home.root() / "fresh.xlsx").string(); },
       [](const TempHome& home) { return platform::create_new_file((home.root() / "fresh.xlsx").string(), std::string(4000, 'n')); },
       [](const std::string& t) { return t; },
       [](const TempHome& home) {
         return platform::create_new_file((home.root() / "fresh.xlsx").string(), std::string(4000, 'n')).error_number();
       }},
  };
}

struct Fault {
  const char* name;
  WriteFaultPlan::Step step;
  uint64_t at_byte;
  int error_number;
};

constexpr Fault kFaults[] = {
    {"disk full at the first byte", WriteFaultPlan::Step::write, 0, ENOSPC},
    {"disk full at byte 7", WriteFaultPlan::Step::write, 7, ENOSPC},
    {"quota at byte 100", WriteFaultPlan::Step::write, 100, EDQUOT},
    {"flush fails", WriteFaultPlan::Step::fsync, 0, EIO},
    {"stops before the rename", WriteFaultPlan::Step::publish, 0, EBUSY},
};

// The file at `path`, or nullopt when there is none.
std::optional<std::string> contents(const std::string& path) {
  if (!fs::exists(fs::symlink_status(path))) return std::nullopt;
  return slurp(path);
}

TEST(WriterFaults, EveryWriterThroughEveryFault) {
  for (const Writer& w : writers()) {
    for (bool named : {false, true}) {
      for (const Fault& f : kFaults) {
        SCOPED_TRACE(std::string(w.name) + ", " + (named ? "named" : "unnamed") + " temporary, " + f.name);
        TempHome home;
        const std::string target = w.prepare(home);
        const std::string folder = fs::path(target).parent_path().string();
        const auto old = contents(target);
        const auto before = names_in(folder);
        {
          platform::ScopedWriteFault fault(WriteFaultPlan{f.step, f.at_byte, f.error_number, named});
          common::Status st = w.write(home);
          ASSERT_FALSE(st.ok());
          EXPECT_EQ(st.error(), w.frame(os_error_text(f.error_number)));
          if (w.error_number) {
            EXPECT_EQ(w.error_number(home), f.error_number);
          }
        }
        EXPECT_EQ(contents(target), old);
        EXPECT_EQ(names_in(folder), before);
      }
      // Without a fault the same writer replaces the file whole.
      SCOPED_TRACE(std::string(w.name) + (named ? ", named" : ", unnamed") + " temporary, no fault");
      TempHome home;
      const std::string target = w.prepare(home);
      const std::string folder = fs::path(target).parent_path().string();
      auto expected = names_in(folder);
      if (!contents(target)) {
        expected.push_back(fs::path(target).filename().string());
        std::sort(expected.begin(), expected.end());
      }
      const auto old = contents(target);
      platform::ScopedWriteFault way(WriteFaultPlan{WriteFaultPlan::Step::none, 0, 0, named});
      common::Status st = w.write(home);
      ASSERT_TRUE(st.ok()) << st.error();
      ASSERT_TRUE(contents(target));
      EXPECT_NE(contents(target), old);
      EXPECT_EQ(names_in(folder), expected);
    }
  }
}

}  // namespace
}  // namespace tabulane
