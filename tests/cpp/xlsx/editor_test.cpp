// Edited copies of LibreOffice-made workbooks: untouched entries stay byte for
// byte, changed cells read back as asked in openpyxl and LibreOffice, and
// formulas that were not edited survive (shared and array formulas included).
// Hand-made packages with other producers' layouts: the editor finds the
// sheets the reader finds.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "xlsx/cell_text.h"
#include "xlsx/editor.h"
#include "xlsx/support/readback.h"
#include "xlsx/workbook.h"
#include "xlsx/zip_writer.h"
#include "support/fixture_paths.h"

namespace {

namespace fs = std::filesystem;

// Tests that save over their input work on this copy, so the shared fixture stays as it is.
// copy_file throws if the target exists, so the directory must not already hold a file of that
// name.
std::string copy_fixture(const std::string& name) {
  const std::string path = xlsx_test::make_temp_dir() + "/" + name;
  fs::copy_file(xlsx_fixture(name), path);
  return path;
}

// Every entry of `before` except those in `changed` is in `after` unchanged:
// same bytes, same compression, same stored size and CRC.
void expect_untouched(const std::string& before, const std::string& after, const std::set<std::string>& changed,
                      const std::set<std::string>& dropped) {
  const auto a = xlsx_test::zip_entries(before), b = xlsx_test::zip_entries(after);
  const auto ia = xlsx_test::zip_infos(before), ib = xlsx_test::zip_infos(after);
  // With an empty listing the loop below would check nothing and pass. ASSERT leaves only this
  // helper, so the calling test carries on after a failure here.
  ASSERT_FALSE(a.empty());
  for (const auto& [name, bytes] : a) {
    SCOPED_TRACE(name);
    if (dropped.count(name)) {
      EXPECT_FALSE(b.count(name));
      continue;
    }
    ASSERT_TRUE(b.count(name));
    if (changed.count(name)) {
      // A part listed as changed must really differ, so an edit that was silently lost fails here.
      EXPECT_NE(b.at(name), bytes);
      continue;
    }
    EXPECT_EQ(b.at(name), bytes);
    EXPECT_EQ(ib[name], ia[name]);  // compressed bytes copied, not re-deflated
  }
  // The loop has found every kept entry in the copy, so equal counts mean that nothing was added.
  // The sum works only if each dropped name was in the input.
  EXPECT_EQ(a.size() - dropped.size(), b.size());
}

TEST(Editor, EditedCopyKeepsEveryUntouchedEntryAndTheStyles) {
  const std::string in = copy_fixture("edit_source.xlsx");
  const std::string before = xlsx_test::read_file(in);
  auto ed = xlsx::WorkbookEditor::open_path(in);
  ASSERT_TRUE(ed.ok()) << ed.error();
  EXPECT_EQ(ed->sheet_names(), (std::vector<std::string>{"数据", "Other", "Chart"}));
  auto s = ed->sheet("数据");
  ASSERT_TRUE(s.ok());
  // The reference is column first, then row: {3, 2} is C2 and {26, 100} is Z100.
  struct Edit {
    xlsx::CellRef ref;
    std::string text;
  };
  const Edit edits[] = {
      {{3, 2}, "12.50"},       // a styled number: the style stays, the value becomes text
      {{6, 2}, "合计已改"},     // a plain formula
      {{8, 2}, "  不是数组 "},  // an array formula
      {{1, 1}, "名称\n第二行"}, // a bold red header
      {{26, 100}, "远处"},      // beyond the used range
      {{2, 30}, "<&>"},
  };
  for (const auto& e : edits) ASSERT_TRUE((*s)->set_text(e.ref, e.text).ok());
  // Writing over the input itself.
  ASSERT_TRUE(ed->save(in).ok());
  // The input has been overwritten, so the fixture serves as the "before" side. Only the sheet
  // part may differ, so the new texts have to be stored in the sheet itself and not in another
  // part such as a shared string table.
  expect_untouched(xlsx_fixture("edit_source.xlsx"), in, {"xl/worksheets/sheet1.xml"}, {});
  EXPECT_NE(xlsx_test::read_file(in), before);

  const auto j = xlsx_test::openpyxl_dump(in);
  ASSERT_FALSE(j.contains("error")) << j.dump();
  const auto& c = j["sheets"][0]["cells"];
  for (const auto& e : edits) {
    const std::string ref = xlsx::cell_ref_text(e.ref);
    EXPECT_EQ(c[ref]["value"], e.text) << ref;
    // openpyxl marks strings with "s", so "12.50" must come back as text with its trailing zero,
    // not as the number 12.5.
    EXPECT_EQ(c[ref]["type"], "s") << ref;
  }
  // The number format stays on C2 although its value is now text, because an edit replaces the
  // value and leaves the cell's style alone.
  EXPECT_EQ(c["C2"]["number_format"], "0.00");
  EXPECT_EQ(c["A1"]["font"]["bold"], true);
  EXPECT_EQ(c["A1"]["font"]["color"]["rgb"], "FFC00000");
  EXPECT_EQ(c["D3"]["value"], "=B3*C3");          // formulas elsewhere survive
  EXPECT_EQ(c["D2"]["value"], "=B2*C2");
  // A formula on another sheet that points into the edited one must keep its text too.
  EXPECT_EQ(j["sheets"][1]["cells"]["B1"]["value"], "=数据!B2*2");
  EXPECT_EQ(j["sheets"][0]["merges"], nlohmann::json({"F4:G5"}));
  EXPECT_EQ(j["defined_names"], nlohmann::json({"Prices"}));

  const auto csv = xlsx_test::libreoffice_csv(in);
  ASSERT_EQ(csv.count("数据"), 1u) << "LibreOffice could not convert the edited copy";
  const std::string& t = csv.at("数据");
  // This is row 2 from A to H, with E and G empty. D2 shows 1.5 although =B2*C2 with 1 and 12.50
  // would make 12.5, so the value here is not one worked out from the new C2. The spaces around
  // the last text must survive as well.
  EXPECT_NE(t.find("item1,1,12.50,1.5,,合计已改,,  不是数组 "), std::string::npos) << t;
  EXPECT_NE(t.find("远处"), std::string::npos);
  // The first line is exactly 10 characters with its line break. The 2 is B1, which doubles the 1
  // in B2 of the edited sheet.
  EXPECT_EQ(csv.at("Other").substr(0, 10), "keep me,2\n") << csv.at("Other");
}

TEST(Editor, SavingOverTheInputTwiceStillCopiesTheOriginalEntries) {
  // The untouched entries are read from the input while the copy is written;
  // the first save replaced the file, and the second still reads the old one.
  const std::string in = copy_fixture("edit_source.xlsx");
  auto ed = xlsx::WorkbookEditor::open_path(in);
  ASSERT_TRUE(ed.ok()) << ed.error();
  auto s = ed->sheet("数据");
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE((*s)->set_text({3, 2}, "一").ok());
  ASSERT_TRUE(ed->save(in).ok());
  // The sheet handle from before the first save is used again. Edits add up, so the second save
  // must hold both C2 and C3, as the last two checks confirm.
  ASSERT_TRUE((*s)->set_text({3, 3}, "二").ok());
  ASSERT_TRUE(ed->save(in).ok());
  expect_untouched(xlsx_fixture("edit_source.xlsx"), in, {"xl/worksheets/sheet1.xml"}, {});
  const auto j = xlsx_test::openpyxl_dump(in);
  ASSERT_FALSE(j.contains("error")) << j.dump();
  EXPECT_EQ(j["sheets"][0]["cells"]["C2"]["value"], "一");
  EXPECT_EQ(j["sheets"][0]["cells"]["C3"]["value"], "二");
}

TEST(Editor, SharedFormulaMasterEditedWithoutBreakingItsFollowers) {
  const std::string in = xlsx_fixture("edit_shared.xlsx");
  // The copy goes to a new path here, so the fixture can be opened in place and still serve as the
  // "before" side.
  const std::string out = xlsx_test::make_temp_dir() + "/shared_out.xlsx";
  auto ed = xlsx::WorkbookEditor::open_path(in);
  ASSERT_TRUE(ed.ok()) << ed.error();
  auto s = ed->sheet("数据");
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE((*s)->set_text({4, 2}, "手填").ok());  // the master
  ASSERT_TRUE((*s)->set_text({4, 3}, "也手填").ok());  // the cell that would inherit it
  ASSERT_TRUE((*s)->set_text({4, 7}, "中间").ok());   // a follower
  ASSERT_TRUE(ed->save(out).ok());

  // The calculation chain lists the cells that hold formulas, and D2, D3 and D7 no longer do. The
  // part is dropped, which means the content types and the workbook relationships must change with
  // it.
  expect_untouched(in, out, {"xl/worksheets/sheet1.xml", "[Content_Types].xml", "xl/_rels/workbook.xml.rels"},
                   {"xl/calcChain.xml"});
  const auto entries = xlsx_test::zip_entries(out);
  // A reference left behind here or in the relationships would point at a part the package no
  // longer has.
  EXPECT_EQ(entries.at("[Content_Types].xml").find("calcChain"), std::string::npos);
  EXPECT_EQ(entries.at("xl/_rels/workbook.xml.rels").find("calcChain"), std::string::npos);

  const auto j = xlsx_test::openpyxl_dump(out);
  ASSERT_FALSE(j.contains("error")) << j.dump();
  const auto& c = j["sheets"][0]["cells"];
  EXPECT_EQ(c["D2"]["value"], "手填");
  EXPECT_EQ(c["D3"]["value"], "也手填");
  EXPECT_EQ(c["D7"]["value"], "中间");
  // D2 held the formula text that the followers borrowed, and D3 next to it is overwritten too.
  // The remaining followers must still read as formulas for their own row, for example =B4*C4 in
  // D4, on both sides of the edited D7.
  for (int r : {4, 5, 6, 8, 11}) {
    const std::string ref = "D" + std::to_string(r);
    EXPECT_EQ(c[ref]["value"], "=B" + std::to_string(r) + "*C" + std::to_string(r)) << ref;
  }
  const auto csv = xlsx_test::libreoffice_csv(out);
  ASSERT_EQ(csv.count("数据"), 1u);
  // A second program must agree on the values: item3 in row 4 gives 3 * 4.5 = 13.5, and item10 in
  // row 11 gives 10 * 15 = 150.
  EXPECT_NE(csv.at("数据").find("item3,3,4.5,13.5"), std::string::npos) << csv.at("数据");
  EXPECT_NE(csv.at("数据").find("item10,10,15,150"), std::string::npos) << csv.at("数据");
}

TEST(Editor, RowHeightsColumnWidthsAndDefaults) {
  const std::string in = xlsx_fixture("edit_source.xlsx");
  const std::string out = xlsx_test::make_temp_dir() + "/dims.xlsx";
  auto ed = xlsx::WorkbookEditor::open_path(in);
  ASSERT_TRUE(ed.ok());
  auto s = ed->sheet("Other");
  ASSERT_TRUE(s.ok());
  for (uint32_t r = 1; r <= 3; ++r) ASSERT_TRUE((*s)->set_row_height(r, 24.5).ok());
  ASSERT_TRUE((*s)->set_row_height(40, 9).ok());  // a row with no cells
  // Fifteen significant digits must survive the trip, since the read-back below compares for
  // equality with no tolerance. Columns 2 and 3 get the same width, so they may share one record,
  // and both must still report it.
  ASSERT_TRUE((*s)->set_column_width(2, 20.5555555555556).ok());
  ASSERT_TRUE((*s)->set_column_width(3, 20.5555555555556).ok());
  ASSERT_TRUE((*s)->set_default_row_height(24.5).ok());
  ASSERT_TRUE((*s)->set_default_column_width(12.5).ok());
  // Excel's row heights end at 409 points and columns count from 1, so both calls are refused. A
  // refused call must leave earlier edits alone: row 1 still reads 24.5 below, and the save goes
  // through.
  EXPECT_FALSE((*s)->set_row_height(1, 410).ok());
  EXPECT_FALSE((*s)->set_column_width(0, 10).ok());
  ASSERT_TRUE(ed->save(out).ok());
  // Sizes belong to the sheet part, so setting them must not touch the styles or any other entry.
  expect_untouched(in, out, {"xl/worksheets/sheet2.xml"}, {});

  const auto j = xlsx_test::openpyxl_dump(out);
  ASSERT_FALSE(j.contains("error")) << j.dump();
  const auto& sh = j["sheets"][1];
  EXPECT_EQ(sh["row_heights"]["1"], 24.5);
  EXPECT_EQ(sh["row_heights"]["3"], 24.5);
  EXPECT_EQ(sh["row_heights"]["40"], 9.0);
  EXPECT_EQ(sh["col_widths"]["B"], 20.5555555555556);
  EXPECT_EQ(sh["col_widths"]["C"], 20.5555555555556);
  EXPECT_EQ(sh["default_row_height"], 24.5);
  EXPECT_EQ(sh["default_col_width"], 12.5);
  EXPECT_EQ(sh["cells"]["A1"]["value"], "keep me");
  EXPECT_FALSE(xlsx_test::libreoffice_csv(out).empty());
}

TEST(Editor, BadInputAndUnknownSheetsAreClearFailures) {
  auto bad = xlsx::WorkbookEditor::open_bytes("not a zip at all");
  ASSERT_FALSE(bad.ok());
  auto missing = xlsx::WorkbookEditor::open_path("/nonexistent/book.xlsx");
  ASSERT_FALSE(missing.ok());
  // Error 2 is the system's "no such file", so the message has to keep the operating system's code
  // and not just say that opening failed.
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
  auto ed = xlsx::WorkbookEditor::open_path(xlsx_fixture("edit_source.xlsx"));
  ASSERT_TRUE(ed.ok());
  // The trailing space makes this a different name. Names are matched exactly, without trimming,
  // and the message repeats the name as it was asked for.
  auto none = ed->sheet("数据 ");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "找不到工作表：数据 ");
  auto s = ed->sheet("数据");
  // A cell holds at most 32767 characters, and this text is one longer.
  EXPECT_FALSE((*s)->set_text({1, 1}, std::string(32768, 'x')).ok());
  // Column 16384 (XFD) is the last one, so 16385 is the first that must be refused.
  EXPECT_FALSE((*s)->set_text({16385, 1}, "x").ok());
  // Nothing asked: the copy is the input entry for entry.
  const std::string out = xlsx_test::make_temp_dir() + "/same.xlsx";
  auto fresh = xlsx::WorkbookEditor::open_path(xlsx_fixture("edit_source.xlsx"));
  ASSERT_TRUE(fresh->save(out).ok());
  // With both sets empty, every entry must match in bytes and in its stored zip details, and none
  // may be added or lost.
  expect_untouched(xlsx_fixture("edit_source.xlsx"), out, {}, {});
}

