// The overlay engine over in-memory sheets: the per-cell rule, merged
// ranges, the order of conflicts and warnings, the summary and the preview
// grid. Paths name empty files of a temporary folder, since the engine looks
// at the file system for whether a copy exists and is the base.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "overlay/overlay_commands.h"
#include "overlay/overlay_engine.h"
#include "overlay/overlay_report.h"
#include "support/cut_sheets.h"
#include "support/memory_sheet.h"
#include "support/sheet_fixtures.h"
#include "support/temp_dir.h"

namespace tabulane::overlay {
namespace {

using workbook::testing::MemorySheet;
using Rows = std::vector<std::vector<std::string>>;

struct SheetSpec {
  std::string name;
  Rows rows;
  std::vector<std::string> merges = {};
};

// Workbooks by path; each path is an empty file so that it exists.
class Books {
 public:
  std::string add(const std::string& file, std::vector<SheetSpec> sheets) {
    const std::string path = dir_.file(file);
    std::ofstream(path) << "";
    books_[path] = std::move(sheets);
    return path;
  }
  std::string dir() const { return dir_.path; }

  OpenOverlayBook opener() const {
    return [this](const std::string& path) -> Result<std::vector<workbook::NamedSheetSource>> {
      auto it = books_.find(path);
      if (it == books_.end()) return fail(path + ": 不是有效的 xlsx 文件");
      std::vector<workbook::NamedSheetSource> out;
      for (const auto& s : it->second)
        out.push_back({s.name, std::make_unique<MemorySheet>(s.rows, s.merges)});
      return out;
    };
  }

  Result<OverlayResult> run(const std::string& base, const std::vector<std::string>& copies) const {
    return overlay_workbooks_with(opener(), OverlayRequest{base, copies});
  }

