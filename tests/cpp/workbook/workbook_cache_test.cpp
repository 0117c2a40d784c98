#include "workbook/workbook_cache.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/sheet_fixtures.h"
#include "workbook/column_listing.h"

namespace tabulane::workbook {
namespace {

namespace fs = std::filesystem;

const std::string kFixture = std::string(TABULANE_FIXTURES) + "/headers/headers.xlsx";

class WorkbookCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tpl[] = "/tmp/tabulane-cache-XXXXXX";
    dir_ = mkdtemp(tpl);
    clear_workbook_cache();
  }
  void TearDown() override {
    clear_workbook_cache();
    fs::remove_all(dir_);
  }
  std::string copy(const std::string& name) {
    fs::path p = dir_ / name;
    fs::copy_file(kFixture, p);
    return p.string();
  }
  static void set_mtime(const std::string& path, time_t sec, long nsec) {
    timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  static Result<ColumnsResult> list(const std::string& path, const char* sheet = "repeated") {
    return list_sheet_columns(path, sheet, 1);
  }
  fs::path dir_;
};

TEST_F(WorkbookCacheTest, ListsColumns) {
  auto r = list("  " + copy("a.xlsx") + "\u3000", " repeated ");
  ASSERT_TRUE(r.ok()) << r.error();
  using Names = std::vector<std::string>;
  EXPECT_EQ(r->columns, (Names{"X", "X（B）", "X（C）", "Y", "X（B）", "金额", "金额（G）"}));
  EXPECT_EQ(r->output_headers, (Names{"X", "X", "X", "Y", "X（B）", "金额", "金额"}));
  EXPECT_EQ(r->columns_meta, (Names{"A", "B", "C", "D", "E", "F", "G"}));
  EXPECT_FALSE(r->sheets_columns.has_value());
  auto empty = list_sheet_columns((dir_ / "a.xlsx").string(), "blank_header", 1);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->columns.empty() && empty->output_headers.empty() && empty->columns_meta.empty());
}

// A read of the top rows scans the rest without keeping it; counting every
// cell, it refuses a sheet of more cells than a whole read takes, with the
// whole read's text, and a held read that did not count is not reused for it.
TEST_F(WorkbookCacheTest, TopRowsReadCountingEveryCellRefusesWhatNoWholeReadTakes) {
  const std::string bomb = (dir_ / "bomb.xlsx").string();
  zip_craft::write_file(bomb, sheet_fixtures::cell_bomb_workbook("Sheet1", {"编号"}, 2100));
  auto entry = open_workbook_cached(bomb);
  ASSERT_TRUE(entry.ok()) << entry.error();
  auto top = load_sheet_rows_by_name(*entry, "Sheet1", 40);
  ASSERT_TRUE(top.ok()) << top.error();
  EXPECT_EQ((*top)->max_row(), 2101u);
  auto counted = load_sheet_rows_by_name(*entry, "Sheet1", 40, true);
  ASSERT_FALSE(counted.ok());
  auto whole = load_sheet_rows_by_name(*entry, "Sheet1", UINT32_MAX);
  ASSERT_FALSE(whole.ok());
  EXPECT_EQ(counted.error(), whole.error());
  EXPECT_NE(whole.error().find("单元格超过 33554432 个"), std::string::npos) << whole.error();
}

TEST_F(WorkbookCacheTest, ReusesAnUnchangedFileOnly) {
  std::string path = copy("a.xlsx");
  set_mtime(path, 1700000000, 1);
  uint64_t reads = workbook_cache_file_reads();
  ASSERT_TRUE(list(path).ok());
  ASSERT_TRUE(list(path, "basic").ok());  // another sheet of the cached workbook
  ASSERT_TRUE(list(path).ok());
  EXPECT_EQ(workbook_cache_file_reads(), reads + 1);

  set_mtime(path, 1700000000, 2);  // one nanosecond later
  ASSERT_TRUE(list(path).ok());
  EXPECT_EQ(workbook_cache_file_reads(), reads + 2);

  // Same time, other size: read again.
  std::ofstream(path, std::ios::binary | std::ios::app) << "trailing bytes";
  set_mtime(path, 1700000000, 2);
  auto r = list(path);
  EXPECT_EQ(workbook_cache_file_reads(), reads + 3);
  ASSERT_TRUE(r.ok()) << r.error();  // the zip reader ignores bytes after the archive
}

