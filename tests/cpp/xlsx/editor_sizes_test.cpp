// Column records and sizes in edited copies: records cut where columns get
// their own width and joined again where neighbours agree, a width for every
// column of the sheet at once, and stored widths up to the widest column.
#include <gtest/gtest.h>

#include "xlsx/editor.h"
#include "xlsx/support/craft_workbook.h"
#include "xlsx/workbook.h"

namespace {

const std::string kNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// The cols text goes in before sheetData because the worksheet schema fixes that order. An empty
// string gives a sheet with no column records at all, which the first case below relies on.
std::string sheet_with_cols(const std::string& cols) {
  return "<worksheet xmlns=\"" + kNs + "\">" + cols + "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>";
}

// The <cols> element of the edited copy's only sheet.
std::string edited_cols(const std::string& cols, const std::map<uint32_t, double>& widths) {
  auto ed = xlsx::WorkbookEditor::open_bytes(craft::workbook({craft::sheet("S", sheet_with_cols(cols))}));
  EXPECT_TRUE(ed.ok()) << ed.error();
  auto s = ed->sheet("S");
  EXPECT_TRUE(s.ok());
  // A std::map iterates by key, so widths are set from the lowest column to the highest, whatever
  // order a case lists them in.
  for (const auto& [c, w] : widths) EXPECT_TRUE((*s)->set_column_width(c, w).ok());
  auto bytes = ed->to_bytes();
  EXPECT_TRUE(bytes.ok()) << bytes.error();
  auto pkg = xlsx::Package::open_bytes(*bytes);
  EXPECT_TRUE(pkg.ok());
  for (const auto& e : pkg->entries()) {
    if (e.name.find("worksheets/") == std::string::npos) continue;
    auto xml = pkg->read(e.name);
    EXPECT_TRUE(xml.ok());
    const size_t a = xml->find("<cols>"), b = xml->find("</cols>");
    // The closing tag is 7 characters long, so b + 7 takes it into the result. A sheet without
    // column records gives an empty string instead of a failure.
    return a == std::string::npos ? std::string() : xml->substr(a, b + 7 - a);
  }
  return {};
}

TEST(EditorSizes, ColumnRecordsAreCutAndJoined) {
  // The wanted text is compared character by character, so attribute order and number formatting
  // count as well as the ranges. Untouched pieces of a cut record must not gain customWidth.
  const struct {
    const char* what;
    std::string cols;
    std::map<uint32_t, double> widths;
    std::string want;
  } cases[] = {
      {"no records", "", {{2, 9.5}, {3, 9.5}, {5, 7}},
       "<cols><col min=\"2\" max=\"3\" width=\"9.5\" customWidth=\"1\"/><col min=\"5\" max=\"5\" width=\"7\" customWidth=\"1\"/></cols>"},
      {"a wide styled record cut in the middle keeps its style on both sides",
       "<cols><col min=\"1\" max=\"10\" width=\"20\" style=\"3\"/></cols>", {{4, 9.5}},
       "<cols><col min=\"1\" max=\"3\" width=\"20\" style=\"3\"/><col min=\"4\" max=\"4\" width=\"9.5\" style=\"3\" customWidth=\"1\"/>"
       "<col min=\"5\" max=\"10\" width=\"20\" style=\"3\"/></cols>"},
      {"every column of a record given one width joins into one record again",
       "<cols><col min=\"1\" max=\"3\" width=\"20\" customWidth=\"1\"/></cols>", {{1, 12.5546875}, {2, 12.5546875}, {3, 12.5546875}},
       "<cols><col min=\"1\" max=\"3\" width=\"12.5546875\" customWidth=\"1\"/></cols>"},
      {"a record's end column", "<cols><col min=\"2\" max=\"4\" width=\"20\"/></cols>", {{4, 8}},
       "<cols><col min=\"2\" max=\"3\" width=\"20\"/><col min=\"4\" max=\"4\" width=\"8\" customWidth=\"1\"/></cols>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(edited_cols(c.cols, c.widths), c.want);
  }
}

TEST(EditorSizes, AWidthForEveryColumnOfTheSheetIsOneRecord) {
  std::string cols = "<cols>";
  // Only odd columns get a record, 8192 in all, so the edit has to replace existing records and
  // also fill the gap after each one.
  for (uint32_t c = 1; c <= 16384; c += 2) cols += "<col min=\"" + std::to_string(c) + "\" max=\"" + std::to_string(c) + "\" width=\"30\"/>";
  cols += "</cols>";
  std::map<uint32_t, double> widths;
  // The fraction .5546875 is 71/128, which a double holds exactly, so the width can be written
  // back with the same digits.
  for (uint32_t c = 1; c <= 16384; ++c) widths[c] = 255.5546875;  // the stored form of 255 characters
  EXPECT_EQ(edited_cols(cols, widths), "<cols><col min=\"1\" max=\"16384\" width=\"255.5546875\" customWidth=\"1\"/></cols>");
}

}  // namespace
