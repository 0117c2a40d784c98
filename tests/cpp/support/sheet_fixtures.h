// Workbooks of one sheet written byte by byte for the streamed passes'
// tests: the sheet part as given (inline texts, numbers, dates under style
// 1), with or without a dimension, with merged ranges after the cells.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/zip_craft.h"

namespace sheet_fixtures {

// Style 1 shows a date (built-in format 14).
inline const char* kStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet "
    "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><fonts count=\"1\"><font><sz "
    "val=\"11\"/><name val=\"Calibri\"/></font></fonts><fills count=\"2\"><fill><patternFill "
    "patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills><borders "
    "count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs "
    "count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs "
    "count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/><xf numFmtId=\"14\" "
    "fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs></styleSheet>";

// A workbook of one sheet named `name` whose part is the entry `sheet`
// (named xl/worksheets/sheet1.xml).
inline std::string one_sheet_workbook(const std::string& name, zip_craft::Entry sheet) {
  const std::string ns = "http://schemas.openxmlformats.org/";
  return zip_craft::build({
      zip_craft::deflated("[Content_Types].xml",
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"" + ns +
                              "package/2006/content-types\"><Default Extension=\"rels\" "
                              "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default "
                              "Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
                              "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                              "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
                              "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
                              "<Override PartName=\"/xl/styles.xml\" "
                              "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
                              "</Types>"),
      zip_craft::deflated("_rels/.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" + ns +
                                             "package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" + ns +
                                             "officeDocument/2006/relationships/officeDocument\" "
                                             "Target=\"xl/workbook.xml\"/></Relationships>"),
      zip_craft::deflated("xl/workbook.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"" + ns +
                                                 "spreadsheetml/2006/main\" xmlns:r=\"" + ns +
                                                 "officeDocument/2006/relationships\"><sheets><sheet name=\"" + name +
                                                 "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"),
      zip_craft::deflated("xl/_rels/workbook.xml.rels",
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" + ns +
                              "package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" + ns +
                              "officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                              "<Relationship Id=\"rId2\" Type=\"" + ns +
                              "officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/></Relationships>"),
      zip_craft::deflated("xl/styles.xml", kStyles),
      std::move(sheet),
  });
}

// A workbook of one sheet named `name` whose part is `sheet_xml`.
inline std::string one_sheet_workbook(const std::string& name, const std::string& sheet_xml) {
  return one_sheet_workbook(name, zip_craft::deflated("xl/worksheets/sheet1.xml", sheet_xml));
}

// A cell bomb of a few hundred kilobytes on disk: a header row of texts,
// then `rows` rows of 16,384 empty cells each (`<c/>`, no reference), more
// cells than the sheet reader takes once `rows` passes 2,048.
inline std::string cell_bomb_workbook(const std::string& name, const std::vector<std::string>& header, uint64_t rows) {
  std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/"
                     "spreadsheetml/2006/main\"><sheetData><row r=\"1\">";
  for (const std::string& h : header) head += "<c t=\"inlineStr\"><is><t>" + h + "</t></is></c>";
  head += "</row>";
  std::string row = "<row>";
  for (int c = 0; c < 16384; ++c) row += "<c/>";
  row += "</row>";
  return one_sheet_workbook(
      name, zip_craft::deflated_repeat("xl/worksheets/sheet1.xml", head, row, rows, "</sheetData></worksheet>"));
}

inline std::string col_letters(uint32_t c) {
  std::string s;
  for (; c > 0; c = (c - 1) / 26) s.insert(s.begin(), char('A' + (c - 1) % 26));
  return s;
}

// One cell: a text (inline), a number, or a date (style 1).
struct FixtureCell {
  uint32_t col;
  enum Kind { text, number, date } kind;
  std::string value;
};

inline std::string cell_xml(uint32_t row, const FixtureCell& c) {
  const std::string ref = col_letters(c.col) + std::to_string(row);
  if (c.kind == FixtureCell::text) return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + c.value + "</t></is></c>";
  return "<c r=\"" + ref + "\"" + (c.kind == FixtureCell::date ? " s=\"1\"" : "") + "><v>" + c.value + "</v></c>";
}

using RowMaker = std::function<std::vector<FixtureCell>(uint32_t row)>;

// Rows 1..last as `make` gives them (a row without cells has no element),
// the dimension when given, then the merged ranges.
inline std::string sheet_xml(uint32_t last, const RowMaker& make, const std::string& dimension,
                      const std::vector<std::string>& merges) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
                  "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  if (!dimension.empty()) x += "<dimension ref=\"" + dimension + "\"/>";
  x += "<sheetData>";
  for (uint32_t r = 1; r <= last; ++r) {
    const std::vector<FixtureCell> cells = make(r);
    if (cells.empty()) continue;
    x += "<row r=\"" + std::to_string(r) + "\">";
    for (const FixtureCell& c : cells) x += cell_xml(r, c);
    x += "</row>";
  }
  x += "</sheetData>";
  if (!merges.empty()) {
    x += "<mergeCells count=\"" + std::to_string(merges.size()) + "\">";
    for (const auto& m : merges) x += "<mergeCell ref=\"" + m + "\"/>";
    x += "</mergeCells>";
  }
  return x + "</worksheet>";
}

}  // namespace sheet_fixtures
