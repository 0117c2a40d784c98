// lookup_apply's and lookup_preview's streamed pass against the way through the whole main
// sheet, over main sheets large enough to be streamed: where the pass takes
// the sheet it must answer the very reply (message, counts, bytes); where
// the layout is one it cannot know ahead (a merged range, a last column
// the part does not say), it must leave the sheet to the whole way.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lookup/lookup_commands.h"
#include "lookup/lookup_stream.h"
#include "xlsx/sheet_reader.h"
#include "support/temp_dir.h"
#include "support/gap_layouts.h"
#include "support/sheet_fixtures.h"
#include "support/zip_craft.h"

namespace tabulane::lookup {
namespace {

using namespace sheet_fixtures;

constexpr uint32_t kRows = 9000;   // a main part of a few MiB: streamed by the editor
constexpr uint32_t kDictKeys = 700;

std::string date_serial(uint32_t i) { return std::to_string(44000 + i % 400); }

// The main table from row `header`: 编号, 日期, 数量, 备注. Every 97th row has
// no key but a remark; every 89th a key of blanks only.
std::vector<FixtureCell> main_row(uint32_t row, uint32_t header) {
  if (row < header) return {};
  if (row == header)
    return {{1, FixtureCell::text, "编号"}, {2, FixtureCell::text, "日期"}, {3, FixtureCell::text, "数量"}, {4, FixtureCell::text, "备注"}};
  const uint32_t i = row - header;
  std::vector<FixtureCell> cells;
  if (i % 97 == 0) return {{4, FixtureCell::text, "无键"}};
  cells.push_back({1, FixtureCell::text, i % 89 == 0 ? "   " : "K" + std::to_string(i * 7 % (kDictKeys + 150))});
  cells.push_back({2, FixtureCell::date, date_serial(i)});
  cells.push_back({3, FixtureCell::number, std::to_string(i * 3)});
  cells.push_back({4, FixtureCell::text, "备注 " + std::to_string(i)});
  return cells;
}

// The dictionary: 编号, 日期, 名称, 单价; K5 and K9 twice; every 11th 单价 empty.
std::string dict_sheet() {
  RowMaker make = [](uint32_t row) -> std::vector<FixtureCell> {
    if (row == 1)
      return {{1, FixtureCell::text, "编号"}, {2, FixtureCell::text, "日期"}, {3, FixtureCell::text, "名称"}, {4, FixtureCell::text, "单价"}};
    const uint32_t i = row <= kDictKeys + 1 ? row - 2 : (row == kDictKeys + 2 ? 5 : 9);
    std::vector<FixtureCell> cells{{1, FixtureCell::text, "K" + std::to_string(i)},
                            {2, FixtureCell::date, date_serial(i * 7)},
                            {3, FixtureCell::text, (row > kDictKeys + 1 ? "重复" : "名称") + std::to_string(i)}};
    if (i % 11 != 0) cells.push_back({4, FixtureCell::number, std::to_string(i) + ".5"});
    return cells;
  };
  return sheet_xml(kDictKeys + 3, make, "A1:D" + std::to_string(kDictKeys + 3), {});
}

LookupRequest request(const std::string& main, const std::string& dict, uint32_t header,
                      std::vector<LookupKey> keys) {
  LookupRequest r;
  r.main_path = main;
  r.main_sheet = "明细";
  r.main_header_row = header;
  r.dict_path = dict;
  r.dict_sheet = "字典";
  r.dict_header_row = 1;
  r.keys = std::move(keys);
  r.fields = {{"名称", "名称"}, {"单价", "单价"}, {"名称", "日期"}};
  return r;
}

struct Case {
  const char* name;
  uint32_t header;
  RowMaker rows;           // given the header row
  std::string dimension;   // "" for none
  std::vector<std::string> merges;
  std::vector<LookupKey> keys;
  bool streams;            // whether the pass takes the sheet
  size_t col_records = 0;  // one-column records ahead of the cells
};

TEST(LookupStream, GivesTheWholeSheetsReplyOrLeavesTheSheetToIt) {
  const std::string last = std::to_string(kRows);
  const std::vector<LookupKey> by_number{{"编号", "编号"}};
  auto plain = [](uint32_t h) { return RowMaker([h](uint32_t r) { return main_row(r, h); }); };
  auto with_stray = [](uint32_t h) {
    return RowMaker([h](uint32_t r) {
      auto cells = main_row(r, h);
      if (r == 700) cells.push_back({30, FixtureCell::text, "远处"});
      return cells;
    });
  };
  auto title_above = [](uint32_t h) {
    return RowMaker([h](uint32_t r) -> std::vector<FixtureCell> {
      if (r == 1) return {{1, FixtureCell::text, "月度明细"}};
      return main_row(r, h);
    });
  };
  std::vector<Case> cases = {
      {"plain, with its dimension", 1, plain(1), "A1:D" + last, {}, by_number, true},
      {"plain, without a dimension", 1, plain(1), "", {}, by_number, true},
      {"header on row 3", 3, plain(3), "A3:D" + last, {}, by_number, true},
      {"a date key with the number", 1, plain(1), "A1:D" + last, {}, {{"编号", "编号"}, {" 日期 ", "日期"}}, true},
      {"a stray value far right, in the dimension", 1, with_stray(1), "A1:AD" + last, {}, by_number, true},
      {"a stray value far right, no dimension", 1, with_stray(1), "", {}, by_number, false},
      {"a dimension short of the cells", 1, plain(1), "A1:C" + last, {}, by_number, false},
      {"a merged title row above the header", 2, title_above(2), "A1:D" + last, {"A1:D1"}, by_number, false},
      {"a missing key column", 1, plain(1), "A1:D" + last, {}, {{"编码", "编号"}}, false},
      // The whole sheet's reading refuses a sheet past its cap of column
      // records: so must the pass, leaving the refusal to it.
      {"column records up to the reader's cap", 1, plain(1), "A1:D" + last, {}, by_number, true,
       xlsx::kMaxSheetColumnRecords},
      {"one column record past it", 1, plain(1), "A1:D" + last, {}, by_number, false,
       xlsx::kMaxSheetColumnRecords + 1},
  };
  // Every gap layout inside the table, well down it.
  for (const gap_layouts::GapLayout& layout : gap_layouts::gap_layouts())
    cases.push_back({layout.name, 1, gap_layouts::with_layout(layout, 3001, plain(1)),
                     (gap_layouts::reaches_right(layout) ? "A1:I" : "A1:D") + last, {}, by_number, true});
  TempDir dir;
  const std::string dict = dir.file("dict.xlsx");
  zip_craft::write_file(dict, one_sheet_workbook("字典", dict_sheet()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string main = dir.file("main.xlsx");
    std::string part = sheet_xml(kRows, c.rows, c.dimension, c.merges);
    if (c.col_records > 0) {
      std::string cols = "<cols>";
      for (size_t k = 0; k < c.col_records; ++k) cols += "<col min=\"1\" max=\"1\" width=\"9\"/>";
      part.insert(part.find("<sheetData>"), cols + "</cols>");
    }
    zip_craft::write_file(main, one_sheet_workbook("明细", part));
    const LookupRequest req = request(main, dict, c.header, c.keys);
    // The preview by the same pass, without writing.
    auto whole_preview = run_lookup(req);
    std::optional<LookupPreviewResult> streamed_preview = lookup_preview_streamed(req);
    ASSERT_EQ(streamed_preview.has_value(), c.streams);
    if (streamed_preview) {
      ASSERT_TRUE(whole_preview.ok());
      const dispatch::ReplyJson a = *streamed_preview, b = preview_of(*whole_preview);
      EXPECT_EQ(a.dump(), b.dump());
    }
    auto whole = lookup_apply_whole(req);
    std::optional<LookupApplyResult> streamed = lookup_apply_streamed(req);
    ASSERT_EQ(streamed.has_value(), c.streams);
    if (!whole.ok()) {
      EXPECT_FALSE(c.streams) << whole.error();
      continue;
    }
    ASSERT_TRUE(whole->file_data.has_value()) << whole->message;
    // The command answers as the whole way does, streamed or not.
    auto body = lookup_apply_body(req);
    ASSERT_TRUE(body.ok());
    EXPECT_EQ(body->message, whole->message);
    EXPECT_TRUE(body->file_data == whole->file_data);
    if (!streamed) continue;
    EXPECT_EQ(streamed->message, whole->message);
    EXPECT_EQ(streamed->total_rows, whole->total_rows);
    EXPECT_EQ(streamed->matched_rows, whole->matched_rows);
    EXPECT_EQ(streamed->conflict_count, whole->conflict_count);
    ASSERT_TRUE(streamed->file_data.has_value());
    EXPECT_TRUE(*streamed->file_data == *whole->file_data) << "the bytes differ";
  }
}

}  // namespace
}  // namespace tabulane::lookup