TEST_F(WorkbookCacheTest, AFailedCallForgetsTheWorkbook) {
  std::string path = copy("a.xlsx");
  uint64_t reads = workbook_cache_file_reads();
  ASSERT_TRUE(list(path).ok());
  auto missing = list(path, "nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "找不到工作表：nope");
  EXPECT_EQ(workbook_cache_entry_count(), 0u);
  ASSERT_TRUE(list(path).ok());
  EXPECT_EQ(workbook_cache_file_reads(), reads + 2);
}

TEST_F(WorkbookCacheTest, SeventhWorkbookEmptiesTheCache) {
  std::vector<std::string> paths;
  for (int i = 0; i < 7; ++i) paths.push_back(copy("w" + std::to_string(i) + ".xlsx"));
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(list(paths[i]).ok());
  EXPECT_EQ(workbook_cache_entry_count(), 6u);
  ASSERT_TRUE(list(paths[3]).ok());  // one of the six: still six
  EXPECT_EQ(workbook_cache_entry_count(), 6u);
  uint64_t reads = workbook_cache_file_reads();
  ASSERT_TRUE(list(paths[6]).ok());
  EXPECT_EQ(workbook_cache_entry_count(), 1u);
  ASSERT_TRUE(list(paths[6]).ok());
  EXPECT_EQ(workbook_cache_file_reads(), reads + 1);
  ASSERT_TRUE(list(paths[0]).ok());  // evicted: read again
  EXPECT_EQ(workbook_cache_file_reads(), reads + 2);
  EXPECT_EQ(workbook_cache_entry_count(), 2u);
}

TEST_F(WorkbookCacheTest, KeepsWhatFitsTheMemoryBudget) {
  std::vector<std::string> paths;
  for (int i = 0; i < 4; ++i) paths.push_back(copy("m" + std::to_string(i) + ".xlsx"));
  ASSERT_TRUE(list(paths[0]).ok());
  const size_t one = workbook_cache_memory_bytes();  // one workbook with one parsed sheet
  ASSERT_GT(one, 0u);
  clear_workbook_cache();
  struct Budget {
    size_t old;
    explicit Budget(size_t bytes) : old(set_workbook_cache_budget(bytes)) {}
    ~Budget() { set_workbook_cache_budget(old); }
  };
  {
    Budget budget(one * 5 / 2);  // room for two
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(list(paths[i]).ok());
    EXPECT_EQ(workbook_cache_entry_count(), 2u);  // the one put back first made room
    EXPECT_EQ(workbook_cache_memory_bytes(), 2 * one);
    uint64_t reads = workbook_cache_file_reads();
    ASSERT_TRUE(list(paths[2]).ok());
    ASSERT_TRUE(list(paths[1]).ok());
    EXPECT_EQ(workbook_cache_file_reads(), reads);
    ASSERT_TRUE(list(paths[0]).ok());  // dropped for the third: read again
    EXPECT_EQ(workbook_cache_file_reads(), reads + 1);
    // Parsing another sheet grows the entry; it is measured again when put
    // back, and what was put back longest ago makes room.
    ASSERT_TRUE(list(paths[0], "wide").ok());
    EXPECT_LE(workbook_cache_memory_bytes(), one * 5 / 2);
    ASSERT_TRUE(list(paths[0], "wide").ok());
    EXPECT_EQ(workbook_cache_file_reads(), reads + 1);
  }
  {
    Budget budget(one - 1);  // not even one: used once, never kept
    clear_workbook_cache();
    uint64_t reads = workbook_cache_file_reads();
    ASSERT_TRUE(list(paths[3]).ok());
    ASSERT_TRUE(list(paths[3]).ok());
    EXPECT_EQ(workbook_cache_entry_count(), 0u);
    EXPECT_EQ(workbook_cache_memory_bytes(), 0u);
    EXPECT_EQ(workbook_cache_file_reads(), reads + 2);
  }
}

TEST_F(WorkbookCacheTest, PathsDifferingInCaseAreTwoWorkbooks) {
  std::string upper = copy("Book.xlsx");
  std::string lower = copy("book.xlsx");
  uint64_t reads = workbook_cache_file_reads();
  ASSERT_TRUE(list(upper).ok());
  ASSERT_TRUE(list(lower).ok());
  EXPECT_EQ(workbook_cache_entry_count(), 2u);
  EXPECT_EQ(workbook_cache_file_reads(), reads + 2);
}

TEST_F(WorkbookCacheTest, RefusedInputs) {
  std::string big = (dir_ / "big.xlsx").string();
  std::string limit = (dir_ / "limit.xlsx").string();
  std::string text = (dir_ / "notes.xlsx").string();
  for (auto [p, size] : {std::pair{big, 81 * 1048576}, std::pair{limit, 80 * 1048576}}) {
    std::ofstream{p};
    ASSERT_EQ(truncate(p.c_str(), size), 0);  // sparse: only the size matters
  }
  std::ofstream(text) << "not a workbook";
  struct Case {
    std::string path, sheet, text;
    bool prefix = false;  // `text` is the start of the answer
  } cases[] = {
      {"  ", "repeated", "路径无效。"},
      {copy("a.xlsx"), "\u3000", "请选择工作表。"},
      {(dir_ / "missing.xlsx").string(), "repeated", "文件不存在。"},
      {big, "repeated", "文件过大（81.0 MB），最大支持 80.0 MB。"},
      {limit, "repeated", limit + ": ", true},  // exactly 80 MiB passes the size check
      {text, "repeated", text + ": ", true},
      {dir_.string(), "repeated", "这是文件夹，不是文件：" + dir_.string()},
  };
  for (const auto& c : cases) {
    auto r = list_sheet_columns(c.path, c.sheet, 1);
    ASSERT_FALSE(r.ok()) << c.path;
    if (c.prefix) EXPECT_EQ(r.error().rfind(c.text, 0), 0u) << r.error();
    else EXPECT_EQ(r.error(), c.text);
  }
  EXPECT_EQ(workbook_cache_entry_count(), 0u);
}

TEST_F(WorkbookCacheTest, CommandThroughTabulaneCall) {
  std::string path = copy("a.xlsx");
  std::string cmd = std::string(TABULANE_CALL) + " list_sheet_columns '{\"path\":\"" + path +
                    "\",\"sheetName\":\"trailing\",\"headerRow\":0}'";
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buf[4096];
  size_t n = fread(buf, 1, sizeof buf, pipe);
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(std::string(buf, n),
            "{\"columns\":[\"a\",\"b\",\"c\"],\"outputHeaders\":[\"a\",\"b\",\"c\"],"
            "\"columnsMeta\":[\"A\",\"B\",\"C\"]}\n");
}

}  // namespace
}  // namespace tabulane::workbook
