#include "xlsx/workbook_writer.h"

#include <charconv>
#include <cmath>

#include "xlsx/limits.h"
#include "xlsx/xml_writer.h"

namespace xlsx {

NewWorkbook::NewWorkbook() {
  sheets_.push_back(std::make_unique<SheetWriter>("Sheet1", &strings_, &styles_, true));
}

std::vector<std::string> NewWorkbook::names() const {
  std::vector<std::string> out;
  for (const auto& s : sheets_) out.push_back(s->name());
  return out;
}

SheetWriter* NewWorkbook::find_sheet(std::string_view name) {
  for (auto& s : sheets_)
    if (s->name() == name) return s.get();
  return nullptr;
}

common::Result<SheetWriter*> NewWorkbook::add_sheet(std::string_view name) {
  if (written_) return common::fail("工作簿已写出，不能再修改");
  RESULT_TRY(check_sheet_name(name, names()));
  sheets_.push_back(std::make_unique<SheetWriter>(std::string(name), &strings_, &styles_, false));
  return sheets_.back().get();
}

common::Status NewWorkbook::rename_sheet(size_t index, std::string_view name) {
  if (index >= sheets_.size()) return common::fail("工作表序号超出范围");
  std::vector<std::string> taken = names();
  taken.erase(taken.begin() + static_cast<std::ptrdiff_t>(index));
  RESULT_TRY(check_sheet_name(name, taken));
  sheets_[index]->name_ = std::string(name);
  return {};
}

common::Result<Packager> NewWorkbook::package() {
  if (written_) return common::fail("工作簿已写出");
  written_ = true;
  NewWorkbookParts parts;
  bool formulas = false;
  for (auto& s : sheets_) {
    RESULT_ASSIGN_OR_RETURN(CompressedEntry e, s->finish());
    parts.sheets.push_back(std::move(e));
    formulas = formulas || s->has_formulas();
  }

  std::string& wb = parts.workbook_xml;
  XmlWriter w(wb);
  w.declaration();
  wb += "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<workbookPr/><bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>";
  for (size_t i = 0; i < sheets_.size(); ++i)
    w.open("sheet").attr("name", sheets_[i]->name()).attr("sheetId", static_cast<int64_t>(i + 1))
        .attr("r:id", new_sheet_relationship_id(i)).close_empty();
  wb += "</sheets>";
  if (formulas) wb += "<calcPr calcId=\"191029\" fullCalcOnLoad=\"1\"/>";
  wb += "</workbook>";

  parts.styles_xml = styles_.xml();
  if (strings_.size() > 0) {
    DeflateStream sst;
    strings_.write(sst);
    RESULT_ASSIGN_OR_RETURN(CompressedEntry e, sst.finish());
    parts.shared_strings = std::move(e);
    strings_.release();  // the workbook is spent: nothing more is added
  }
  return package_new_workbook(std::move(parts));
}

common::Result<std::string> NewWorkbook::to_bytes() {
  RESULT_ASSIGN_OR_RETURN(Packager p, package());
  return p.to_bytes();
}

common::Result<std::vector<uint8_t>> NewWorkbook::to_byte_vector() {
  RESULT_ASSIGN_OR_RETURN(Packager p, package());
  return p.to_byte_vector();
}

common::Status NewWorkbook::save(const std::string& path) {
  RESULT_ASSIGN_OR_RETURN(Packager p, package());
  return p.save(path);
}

common::Status NewWorkbook::write_to(const ByteWriter& write) {
  RESULT_ASSIGN_OR_RETURN(Packager p, package());
  return p.write_to(write);
}

CellValue typed_value(std::string_view text) {
  CellValue v;
  if (text.empty()) return v;
  if (text == "TRUE" || text == "FALSE") {
    v.kind = ValueKind::boolean;
    v.boolean = text == "TRUE";
    return v;
  }
  if (auto e = parse_error_code(text)) {
    v.kind = ValueKind::error;
    v.error = *e;
    return v;
  }
  // A decimal number: optional sign, digits with an optional fraction, optional exponent.
  size_t i = 0;
  if (text[i] == '+' || text[i] == '-') ++i;
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') { ++i; ++digits; }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') { ++i; ++digits; }
  }
  if (digits > 0 && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    size_t exp_digits = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') { ++j; ++exp_digits; }
    if (exp_digits > 0) i = j;
  }
  if (digits > 0 && i == text.size()) {
    double d = 0;
    std::string_view body = text[0] == '+' ? text.substr(1) : text;
    auto r = std::from_chars(body.data(), body.data() + body.size(), d);
    if (r.ec == std::errc() && r.ptr == body.data() + body.size() && std::isfinite(d)) {
      v.kind = ValueKind::number;
      v.number = d;
      return v;
    }
  }
  v.kind = ValueKind::text;
  v.text = std::string(text);
  return v;
}

}  // namespace xlsx
