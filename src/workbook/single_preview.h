// preview_single_excel: the top of one sheet as display texts, with the spans
// of the rows above the header row. Only the chosen sheet is read, and of it
// only the cells of the rows it can show (its extent and merged ranges are
// read whole), through the workbook cache when the file fits it. The rows answer columns 1 to the last column that holds a
// value in the rows shown (a merged range's value counts over the whole
// range): a styled blank cell far to the right widens the sheet's used
// extent, not the preview. The sheet is read through the shared sheet
// interface and cell model (sheet_source.h, cell_store.h). The reply's JSON
// form belongs to the command family (sheet_meta_replies.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "workbook/cell_read.h"
#include "workbook/sheet_source.h"

namespace tabulane::workbook {

// At most this many rows are returned, whatever is asked.
inline constexpr uint32_t kMaxPreviewRows = 500;
// The reply's JSON text is at most this long: 500 rows of a hundred columns
// of texts a hundred characters long take a tenth of it. A sheet whose rows
// shown would pass it is refused with "{path}: 预览的内容超过 32 MiB，超出回复上限，
// 文件可能已损坏或被篡改" before the texts are made or the reply is written.
inline constexpr uint64_t kMaxPreviewReplyBytes = uint64_t{32} << 20;

struct SinglePreviewResult {
  std::vector<std::vector<std::string>> rows;      // rows from 1, columns 1..last holding a value
  std::vector<std::vector<CellSpan>> prefix_spans; // one row per returned row above the header
  uint32_t meta_row_count = 0;
};

// The preview's width for rows 1..rows: the last column in which some of
// those rows holds a value (merge-aware), at least 1.
uint32_t preview_width(const SheetSource& sheet, uint32_t rows);
uint32_t preview_width(const xlsx::Worksheet& sheet, uint32_t rows);

Result<SinglePreviewResult> preview_single_excel(const std::string& path, const std::string& sheet_name,
                                                 uint32_t header_row, uint32_t max_rows);

}  // namespace tabulane::workbook
