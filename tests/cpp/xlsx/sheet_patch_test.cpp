// The streaming sheet patcher against the editor's tree patcher: for the same
// sheet and the same changes, both give the same document (compared after one
// parse and save, so bytes the stream keeps as written, such as an empty
// element written with an end tag, compare equal), the same formula flag, and
// layouts the stream does not take are handed back to the tree.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "support/craft_workbook.h"
#include "workbook/row_cells.h"
#include "xlsx/editor.h"
#include "xlsx/sheet_patch.h"
#include "xlsx/zip_writer.h"
#include "support/fixture_paths.h"

namespace {

// Each check builds a package in memory, patches one sheet part with the streaming patcher,
// inflates the resulting entry and compares the XML. In the first test, apply replays the same
// changes through WorkbookEditor, and both documents pass through canonical, so only differences
// that survive a parse count. The other tests look at the bytes as written: against an expected
// start tag, or between patch_sheet_streamed and patch_sheet_deciding driven by a TextsDecider.
// SheetChanges keys its texts by (row, column), so the ordered map keeps a row's texts together.
std::string canonical(const std::string& xml) {
  pugi::xml_document doc;
  // parse_ws_pcdata_single keeps whitespace that is an element's only content, so a text of blanks
  // still counts, while indentation between elements is dropped. parse_declaration keeps the
  // attributes of the XML declaration in the comparison.
  const unsigned flags = pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_declaration;
  EXPECT_TRUE(doc.load_buffer(xml.data(), xml.size(), flags, pugi::encoding_utf8)) << xml;
  // pugixml hands its output over in pieces, so write appends instead of assigning.
  struct W : pugi::xml_writer {
    std::string out;
    void write(const void* d, size_t n) override { out.append(static_cast<const char*>(d), n); }
  } w;
  doc.save(w, "", pugi::format_raw, pugi::encoding_utf8);
  return w.out;
}

// Turns a patched entry into its XML by packing it as the only entry of an archive and reading it
// back through Package. The entry is taken by value and used up, so callers move it in and can do
// this once per patch result.
std::string inflated(xlsx::DeferredEntry entry) {
  xlsx::ZipWriter zip;
  zip.add("x", std::move(entry));
  auto bytes = zip.finish();
  EXPECT_TRUE(bytes.ok());
  auto pkg = xlsx::Package::open_bytes(*bytes);
  EXPECT_TRUE(pkg.ok());
  auto xml = pkg->read("x");
  EXPECT_TRUE(xml.ok());
  return *xml;
}

// Replays a SheetChanges through the editor's setters, so that the tree patcher gets exactly the
// changes the stream got. A new field in SheetChanges needs a step here too, or the two documents
// will differ for that reason alone.
void apply(xlsx::SheetEditor& s, const xlsx::SheetChanges& ch) {
  // The map key is (row, column) but set_text takes the column first, hence the swap.
  for (const auto& [key, text] : ch.texts) ASSERT_TRUE(s.set_text({key.second, key.first}, text).ok());
  for (const auto& [r, h] : ch.row_heights) ASSERT_TRUE(s.set_row_height(r, h).ok());
  if (ch.held_rows_height) {
    ASSERT_TRUE(s.set_held_rows_height(ch.held_rows_height->last_row, ch.held_rows_height->height).ok());
  }
  for (const auto& [c, w] : ch.col_widths) ASSERT_TRUE(s.set_column_width(c, w).ok());
  if (ch.default_row_height) {
    ASSERT_TRUE(s.set_default_row_height(*ch.default_row_height).ok());
  }
  if (ch.default_col_width) {
    ASSERT_TRUE(s.set_default_column_width(*ch.default_col_width).ok());
  }
}

// One sheet, one set of changes and the expected outcome. Most cases leave out the two flags at
// the end, which then mean that the stream takes the sheet and no formula is lost.
struct Case {
  const char* what;
  std::string package;  // bytes
  // One sheet under two names: the editor looks it up by its tab name, the streaming patcher by
  // its path in the package. Both must mean the same sheet, or check compares unrelated documents.
  std::string sheet, part;
  xlsx::SheetChanges changes;
  bool streams = true;            // false: left to the tree
  // Compared only when streams is true, since check returns before it otherwise.
  bool formulas_removed = false;
};

// Streams first and stops there for a case left to the tree. Otherwise it opens the same package
// bytes again in the editor, applies the changes, saves, and compares the two versions of the
// part.
void check(const Case& c) {
  SCOPED_TRACE(c.what);
  auto pkg = xlsx::Package::open_bytes(c.package);
  ASSERT_TRUE(pkg.ok()) << pkg.error();
  auto streamed = xlsx::patch_sheet_streamed(*pkg, c.part, c.changes);
  ASSERT_TRUE(streamed.ok()) << streamed.error();
  // Being left to the tree is a success without a value, not an error, so ok() is checked before
  // and has_value() here. It is fatal on a mismatch because the lines below dereference the value.
  ASSERT_EQ(streamed->has_value(), c.streams);
  if (!c.streams) return;
  EXPECT_EQ((*streamed)->formulas_removed, c.formulas_removed);

  auto ed = xlsx::WorkbookEditor::open_bytes(c.package);
  ASSERT_TRUE(ed.ok()) << ed.error();
  auto s = ed->sheet(c.sheet);
  ASSERT_TRUE(s.ok());
  apply(**s, c.changes);
  auto bytes = ed->to_bytes();
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  auto tree = xlsx::Package::open_bytes(*bytes);
  ASSERT_TRUE(tree.ok());
  auto tree_xml = tree->read(c.part);
  ASSERT_TRUE(tree_xml.ok());
  EXPECT_EQ(canonical(inflated(std::move((*streamed)->entry))), canonical(*tree_xml));
}

// Changes that consist of cell texts alone. The keys are {row, column}, so {2, 6} is F2.
xlsx::SheetChanges texts(std::map<std::pair<uint32_t, uint32_t>, std::string> t) {
  xlsx::SheetChanges ch;
  ch.texts = std::move(t);
  return ch;
}

// Wraps sheet XML in a workbook whose only sheet is named S; the cases reach it as
// xl/worksheets/sheet1.xml.
std::string one_sheet(const std::string& xml) { return craft::workbook({craft::sheet("S", xml)}); }

// Some cases also bind this namespace to the prefix x, which makes x:worksheet or x:t the same
// name as the bare one to a namespace-aware reader.
const std::string kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

TEST(SheetPatch, StreamsLikeTheTree) {
  const std::string source = [] {
    // A fixture that cannot be opened leaves b empty, as both the read loop and fclose test f
    // first.
    std::FILE* f = std::fopen(xlsx_fixture("edit_source.xlsx").c_str(), "rb");
    std::string b;
    char buf[4096];
    size_t n;
    while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0) b.append(buf, n);
    if (f) std::fclose(f);
    return b;
  }();
  xlsx::SheetChanges sizes;
  sizes.row_heights = {{1, 24.5}, {2, 24.5}, {40, 9}};
  sizes.col_widths = {{2, 20.5555555555556}, {3, 20.5555555555556}};
  sizes.default_row_height = 24.5;
  sizes.default_col_width = 12.5;
  // Keys reach from A1 to Z100 ({100, 26}), so rows have to be made far below the data. The text
  // for B30 holds markup characters that must be escaped to come back unchanged.
  xlsx::SheetChanges mixed = texts({{{1, 1}, "名称\n第二行"}, {{2, 3}, "12.50"}, {{2, 6}, "合计已改"}, {{100, 26}, "远处"},
                                   {{30, 2}, "<&>"}});
  // Row 2 gets a height as well as texts, row 31 a height and no text.
  mixed.row_heights = {{2, 30}, {31, 12}};

