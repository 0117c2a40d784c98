// A workbook opened for reading. Opening reads the package's directory, the
// workbook part (sheets in order, names exactly as stored, hidden state, date
// system), its relationships, the shared strings, the styles and the theme;
// each worksheet is parsed only when first asked for (lazily), then kept.
//
// A Workbook is move-only and not thread-safe: one caller at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "xlsx/content_types.h"
#include "xlsx/package.h"
#include "xlsx/relationships.h"
#include "xlsx/worksheet.h"

namespace xlsx {

// The workbook's small parts ([Content_Types].xml, the relationships, the
// workbook part, the theme) are read whole into a document tree that takes
// several times their size. 16 MiB is a workbook part with a hundred thousand
// defined names, far more than any of these parts holds in a real workbook.
inline constexpr uint64_t kMaxMetadataPartBytes = uint64_t{16} << 20;
// Sheets of one workbook: real workbooks have at most a few thousand.
inline constexpr size_t kMaxSheets = size_t{1} << 16;

enum class SheetState : uint8_t { visible, hidden, very_hidden };
enum class SheetKind : uint8_t { worksheet, chartsheet, other };

struct SheetInfo {
  std::string name;      // exactly as stored (entities decoded, nothing trimmed)
  uint32_t sheet_id = 0;
  std::string rel_id;    // r:id
  std::string part;      // resolved part name, e.g. "xl/worksheets/sheet1.xml"; "" when missing
  SheetState state = SheetState::visible;
  SheetKind kind = SheetKind::worksheet;
};

class Workbook {
 public:
  // Opens a workbook file / a workbook held in memory. Failure texts are the
  // package's ("不是有效的 xlsx 文件（...）", system texts) or name the broken
  // part ("xl/workbook.xml: ..."): parts past their caps (kMaxMetadataPartBytes,
  // kMaxStylesPartBytes, the shared-string caps), more than kMaxSheets sheets.
  static common::Result<Workbook> open(const std::string& path);
  static common::Result<Workbook> open_bytes(std::string bytes);

  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();

  const std::vector<SheetInfo>& sheets() const { return sheets_; }
  size_t sheet_count() const { return sheets_.size(); }
  // Index of the first sheet whose name equals `name` byte for byte.
  std::optional<size_t> sheet_index(std::string_view name) const;

  // The parsed worksheet at `index`, parsed now when it has not been yet. A
  // chartsheet or a sheet whose part is missing reads as an empty sheet.
  // The pointer stays valid as long as the workbook.
  common::Result<const Worksheet*> sheet(size_t index);
  // The worksheet if it has been parsed already, else nullptr.
  const Worksheet* parsed_sheet(size_t index) const;
  // Parses every sheet not parsed yet; the first failure stops.
  common::Status load_all_sheets();

  // The worksheet at `index` with the cells of rows 1..last_row only (0: all
  // rows), read afresh from the package for a preview: it is not kept, and a
  // full sheet parsed before or after is unaffected. Merged ranges, row and
  // column records and the sheet format are whole; max_row()/max_col() give
  // the whole sheet's extent. Same failures as sheet().
  // `cap_every_cell`: as SheetReadOptions::cap_every_cell.
  common::Result<Worksheet> read_sheet_rows(size_t index, uint32_t last_row, bool cap_every_cell = false) const;

  // Approximate heap held: the parsed sheets, the shared parts (shared
  // strings, styles, theme), the sheet list and relationships, and the
  // package's directory (its bytes too when opened from memory).
  size_t memory_bytes() const;

  bool date1904() const { return parts_->date1904; }
  const WorkbookParts& parts() const { return *parts_; }
  // The same parts, shared with a reader that outlives this object.
  std::shared_ptr<const WorkbookParts> shared_parts() const { return parts_; }
  const Styles& styles() const { return parts_->styles; }
  const SharedStrings& shared_strings() const { return parts_->shared_strings; }
  const Theme& theme() const { return parts_->theme; }
  const ContentTypes& content_types() const { return content_types_; }
  const Package& package() const { return *package_; }
  const std::string& workbook_part() const { return workbook_part_; }
  const std::vector<Relationship>& workbook_relationships() const { return workbook_rels_; }

 private:
  Workbook() = default;
  static common::Result<Workbook> from_package(Package package);

  std::unique_ptr<Package> package_;
  std::shared_ptr<WorkbookParts> parts_;
  ContentTypes content_types_;
  std::string workbook_part_;
  std::vector<Relationship> workbook_rels_;
  std::vector<SheetInfo> sheets_;
  std::vector<std::unique_ptr<Worksheet>> parsed_;
};

}  // namespace xlsx