 private:
  TempDir dir_;
  std::map<std::string, std::vector<SheetSpec>> books_;
};

OverlayResult ok(Result<OverlayResult> r) {
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return std::move(r).value();
}

// Every conflict as "sheet!cell kept(keptSource)/incoming(incomingSource)".
std::vector<std::string> conflict_lines(const OverlayResult& r) {
  std::vector<std::string> out;
  for (size_t i = 0; i < r.conflicts.size(); ++i) {
    OverlayConflict c = r.conflict(i);
    out.push_back(c.sheet + "!" + c.cell + " " + c.kept_value + "(" + c.kept_source + ")/" + c.incoming_value + "(" +
                  c.incoming_source + ")");
  }
  return out;
}

TEST(OverlayEngine, PerCellRuleCases) {
  // One cell per case: the base text, what the three copies bring, and the
  // value, mark and counts that result.
  struct Case {
    const char* what;
    std::string base, a, b, c;
    std::string value, mark;
    uint64_t filled, conflicts;
  } cases[] = {
      {"empty copies change nothing", "", "", "", "", "", "", 0, 0},
      {"spaces only count as empty", "印刷", "   ", "\u3000", "", "印刷", "", 0, 0},
      {"a printed label repeated (after trimming) is neither taken nor a conflict", "姓名", " 姓名", "姓名\u00a0", "",
       "姓名", "", 0, 0},
      {"the first copy fills, an agreeing second is silent", "", "张三", "张三 ", "", "张三", "filled", 1, 0},
      {"three different values: first kept, two conflicts", "", "甲", "乙", "丙", "甲", "conflict", 1, 2},
      {"a copy that changes a base text fills the cell", "待填", "已填", "", "", "已填", "filled", 1, 0},
      {"a later copy back at the base text is as printed", "待填", "已填", "待填", "", "已填", "filled", 1, 0},
      {"a text with leading zeros stays that text", "", "007", "", "", "007", "filled", 1, 0},
      {"a number reads as its plain text", "", "#n:30", "#n:30", "", "30", "filled", 1, 0},
  };
  for (const auto& k : cases) {
    Books books;
    // The case's cell is A1; B1 holds a label in the base alone, so the
    // sheet is two columns wide whatever the case.
    auto sheet = [](const std::string& v) { return std::vector<SheetSpec>{{"表", {{v}}}}; };
    const auto base = books.add("base.xlsx", {{"表", {{k.base, "标"}}}});
    const auto a = books.add("a.xlsx", sheet(k.a)), b = books.add("b.xlsx", sheet(k.b)),
               c = books.add("c.xlsx", sheet(k.c));
    OverlayResult r = ok(books.run(base, {a, b, c}));
    const OverlayPreviewResult p = preview_of(r);
    ASSERT_EQ(p.sheets.size(), 1u) << k.what;
    ASSERT_EQ(p.sheets[0].rows.size(), 1u) << k.what;
    ASSERT_EQ(p.sheets[0].rows[0].size(), 2u) << k.what;
    EXPECT_EQ(p.sheets[0].rows[0][0], k.value) << k.what;
    EXPECT_EQ(p.sheets[0].marks[0][0], k.mark) << k.what;
    EXPECT_EQ(r.filled_total, k.filled) << k.what;
    EXPECT_EQ(r.conflict_total, k.conflicts) << k.what;
    EXPECT_EQ(r.conflicts.size(), k.conflicts) << k.what;
  }
}

TEST(OverlayEngine, ConflictsComeSheetBySheetThenCopyRowColumn) {
  Books books;
  const auto base = books.add("base.xlsx", {{"一", {{"", ""}, {"", ""}}}, {"二", {{""}}}});
  const auto a = books.add("a.xlsx", {{"二", {{"a1"}}}, {"一", {{"", "aB1"}, {"aA2", ""}}}});
  const auto b = books.add("b.xlsx", {{"一", {{"", "bB1"}, {"bA2", "bB2"}}}, {"二", {{"b1"}}}});
  const auto c = books.add("c.xlsx", {{"一", {{"", "cB1"}}}});
  OverlayResult r = ok(books.run(base, {a, b, c}));
  EXPECT_EQ(conflict_lines(r), (std::vector<std::string>{
                                   "一!B1 aB1(a.xlsx)/bB1(b.xlsx)",
                                   "一!A2 aA2(a.xlsx)/bA2(b.xlsx)",
                                   "一!B1 aB1(a.xlsx)/cB1(c.xlsx)",
                                   "二!A1 a1(a.xlsx)/b1(b.xlsx)",
                               }));
  EXPECT_EQ(r.filled_total, 4u);  // 一!B1, 一!A2, 二!A1 from a; 一!B2 from b
  EXPECT_EQ(r.sheets[0].filled_count, 3u);
  EXPECT_EQ(r.sheets[0].conflict_count, 3u);
  EXPECT_EQ(r.sheets[1].conflict_count, 1u);
  // c lacks 二; a has its sheets in another order: no extra-sheet warning.
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"「c.xlsx」没有工作表「二」，已跳过该表。"}));
}

TEST(OverlayEngine, KeptSourceIsTheBaseWhenNoCopyBroughtTheValue) {
  // The base text is current until a copy replaces it; a copy that replaced
  // it is the kept source for a later disagreeing copy.
  Books books;
  const auto base = books.add("base.xlsx", {{"表", {{"底"}}}});
  const auto a = books.add("a.xlsx", {{"表", {{"甲"}}}});
  const auto b = books.add("b.xlsx", {{"表", {{"乙"}}}});
  OverlayResult r = ok(books.run(base, {a, b}));
  EXPECT_EQ(conflict_lines(r), (std::vector<std::string>{"表!A1 甲(a.xlsx)/乙(b.xlsx)"}));
  EXPECT_EQ(r.source_label(0), "底稿");
}