  // Rows 2, 5 and 7 leave gaps on purpose. With the texts of the case below, A1 needs a row ahead
  // of all others, B2 a cell between A2 and D2, I2 a cell past the stated span 1:4, A5 a cell in
  // an empty row, C6 a row between 5 and 7, and A9 a row after the last. B7 loses its formula,
  // hence the expected flag.
  const std::string rows = "<row r=\"2\" spans=\"1:4\"><c r=\"A2\" s=\"1\"><v>1</v></c><c r=\"D2\" t=\"s\" cm=\"1\"><v>0</v></c></row>"
                           "<row r=\"5\"/><row r=\"7\"><c r=\"B7\"><f>A7*2</f><v>4</v></c></row>";
  const Case cases[] = {
      {"a LibreOffice sheet: styled, formula and far cells, heights", source, "数据", "xl/worksheets/sheet1.xml", mixed,
       true, true},
      {"a LibreOffice sheet: heights, widths and defaults", source, "Other", "xl/worksheets/sheet2.xml", sizes},
      {"cells made before, between and after existing ones; rows made around existing ones",
       one_sheet("<worksheet xmlns=\"" + kMainNs + "\"><dimension ref=\"A2:D7\"/><sheetData>" + rows + "</sheetData></worksheet>"),
       "S", "xl/worksheets/sheet1.xml",
       texts({{{1, 1}, "top"}, {{2, 2}, "between"}, {{2, 4}, "over"}, {{2, 9}, "after"}, {{5, 1}, "in empty"},
              {{6, 3}, "new row"}, {{7, 2}, "no formula"}, {{9, 1}, " last "}}),
       true, true},
      {"prefixed elements, pretty-printed, an empty cell table",
       one_sheet("<?xml version=\"1.0\"?>\n<x:worksheet xmlns:x=\"" + kMainNs + "\">\n  <x:sheetFormatPr defaultRowHeight=\"15\"/>\n"
                 "  <x:sheetData/>\n</x:worksheet>\n"),
       "S", "xl/worksheets/sheet1.xml", texts({{{3, 2}, "x"}})},
      {"the rows held up to row 6 take one height, a listed row its own; only a listed row is made",
       one_sheet("<worksheet xmlns=\"" + kMainNs + "\"><dimension ref=\"A2:D7\"/><sheetData>" + rows + "</sheetData></worksheet>"),
       "S", "xl/worksheets/sheet1.xml",
       [] {
         xlsx::SheetChanges ch;
         // Of the rows up to 6, the part holds 2 and 5: row 2 takes 18 and row 5 its listed 30.
         // Row 3 is listed but absent, so it is made at 12, and row 7 lies past the limit.
         ch.held_rows_height = xlsx::SheetChanges::HeldRowsHeight{6, 18};
         ch.row_heights = {{5, 30}, {3, 12}};
         ch.default_row_height = 18;
         return ch;
       }()},
      {"cells and rows without references",
       one_sheet("<worksheet xmlns=\"" + kMainNs + "\"><sheetData><row><c><v>1</v></c><c><v>2</v></c></row>"
                 "<row><c t=\"inlineStr\"><is><t>a</t></is></c></row></sheetData></worksheet>"),
       "S", "xl/worksheets/sheet1.xml", texts({{{2, 1}, "b"}, {{1, 3}, "c"}})},
      {"column records cut; defaults made ahead of them",
       one_sheet("<worksheet xmlns=\"" + kMainNs + "\"><cols><col min=\"1\" max=\"10\" width=\"20\" style=\"3\"/></cols>"
                 "<cols><col min=\"12\" max=\"12\" width=\"5\"/></cols><sheetData/></worksheet>"),
       "S", "xl/worksheets/sheet1.xml",
       [] {
         xlsx::SheetChanges ch;
         // Column 4 falls inside the record 1-10, which has to become 1-3, 4 and 5-10. Column 12
         // matches a whole record in the second cols element, and column 20 has no record at all.
         ch.col_widths = {{4, 9.5}, {12, 7}, {20, 3}};
         ch.default_col_width = 10;
         return ch;
       }()},
      {"a shared formula's follower edited",
       one_sheet("<worksheet xmlns=\"" + kMainNs + "\"><sheetData><row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A3\" si=\"0\">B1</f><v>1</v></c></row>"
                 "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" si=\"0\"/><v>1</v></c></row>"
                 "<row r=\"3\"><c r=\"A3\"><f t=\"shared\" si=\"0\"/><v>1</v></c></row></sheetData></worksheet>"),
       "S", "xl/worksheets/sheet1.xml", texts({{{2, 1}, "f"}}), true, true},
      {"elements ahead of the cells larger than the chunks they arrive in",
       [] {
         std::string cols = "<cols>", sqref;
         // One record for each of the grid's 16384 columns, at over 100 bytes apiece, makes the
         // cols element larger than 1.5 MB.
         for (uint32_t c = 1; c <= 16384; ++c)
           cols += "<col min=\"" + std::to_string(c) + "\" max=\"" + std::to_string(c) +
                   "\" width=\"30\" style=\"3\" customWidth=\"1\" bestFit=\"1\" outlineLevel=\"0\" collapsed=\"0\"/>";
         cols += "</cols>";
         // Odd rows only, which gives 100000 separate references in a single attribute value of
         // over 700 KB.
         for (uint32_t r = 1; r <= 200000; r += 2) sqref += (sqref.empty() ? "A" : " A") + std::to_string(r);
         return one_sheet("<worksheet xmlns=\"" + kMainNs + "\"><dimension ref=\"A1\"/><sheetViews><sheetView workbookViewId=\"0\">"
                          "<selection sqref=\"" + sqref + "\"/></sheetView></sheetViews>" + cols +
                          "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>");
       }(),
       "S", "xl/worksheets/sheet1.xml",
       [] {
         xlsx::SheetChanges ch = texts({{{1, 2}, "b"}});
         ch.col_widths = {{2, 9}, {300, 9}};
         // The sheet has no sheetFormatPr, so a default height means a new element between the two
         // oversized ones: the schema's order is sheetViews, sheetFormatPr, cols.
         ch.default_row_height = 20;
         return ch;
       }()},
      // Left to the tree.
      {"a shared formula's master edited",
       one_sheet("<worksheet xmlns=\"" + kMainNs + "\"><sheetData><row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A2\" si=\"0\">B1</f><v>1</v></c></row>"
                 "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" si=\"0\"/><v>1</v></c></row></sheetData></worksheet>"),
       "S", "xl/worksheets/sheet1.xml", texts({{{1, 1}, "m"}}), false},
      {"an array formula over the edited cell", source, "数据", "xl/worksheets/sheet1.xml", texts({{{2, 8}, "a"}}), false},
      {"rows out of order ahead of the change",
       one_sheet("<worksheet xmlns=\"" + kMainNs + "\"><sheetData><row r=\"3\"/><row r=\"2\"/></sheetData></worksheet>"), "S",
       "xl/worksheets/sheet1.xml", texts({{{4, 1}, "x"}}), false},
      {"no cell table",
       one_sheet("<worksheet xmlns=\"" + kMainNs + "\"><pageMargins left=\"1\"/></worksheet>"), "S",
       "xl/worksheets/sheet1.xml", texts({{{2, 1}, "x"}}), false},
      {"a part cut short",
       one_sheet("<worksheet xmlns=\"" + kMainNs + "\"><sheetData><row r=\"1\"/></sheetData>"), "S",
       "xl/worksheets/sheet1.xml", texts({{{1, 1}, "x"}}), false},
  };
  // A fatal failure inside check returns from check only, so the remaining cases still run.
  for (const auto& c : cases) check(c);
}

