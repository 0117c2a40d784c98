#include "xlsx/workbook.h"

#include "xlsx/memory_size.h"
#include "xlsx/pugi_util.h"
#include "xlsx/sheet_reader.h"
#include "xlsx/workbook_sheets.h"

namespace xlsx {

Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

common::Result<Workbook> Workbook::open(const std::string& path) {
  RESULT_ASSIGN_OR_RETURN(Package p, Package::open_path(path));
  return from_package(std::move(p));
}

common::Result<Workbook> Workbook::open_bytes(std::string bytes) {
  RESULT_ASSIGN_OR_RETURN(Package p, Package::open_bytes(std::move(bytes)));
  return from_package(std::move(p));
}

namespace {

// Reads an optional part: empty text when the package lacks it.
common::Result<std::string> read_optional(const Package& p, const std::string& part,
                                          uint64_t ceiling = kMaxEntryBytes) {
  if (part.empty() || !p.contains(part)) return std::string();
  return p.read(part, ceiling);
}

const Relationship* first_of_type(const std::vector<Relationship>& rels, std::string_view type) {
  for (const auto& r : rels)
    if (relationship_is(r, type)) return &r;
  return nullptr;
}

}  // namespace

common::Result<Workbook> Workbook::from_package(Package package) {
  Workbook wb;
  wb.package_ = std::make_unique<Package>(std::move(package));
  const Package& pkg = *wb.package_;
  auto parts = std::make_shared<WorkbookParts>();

  RESULT_ASSIGN_OR_RETURN(std::string ct_xml, read_optional(pkg, "[Content_Types].xml", kMaxMetadataPartBytes));
  wb.content_types_ = parse_content_types(ct_xml);

  RESULT_ASSIGN_OR_RETURN(WorkbookSheets found, read_workbook_sheets(pkg));
  wb.workbook_part_ = std::move(found.part);
  wb.workbook_rels_ = std::move(found.relationships);
  wb.sheets_ = std::move(found.sheets);
  parts->date1904 = found.date1904;

  if (const Relationship* r = first_of_type(wb.workbook_rels_, "sharedStrings")) {
    if (pkg.contains(r->part)) {
      RESULT_ASSIGN_OR_RETURN(parts->shared_strings, SharedStrings::read(pkg, r->part));
    }
  }
  if (const Relationship* r = first_of_type(wb.workbook_rels_, "theme")) {
    RESULT_ASSIGN_OR_RETURN(std::string theme_xml, read_optional(pkg, r->part, kMaxMetadataPartBytes));
    parts->theme = parse_theme(theme_xml);
  }
  {
    const Relationship* r = first_of_type(wb.workbook_rels_, "styles");
    RESULT_ASSIGN_OR_RETURN(std::string styles_xml,
                            read_optional(pkg, r ? r->part : std::string(), kMaxStylesPartBytes));
    RESULT_ASSIGN_OR_RETURN(parts->styles, read_styles(styles_xml));
  }
  wb.parts_ = std::move(parts);
  wb.parsed_.resize(wb.sheets_.size());
  return wb;
}

std::optional<size_t> Workbook::sheet_index(std::string_view name) const {
  for (size_t i = 0; i < sheets_.size(); ++i)
    if (sheets_[i].name == name) return i;
  return std::nullopt;
}

const Worksheet* Workbook::parsed_sheet(size_t index) const {
  return index < parsed_.size() ? parsed_[index].get() : nullptr;
}

common::Result<const Worksheet*> Workbook::sheet(size_t index) {
  if (index >= sheets_.size()) return common::fail("工作表序号越界");
  if (parsed_[index]) return static_cast<const Worksheet*>(parsed_[index].get());
  const SheetInfo& info = sheets_[index];
  if (info.kind != SheetKind::worksheet || info.part.empty() || !package_->contains(info.part)) {
    parsed_[index] = std::make_unique<Worksheet>(parts_);
  } else {
    RESULT_ASSIGN_OR_RETURN(Worksheet ws, read_worksheet(*package_, info.part, parts_));
    parsed_[index] = std::make_unique<Worksheet>(std::move(ws));
  }
  return static_cast<const Worksheet*>(parsed_[index].get());
}

common::Result<Worksheet> Workbook::read_sheet_rows(size_t index, uint32_t last_row, bool cap_every_cell) const {
  if (index >= sheets_.size()) return common::fail("工作表序号越界");
  const SheetInfo& info = sheets_[index];
  if (info.kind != SheetKind::worksheet || info.part.empty() || !package_->contains(info.part))
    return Worksheet(parts_);
  SheetReadOptions options;
  options.last_row = last_row;
  options.cap_every_cell = cap_every_cell;
  return read_worksheet(*package_, info.part, parts_, options);
}

size_t Workbook::memory_bytes() const {
  using memory_size::heap_bytes;
  size_t n = 0;
  if (parts_) {
    n += sizeof(WorkbookParts) + parts_->shared_strings.memory_bytes() + parts_->styles.memory_bytes();
    n += heap_bytes(parts_->theme.body.by_script) + heap_bytes(parts_->theme.heading.by_script);
  }
  if (package_) n += sizeof(Package) + package_->memory_bytes();
  n += heap_bytes(sheets_) + heap_bytes(workbook_rels_) + heap_bytes(parsed_);
  for (const auto& s : sheets_) n += heap_bytes(s.name) + heap_bytes(s.rel_id) + heap_bytes(s.part);
  for (const auto& r : workbook_rels_) n += heap_bytes(r.id) + heap_bytes(r.type) + heap_bytes(r.target) + heap_bytes(r.part);
  for (const auto& p : parsed_)
    if (p) n += sizeof(Worksheet) + p->memory_bytes();
  return n;
}

common::Status Workbook::load_all_sheets() {
  for (size_t i = 0; i < sheets_.size(); ++i) RESULT_TRY(sheet(i));
  return {};
}

}  // namespace xlsx
