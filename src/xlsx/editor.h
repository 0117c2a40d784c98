// Editing an existing workbook: the sheets that change are patched, and every
// other entry is copied byte for byte (its compressed bytes included), from
// the input file to the output file in chunks, never inflated or held whole.
// The output goes to a new file that takes the target's name once complete,
// and the input stays open until then, so the output may be the input file
// itself.
//
//   auto ed = xlsx::WorkbookEditor::open_path(path);
//   auto sheet = ed->sheet("Sheet1");
//   (*sheet)->set_text({2, 5}, "已填");      // keeps the style, drops a formula
//   ed->save(path);
//
// Cell texts are stored as inline strings in the edited sheet, so the shared
// strings part stays untouched. When a formula is removed the calculation
// chain is dropped (with its content type and relationship), as Excel rebuilds it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "xlsx/cell.h"
#include "xlsx/package.h"
#include "xlsx/packager.h"
#include "xlsx/relationships.h"
#include "xlsx/sheet_patch.h"

namespace xlsx {

// Sheets from this size on are patched as they stream; smaller ones are
// patched as a document.
inline constexpr uint64_t kStreamedPatchBytes = uint64_t{1} << 20;

// The changes asked of one sheet; applied when the workbook is written.
class SheetEditor {
 public:
  const std::string& name() const { return name_; }
  // Sets the cell's value to `text` as a text value: the style stays, a formula
  // is removed (a shared formula's other cells keep theirs; an array formula
  // covering the cell gives way to its values); an absent cell is created.
  common::Status set_text(CellRef ref, std::string_view text);
  // A row's height in points (0–409) with the custom-height flag.
  common::Status set_row_height(uint32_t row, double height);
  // The same height for every row of 1..last_row that the sheet holds (has
  // a row element): the other rows get no record and show the sheet's
  // default row height, so the work follows what the sheet holds, not its
  // extent. A row given its own height by set_row_height keeps that.
  common::Status set_held_rows_height(uint32_t last_row, double height);
  // A column's stored width in characters (0–255).
  common::Status set_column_width(uint32_t col, double width);
  common::Status set_default_row_height(double height);
  common::Status set_default_column_width(double width);
  // The sheet's new part as the caller has patched it already
  // (patch_sheet_deciding over WorkbookEditor::source()); it is written in
  // place of the part, and the changes asked above are not applied.
  void set_patched(PatchedSheet patched);
  // The worksheet part the sheet is stored in.
  const std::string& part() const { return part_; }
  bool changed() const;

 private:
  friend class WorkbookEditor;
  std::string name_;
  std::string part_;
  SheetChanges changes_;
  std::optional<PatchedSheet> patched_;
};

class WorkbookEditor {
 public:
  static common::Result<WorkbookEditor> open_path(const std::string& path);
  static common::Result<WorkbookEditor> open_bytes(std::string bytes);
  WorkbookEditor(WorkbookEditor&&) noexcept;
  WorkbookEditor& operator=(WorkbookEditor&&) noexcept;
  ~WorkbookEditor();

  // The package being edited, for a caller patching a part itself.
  const Package& source() const { return *package_; }
  // Worksheet names in workbook order, exactly as stored.
  std::vector<std::string> sheet_names() const;
  // The sheet of exactly that name, else "找不到工作表：{}".
  common::Result<SheetEditor*> sheet(std::string_view name);

  // The edited package. Can be called more than once.
  common::Result<std::string> to_bytes();
  // The same bytes as a byte vector, the form a reply carries them in.
  common::Result<std::vector<uint8_t>> to_byte_vector();
  // Writes the edited package to `path` through a temporary file beside it.
  common::Status save(const std::string& path);
  // Hands the edited package's bytes, as they are made, to `write`.
  common::Status write_to(const ByteWriter& write);

 private:
  WorkbookEditor() = default;
  static common::Result<WorkbookEditor> from_package(Package package);
  // Patches the changed sheets and hands the copy's entries to the packager.
  common::Result<Packager> package() const;
  std::unique_ptr<Package> package_;
  std::string workbook_part_;
  std::vector<Relationship> workbook_rels_;
  std::vector<std::unique_ptr<SheetEditor>> sheets_;
};

}  // namespace xlsx
