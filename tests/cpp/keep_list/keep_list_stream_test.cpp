// keep_list_apply's streamed pass against the way through the whole big
// table, over big tables large enough to be streamed, in every mode: where
// the pass takes the sheet it must answer the very reply (message, counts,
// bytes); where the layout is one it cannot know ahead (a merged range, a
// last column the part does not say), it must leave the sheet to the whole way.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "keep_list/keep_list_commands.h"
#include "keep_list/keep_list_stream.h"
#include "support/gap_layouts.h"
#include "support/sheet_fixtures.h"
#include "support/temp_dir.h"

namespace tabulane::keep_list {
namespace {

using namespace sheet_fixtures;

constexpr uint32_t kRows = 9000;  // a part of a few MiB: streamed
constexpr uint32_t kListKeys = 400;

std::string date_serial(uint32_t i) { return std::to_string(44000 + i % 300); }

// The big table from row `header`: 编号, 日期, 数量, 备注. Every 97th row has
// no key but a remark; every 89th a key of blanks only.
std::vector<FixtureCell> big_row(uint32_t row, uint32_t header) {
  if (row < header) return {};
  if (row == header)
    return {{1, FixtureCell::text, "编号"}, {2, FixtureCell::text, "日期"}, {3, FixtureCell::text, "数量"},
            {4, FixtureCell::text, "备注"}};
  const uint32_t i = row - header;
  if (i % 97 == 0) return {{4, FixtureCell::text, "无键"}};
  return {{1, FixtureCell::text, i % 89 == 0 ? "   " : "K" + std::to_string(i * 7 % (kListKeys * 2))},
          {2, FixtureCell::date, date_serial(i)},
          {3, FixtureCell::number, std::to_string(i * 3)},
          {4, FixtureCell::text, "备注 " + std::to_string(i)}};
}

// The list: 编号, 日期 for K0, K2, K4, …, and one key of blanks.
std::string list_sheet() {
  RowMaker make = [](uint32_t row) -> std::vector<FixtureCell> {
    if (row == 1) return {{1, FixtureCell::text, "编号"}, {2, FixtureCell::text, "日期"}};
    if (row == kListKeys + 2) return {{1, FixtureCell::text, "  "}};
    const uint32_t i = (row - 2) * 2;
    return {{1, FixtureCell::text, "K" + std::to_string(i)}, {2, FixtureCell::date, date_serial(i * 4)}};
  };
  return sheet_xml(kListKeys + 2, make, "", {});
}

struct Case {
  const char* name;
  uint32_t header;
  RowMaker rows;
  std::string dimension;
  std::vector<std::string> merges;
  std::vector<KeepListKey> keys;
  bool streams;
};

TEST(KeepListStream, GivesTheWholeSheetsReplyInEveryModeOrLeavesTheSheetToIt) {
  const std::string last = std::to_string(kRows);
  const std::vector<KeepListKey> by_number{{"编号", "编号"}};
  auto plain = [](uint32_t h) { return RowMaker([h](uint32_t r) { return big_row(r, h); }); };
  auto with_stray = [](uint32_t h) {
    return RowMaker([h](uint32_t r) {
      auto cells = big_row(r, h);
      if (r == 700) cells.push_back({30, FixtureCell::text, "远处"});
      return cells;
    });
  };
  auto title_above = [](uint32_t h) {
    return RowMaker([h](uint32_t r) -> std::vector<FixtureCell> {
      if (r == 1) return {{1, FixtureCell::text, "月度明细"}};
      return big_row(r, h);
    });
  };
  std::vector<Case> cases = {
      {"plain, with its dimension", 1, plain(1), "A1:D" + last, {}, by_number, true},
      {"plain, without a dimension", 1, plain(1), "", {}, by_number, true},
      {"header on row 3", 3, plain(3), "A3:D" + last, {}, by_number, true},
      {"a date key with the number", 1, plain(1), "A1:D" + last, {}, {{"编号", "编号"}, {" 日期 ", "日期"}}, true},
      {"a stray value far right, in the dimension", 1, with_stray(1), "A1:AD" + last, {}, by_number, true},
      {"a stray value far right, no dimension", 1, with_stray(1), "", {}, by_number, false},
      {"a merged title row above the header", 2, title_above(2), "A1:D" + last, {"A1:D1"}, by_number, false},
      {"a missing key column", 1, plain(1), "A1:D" + last, {}, {{"编码", "编号"}}, false},
  };
  // Every gap layout inside the table, well down it.
  for (const gap_layouts::GapLayout& layout : gap_layouts::gap_layouts())
    cases.push_back({layout.name, 1, gap_layouts::with_layout(layout, 3001, plain(1)),
                     (gap_layouts::reaches_right(layout) ? "A1:I" : "A1:D") + last, {}, by_number, true});
  TempDir dir;
  const std::string list = dir.file("list.xlsx");
  zip_craft::write_file(list, one_sheet_workbook("名单", list_sheet()));
  for (const Case& c : cases) {
    const std::string big = dir.file("big.xlsx");
    zip_craft::write_file(big, one_sheet_workbook("明细", sheet_xml(kRows, c.rows, c.dimension, c.merges)));
    for (const char* mode : {"keep", "drop", " Mark "}) {
      SCOPED_TRACE(std::string(c.name) + ", " + mode);
      KeepListRequest req;
      req.source_path = big;
      req.source_sheet = "明细";
      req.source_header_row = c.header;
      req.list_path = list;
      req.list_sheet = "名单";
      req.list_header_row = 1;
      req.keys = c.keys;
      req.mode = mode;
      auto whole = keep_list_apply_whole(req);
      std::optional<KeepListApplyResult> streamed = keep_list_apply_streamed(req);
      ASSERT_EQ(streamed.has_value(), c.streams);
      if (!whole.ok()) {
        EXPECT_FALSE(c.streams) << whole.error();
        continue;
      }
      ASSERT_TRUE(whole->file_data.has_value()) << whole->message;
      auto body = keep_list_apply_body(req);
      ASSERT_TRUE(body.ok());
      EXPECT_EQ(body->message, whole->message);
      EXPECT_TRUE(body->file_data == whole->file_data);
      if (!streamed) continue;
      EXPECT_EQ(streamed->message, whole->message);
      EXPECT_EQ(streamed->source_rows, whole->source_rows);
      EXPECT_EQ(streamed->matched_rows, whole->matched_rows);
      EXPECT_EQ(streamed->kept_rows, whole->kept_rows);
      EXPECT_EQ(streamed->list_unused, whole->list_unused);
      ASSERT_TRUE(streamed->file_data.has_value());
      EXPECT_TRUE(*streamed->file_data == *whole->file_data) << "the bytes differ";
    }
  }
}

}  // namespace
}  // namespace tabulane::keep_list
