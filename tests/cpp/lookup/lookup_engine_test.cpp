// The lookup engine over in-memory sheets: key rules, conflicts, new column
// names, the table rule and what it leaves out, and the refusals.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "lookup/lookup_engine.h"
#include "lookup/lookup_report.h"
#include "support/memory_sheet.h"

namespace tabulane::lookup {
namespace {

using workbook::testing::MemorySheet;
using Rows = std::vector<std::vector<std::string>>;

LookupRequest request(std::vector<LookupKey> keys, std::vector<LookupField> fields) {
  LookupRequest r;
  r.main_path = "m.xlsx";
  r.main_sheet = " 主 ";
  r.dict_path = "d.xlsx";
  r.dict_sheet = "字典";
  r.keys = std::move(keys);
  r.fields = std::move(fields);
  return r;
}

TEST(LookupEngine, TwoEmptyKeyCellsMatchButOneEmptyKeyNeverDoes) {
  MemorySheet main(Rows{{"号", "类", "名"}, {"", "", "空键"}, {"1", "a", "甲"}});
  MemorySheet dict(Rows{{"号", "类", "价"}, {"", "", "9"}, {"1", "a", "5"}});
  auto two = run_lookup_on(request({{"号", "号"}, {"类", "类"}}, {{"价", "价"}}), main, dict);
  ASSERT_TRUE(two.ok()) << two.error();
  EXPECT_EQ(two->matched, (std::vector<bool>{true, true}));
  EXPECT_EQ(two->new_cells, (Rows{{"9"}, {"5"}}));
  auto one = run_lookup_on(request({{"号", "号"}}, {{"价", "价"}}), main, dict);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->matched, (std::vector<bool>{false, true}));
  EXPECT_EQ(one->new_cells, (Rows{{""}, {"5"}}));
}

TEST(LookupEngine, RepeatedDictionaryKeyFillsFromItsFirstRowAndCountsEveryHit) {
  MemorySheet main(Rows{{"键"}, {"k"}, {"x"}, {"k"}, {"K"}, {"ｋ"}, {" k "}});
  MemorySheet dict(Rows{{"键", "值"}, {"k", "第一"}, {"k", "第二"}, {"k", "第三"}, {"x", "唯一"}});
  auto o = run_lookup_on(request({{"键", "键"}}, {{"值", "值"}}), main, dict);
  ASSERT_TRUE(o.ok());
  // Case and full-width differ; spaces around are trimmed away.
  EXPECT_EQ(o->matched, (std::vector<bool>{true, true, true, false, false, true}));
  EXPECT_EQ(o->new_cells, (Rows{{"第一"}, {"唯一"}, {"第一"}, {""}, {""}, {"第一"}}));
  EXPECT_EQ(o->conflict_count, 3u);
  EXPECT_EQ(o->conflict_keys, (std::vector<std::string>{"k"}));
  EXPECT_EQ(preview_message(*o), "预览：6 行，匹配 4 行，2 行未匹配，3 处同键多行（已取第一行）");
  EXPECT_EQ(apply_message(*o),
            "已生成：6 行，匹配 4 行，新增 1 列。\n2 行匹配不到，已留空（预览中标黄）。\n3 处键在字典表查到多行，已取第一行。");
}

// The index against a plain map of the same rows: keys that differ only in
// case, width, spacing inside, a trailing separator or length, thousands of
// them so that many share their first slot, each found with its first row and
// its count, and none of the near misses found.
TEST(LookupEngine, DictionaryIndexFindsEveryKeyByItsBytesAmongManyNearOnes) {
  std::vector<std::string> variants = {"k", "K", "ｋ", "k k", "k\x01", "\x01k", "k\x01k",
                                       std::string(40, 'k'), std::string(41, 'k'), "键"};
  Rows rows;
  std::map<std::string, std::pair<size_t, size_t>> expected;  // key -> first row, count
  for (size_t i = 0; i < 3000; ++i) {
    const std::string key = variants[i % variants.size()] + std::to_string(i / variants.size() % 700);
    rows.push_back({"x", key});
    auto [it, added] = expected.try_emplace(key, rows.size() - 1, 0);
    ++it->second.second;
  }
  rows.push_back({"x", "  "});  // a key of blanks is not indexed
  rows.push_back({"x"});        // nor a row without the key column
  const DictIndex index = build_dict_index({1}, rows);
  EXPECT_EQ(index.size(), expected.size());
  for (const auto& [key, want] : expected) {
    const DictEntry* got = index.find(key);
    ASSERT_NE(got, nullptr) << key;
    EXPECT_EQ(got->first, want.first) << key;
    EXPECT_EQ(got->count, want.second) << key;
  }
  for (const std::string miss : {"", "  ", "k700", "K", "k 1", "kk1", "键 1", "k\x01\x01" "1"})
    EXPECT_EQ(index.find(miss), nullptr) << miss;
  EXPECT_EQ(DictIndex().find("k1"), nullptr);

  // Grown from empty, one key at a time: every key made once, then found.
  DictIndex grown;
  for (size_t i = 0; i < 5000; ++i) EXPECT_EQ(grown.entry("g" + std::to_string(i), DictEntry{i, 0}).count, 0u);
  for (size_t i = 0; i < 5000; ++i) ++grown.entry("g" + std::to_string(i), DictEntry{}).count;
  EXPECT_EQ(grown.size(), 5000u);
  for (size_t i = 0; i < 5000; i += 7) {
    const DictEntry* got = grown.find("g" + std::to_string(i));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->first, i);
    EXPECT_EQ(got->count, 1u);
  }
}

