#include "xlsx/packager.h"

#include "xlsx/content_types_writer.h"
#include "xlsx/file_output.h"
#include "xlsx/relationships_writer.h"
#include "xlsx/theme_writer.h"

namespace xlsx {

void Packager::add(std::string name, std::string_view bytes) { zip_.add(std::move(name), bytes); }

void Packager::add(std::string name, CompressedEntry entry) { zip_.add(std::move(name), std::move(entry)); }

void Packager::add(std::string name, DeferredEntry entry) { zip_.add(std::move(name), std::move(entry)); }

common::Result<std::string> Packager::to_bytes() { return zip_.finish(); }
common::Result<std::vector<uint8_t>> Packager::to_byte_vector() { return zip_.finish_bytes(); }

common::Status Packager::write_to(const ByteWriter& write) { return zip_.write_to(write); }

common::Status Packager::save(const std::string& path) {
  return write_file_streamed(path, [&](const ByteWriter& write) { return zip_.write_to(write); });
}

std::string new_sheet_relationship_id(size_t index) { return "rId" + std::to_string(index + 1); }

Packager package_new_workbook(NewWorkbookParts parts) {
  ContentTypesXml types;
  types.defaults = {{"rels", content_type::kRels}, {"xml", content_type::kXml}};
  types.overrides.emplace_back("/xl/workbook.xml", content_type::kWorkbook);

  // Sheets take rId1..rIdN in order; the theme, styles and shared strings follow.
  std::vector<RelationshipXml> rels;
  const size_t n = parts.sheets.size();
  for (size_t i = 0; i < n; ++i) {
    const std::string file = "sheet" + std::to_string(i + 1) + ".xml";
    rels.push_back({new_sheet_relationship_id(i), relationship_type::kWorksheet, "worksheets/" + file});
    types.overrides.emplace_back("/xl/worksheets/" + file, content_type::kWorksheet);
  }
  rels.push_back({"rId" + std::to_string(n + 1), relationship_type::kTheme, "theme/theme1.xml"});
  rels.push_back({"rId" + std::to_string(n + 2), relationship_type::kStyles, "styles.xml"});
  types.overrides.emplace_back("/xl/theme/theme1.xml", content_type::kTheme);
  types.overrides.emplace_back("/xl/styles.xml", content_type::kStyles);
  if (parts.shared_strings) {
    rels.push_back({"rId" + std::to_string(n + 3), relationship_type::kSharedStrings, "sharedStrings.xml"});
    types.overrides.emplace_back("/xl/sharedStrings.xml", content_type::kSharedStrings);
  }

  Packager p;
  p.add("[Content_Types].xml", types.xml());
  p.add("_rels/.rels", relationships_xml({{"rId1", relationship_type::kOfficeDocument, "xl/workbook.xml"}}));
  p.add("xl/workbook.xml", parts.workbook_xml);
  p.add("xl/_rels/workbook.xml.rels", relationships_xml(rels));
  for (size_t i = 0; i < n; ++i)
    p.add("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", std::move(parts.sheets[i]));
  p.add("xl/theme/theme1.xml", default_theme_xml());
  p.add("xl/styles.xml", parts.styles_xml);
  if (parts.shared_strings) p.add("xl/sharedStrings.xml", std::move(*parts.shared_strings));
  return p;
}

common::Result<Packager> package_edited_copy(const Package& source, PackageEdits edits) {
  Packager p;
  for (const PackageEntry& e : source.entries()) {
    // Folder entries ("xl/", "xl/worksheets/") are no parts: some writers
    // list them, a package needs none, and the copy holds none.
    if (!e.name.empty() && e.name.back() == '/') continue;
    if (edits.dropped.count(e.name)) continue;
    if (auto it = edits.replaced.find(e.name); it != edits.replaced.end()) {
      p.add(e.name, std::string_view(it->second));
      continue;
    }
    if (auto it = edits.deflated.find(e.name); it != edits.deflated.end()) {
      p.add(e.name, std::move(it->second));
      continue;
    }
    RESULT_ASSIGN_OR_RETURN(StoredEntryInfo info, source.stored_info(e.name));
    if (info.compressed_size > kMaxStreamedEntryBytes)
      return common::fail(e.name + ": 条目过大（" + std::to_string(info.compressed_size) + " 字节），拒绝读取");
    DeferredEntry d;
    d.info = info;
    d.copy = [&source, name = e.name](const DeferredEntry::ByteSink& write) {
      return source.stream_stored(name, write);
    };
    p.add(e.name, std::move(d));
  }
  return p;
}

}  // namespace xlsx