// Hand-made packages laid out the ways other producers lay them out. The
// editor must find the same sheets under the same names as the reader, patch
// the part the reader reads for that name, and copy every other entry.
constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// This is the namespace that the r:id attributes are bound to. kRelType differs by its final slash
// and is a prefix: rels() appends a short type such as "worksheet" to it.
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

using Entries = std::vector<std::pair<std::string, std::string>>;

// Entries are written in the order given and nothing is added. None of the packages below has a
// [Content_Types].xml, so the reader and the editor must both manage without one.
std::string package_bytes(const Entries& entries) {
  xlsx::ZipWriter zip;
  for (const auto& [name, xml] : entries) zip.add(name, xml);
  auto bytes = zip.finish();
  // ASSERT cannot be used in a function that returns a value, so a failed finish is only recorded
  // here.
  EXPECT_TRUE(bytes.ok());
  return *bytes;
}

// Ids and targets are pasted in without XML escaping, so callers must pass text that needs none.
std::string rels(const std::vector<std::array<std::string, 3>>& items) {  // id, short type, target
  std::string out = "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto& [id, type, target] : items)
    out += "<Relationship Id=\"" + id + "\" Type=\"" + kRelType + type + "\" Target=\"" + target + "\"/>";
  return out + "</Relationships>";
}

