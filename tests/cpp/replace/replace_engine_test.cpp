// The replace engine on crafted workbooks: which cells are visited, the text
// they are matched by, what a changed cell becomes, and every refusal, each
// leaving nothing written.
#include "replace/replace_engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/folder_files.h"
#include "support/temp_dir.h"
#include "xlsx/support/craft_workbook.h"
#include "xlsx/workbook.h"

namespace tabulane::replace {
namespace {

namespace fs = std::filesystem;
using folder_files::names_in;
using folder_files::slurp;
using folder_files::spit;
using Names = std::vector<std::string>;

const std::string kStyles =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/></numFmts>"
    "<fonts count=\"1\"><font/></fonts><fills count=\"1\"><fill/></fills><borders count=\"1\"><border/></borders>"
    "<cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"4\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"164\" applyNumberFormat=\"1\"/></cellXfs></styleSheet>";

std::string text_cell(const std::string& ref, const std::string& text) {
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + text + "</t></is></c>";
}

std::string row(int r, const std::string& cells) { return "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>"; }

// Sheet "数据": header 名称 | 金额 | 日期 | ID, then rows of texts, a number
// under "#,##0.00", a date under "yyyy-mm-dd", formulas with cached results
// and a merged range B4:C5 whose covered cell C4 also holds "a".
std::string data_sheet() {
  std::string data =
      row(1, text_cell("A1", "名称") + text_cell("B1", "金额") + text_cell("C1", "日期") + text_cell("D1", "ID")) +
      row(2, text_cell("A2", "a") + "<c r=\"B2\" s=\"1\"><v>1234.5</v></c><c r=\"C2\" s=\"2\"><v>45296</v></c>" +
                 text_cell("D2", "a")) +
      row(3, "<c r=\"A3\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c><c r=\"B3\" t=\"str\"><f>\"x\"</f><v>x</v></c>" +
                 text_cell("D3", "b")) +
      row(4, text_cell("A4", "aba") + text_cell("B4", "a") + text_cell("C4", "a")) + row(5, text_cell("C5", "a"));
  return craft::sheet_xml(data, "<mergeCells count=\"1\"><mergeCell ref=\"B4:C5\"/></mergeCells>");
}

struct Fixture {
  TempDir dir;
  std::string source = dir.file("source.xlsx");
  std::string output = dir.file("out.xlsx");
  explicit Fixture(const std::string& sheet_xml = data_sheet()) {
    spit(source, craft::workbook({craft::sheet("数据", sheet_xml), craft::sheet("其他", craft::sheet_xml(row(2, text_cell("A2", "a"))))},
                                 kStyles));
  }
  Result<uint64_t> run(const std::vector<ReplaceRule>& rules, bool partial, const ReplaceScope& scope = {},
                       Names sheets = {"数据"}) {
    return replace_in_workbook(source, sheets, rules, partial, scope, output);
  }
};

struct Cell {
  std::string text;
  xlsx::ValueKind kind;
  uint32_t style;
  bool formula;
};

std::optional<Cell> cell_of(const std::string& path, uint32_t col, uint32_t r, size_t sheet = 0) {
  auto wb = xlsx::Workbook::open(path);
  EXPECT_TRUE(wb.ok()) << wb.error();
  auto ws = wb->sheet(sheet);
  EXPECT_TRUE(ws.ok());
  auto c = (*ws)->cell(col, r);
  if (!c) return std::nullopt;
  std::string text(c->text);
  return Cell{text, c->kind, c->style, c->has_formula};
}

std::string text_at(const std::string& path, uint32_t col, uint32_t r, size_t sheet = 0) {
  auto c = cell_of(path, col, r, sheet);
  return c ? c->text : "<none>";
}

TEST(ReplaceEngine, AChangedCellTakesTheTextItShowedAndKeepsItsStyle) {
  Fixture f;
  // "," out of the number's shown "1,234.50", "-" out of the date's shown
  // "2024-01-05", "a" to "z" everywhere it is matched.
  auto changed = f.run({{",", ""}, {"-", "/"}, {"a", "z"}}, true);
  ASSERT_TRUE(changed.ok()) << changed.error();
  auto number = cell_of(f.output, 2, 2);
  ASSERT_TRUE(number);
  EXPECT_EQ(number->text, "1234.50");
  EXPECT_EQ(number->kind, xlsx::ValueKind::text);
  EXPECT_EQ(number->style, 1u);  // number format kept
  auto date = cell_of(f.output, 3, 2);
  ASSERT_TRUE(date);
  EXPECT_EQ(date->text, "2024/01/05");  // what the cell showed, never 45296
  EXPECT_EQ(date->style, 2u);
  auto formula = cell_of(f.output, 1, 3);
  ASSERT_TRUE(formula);
  EXPECT_EQ(formula->text, "zb");
  EXPECT_FALSE(formula->formula);
  auto untouched_formula = cell_of(f.output, 2, 3);
  ASSERT_TRUE(untouched_formula);
  EXPECT_TRUE(untouched_formula->formula);  // matched nothing: kept as it was
  EXPECT_EQ(text_at(f.output, 1, 4), "zbz");
  EXPECT_EQ(text_at(f.output, 2, 4), "z");  // the merged range's top-left
  EXPECT_EQ(text_at(f.output, 3, 4), "a");  // covered cells are never written
  EXPECT_EQ(text_at(f.output, 3, 5), "a");
  EXPECT_EQ(text_at(f.output, 1, 1), "名称");  // the header row
  EXPECT_EQ(text_at(f.output, 1, 2, 1), "a");  // a sheet not listed
  // B2, C2, A2, D2, A3, A4, B4.
  EXPECT_EQ(*changed, 7u);
}

TEST(ReplaceEngine, HeaderRowsColumnsAndModesChooseTheCells) {
  struct Case {
    const char* what;
    ReplaceScope scope;
    bool partial;
    uint64_t changed;
    Names changed_cells;  // A1-style refs expected to read "z..." afterwards
  };
  auto scope = [](uint32_t header, const char* column_scope, Names columns) {
    return ReplaceScope{header, column_scope, std::move(columns)};
  };
  const Case cases[] = {
      {"header 0 counts as 1", scope(0, "all", {}), false, 3, {"A2", "D2", "B4"}},
      {"header 1", scope(1, "all", {}), false, 3, {"A2", "D2", "B4"}},
      {"header 3", scope(3, "all", {}), false, 1, {"B4"}},
      {"header at the last row", scope(5, "all", {}), false, 0, {}},
      {"letters any case and a header text", scope(1, "selected", {"b", "名称"}), false, 2, {"A2", "B4"}},
      {"letters are never a header text", scope(1, "selected", {"ID"}), false, 3, {"A2", "D2"}},
      {"entries are trimmed", scope(1, "selected", {" 名称", "名称 "}), false, 1, {"A2"}},
      {"nothing matches: all columns", scope(1, "selected", {"ZZZZ", "没有"}), false, 3, {"A2", "D2", "B4"}},
      {"scope must be exactly selected", scope(1, "Selected", {"A"}), false, 3, {"D2"}},
      {"trimmed selected", scope(1, " selected ", {"D"}), false, 1, {"D2"}},
      {"selected without columns: all", scope(1, "selected", {}), false, 3, {"D2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    auto changed = f.run({{"a", "z"}}, c.partial, c.scope);
    ASSERT_TRUE(changed.ok()) << changed.error();
    EXPECT_EQ(*changed, c.changed);
    for (const std::string& ref : c.changed_cells) {
      auto at = xlsx::parse_cell_ref(ref);
      EXPECT_EQ(text_at(f.output, at->col, at->row), "z") << ref;
    }
  }
}

TEST(ReplaceEngine, ASheetListedTwiceIsReplacedTwice) {
  Fixture f;
  auto changed = f.run({{"aba", "abaX"}}, true, {}, {"数据", "数据"});
  ASSERT_TRUE(changed.ok()) << changed.error();
  EXPECT_EQ(text_at(f.output, 1, 4), "abaXX");
  EXPECT_EQ(*changed, 2u);
}

TEST(ReplaceEngine, TheCopyIsWrittenWhenNothingChangedAndItsFolderIsMade) {
  Fixture f;
  f.output = f.dir.file("新/深/out.xlsx");
  auto changed = f.run({{"不存在", "x"}}, true);
  ASSERT_TRUE(changed.ok()) << changed.error();
  EXPECT_EQ(*changed, 0u);
  EXPECT_EQ(text_at(f.output, 1, 2), "a");
}

TEST(ReplaceEngine, AStrayCellAtTheGridsEndCostsNothing) {
  Fixture f(craft::sheet_xml(row(2, text_cell("A2", "a")) + row(1048576, "<c r=\"XFD1048576\" s=\"1\"/>")));
  auto changed = f.run({{"a", "z"}}, true, ReplaceScope{1, "selected", {"名称"}});
  ASSERT_TRUE(changed.ok()) << changed.error();
  EXPECT_EQ(*changed, 1u);
}

TEST(ReplaceEngine, RefusalsComeBeforeAnyWrite) {
  TempDir dir;
  Fixture f;
  const std::string long_text(20000, 'a');
  Fixture too_long(craft::sheet_xml(row(2, text_cell("B2", long_text))));
  ::symlink(f.source.c_str(), f.dir.file("link.xlsx").c_str());
  fs::create_directories(f.dir.file("sub"));
  const std::string big = f.dir.file("big.xlsx");
  const std::string limit = f.dir.file("limit.xlsx");
  ASSERT_EQ(::truncate((spit(big, ""), big).c_str(), 524'288'001), 0);
  ASSERT_EQ(::truncate((spit(limit, ""), limit).c_str(), 524'288'000), 0);
  const std::string fifo = f.dir.file("fifo.xlsx");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string broken = f.dir.file("broken.xlsx");
  spit(broken, "not a zip");

  struct Case {
    const char* what;
    std::string source;
    std::string output;
    Names sheets;
    std::string text;  // exact, or a prefix ending in '*'
  };
  const std::string missing = f.dir.file("missing.xlsx");
  const Case cases[] = {
      {"missing source", missing, f.output, {"数据"}, "文件不存在：" + missing},
      {"too large", big, f.output, {"数据"}, "文件过大（500 MB），上限 500 MB。"},
      {"exactly the limit is opened", limit, f.output, {"数据"}, limit + ": *"},
      {"output is the source", f.source, f.source, {"数据"}, "不能覆盖原文件，请选择其他保存路径。"},
      {"through a link", f.source, f.dir.file("link.xlsx"), {"数据"}, "不能覆盖原文件，请选择其他保存路径。"},
      {"with ./", f.source, f.dir.path + "/./source.xlsx", {"数据"}, "不能覆盖原文件，请选择其他保存路径。"},
      {"with ../", f.source, f.dir.path + "/sub/..//source.xlsx", {"数据"}, "不能覆盖原文件，请选择其他保存路径。"},
      {"unreadable workbook", broken, f.output, {"数据"}, broken + ": *"},
      {"a pipe is never read", fifo, f.output, {"数据"}, fifo + ": 不是普通文件（设备、管道等特殊文件）"},
      {"sheet names are exact", f.source, f.output, {"数据", "其它"}, f.source + "：找不到工作表「其它」。"},
      {"text too long", too_long.source, f.output, {"数据"},
       too_long.source + "：工作表「数据」的单元格 B2 替换后超过 32767 个字符，Excel 无法保存。"},
  };
  const std::string source_bytes = slurp(f.source);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = replace_in_workbook(c.source, c.sheets, {{"a", "aa"}}, true, {}, c.output);
    ASSERT_FALSE(r.ok());
    if (c.text.back() == '*') EXPECT_EQ(r.error().rfind(c.text.substr(0, c.text.size() - 1), 0), 0u) << r.error();
    else EXPECT_EQ(r.error(), c.text);
    EXPECT_FALSE(fs::exists(f.output));
    EXPECT_EQ(slurp(f.source), source_bytes);
  }
}

}  // namespace
}  // namespace tabulane::replace