// Sets the texts known ahead in the rows the part holds, handing the patcher
// the cells as the row reader found them or not at all.
class TextsDecider final : public xlsx::RowDecider {
 public:
  TextsDecider(const xlsx::SheetChanges& ch, bool spans) : ch_(ch), spans_(spans) {}
  // Copies the texts of this row into texts, keyed by column. Columns start at 1, so
  // lower_bound({row, 0}) lands on the row's first text. With texts at (1,1), (1,3) and (2,9), row
  // 1 takes columns 1 and 3 and the walk stops at (2,9).
  common::Result<bool> decide_row(uint32_t row, std::string_view row_xml,
                                  std::map<uint32_t, std::string>& texts) override {
    for (auto k = ch_.texts.lower_bound({row, 0}); k != ch_.texts.end() && k->first.first == row; ++k)
      texts.emplace(k->first.second, k->second);
    tabulane::workbook::RowCells cells;
    // Set anew for every row, so a row that cannot be scanned never passes on the spans of the row
    // before. With spans_ false the scan is skipped altogether.
    have_ = spans_ && tabulane::workbook::scan_row_cells(row_xml, row, cells) &&
            tabulane::workbook::patch_spans(row_xml, cells, found_);
    if (have_) ++walked;
    return true;
  }
  // Reports all the bytes as used, since this decider needs nothing that follows the cell table.
  common::Result<size_t> after_cells(const char*, size_t len, bool) override { return len; }
  // Null leaves the reading of the row to the patcher. Otherwise the pointer is to found_, which
  // the next decide_row may fill anew.
  const std::vector<xlsx::RowCellSpan>* row_cells() const override { return have_ ? &found_ : nullptr; }
  int walked = 0;  // rows whose cells were handed over

