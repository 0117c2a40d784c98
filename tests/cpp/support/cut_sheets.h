// A worksheet part cut short at the places a damaged copy ends: the tests
// that every reader refuses a part whose XML does not end take them from
// this one list.
#pragma once

#include <string>
#include <vector>

namespace cut_sheets {

struct CutSheet {
  const char* name;
  std::string xml;
};

// The whole part, two rows of a header and a data row on a sheet of two
// columns, with a merged range after the cells.
inline std::string whole_sheet() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
         "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><dimension ref=\"A1:B2\"/>"
         "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>姓名</t></is></c>"
         "<c r=\"B1\" t=\"inlineStr\"><is><t>分数</t></is></c></row>"
         "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>张三</t></is></c><c r=\"B2\"><v>90</v></c></row>"
         "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A3:B3\"/></mergeCells></worksheet>";
}

inline std::vector<CutSheet> cut_sheets() {
  const std::string whole = whole_sheet();
  auto up_to = [&](const std::string& mark) { return whole.substr(0, whole.find(mark)); };
  auto through = [&](const std::string& mark) { return whole.substr(0, whole.find(mark) + mark.size()); };
  return {
      {"before the cell table", up_to("<sheetData>")},
      {"inside a row, after a whole cell", through("<is><t>张三</t></is></c>")},
      {"after the cell table, without the root's end", through("</sheetData>")},
      {"after the merged ranges, without the root's end", through("</mergeCells>")},
  };
}

}  // namespace cut_sheets
