// A new workbook, built in memory and written as an .xlsx package.
//
//   xlsx::NewWorkbook wb;                       // one sheet, "Sheet1"
//   SheetWriter& s = wb.sheet(0);
//   uint32_t bold = wb.style_id(style);         // de-duplicated cellXfs index
//   s.set_text({1, 1}, "名称", bold);
//   auto bytes = wb.to_bytes();                 // or wb.save(path)
//
// Every failure is a text and leaves no file behind; nothing that Excel would
// refuse or repair (names, limits, overlapping merges) is ever written.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "xlsx/packager.h"
#include "xlsx/shared_strings_writer.h"
#include "xlsx/styles_writer.h"
#include "xlsx/worksheet_writer.h"

namespace xlsx {

class NewWorkbook {
 public:
  NewWorkbook();
  NewWorkbook(const NewWorkbook&) = delete;
  NewWorkbook& operator=(const NewWorkbook&) = delete;

  size_t sheet_count() const { return sheets_.size(); }
  SheetWriter& sheet(size_t index) { return *sheets_[index]; }
  // The sheet of that exact name, or null.
  SheetWriter* find_sheet(std::string_view name);
  // Appends a sheet; fails for a name Excel refuses or one already used.
  common::Result<SheetWriter*> add_sheet(std::string_view name);
  common::Status rename_sheet(size_t index, std::string_view name);

  // The style index of a cell style, adding it when it is new.
  uint32_t style_id(const CellStyle& style) { return styles_.add(style); }
  const StyleTable& styles() const { return styles_; }
  // The shared-string table, for rows written as XML (sheet_row_xml.h).
  SharedStringTable& shared_strings() { return strings_; }

  // The package's bytes. The workbook is spent afterwards (a second call fails).
  common::Result<std::string> to_bytes();
  // The same bytes as a byte vector, made there at once.
  common::Result<std::vector<uint8_t>> to_byte_vector();
  // Writes the package to `path` through a temporary file beside it.
  common::Status save(const std::string& path);
  // Hands the package's bytes, as they are made, to `write` (for a caller
  // that puts them in place itself); its failure fails the call.
  common::Status write_to(const ByteWriter& write);

 private:
  // Finishes the sheets and hands every part to the packager.
  common::Result<Packager> package();
  std::vector<std::string> names() const;
  SharedStringTable strings_;
  StyleTable styles_;
  std::vector<std::unique_ptr<SheetWriter>> sheets_;
  bool written_ = false;
};

// The value a text stands for when typed into a cell: "" empty, a decimal
// number a number, TRUE/FALSE a boolean, an error literal an error, anything
// else text.
CellValue typed_value(std::string_view text);

}  // namespace xlsx