TEST(OverlayEngine, MergedRangesOfEitherWorkbookHideTheirCoveredCells) {
  Books books;
  // Base: A1:B1 merged (B1 covered). Copy: C1:C2 merged (C2 covered).
  const auto base = books.add("base.xlsx", {{"表", {{"标题", "", ""}, {"", "", ""}}, {"A1:B1"}}});
  const auto copy =
      books.add("a.xlsx", {{"表", {{"标题", "盖住", "顶格"}, {"左下", "B2", "被并"}}, {"C1:C2"}}});
  OverlayResult r = ok(books.run(base, {copy}));
  const OverlayPreviewSheet s = preview_of(r).sheets[0];
  EXPECT_EQ(s.rows, (Rows{{"标题", "", "顶格"}, {"左下", "B2", ""}}));
  EXPECT_EQ(s.marks, (Rows{{"", "", "filled"}, {"filled", "filled", ""}}));
  EXPECT_EQ(r.filled_total, 3u);
}

TEST(OverlayEngine, WarningsOfCopiesThenSheetsThenExtraSheets) {
  Books books;
  const auto base = books.add("base.xlsx", {{"Sheet", {{""}}}, {"备注", {{""}}}});
  const auto a = books.add("a.xlsx", {{"sheet", {{"x"}}}, {"备注", {{"y"}}}});
  const auto b = books.add("b.xlsx", {{"Sheet", {{"z"}}}});
  std::ofstream(books.dir() + "/broken.xlsx") << "";
  OverlayResult r = ok(books.run(base, {"  " + a + " ", books.dir() + "/gone.xlsx", books.dir() + "/broken.xlsx", b,
                                        "", base}));
  EXPECT_EQ(r.warnings, (std::vector<std::string>{
                            "找不到文件：gone.xlsx",
                            books.dir() + "/broken.xlsx: 不是有效的 xlsx 文件",
                            "已跳过与底稿相同的文件：base.xlsx",
                            "「a.xlsx」没有工作表「Sheet」，已跳过该表。",
                            "「b.xlsx」没有工作表「备注」，已跳过该表。",
                            "「a.xlsx」多出工作表「sheet」，底稿没有这张表，已忽略。",
                        }));
  EXPECT_EQ(r.labels, (std::vector<std::string>{"a.xlsx", "b.xlsx"}));
  EXPECT_EQ(r.filled_total, 2u);
  EXPECT_EQ(overlay_summary(r), "叠入 2 个格子。 另有 6 条提醒。");
}

TEST(OverlayEngine, SameFileIsDeviceAndInodeNotLetterCase) {
  Books books;
  const auto base = books.add("Form.xlsx", {{"表", {{""}}}});
  const auto other = books.add("form.xlsx", {{"表", {{"填"}}}});
  const std::string link = books.dir() + "/link.xlsx";
  ASSERT_EQ(::symlink(base.c_str(), link.c_str()), 0);
  const std::string dotted = books.dir() + "/./Form.xlsx";
  OverlayResult r = ok(books.run(base, {link, dotted, other}));
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"已跳过与底稿相同的文件：link.xlsx",
                                                  "已跳过与底稿相同的文件：Form.xlsx"}));
  EXPECT_EQ(r.filled_total, 1u);
}

TEST(OverlayEngine, FailuresInCheckOrder) {
  Books books;
  const auto base = books.add("base.xlsx", {{"表", {{""}}}});
  const auto empty = books.add("empty.xlsx", {});
  struct Case {
    std::string base;
    std::vector<std::string> copies;
    std::string text;
  } cases[] = {
      {" \u3000", {" "}, "请先选择底稿 Excel。"},
      {base, {}, "请再选择至少一份各班交回的表。"},
      {base, {"  ", "\u00a0"}, "请再选择至少一份各班交回的表。"},
      {books.dir() + "/none.xlsx", {base}, "底稿文件不存在。"},
      {empty, {base}, "底稿里没有可读取的工作表。"},
      {base, {base, books.dir() + "/none.xlsx"}, "没有可叠入的交回表。"},
  };
  for (const auto& k : cases) {
    auto r = books.run(k.base, k.copies);
    ASSERT_FALSE(r.ok()) << k.text;
    EXPECT_EQ(r.error(), k.text);
  }
  std::ofstream(books.dir() + "/bad.xlsx") << "";
  auto r = books.run(books.dir() + "/bad.xlsx", {base});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), books.dir() + "/bad.xlsx: 不是有效的 xlsx 文件");
}