 private:
  // Held by reference, so the changes must outlive the decider.
  const xlsx::SheetChanges& ch_;
  const bool spans_;
  bool have_ = false;
  std::vector<xlsx::RowCellSpan> found_;
};

// Patches through a TextsDecider and returns the sheet's XML. A failure, a sheet not taken or a
// patch that set no cell gives a text that no sheet XML equals, so the caller's comparison fails.
// walked is set before that return and so holds in either case.
std::string decided_xml(const xlsx::Package& pkg, const xlsx::SheetChanges& ch, bool spans, int& walked) {
  TextsDecider decider(ch, spans);
  auto decided = xlsx::patch_sheet_deciding(pkg, "xl/worksheets/sheet1.xml", decider);
  walked = decider.walked;
  if (!decided.ok() || !*decided || (*decided)->cells_set == 0) return "(not patched)";
  return inflated(std::move((*decided)->patched.entry));
}

// A changed row's cells walked as the decider found them give the very bytes
// the patcher's own reading of them gives, and those of the texts known ahead.
// A changed cell's start tag, byte for byte, in the forms files write it and
// in the others: the attributes the new text replaces go (the first of each
// name), a reference is given where it lacks one, the rest stay as written
// or, written another way, are written again in the one way.
TEST(SheetPatch, AChangedCellsStartTagKeepsItsOtherAttributes) {
  struct Case {
    const char* what;
    std::string cell;  // in row 2, column B
    std::string start;  // the patched cell's start tag
  };
  // The new type goes last, after whatever is kept. With t="s" t="n" only the first t is removed,
  // so t="n" stays and t="inlineStr" follows it.
  const Case cases[] = {
      {"value type and style", "<c r=\"B2\" s=\"3\" t=\"s\"><v>0</v></c>", "<c r=\"B2\" s=\"3\" t=\"inlineStr\">"},
      {"no attributes but the reference", "<c r=\"B2\"><v>1</v></c>", "<c r=\"B2\" t=\"inlineStr\">"},
      {"no reference", "<c s=\"1\"><v>1</v></c>", "<c r=\"B2\" s=\"1\" t=\"inlineStr\">"},
      {"cell metadata and value metadata", "<c r=\"B2\" cm=\"1\" t=\"e\" vm=\"2\" s=\"4\"><v>#N/A</v></c>",
       "<c r=\"B2\" s=\"4\" t=\"inlineStr\">"},
      {"a name given twice keeps the second", "<c r=\"B2\" t=\"s\" t=\"n\"><v>0</v></c>",
       "<c r=\"B2\" t=\"n\" t=\"inlineStr\">"},
      {"an empty element", "<c r=\"B2\" s=\"2\"/>", "<c r=\"B2\" s=\"2\" t=\"inlineStr\">"},
      {"values with markup characters", "<c r=\"B2\" x=\"a&amp;b&gt;\" t=\"s\"><v>0</v></c>",
       "<c r=\"B2\" x=\"a&amp;b&gt;\" t=\"inlineStr\">"},
      {"single quotes", "<c r='B2' s='1' t='s'><v>0</v></c>", "<c r=\"B2\" s=\"1\" t=\"inlineStr\">"},
      {"other spacing", "<c  r=\"B2\"\ts = \"1\" t=\"s\" ><v>0</v></c>", "<c r=\"B2\" s=\"1\" t=\"inlineStr\">"},
      {"a prefixed type", "<c r=\"B2\" x:t=\"s\" s=\"1\"><v>0</v></c>", "<c r=\"B2\" s=\"1\" t=\"inlineStr\">"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A2 stands ahead of the tested cell, so a cell without a reference still falls in column B by
    // its position.
    const std::string sheet = "<worksheet xmlns=\"" + kMainNs + "\" xmlns:x=\"" + kMainNs +
                              "\"><sheetData><row r=\"2\"><c r=\"A2\"><v>5</v></c>" + c.cell +
                              "</row></sheetData></worksheet>";
    auto pkg = xlsx::Package::open_bytes(one_sheet(sheet));
    ASSERT_TRUE(pkg.ok()) << pkg.error();
    auto streamed = xlsx::patch_sheet_streamed(*pkg, "xl/worksheets/sheet1.xml", texts({{{2, 2}, "新"}}));
    ASSERT_TRUE(streamed.ok()) << streamed.error();
    ASSERT_TRUE(streamed->has_value());
    const std::string xml = inflated(std::move((*streamed)->entry));
    // The searched text runs from A2 to the end of the row, which also shows that the neighbour is
    // unchanged and nothing was added around the patched cell.
    EXPECT_NE(xml.find("<c r=\"A2\"><v>5</v></c>" + c.start + "<is><t>新</t></is></c></row>"), std::string::npos) << xml;
  }
}

// The output of patch_sheet_streamed is the reference. The deciding patcher must match it twice,
// with the cells handed over and with the patcher reading the row itself, without canonical
// smoothing over any difference.
TEST(SheetPatch, CellsADeciderFoundAreWalkedToTheSameBytes) {
  struct RowCase {
    const char* what;
    std::string rows;
    std::map<std::pair<uint32_t, uint32_t>, std::string> texts;
    bool walked;  // the decider handed the cells over
  };
  // In the second case the cells count as A1 to D1 by position, so the text for column 3 replaces
  // the shared string and column 6 makes a new cell past the empty one.
  const RowCase cases[] = {
      {"new cells right of the row, in it and ahead of it",
       "<row r=\"1\"><c r=\"B1\" t=\"inlineStr\"><is><t>a</t></is></c><c r=\"D1\" s=\"2\"><v>4</v></c></row>"
       "<row r=\"2\" spans=\"1:9\"><c r=\"C2\"><v>1</v></c></row>",
       {{{1, 1}, "ahead"}, {{1, 3}, "between"}, {{1, 4}, "over"}, {{1, 7}, "right"}, {{2, 9}, "x"}}, true},
      {"cells without references, one among them changed",
       "<row r=\"1\"><c><v>1</v></c><c r=\"B1\"><v>2</v></c><c t=\"s\"><v>0</v></c><c/></row>",
       {{{1, 3}, "third"}, {{1, 6}, "far"}}, true},
      {"references with dollars and small letters",
       "<row r=\"1\"><c r=\"$A$1\"><v>1</v></c><c r=\"c1\"><v>2</v></c></row>", {{{1, 2}, "b"}, {{1, 3}, "c"}}, true},
      {"text and empty cells between cells, a formula dropped",
       "<row r=\"1\">\n  <c r=\"A1\"/>\n  <c r=\"B1\"><f>A1+1</f><v>1</v></c>\n</row>", {{{1, 2}, "no formula"}}, true},
      {"a comment ahead of a cell is read by the patcher",
       "<row r=\"1\"><c r=\"A1\"><v>1</v></c><!-- note --><c r=\"B1\"><v>2</v></c></row>", {{{1, 2}, "b"}}, false},
      {"a cell naming its reference twice is read by the patcher",
       "<row r=\"1\"><c r=\"A1\" r=\"B1\"><v>1</v></c></row>", {{{1, 3}, "c"}}, false},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string package =
        one_sheet("<worksheet xmlns=\"" + kMainNs + "\"><sheetData>" + c.rows + "</sheetData></worksheet>");
    auto pkg = xlsx::Package::open_bytes(package);
    ASSERT_TRUE(pkg.ok()) << pkg.error();
    const xlsx::SheetChanges ch = texts(c.texts);
    auto streamed = xlsx::patch_sheet_streamed(*pkg, "xl/worksheets/sheet1.xml", ch);
    ASSERT_TRUE(streamed.ok() && streamed->has_value());
    const std::string ahead = inflated(std::move((*streamed)->entry));
    int walked = 0, read = 0;
    EXPECT_EQ(decided_xml(*pkg, ch, true, walked), ahead);
    EXPECT_EQ(decided_xml(*pkg, ch, false, read), ahead);
    // One row handed over is enough to count. The check keeps a case from passing merely because
    // the patcher fell back to its own reading both times.
    EXPECT_EQ(walked > 0, c.walked);
  }
}

}  // namespace