TEST(LookupEngine, NewColumnNamesNumberRepeatsOfTheTrimmedName) {
  EXPECT_EQ(new_column_names({{"单价", "a"}, {" 单价 ", "b"}, {"单价", "c"}, {"名称", "d"}, {"单价.2", "e"}}),
            (std::vector<std::string>{"单价", "单价.2", "单价.3", "名称", "单价.2"}));
}

TEST(LookupEngine, RefusalsQuoteTheNamesAsSent) {
  MemorySheet main(Rows{{"号", "名"}, {"1", "甲"}});
  MemorySheet dict(Rows{{"号", "价"}, {"1", "5"}});
  struct Case {
    std::vector<LookupKey> keys;
    std::vector<LookupField> fields;
    const char* text;
  };
  const std::vector<Case> cases = {
      {{{" 缺 ", "号"}}, {{"价", "价"}}, "主表里找不到列「 缺 」。"},
      {{{" 号 ", "号 "}, {"名", "缺"}}, {{"价", "价"}}, "字典表里找不到列「缺」。"},
      {{{"号", "号"}}, {{"  ", "价"}}, "回填列的新列名不能为空。"},
      {{{"号", "号"}}, {{"价", " 无 "}}, "字典表里找不到列「 无 」。"},
  };
  for (const Case& c : cases) {
    auto o = run_lookup_on(request(c.keys, c.fields), main, dict);
    ASSERT_FALSE(o.ok()) << c.text;
    EXPECT_EQ(o.error(), c.text);
  }
  LookupRequest r = request({{"号", "号"}}, {{"价", "价"}});
  r.main_header_row = 0;
  MemorySheet narrow(Rows{{"", "", "", "", "", "", "", "", "x"}});
  auto o = run_lookup_on(r, narrow, dict);
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.error(), "主表「主」在表头行 1 没读到列名。");
  r.dict_header_row = 7;
  o = run_lookup_on(r, main, dict);
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.error(), "字典表「字典」在表头行 7 没读到列名。");
}

TEST(LookupEngine, TableRuleSkipsFourEmptyRowsStopsAtTheFifthAndSaysWhatItLeftOut) {
  Rows cells = {{"键", "值"}, {"a", "1"}, {}, {}, {}, {}, {"b", "2"}, {}, {}, {}, {}, {}, {"c", "3"}, {"d"}};
  MemorySheet main(cells);
  MemorySheet dict(Rows{{"键", "价"}, {"a", "x"}, {"b", "y"}, {"c", "z"}, {}, {}, {}, {}, {}, {"d", "w"}});
  auto o = run_lookup_on(request({{"键", "键"}}, {{"价", "价"}}), main, dict);
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(o->row_numbers, (std::vector<uint32_t>{2, 7}));
  EXPECT_EQ(o->main_left_out.rows, 2u);
  EXPECT_EQ(o->dict_left_out.rows, 1u);
  EXPECT_EQ(preview_message(*o),
            "预览：2 行，匹配 2 行。另有 2 行在连续 5 个空行之后，未处理。字典表另有 1 行在连续 5 个空行之后，未处理。");
  EXPECT_EQ(apply_message(*o),
            "已生成：2 行，匹配 2 行，新增 1 列。\n另有 2 行在连续 5 个空行之后，未处理。\n"
            "字典表另有 1 行在连续 5 个空行之后，未处理。");
}

TEST(LookupEngine, ColumnsPastTheHeaderScanAreCounted) {
  // Eight empty header cells end the scan: the value in column K is left out.
  std::vector<std::string> header = {"键", "值", "", "", "", "", "", "", "", "", "远"};
  std::vector<std::string> row = {"a", "1", "", "", "", "", "", "", "", "", "z"};
  MemorySheet main({header, row});
  MemorySheet dict(Rows{{"键", "价"}, {"a", "x"}});
  auto o = run_lookup_on(request({{"键", "键"}}, {{"价", "价"}}), main, dict);
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(o->headers, (std::vector<std::string>{"键", "值"}));
  EXPECT_EQ(o->main_left_out.columns, 1u);
  EXPECT_EQ(o->main_max_col, 11u);
  EXPECT_EQ(left_out_note(*o), "另有 1 列在连续 8 个空列名之后，未处理。");
  // Past column 96 the limit is named.
  std::vector<std::string> wide(100, "h");
  MemorySheet wide_main({wide, wide});
  MemorySheet wide_dict(Rows{{"h", "价"}, {"h", "x"}});
  o = run_lookup_on(request({{"h", "h"}}, {{"价", "价"}}), wide_main, wide_dict);
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(o->headers.size(), 96u);
  EXPECT_EQ(left_out_note(*o), "另有 4 列在第 96 列之后，未处理。");
}

TEST(LookupEngine, TooManyColumnsText) {
  EXPECT_EQ(too_many_columns_text("订单", 2, 16384),
            "工作表「订单」放不下 2 个新列：已用到第 16384 列（XFD），新列会超出 Excel 的最后一列 XFD。");
}

}  // namespace
}  // namespace tabulane::lookup
