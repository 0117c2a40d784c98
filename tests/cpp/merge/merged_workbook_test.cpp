// The merged workbook's rows are serialized on several threads; its bytes
// must be those of the same table written cell by cell through the sheet
// writer, whose shared-string and style tables number texts and styles in
// the order the cells come.
#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

#include "merge/merge_engine.h"
#include "merge/merge_refs.h"
#include "merge/merged_workbook.h"
#include "workbook/cell_copy.h"
#include "workbook/error_texts.h"
#include "xlsx/package.h"
#include "xlsx/workbook_writer.h"

namespace tabulane::merge {
namespace {

using workbook::Cell;
using workbook::CellStore;
using workbook::ColumnCell;
using xlsx::ValueKind;

// The table written one cell at a time, in sheet order, through the sheet
// writer: prefix rows, header row, data rows.
Result<std::string> cell_by_cell(const MergeTable& t) {
  xlsx::NewWorkbook wb;
  xlsx::SheetWriter& sheet = wb.sheet(0);
  workbook::CopyStyles styles(wb);
  auto written = [](Status s) -> Result<std::string> { return fail(workbook::xlsx_write_error_text(s.error())); };
  for (const auto& text : t.prefix_merges)
    if (auto range = parse_range_a1(text)) (void)sheet.merge(*range);
  uint32_t row = 1;
  for (const auto& prefix : t.prefix_rows) {
    for (uint32_t j = 0; j < prefix.size(); ++j)
      if (!is_default_cell(prefix[j]))
        if (auto s = workbook::write_cell(sheet, {j + 1, row}, t.prefix_store(), prefix[j], styles); !s.ok())
          return written(s);
    ++row;
  }
  for (uint32_t j = 0; j < t.headers.size(); ++j)
    if (auto s = sheet.set_text({j + 1, row}, t.headers[j]); !s.ok()) return written(s);
  ++row;
  std::vector<std::pair<uint32_t, Cell>> cells;
  for (const auto& block : t.blocks) {
    for (size_t k = 0; k < block.rows.size(); ++k, ++row) {
      t.row_cells(block, k, cells);
      for (const auto& [j, c] : cells)
        if (auto s = workbook::write_cell(sheet, {j + 1, row}, t.store(block), c, styles); !s.ok()) return written(s);
    }
  }
  auto bytes = wb.to_bytes();
  if (!bytes.ok()) return fail(workbook::xlsx_write_error_text(bytes.error()));
  return std::move(bytes).value();
}

xlsx::CellStyle style_of(double size, const char* format = "General", uint32_t id = 0) {
  xlsx::CellStyle s;
  s.font.name = "宋体";
  s.font.size = size;
  s.number_format = {id, format};
  return s;
}

xlsx::CellValue text(std::string t) {
  xlsx::CellValue v;
  v.kind = ValueKind::text;
  v.text = std::move(t);
  return v;
}

xlsx::CellValue rich(std::vector<std::string> runs) {
  xlsx::CellValue v;
  v.kind = ValueKind::rich_text;
  for (auto& r : runs) {
    xlsx::RichRun run;
    run.text = std::move(r);
    if (v.runs.size() % 2 == 1) run.font = style_of(9).font;
    v.runs.push_back(std::move(run));
  }
  return v;
}

xlsx::CellValue number(double d) {
  xlsx::CellValue v;
  v.kind = ValueKind::number;
  v.number = d;
  return v;
}

// A part with the given headers whose rows are made by `make(store, r)`.
template <class Make>
MergePart part(std::vector<std::string> headers, size_t rows, Make make) {
  MergePart p;
  p.label = "p" + std::to_string(headers.size()) + ".xlsx";
  p.named.assign(headers.size(), true);
  p.headers = std::move(headers);
  // Styles interned in another order in every part, so that store indexes
  // and workbook ids differ.
  for (double size : {14.0, 10.0, 12.0}) p.store.intern_style(style_of(size + static_cast<double>(p.headers.size())));
  for (size_t r = 0; r < rows; ++r) p.rows.push_back(make(p.store, r));
  return p;
}

// Parts that meet every kind of cell: texts repeated within and across
// parts and equal to a header name, rich texts (two equal ones, an empty
// one), deferred texts, numbers, booleans, errors and styled empty cells,
// long texts alike but for their middle, columns in another order, a
// repeated header, and enough rows to be serialized in several chunks.
std::vector<MergePart> mixed_parts() {
  std::vector<MergePart> parts;
  parts.push_back(part({"编号", "姓名", "金额", "备注"}, 9000, [](CellStore& s, size_t r) {
    std::vector<ColumnCell> row;
    row.push_back({0, s.make_cell(number(static_cast<double>(r) * 1.25), static_cast<uint32_t>(r % 3))});
    // Texts past sixteen bytes of equal length whose first and last eight
    // bytes agree, told apart only by their middle.
    if (r % 4 == 3) {
      char middle[8];
      std::snprintf(middle, sizeof middle, "%03zu", r % 41);
      row.push_back({1, s.make_cell(text(std::string("前缀前缀") + middle + "后缀后缀"), 0)});
    } else {
      row.push_back({1, s.make_cell(text("人" + std::to_string(r % 37)), 0)});
    }
    if (r % 5 == 0) row.push_back({2, s.make_cell(text("备注"), 2)});  // a header's text
    else row.push_back({2, s.make_cell(number(-static_cast<double>(r) / 7), 1)});
    if (r % 11 == 0) row.push_back({3, s.make_cell(rich({"红", "字" + std::to_string(r % 3)}), 0)});
    else if (r % 13 == 0) row.push_back({3, s.make_cell(xlsx::CellValue{}, 2)});  // styled, empty
    return row;
  }));
  parts.push_back(part({"备注", "金额", "编号", "编号", "新列"}, 7000, [](CellStore& s, size_t r) {
    std::vector<ColumnCell> row;
    xlsx::CellValue b;
    b.kind = ValueKind::boolean;
    b.boolean = r % 2 == 0;
    row.push_back({0, s.make_cell(r % 7 == 0 ? rich({}) : rich({"红", "字1"}), 1)});
    row.push_back({1, s.make_cell(b, 2)});
    row.push_back({2, s.make_cell(text("左列不取"), 0)});  // a repeated name takes the rightmost column
    row.push_back({3, s.make_cell(number(1e-7 * static_cast<double>(r)), 0)});
    xlsx::CellValue e;
    e.kind = ValueKind::error;
    e.error = r % 2 ? xlsx::ErrorCode::na : xlsx::ErrorCode::div0;
    xlsx::CellValue d = text("延" + std::to_string(r % 5));
    d.kind = ValueKind::deferred_text;
    row.push_back({4, s.make_cell(r % 3 ? e : d, static_cast<uint32_t>(r % 4 == 0 ? 3 : 0))});
    return row;
  }));
  parts.back().store.intern_style(style_of(30, "0.00%", 10));  // a style first met in the second part
  parts.push_back(part({"姓名"}, 3, [](CellStore& s, size_t r) {
    return std::vector<ColumnCell>{{0, s.make_cell(text(r == 1 ? "人3" : "新人"), 1)}};
  }));
  return parts;
}

TEST(MergedWorkbook, BytesAreThoseOfTheTableWrittenCellByCell) {
  for (bool source : {false, true}) {
    SCOPED_TRACE(source ? "with the source column" : "without the source column");
    std::vector<MergePart> parts = mixed_parts();
    // A prefix area above the header row, in the first part's store.
    MergePart& first = parts.front();
    first.prefix_rows = {{first.store.make_cell(text("季度报表"), 1), Cell{}, Cell{}, Cell{}},
                         {Cell{}, first.store.make_cell(text("人1"), 0), first.store.make_cell(number(3), 2), Cell{}}};
    first.prefix_spans.assign(2, std::vector<workbook::CellSpan>(4, workbook::CellSpan{false, 1, 1}));
    first.prefix_merges = {"A1:D1"};
    const MergeTable t = assemble_merge_table(std::move(parts), source);
    ASSERT_EQ(t.data_row_count(), 16003u);

    auto want = cell_by_cell(t);
    ASSERT_TRUE(want.ok()) << want.error();
    auto got = build_merged_workbook(t);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_TRUE(*got == *want) << "the merged workbook differs from the one written cell by cell";
    EXPECT_TRUE(check_merged_table(t).ok());
  }
}

// A sheet long enough to be deflated in chunks: the chunks are cut in other
// places than the cell-by-cell writer cuts them, so the parts are compared
// as they read back.
TEST(MergedWorkbook, ALongSheetReadsBackAsTheTableWrittenCellByCell) {
  std::vector<MergePart> parts;
  for (int p = 0; p < 2; ++p)
    parts.push_back(part({"编号", "姓名", "金额", "备注"}, 70000, [&](CellStore& s, size_t r) {
      return std::vector<ColumnCell>{{0, s.make_cell(number(static_cast<double>(r) + p * 1e6), 0)},
                                     {1, s.make_cell(text("人" + std::to_string(r % 997)), 1)},
                                     {2, s.make_cell(number(static_cast<double>(r) / 8), 2)},
                                     {3, s.make_cell(text("第" + std::to_string(r % 50) + "批"), 0)}};
    }));
  const MergeTable t = assemble_merge_table(std::move(parts), true);
  auto want = cell_by_cell(t);
  ASSERT_TRUE(want.ok()) << want.error();
  auto got = build_merged_workbook(t);
  ASSERT_TRUE(got.ok()) << got.error();
  auto a = xlsx::Package::open_bytes(std::move(want).value());
  auto b = xlsx::Package::open_bytes(std::move(got).value());
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_EQ(a->entries().size(), b->entries().size());
  const xlsx::PackageEntry* sheet = a->find("xl/worksheets/sheet1.xml");
  ASSERT_NE(sheet, nullptr);
  EXPECT_GT(sheet->size, uint64_t{16} << 20);
  for (size_t i = 0; i < a->entries().size(); ++i) {
    const std::string& name = a->entries()[i].name;
    SCOPED_TRACE(name);
    ASSERT_EQ(b->entries()[i].name, name);
    auto x = a->read(name), y = b->read(name);
    ASSERT_TRUE(x.ok() && y.ok());
    EXPECT_TRUE(*x == *y);
  }
}

TEST(MergedWorkbook, RefusesTheFirstCellTheWriterWouldRefuse) {
  const std::string too_long(32768, 'x');
  struct Case {
    const char* what;
    std::vector<size_t> long_rows_per_part;  // data row (0-based) holding an over-long text, per part; -1 none
    const char* refusal;
  };
  const size_t none = SIZE_MAX;
  const Case cases[] = {
      {"in the first part", {5000, 10}, "单元格 B5002 的文本超过 32767 个字符，Excel 无法保存"},
      {"only in a later part", {none, 3}, "单元格 B6005 的文本超过 32767 个字符，Excel 无法保存"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<MergePart> parts;
    for (size_t long_row : c.long_rows_per_part)
      parts.push_back(part({"编号", "备注"}, 6000, [&](CellStore& s, size_t r) {
        return std::vector<ColumnCell>{{0, s.make_cell(number(static_cast<double>(r)), 0)},
                                       {1, s.make_cell(text(r == long_row ? too_long : "短"), 0)}};
      }));
    const MergeTable t = assemble_merge_table(std::move(parts), false);
    const std::string text = std::string("写入 xlsx 失败：") + c.refusal;
    auto want = cell_by_cell(t);
    ASSERT_FALSE(want.ok());
    EXPECT_EQ(want.error(), text);
    auto got = build_merged_workbook(t);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), text);
    auto checked = check_merged_table(t);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(workbook::xlsx_write_error_text(checked.error()), text);
  }
}

// A table taller than the grid is refused by the check a caller makes
// before building (head rows only), with the writer's first refusal in its
// order, so that none of it is written first.
TEST(MergedWorkbook, ATableTallerThanTheGridIsRefusedBeforeAnyRowIsWritten) {
  const std::string too_long(32768, 'x');
  struct Case {
    const char* what;
    size_t long_row;  // data row (0-based) of the first part holding an over-long text; SIZE_MAX none
    const char* refusal;
  };
  const Case cases[] = {
      {"the first row past the grid", SIZE_MAX, "行号 1048577 超出工作表范围（1–1048576）"},
      {"an over-long text above it comes first", 7, "单元格 B9 的文本超过 32767 个字符，Excel 无法保存"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<MergePart> parts;
    for (int p = 0; p < 20; ++p)
      parts.push_back(part({"编号", "备注"}, 52429, [&](CellStore& s, size_t r) {
        return std::vector<ColumnCell>{{0, s.make_cell(number(static_cast<double>(r)), 0)},
                                       {1, s.make_cell(text(p == 0 && r == c.long_row ? too_long : "短"), 0)}};
      }));
    const MergeTable t = assemble_merge_table(std::move(parts), false);
    ASSERT_EQ(t.data_row_count(), 1048580u);
    auto checked = check_merged_table(t, MergeCheck::head_rows);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(), c.refusal);
  }
  // One row fewer than the grid holds below the header: only the head rows are looked at, and they pass.
  std::vector<MergePart> parts;
  parts.push_back(part({"编号"}, 1048575, [](CellStore& s, size_t r) {
    return std::vector<ColumnCell>{{0, s.make_cell(number(static_cast<double>(r)), 0)}};
  }));
  EXPECT_TRUE(check_merged_table(assemble_merge_table(std::move(parts), false), MergeCheck::head_rows).ok());
}

}  // namespace
}  // namespace tabulane::merge
