#include "xlsx/workbook_sheets.h"

#include <unordered_map>

#include "common/utf8.h"
#include "xlsx/pugi_util.h"

namespace xlsx {

namespace {

// An optional part's text: empty when the package lacks it.
common::Result<std::string> read_metadata_part(const Package& p, const std::string& part) {
  if (part.empty() || !p.contains(part)) return std::string();
  return p.read(part, kMaxMetadataPartBytes);
}

// The value of the sheet's r:id, under whatever prefix the relationships
// namespace has in this part.
std::string relationship_id(const pugi::xml_node& sheet) {
  for (pugi::xml_attribute a = sheet.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view name = a.name();
    if (name.find(':') != std::string_view::npos && xml::local_name(name) == "id" && name.substr(0, 6) != "xmlns:")
      return common::to_valid_utf8(a.value());
  }
  return {};
}

SheetState sheet_state(const std::string& state) {
  if (state == "hidden") return SheetState::hidden;
  if (state == "veryHidden") return SheetState::very_hidden;
  return SheetState::visible;
}

}  // namespace

common::Result<WorkbookSheets> read_workbook_sheets(const Package& pkg) {
  using namespace pugi_util;
  WorkbookSheets out;

  // The workbook part: from the package relationships, else the usual name.
  RESULT_ASSIGN_OR_RETURN(std::string root_rels_xml, read_metadata_part(pkg, "_rels/.rels"));
  out.part = "xl/workbook.xml";
  for (const Relationship& r : parse_relationships(root_rels_xml, ""))
    if (relationship_is(r, "officeDocument")) {
      if (pkg.contains(r.part)) out.part = r.part;
      break;
    }
  const PackageEntry* entry = pkg.find(out.part);
  if (!entry) return common::fail("不是有效的 xlsx 文件（缺少 xl/workbook.xml）");
  out.part = entry->name;

  RESULT_ASSIGN_OR_RETURN(std::string wb_xml, pkg.read(out.part, kMaxMetadataPartBytes));
  RESULT_ASSIGN_OR_RETURN(std::string rels_xml, read_metadata_part(pkg, relationships_part_of(out.part)));
  out.relationships = parse_relationships(rels_xml, out.part);
  // By id, the first of an id counting: a crafted part with many sheets and
  // many relationships must not cost their product.
  std::unordered_map<std::string_view, const Relationship*> rel_by_id;
  for (const auto& r : out.relationships) rel_by_id.try_emplace(r.id, &r);

  pugi::xml_document doc;
  auto parsed = load(doc, wb_xml);
  if (!parsed) return common::fail(out.part + ": " + parsed.description());
  const pugi::xml_node workbook = root(doc);
  if (pugi::xml_node pr = child(workbook, "workbookPr")) out.date1904 = attr_bool(pr, "date1904", false);
  bool too_many_sheets = false;
  each_child(child(workbook, "sheets"), "sheet", [&](const pugi::xml_node& n) {
    if (out.sheets.size() >= kMaxSheets) {
      too_many_sheets = true;
      return;
    }
    SheetInfo s;
    s.name = attr_text(n, "name");
    s.sheet_id = uint32_t(attr_int(n, "sheetId", 0));
    s.rel_id = relationship_id(n);
    s.state = sheet_state(attr_text(n, "state"));
    if (auto it = rel_by_id.find(s.rel_id); it != rel_by_id.end()) {
      const Relationship& r = *it->second;
      s.part = r.part;
      s.kind = relationship_is(r, "worksheet")    ? SheetKind::worksheet
               : relationship_is(r, "chartsheet") ? SheetKind::chartsheet
                                                  : SheetKind::other;
    }
    out.sheets.push_back(std::move(s));
  });
  if (too_many_sheets)
    return common::fail(out.part + ": 工作表超过 " + std::to_string(kMaxSheets) + " 个，超出读取上限");
  return out;
}

}  // namespace xlsx
