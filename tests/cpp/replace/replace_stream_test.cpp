// The one streamed pass of the replace engine against the way through the
// cells: for every layout the copy is the same to the byte, with the same
// count or failure, and the pass is taken where it holds and given up where
// it does not.
#include "replace/replace_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "replace/replace_engine.h"
#include "support/folder_files.h"
#include "support/temp_dir.h"
#include "xlsx/editor.h"
#include "xlsx/support/craft_workbook.h"
#include "xlsx/workbook.h"

namespace tabulane::replace {
namespace {

using folder_files::slurp;
using folder_files::spit;
using Names = std::vector<std::string>;

const std::string kStreamStyles =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/></numFmts>"
    "<fonts count=\"1\"><font/></fonts><fills count=\"1\"><fill/></fills><borders count=\"1\"><border/></borders>"
    "<cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"4\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"164\" applyNumberFormat=\"1\"/></cellXfs></styleSheet>";
// Indexes used by shared_cell: 0 is the header 名称, 1 is "a", 2 is "备注 a". Changing the order
// changes what the cells of head_rows and filler say.
const std::string kStreamShared =
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>名称</t></si><si><t>a</t></si>"
    "<si><t>备注 a</t></si></sst>";

// The text goes into the XML unescaped, so callers must pass it without markup characters.
std::string inline_cell(const std::string& ref, const std::string& text) {
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}
std::string shared_cell(const std::string& ref, int index) {
  return "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(index) + "</v></c>";
}
std::string row_of(uint32_t r, const std::string& cells) {
  return "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>";
}

// Rows from..to of filler, every `match_every`-th holding "a" in column B
// (0: none), enough of them to take a sheet past the size patched as it streams.
std::string filler(uint32_t from, uint32_t to, uint32_t match_every) {
  // Matches go by row number and not by distance from `from`: filler(5, 16000, 7) has its first at
  // row 7, then 14, and the last at 15995.
  std::string out;
  for (uint32_t r = from; r <= to; ++r) {
    const std::string n = std::to_string(r);
    std::string cells = "<c r=\"A" + n + "\"><v>" + n + "</v></c>";
    // The zero test comes first because a remainder by 0 is undefined. The other texts, 填充 and the
    // row number, hold no "a", so the rules used here pass over them.
    cells += match_every && r % match_every == 0 ? shared_cell("B" + n, 2) : inline_cell("B" + n, "填充" + n);
    // Serials run from 45000 to 45299 and start over, each shown as a date with "-" in it.
    cells += "<c r=\"C" + n + "\" s=\"2\"><v>" + std::to_string(45000 + r % 300) + "</v></c>";
    out += row_of(r, cells);
  }
  return out;
}

// Header 名称 | 金额 | 日期 | ID, then texts, a formatted number, a date, a
// formula with its result, and the filler.
std::string head_rows() {
  return row_of(1, shared_cell("A1", 0) + inline_cell("B1", "金额") + inline_cell("C1", "日期") +
                       inline_cell("D1", "ID")) +
         row_of(2, shared_cell("A2", 1) + "<c r=\"B2\" s=\"1\"><v>1234.5</v></c><c r=\"C2\" s=\"2\"><v>45296</v></c>" +
                       inline_cell("D2", "a")) +
         row_of(3, "<c r=\"A3\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c>" + inline_cell("D3", "aba")) +
         row_of(4, inline_cell("B4", "a") + inline_cell("C4", "a"));
}

// `after` follows the rows, which is where merged ranges go. The dimension is put in front of the
// literal tag <sheetData>; if the crafted XML did not contain it, find would give npos and insert
// would throw.
std::string sheet_with(const std::string& rows, const std::string& after = {}, const std::string& dimension = {}) {
  std::string xml = craft::sheet_xml(rows, after);
  if (!dimension.empty()) {
    const std::string open = "<sheetData>";
    xml.insert(xml.find(open), "<dimension ref=\"" + dimension + "\"/>");
  }
  return xml;
}

// On failure `bytes` and `changed` keep their empty values, on success `error` does, so two
// outcomes can be compared field by field whichever way they went.
struct RouteOutcome {
  bool ok = false;
  uint64_t changed = 0;
  std::string error;
  std::string bytes;
};

// Runs the engine with the route forced by the caller. Each route needs its own output path, since
// the results are read back and compared.
RouteOutcome run_route(const std::string& source, const std::string& output, const Names& sheets,
                  const std::vector<ReplaceRule>& rules, bool partial, const ReplaceScope& scope, ReplaceRoute route) {
  RouteOutcome o;
  auto r = replace_in_workbook(source, sheets, rules, partial, scope, output, route);
  o.ok = r.ok();
  if (r.ok()) {
    o.changed = *r;
    o.bytes = slurp(output);
  } else {
    o.error = r.error();
  }
  return o;
}

// Whether the one pass over the first sheet gives its result.
bool pass_holds(const std::string& source, const std::vector<ReplaceRule>& rules, bool partial,
                const ReplaceScope& scope, uint32_t passes) {
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns a
  // bool.
  auto book = xlsx::Workbook::open(source);
  EXPECT_TRUE(book.ok());
  auto editor = xlsx::WorkbookEditor::open_path(source);
  EXPECT_TRUE(editor.ok());
  // `passes` is how often the sheet is listed, so one run over the part stands for that many
  // replacements in turn.
  StreamedReplace pass(book->shared_parts(), rules, partial, scope, passes);
  auto decided = xlsx::patch_sheet_deciding(editor->source(), book->sheets()[0].part, pass);
  // Three things must be true: no error, the patch decided in favour of the result, and the pass
  // still held at the end.
  return decided.ok() && *decided && pass.held();
}

TEST(ReplaceStream, TheOnePassWritesWhatTheWayThroughTheCellsWrites) {
  const std::string head = head_rows();
  const std::string body = filler(5, 16000, 7);
  // Stands for the default scope, used by the cases that name no header row or columns.
  const ReplaceScope all{};
  auto selected = [](Names columns) { return ReplaceScope{1, "selected", std::move(columns)}; };
  const std::vector<ReplaceRule> a_to_z{{"a", "z"}};
  struct Case {
    const char* what;
    std::string sheet;
    std::vector<ReplaceRule> rules;
    bool partial;
    ReplaceScope scope;
    Names sheets;
    bool streamed;  // the one pass holds
  };
  // `streamed` is what pass_holds must answer; the copies must agree either way, so a false one
  // tests the fall back to the cells. The sheet listed twice uses "a" to "aa" because a second
  // application shows: one "a" becomes two, then four. In "a change outside the dimension" the
  // range stops at column C, while D2 and D3 hold an "a".
  const Case cases[] = {
      {"texts, numbers and dates as shown, formulas dropped", sheet_with(head + body),
       {{",", ""}, {"-", "/"}, {"a", "z"}}, true, all, {"数据"}, true},
      {"whole-cell mode", sheet_with(head + body), {{"备注 a", "说明"}}, false, all, {"数据"}, true},
      {"a dimension that holds the changes", sheet_with(head + body, "", "A1:D16000"), a_to_z, true, all, {"数据"},
       true},
      {"header row 3", sheet_with(head + body), a_to_z, true, ReplaceScope{3, "all", {}}, {"数据"}, true},
      {"a column by letters and by header text", sheet_with(head + body), a_to_z, true, selected({"d", "名称"}),
       {"数据"}, true},
      {"only letters past the last column: all columns", sheet_with(head + body), a_to_z, true, selected({"ZZ"}),
       {"数据"}, false},
      {"a header text no column has: all columns", sheet_with(head + body), a_to_z, true, selected({"没有"}),
       {"数据"}, true},
      {"the sheet listed twice", sheet_with(head + body), {{"a", "aa"}}, true, all, {"数据", "数据"}, true},
      {"a merged range whose top-left changes", sheet_with(head + body, "<mergeCells><mergeCell ref=\"B4:B5\"/></mergeCells>"),
       a_to_z, true, all, {"数据"}, true},
      {"a merged range hiding a changed cell", sheet_with(head + body, "<mergeCells><mergeCell ref=\"A4:C4\"/></mergeCells>"),
       a_to_z, true, all, {"数据"}, false},
      {"a header merged across the named column", sheet_with(head + body, "<mergeCells><mergeCell ref=\"A1:B1\"/></mergeCells>"),
       a_to_z, true, selected({"名称"}), {"数据"}, false},
      {"an array formula over the rows below",
       sheet_with(head + row_of(5, "<c r=\"E5\"><f t=\"array\" ref=\"E5:E9\">A1:A5</f><v>1</v></c>") +
                  filler(6, 16000, 7)),
       a_to_z, true, all, {"数据"}, false},
      {"a change outside the dimension", sheet_with(head + body, "", "A1:C16000"), a_to_z, true, all, {"数据"}, false},
      {"rows out of order", sheet_with(head + body + row_of(3, inline_cell("E3", "a"))), a_to_z, true, all,
       {"数据"}, false},
      {"rows and cells without numbers", sheet_with(head + body + "<row><c t=\"inlineStr\"><is><t>a</t></is></c><c><v>1</v></c></row>"),
       a_to_z, true, all, {"数据"}, true},
      {"a text grown past what a cell holds", sheet_with(head + body), {{"a", std::string(40000, 'x')}}, true, all,
       {"数据"}, false},
      {"a missing sheet", sheet_with(head + body), a_to_z, true, all, {"数据", "没有"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string source = dir.file("source.xlsx");
    // The second sheet holds an "a" as well, though no case names that sheet. A route that strayed
    // into it would give other bytes than one that did not.
    spit(source, craft::workbook({craft::sheet("数据", c.sheet), craft::sheet("其他", sheet_with(row_of(2, inline_cell("A2", "a"))))},
                                 kStreamStyles, kStreamShared));
    // Both routes start from the same source file, and the cells' result is the measure for the
    // streamed one.
    const RouteOutcome cells =
        run_route(source, dir.file("cells.xlsx"), c.sheets, c.rules, c.partial, c.scope, ReplaceRoute::through_cells);
    const RouteOutcome streamed = run_route(source, dir.file("streamed.xlsx"), c.sheets, c.rules, c.partial, c.scope,
                                       ReplaceRoute::streamed_where_it_holds);
    EXPECT_EQ(streamed.ok, cells.ok);
    EXPECT_EQ(streamed.error, cells.error);
    EXPECT_EQ(streamed.changed, cells.changed);
    // EXPECT_TRUE on the comparison, so that a failure prints the short message and not two whole
    // workbooks.
    EXPECT_TRUE(streamed.bytes == cells.bytes) << "the copies differ";
    // The size is tested first, so index 1 is not read from a list of one. A case with two
    // different names, such as the missing sheet, is not put to pass_holds, and its `streamed`
    // value goes unread.
    if (c.sheets.size() == 1 || c.sheets[0] == c.sheets[1]) {
      EXPECT_EQ(pass_holds(source, c.rules, c.partial, c.scope, uint32_t(c.sheets.size())), c.streamed);
    }
  }
}

// A part the deflater cuts into pieces, changed only near its top and far
// down: the untouched stretches go out in the pieces the known changes give.
TEST(ReplaceStream, ALargePartChangedFarApartIsTheSameToTheByte) {
  // The matches are in rows 2 to 4 and then only in row 200001; filler with 0 adds none. That
  // leaves nearly 200,000 rows untouched between two changes and about 120,000 after the last.
  const std::string rows = head_rows() + filler(5, 200000, 0) + row_of(200001, inline_cell("B200001", "a")) +
                           filler(200002, 320000, 0);
  TempDir dir;
  const std::string source = dir.file("source.xlsx");
  spit(source, craft::workbook({craft::sheet("数据", sheet_with(rows))}, kStreamStyles, kStreamShared));
  const std::vector<ReplaceRule> rules{{"a", "z"}};
  const RouteOutcome cells = run_route(source, dir.file("cells.xlsx"), {"数据"}, rules, true, {}, ReplaceRoute::through_cells);
  const RouteOutcome streamed =
      run_route(source, dir.file("streamed.xlsx"), {"数据"}, rules, true, {}, ReplaceRoute::streamed_where_it_holds);
  // Both routes must succeed before the bytes are compared: two failures would leave two empty
  // strings, which are equal.
  ASSERT_TRUE(cells.ok) << cells.error;
  ASSERT_TRUE(streamed.ok) << streamed.error;
  EXPECT_EQ(streamed.changed, cells.changed);
  // Keeps the premise true: if the filler shrank and the copy fell to 1,048,576 bytes or less, the
  // test would say so rather than quietly check a small part.
  EXPECT_GT(cells.bytes.size(), size_t{1} << 20);
  EXPECT_TRUE(streamed.bytes == cells.bytes) << "the copies differ";
  EXPECT_TRUE(pass_holds(source, rules, true, {}, 1));
}

}  // namespace
}  // namespace tabulane::replace
