// The keep-list engine over in-memory sheets: modes, key rules, counts,
// the mark column's name, messages, and the output workbook read back.
#include <gtest/gtest.h>

#include "keep_list/keep_list_engine.h"
#include "keep_list/keep_list_report.h"
#include "support/memory_sheet.h"

namespace tabulane::keep_list {
namespace {

using workbook::testing::MemorySheet;
using Rows = std::vector<std::vector<std::string>>;

// The list column is written with spaces around it, so each test using this request also shows
// that column names are matched trimmed. The paths are never opened by run_keep_list_on, which
// takes its sheets as arguments.
KeepListRequest request(const std::string& mode) {
  KeepListRequest r;
  r.source_path = "big.xlsx";
  r.source_sheet = "大";
  r.list_path = "list.xlsx";
  r.list_sheet = "名单";
  r.keys = {{"工号", " 工号 "}};
  r.mode = mode;
  return r;
}

// Case and surrounding blanks do not matter. Empty or unknown text falls to mark, the mode that
// removes no rows.
TEST(KeepListEngine, ModeTexts) {
  for (const char* keep : {"keep", " Keep ", "KEEP"}) EXPECT_EQ(parse_keep_list_mode(keep), "keep") << keep;
  EXPECT_EQ(parse_keep_list_mode("\tdrop"), "drop");
  for (const char* mark : {"", "Mark", "other", "保留"}) EXPECT_EQ(parse_keep_list_mode(mark), "mark") << mark;
}

// Numbering starts at 2 and goes up until a name is free: with the plain name and ".2" taken, the
// result is ".3".
TEST(KeepListEngine, MarkColumnNameAvoidsTakenNames) {
  EXPECT_EQ(unique_mark_column_name({"工号"}), "对照匹配");
  EXPECT_EQ(unique_mark_column_name({"对照匹配", "对照匹配.2"}), "对照匹配.3");
}

// Four data rows, of which E1 and E3 are on the list; E2 and the empty key are not, though the
// list has an empty cell as well.
const MemorySheet kBig(Rows{{"工号", "姓名"}, {"E1", "甲"}, {"E2", "乙"}, {"", "无号"}, {"E3", "丙"}});
const MemorySheet kList(Rows{{"工号"}, {"E1"}, {"E1"}, {"E1"}, {"E1"}, {"E1"}, {"E3"}, {"E9"}, {""}});

TEST(KeepListEngine, EachModeKeepsItsRowsWithTheSameCounts) {
  struct Case {
    const char* mode;
    Rows rows;
    // Runs parallel to the kept rows, not to the source rows, so under drop it is false
    // throughout.
    std::vector<bool> hits;
    const char* preview;
    const char* apply;
  };
  // Drop does not mention the unused key, though list_unused is 1 there too. The preview ends
  // without a full stop when no sentence follows.
  const std::vector<Case> cases = {
      {"keep", {{"E1", "甲"}, {"E3", "丙"}}, {true, true},
       "预览：大表 4 行，名单 3 个键，将留下 2 行。对照表里有 1 个键在大表没找到",
       "已生成：大表 4 行，名单 3 个键，留下 2 行。\n对照表里有 1 个键在大表没找到。"},
      {"drop", {{"E2", "乙"}, {"", "无号"}}, {false, false},
       "预览：大表 4 行，对照表 3 个键，将留下 2 行（对照表里没有的）",
       "已生成：大表 4 行，对照表 3 个键，留下 2 行（对照表里没有的）。"},
      {"mark", {{"E1", "甲", "是"}, {"E2", "乙", ""}, {"", "无号", ""}, {"E3", "丙", "是"}}, {true, false, false, true},
       "预览：大表 4 行，名单 3 个键，将全部保留并标出 2 行。对照表里有 1 个键在大表没找到",
       "已生成：大表 4 行全部保留，标出 2 行（新增「对照匹配」列）。\n对照表里有 1 个键在大表没找到。"},
  };
  for (const Case& c : cases) {
    auto o = run_keep_list_on(request(c.mode), kBig, kList);
    ASSERT_TRUE(o.ok()) << o.error();
    EXPECT_EQ(o->rows, c.rows) << c.mode;
    EXPECT_EQ(o->hits, c.hits) << c.mode;
    EXPECT_EQ(o->source_rows, 4u);
    EXPECT_EQ(o->list_keys, 3u);  // E1 five times counts once; the empty key not at all
    EXPECT_EQ(o->matched_rows, 2u);
    EXPECT_EQ(o->unmatched_rows, 2u);
    EXPECT_EQ(o->list_unused, 1u);
    EXPECT_EQ(preview_message(*o), c.preview) << c.mode;
    EXPECT_EQ(apply_message(*o), c.apply) << c.mode;
  }
}

// Five empty rows end the reading, so E3 is never seen: source_rows is 1, and E3 joins E9 as
// unused, 3 - 1 = 2. The wording changes from all rows kept to the rows read being kept.
TEST(KeepListEngine, RowsLeftOutNeverLetMarkSayAllKept) {
  MemorySheet big(Rows{{"工号"}, {"E1"}, {}, {}, {}, {}, {}, {"E3"}});
  auto o = run_keep_list_on(request("mark"), big, kList);
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(preview_message(*o),
            "预览：大表 1 行，名单 3 个键，将保留读到的 1 行并标出 1 行。对照表里有 2 个键在大表没找到。"
            "另有 1 行在连续 5 个空行之后，未处理。");
  EXPECT_EQ(apply_message(*o),
            "已生成：大表读到的 1 行已保留，标出 1 行（新增「对照匹配」列）。\n对照表里有 2 个键在大表没找到。\n"
            "另有 1 行在连续 5 个空行之后，未处理。");
}

// A single empty key is dropped, but with two key columns an empty pair counts as a key and can
// hit. The row with "1" and an empty cell does not.
TEST(KeepListEngine, TwoEmptyKeyCellsOnBothSidesHit) {
  MemorySheet big(Rows{{"a", "b", "名"}, {"", "", "空"}, {"1", "", "一"}});
  MemorySheet list(Rows{{"a", "b", "备注"}, {"", "", "两键皆空"}});
  KeepListRequest r = request("keep");
  r.keys = {{"a", "a"}, {"b", "b"}};
  auto o = run_keep_list_on(r, big, list);
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(o->rows, (Rows{{"", "", "空"}}));
  EXPECT_EQ(o->list_keys, 1u);
}

TEST(KeepListEngine, Refusals) {
  KeepListRequest r = request("keep");
  r.keys = {{" 无 ", "工号"}};
  auto o = run_keep_list_on(r, kBig, kList);
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.error(), "大表里找不到列「 无 」。");
  r.keys = {{"工号", "姓名"}};
  o = run_keep_list_on(r, kBig, kList);
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.error(), "对照表里找不到列「姓名」。");
  // The keys still name a column the list lacks, yet the error is about the source's header row,
  // which is checked first. Row 9 lies beyond the sheet's 5 rows.
  r.source_header_row = 9;
  o = run_keep_list_on(r, kBig, kList);
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.error(), "大表「大」在表头行 9 没读到列名。");
}

// Goes through run_keep_list, which opens files by path. Blank paths, blank sheet names and
// missing keys are each told before the check that the source file exists; a full-width space
// counts as blank.
TEST(KeepListEngine, RequestChecksComeBeforeAnyFileIsOpened) {
  struct Case {
    KeepListRequest req;
    const char* text;
  };
  KeepListRequest no_path = request("keep"), no_sheet = request("keep"), no_keys = request("keep"),
                  missing = request("keep");
  no_path.list_path = "  ";
  no_sheet.source_sheet = "\u3000";
  no_keys.keys.clear();
  missing.source_path = "/nonexistent/big.xlsx";
  for (const Case& c : std::vector<Case>{{no_path, "请选择大表和对照表。"},
                                         {no_sheet, "请选择大表和对照表的工作表。"},
                                         {no_keys, "至少配一个键（大表列 ↔ 对照表列）。"},
                                         {missing, "大表文件不存在。"}}) {
    auto o = run_keep_list(c.req);
    ASSERT_FALSE(o.ok());
    EXPECT_EQ(o.error(), c.text);
  }
}

}  // namespace
}  // namespace tabulane::keep_list