TEST(OverlayEngine, PreviewCapsRowsColumnsAndConflicts) {
  Books books;
  Rows tall(100, std::vector<std::string>(1));
  Rows wide(1, std::vector<std::string>(50));
  Rows many(120, std::vector<std::string>(1, "甲"));
  Rows other(120, std::vector<std::string>(1, "乙"));
  tall[99][0] = "底";
  wide[0][49] = "底";
  const auto base = books.add("base.xlsx", {{"高", tall}, {"宽", wide}, {"冲突", {}}});
  const auto a = books.add("a.xlsx", {{"高", {}}, {"宽", {}}, {"冲突", many}});
  const auto b = books.add("b.xlsx", {{"高", {}}, {"宽", {}}, {"冲突", other}});
  OverlayResult r = ok(books.run(base, {a, b}));
  const OverlayPreviewResult p = preview_of(r);
  ASSERT_EQ(p.sheets.size(), 3u);
  EXPECT_EQ(p.sheets[0].rows.size(), 80u);
  EXPECT_TRUE(p.sheets[0].truncated);
  EXPECT_EQ(p.sheets[0].total_rows, 100u);
  EXPECT_EQ(p.sheets[0].total_cols, 1u);
  EXPECT_EQ(p.sheets[1].rows.at(0).size(), 48u);
  EXPECT_TRUE(p.sheets[1].truncated);
  EXPECT_EQ(p.sheets[1].total_cols, 50u);
  EXPECT_EQ(p.sheets[2].total_rows, 120u);  // the extent grows with the copies
  EXPECT_EQ(p.conflict_count, 120u);
  EXPECT_EQ(p.conflicts.size(), 80u);
  EXPECT_EQ(p.conflicts[79].cell, "A80");
  EXPECT_EQ(p.message, "叠入 120 个格子，120 处冲突（保留先填入的值）。");
}

TEST(OverlayEngine, SummaryTexts) {
  EXPECT_EQ(overlay_summary_text(0, 0, 0), "没有从交回表里叠进新内容。");
  EXPECT_EQ(overlay_summary_text(0, 0, 1), "没有从交回表里叠进新内容。 另有 1 条提醒。");
  EXPECT_EQ(overlay_summary_text(3, 0, 2), "叠入 3 个格子。 另有 2 条提醒。");
  EXPECT_EQ(overlay_summary_text(3, 2, 0), "叠入 3 个格子，2 处冲突（保留先填入的值）。");
}

// A copy whose sheet part is cut short is not read as the part of it that
// reads: it is listed with why, and the copies that read still count.
TEST(OverlayEngine, ACopyCutShortIsListedWithWhy) {
  TempDir dir;
  const std::string whole = cut_sheets::whole_sheet();
  std::string without_score = whole;
  without_score.erase(without_score.find("<c r=\"B2\">"), std::string("<c r=\"B2\"><v>90</v></c>").size());
  const std::string base = dir.file("base.xlsx"), good = dir.file("good.xlsx"), cut_copy = dir.file("cut.xlsx");
  zip_craft::write_file(base, sheet_fixtures::one_sheet_workbook("名单", without_score));
  zip_craft::write_file(good, sheet_fixtures::one_sheet_workbook("名单", whole));
  for (const cut_sheets::CutSheet& cut : cut_sheets::cut_sheets()) {
    SCOPED_TRACE(cut.name);
    zip_craft::write_file(cut_copy, sheet_fixtures::one_sheet_workbook("名单", cut.xml));
    OverlayResult r = ok(overlay_workbooks(OverlayRequest{base, {cut_copy, good}}));
    EXPECT_EQ(r.warnings, std::vector<std::string>{cut_copy + ": xl/worksheets/sheet1.xml: 工作表数据不完整"});
    EXPECT_EQ(overlay_summary(r), "叠入 1 个格子。 另有 1 条提醒。");
  }
}

}  // namespace
}  // namespace tabulane::overlay