// With prefix "x" every element becomes x:worksheet, x:row and so on, with the namespace bound to
// that prefix. Without one it is the default namespace. Either way the sheet has a single row with
// the marker as an inline string in A1.
std::string sheet_xml(const std::string& marker, const std::string& prefix = "") {
  const std::string x = prefix.empty() ? "" : prefix + ":";
  const std::string ns = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
  return "<?xml version=\"1.0\"?><" + x + "worksheet " + ns + "=\"" + kMain + "\"><" + x + "sheetData><" + x +
         "row r=\"1\"><" + x + "c r=\"A1\" t=\"inlineStr\"><" + x + "is><" + x + "t>" + marker + "</" + x + "t></" +
         x + "is></" + x + "c></" + x + "row></" + x + "sheetData></" + x + "worksheet>";
}

// The sheet elements are inserted as given. They must use the r prefix for their ids, since that
// is the one bound here.
std::string workbook_xml(const std::string& sheets) {
  return std::string("<?xml version=\"1.0\"?><workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRelNs +
         "\"><sheets>" + sheets + "</sheets></workbook>";
}

// This is built by a function call before main. That works because the strings rels() uses are
// constexpr and need no initialisation of their own.
const std::string kRootRels = rels({{"rId1", "officeDocument", "xl/workbook.xml"}});

TEST(Editor, FindsTheSheetsTheReaderFindsAndPatchesTheirParts) {
  const struct Case {
    const char* what;
    Entries entries;
    // Worksheets only: a chartsheet, or a sheet whose r:id matches no relationship, is left out.
    std::vector<std::string> names;  // the editor's sheets
    std::string edit;                // the sheet edited
    // Written as the zip entry name, so the target "/xl/worksheets/sheet2.xml" appears here
    // without its leading slash, and "../data/first.xml" seen from book/ becomes "data/first.xml".
    std::string part;                // the entry that changes
  } cases[] = {
      {"prefixed elements, an absolute target and an r:id under another prefix",
       {{"_rels/.rels", kRootRels},
        {"xl/workbook.xml",
         std::string("<x:workbook xmlns:x=\"") + kMain + "\" xmlns:rel=\"" + kRelNs +
             "\"><x:sheets><x:sheet name=\"甲\" sheetId=\"1\" rel:id=\"rId1\"/>"
             "<x:sheet name=\"乙\" sheetId=\"2\" rel:id=\"rId2\"/></x:sheets></x:workbook>"},
        {"xl/_rels/workbook.xml.rels",
         rels({{"rId1", "worksheet", "worksheets/sheet1.xml"}, {"rId2", "worksheet", "/xl/worksheets/sheet2.xml"}})},
        {"xl/worksheets/sheet1.xml", sheet_xml("one", "x")},
        {"xl/worksheets/sheet2.xml", sheet_xml("two", "x")}},
       {"甲", "乙"},
       "乙",
       "xl/worksheets/sheet2.xml"},
      {"a workbook part in its own folder, a relative target upwards, a chartsheet and a dangling r:id",
       {{"_rels/.rels", rels({{"rId7", "officeDocument", "book/main.xml"}})},
        {"book/main.xml", workbook_xml("<sheet name=\"图\" sheetId=\"1\" r:id=\"c\"/>"
                                       "<sheet name=\"第一\" sheetId=\"2\" r:id=\"s\"/>"
                                       "<sheet name=\"断\" sheetId=\"3\" r:id=\"nowhere\"/>")},
        {"book/_rels/main.xml.rels", rels({{"c", "chartsheet", "charts/c1.xml"}, {"s", "worksheet", "../data/first.xml"}})},
        {"book/charts/c1.xml", "<chartsheet/>"},
        {"data/first.xml", sheet_xml("first")}},
       {"第一"},
       "第一",
       "data/first.xml"},
      {"no package relationships",
       {{"xl/workbook.xml", workbook_xml("<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>")},
        {"xl/_rels/workbook.xml.rels", rels({{"rId1", "worksheet", "worksheets/sheet1.xml"}})},
        {"xl/worksheets/sheet1.xml", sheet_xml("s")}},
       {"S"},
       "S",
       "xl/worksheets/sheet1.xml"},
      {"an officeDocument relationship naming a missing part",
       {{"_rels/.rels", rels({{"rId1", "officeDocument", "xl/gone.xml"}})},
        {"xl/workbook.xml", workbook_xml("<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>")},
        {"xl/_rels/workbook.xml.rels", rels({{"rId1", "worksheet", "worksheets/sheet1.xml"}})},
        {"xl/worksheets/sheet1.xml", sheet_xml("s")}},
       {"S"},
       "S",
       "xl/worksheets/sheet1.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = package_bytes(c.entries);
    auto reader = xlsx::Workbook::open_bytes(in);
    ASSERT_TRUE(reader.ok()) << reader.error();
    std::vector<std::string> reader_names;
    // The reader lists more kinds of sheet than the editor, so its list is cut to worksheets with
    // a resolved part before the two are compared.
    for (const auto& s : reader->sheets())
      if (s.kind == xlsx::SheetKind::worksheet && !s.part.empty()) reader_names.push_back(s.name);

    auto ed = xlsx::WorkbookEditor::open_bytes(in);
    ASSERT_TRUE(ed.ok()) << ed.error();
    EXPECT_EQ(ed->sheet_names(), c.names);
    // The fixed list pins the expected answer, and this check ties the editor to the reader, so a
    // change to one alone is noticed.
    EXPECT_EQ(ed->sheet_names(), reader_names);
    auto s = ed->sheet(c.edit);
    ASSERT_TRUE(s.ok()) << s.error();
    // This is B2, and the hand-made sheets have only row 1, so the editor has to add a row as well
    // as a cell. In the first case the sheet's own elements carry a prefix, and the new ones must
    // be readable next to them.
    ASSERT_TRUE((*s)->set_text({2, 2}, "改过").ok());
    auto out = ed->to_bytes();
    ASSERT_TRUE(out.ok()) << out.error();

    auto before = xlsx::Package::open_bytes(in);
    auto after = xlsx::Package::open_bytes(*out);
    ASSERT_TRUE(before.ok() && after.ok());
    ASSERT_EQ(after->entries().size(), before->entries().size());
    for (const auto& e : before->entries()) {
      SCOPED_TRACE(e.name);
      auto a = before->read(e.name), b = after->read(e.name);
      ASSERT_TRUE(a.ok() && b.ok());
      // The contents must differ for the expected part and for no other, so one comparison catches
      // both a lost edit and a stray one.
      EXPECT_EQ(*a != *b, e.name == c.part);
    }

    auto back = xlsx::Workbook::open_bytes(*out);
    ASSERT_TRUE(back.ok()) << back.error();
    const auto index = back->sheet_index(c.edit);
    ASSERT_TRUE(index);
    // The name must still lead to the same part after the edit, which shows that the editor
    // patched the part the reader uses for it.
    EXPECT_EQ(back->sheets()[*index].part, c.part);
    auto ws = back->sheet(*index);
    ASSERT_TRUE(ws.ok()) << ws.error();
    auto b2 = (*ws)->cell(2, 2);
    ASSERT_TRUE(b2);
    EXPECT_EQ(xlsx::plain_value_text(*b2), "改过");
    EXPECT_TRUE((*ws)->cell(1, 1));  // the sheet's own cell is still there
  }
}

// As in the last case above, the relationship names a missing part, but here there is no
// xl/workbook.xml to fall back on either.
TEST(Editor, APackageWithoutAWorkbookPartIsRefusedAsTheReaderRefusesIt) {
  const std::string in = package_bytes({{"_rels/.rels", rels({{"rId1", "officeDocument", "xl/gone.xml"}})},
                                        {"xl/worksheets/sheet1.xml", sheet_xml("s")}});
  auto ed = xlsx::WorkbookEditor::open_bytes(in);
  ASSERT_FALSE(ed.ok());
  EXPECT_EQ(ed.error(), "不是有效的 xlsx 文件（缺少 xl/workbook.xml）");
  auto reader = xlsx::Workbook::open_bytes(in);
  ASSERT_FALSE(reader.ok());
  // Both sides must give the same words, so a change to the message in one has to be made in the
  // other.
  EXPECT_EQ(reader.error(), ed.error());
  // There are no relationships here, so the workbook is found at its usual path and then fails to
  // parse, because the XML ends inside the sheets element.
  auto broken = xlsx::WorkbookEditor::open_bytes(package_bytes({{"xl/workbook.xml", "<workbook><sheets>"}}));
  ASSERT_FALSE(broken.ok());
  // rfind with position 0 can match only at the start, so this checks that the message begins with
  // the name of the part that failed.
  EXPECT_EQ(broken.error().rfind("xl/workbook.xml: ", 0), 0u) << broken.error();
}

}  // namespace
