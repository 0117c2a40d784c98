// The replace pass over a sheet as it streams: each row's cells are read as
// the row passes, the rules are matched against what each cell shows, and the
// changed cells are written into the patched part in the same pass, so a
// sheet is inflated and read once.
//
// What the cells around a row decide (the merged ranges, listed after the
// cells; the sheet's last column) is known only at the end; the pass takes
// the layout where they change nothing and says at the end whether that held.
// Where it did not, the caller works through the whole sheet instead, which
// gives the same result in every case.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "replace/replace_rules.h"
#include "xlsx/cell.h"
#include "xlsx/sheet_patch.h"
#include "xlsx/sheet_reader.h"

namespace tabulane::replace {

class StreamedReplace final : public xlsx::RowDecider {
 public:
  // `passes`: how often the sheet is listed; each pass works on the
  // result of the one before, as listing it again does.
  StreamedReplace(std::shared_ptr<const xlsx::WorkbookParts> parts, const std::vector<ReplaceRule>& rules,
                  bool partial, const ReplaceScope& scope, uint32_t passes);

  Result<bool> decide_row(uint32_t row, std::string_view row_xml, std::map<uint32_t, std::string>& texts) override;
  Result<size_t> after_cells(const char* data, size_t len, bool eof) override;
  // As the reader found them while reading the row.
  const std::vector<xlsx::RowCellSpan>* row_cells() const override { return reader_.row_cell_spans(); }

  // After the part has streamed: whether the pass gave the sheet's result
  // (no merged range hides a changed cell or the header row a column is
  // named by, and the columns named exist).
  bool held() const;
  // The changed cells over every pass, as listing the sheet `passes` times
  // counts them.
  uint64_t changed() const { return changed_; }

 private:
  void choose_columns();

  xlsx::RowReader reader_;
  const std::vector<ReplaceRule>& rules_;
  const bool partial_;
  const ReplaceScope& scope_;
  const uint32_t passes_;
  uint32_t header_ = 1, first_ = 2;
  bool by_header_ = false;       // a column is named by its header text
  bool given_up_ = false;
  bool columns_chosen_ = false;
  bool all_columns_ = true;
  std::vector<bool> in_scope_;   // by column, when not all
  uint32_t min_letter_col_ = 0;  // the lowest column named by letters; 0 for none
  bool header_matched_ = false;
  std::vector<std::string> header_texts_;  // by column, the header row's shown texts
  std::vector<xlsx::CellRef> changed_at_;
  uint64_t changed_ = 0;
};

}  // namespace tabulane::replace
