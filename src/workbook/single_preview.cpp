#include "workbook/single_preview.h"

#include <algorithm>
#include <utility>

#include "common/text_format.h"
#include "common/trim.h"
#include "workbook/cell_store.h"
#include "workbook/error_texts.h"
#include "workbook/open_workbook.h"
#include "workbook/sheet_lookup.h"
#include "workbook/sheet_source_reader.h"
#include "workbook/workbook_cache.h"
#include "xlsx/limits.h"

namespace tabulane::workbook {

namespace {

// The last column (1-based) of a read row whose cell holds a value; 0 for none.
uint32_t last_value_column(const std::vector<ColumnCell>& cells) {
  for (auto it = cells.rbegin(); it != cells.rend(); ++it)
    if (it->cell.kind != xlsx::ValueKind::empty) return it->col + 1;
  return 0;
}

// What a text costs in the reply: its JSON string with the escapes counted
// at their longest, and the comma after it.
uint64_t reply_bytes_of(std::string_view text) {
  uint64_t n = 3;
  for (unsigned char c : text) n += c < 0x20 ? 6 : (c == '"' || c == '\\') ? 2 : 1;
  return n;
}

// The bytes of a cell's text value (a rich text's runs joined); 0 for others.
uint64_t value_bytes(const CellStore& store, const Cell& c) {
  switch (c.kind) {
    case xlsx::ValueKind::text:
    case xlsx::ValueKind::deferred_text: return store.text(c).size();
    case xlsx::ValueKind::rich_text: {
      uint64_t n = 0;
      for (const auto& run : store.runs(c)) n += run.text.size();
      return n;
    }
    default: return 0;
  }
}

// One span as the reply writes it, {"skip":false,"colspan":N,"rowspan":N},
// with its digits at their longest.
constexpr uint64_t kSpanReplyBytes = 56;

// The refusal names the file, as the read failures do.
std::string too_large_text(const std::string& path) {
  return path_error_text(path, "预览的内容超过 " + std::to_string(kMaxPreviewReplyBytes >> 20) +
                                   " MiB，超出回复上限，文件可能已损坏或被篡改");
}

// Rows 1..shown of `sheet` (of the file `path`) as display texts, its date
// serials as stored in the date system `date1904`. The header row `h` is
// within the sheet. Fails when the reply would pass kMaxPreviewReplyBytes.
Result<SinglePreviewResult> preview_rows(const std::string& path, const SheetSource& sheet, uint32_t h,
                                         uint32_t shown, bool date1904) {
  SinglePreviewResult out;
  const uint32_t v = std::min(shown, sheet.max_row());
  CellStore store;
  CellRows rows;
  std::vector<ColumnCell> cells;
  uint32_t n = 1;
  // The values read count as they come: a display text is never much
  // shorter than its value, so rows past the bound are not read at all.
  uint64_t read_bytes = 0;
  for (uint32_t r = 1; r <= v; ++r) {
    sheet.read_row(r, xlsx::kMaxColumns, store, cells);
    n = std::max(n, last_value_column(cells));
    for (const ColumnCell& c : cells) read_bytes += value_bytes(store, c.cell);
    if (read_bytes > kMaxPreviewReplyBytes) return fail(too_large_text(path));
    rows.push_back(cells);
  }
  // The grid's empty texts and the spans are known before any text is made.
  uint64_t bytes = uint64_t(v) * n * reply_bytes_of({}) + uint64_t(std::min(v, h - 1)) * n * kSpanReplyBytes;
  if (bytes > kMaxPreviewReplyBytes) return fail(too_large_text(path));
  out.rows.reserve(v);
  for (uint32_t r = 1; r <= v; ++r) {
    std::vector<std::string> texts(n);
    const CellRows::Row row = std::as_const(rows).row(r - 1);
    for (size_t k = 0; k < row.size && row.cols[k] < n; ++k) {
      std::string& text = texts[row.cols[k]];
      text = shown_text(store, row.cells[k], date1904);
      bytes += reply_bytes_of(text) - reply_bytes_of({});
      if (bytes > kMaxPreviewReplyBytes) return fail(too_large_text(path));
    }
    out.rows.push_back(std::move(texts));
    if (r < h) out.prefix_spans.push_back(sheet.row_spans(r, n));
  }
  out.meta_row_count = std::min(v - 1, h - 1);
  return out;
}

// The reply for the header row `header_row` (0 is 1) over a sheet read with
// the cells of its first `shown` rows.
Result<SinglePreviewResult> preview_reply(const std::string& path, const SheetSource& sheet, uint32_t header_row,
                                          uint32_t shown, bool date1904) {
  uint32_t h = header_row == 0 ? 1 : header_row;
  uint32_t t = sheet.max_row();
  if (t == 0) return SinglePreviewResult{};
  if (t < h)
    return fail(format_template("表头行（第 {} 行）超出工作表行数（共 {} 行）", {std::to_string(h), std::to_string(t)}));
  return preview_rows(path, sheet, h, shown, date1904);
}

}  // namespace

uint32_t preview_width(const SheetSource& sheet, uint32_t rows) {
  uint32_t n = 0;
  CellStore store;
  std::vector<ColumnCell> cells;
  for (uint32_t r = sheet.next_row(1, rows); r != 0; r = r < rows ? sheet.next_row(r + 1, rows) : 0) {
    sheet.read_row(r, xlsx::kMaxColumns, store, cells);
    n = std::max(n, last_value_column(cells));
  }
  return std::max<uint32_t>(n, 1);
}

uint32_t preview_width(const xlsx::Worksheet& sheet, uint32_t rows) {
  return preview_width(WorksheetSource(sheet), rows);
}

Result<SinglePreviewResult> preview_single_excel(const std::string& raw_path, const std::string& raw_sheet,
                                                 uint32_t header_row, uint32_t max_rows) {
  std::string path = trim_text(raw_path);
  if (path.empty()) return fail("路径无效。");
  std::string sheet_name = trim_text(raw_sheet);
  if (sheet_name.empty()) return fail("请选择工作表。");
  // Only the chosen sheet is read, and of it only the cells of the rows a
  // preview can show; its extent and merged ranges are read whole. A file
  // the workbook cache takes is read through it, so that the same preview
  // asked again (another header row) and the header listing after it reuse
  // the rows read.
  const uint32_t shown = std::clamp<uint32_t>(max_rows, 1, kMaxPreviewRows);
  if (FileStamp stamp = file_stamp(path); stamp.known && stamp.size <= kCachedWorkbookLimit) {
    RESULT_ASSIGN_OR_RETURN(CachedWorkbook entry, open_workbook_cached(path));
    RESULT_TRY(find_sheet_index(entry.workbook, sheet_name));
    auto read = load_sheet_rows_by_name(entry, sheet_name, shown);
    if (!read.ok()) return fail(path_error_text(path, read.error()));
    // Display texts show dates in the workbook's own date system.
    auto out = preview_reply(path, WorksheetSource(**read, DateSerials::as_stored), header_row, shown,
                             entry.workbook.date1904());
    store_cached_workbook(path, std::move(entry));
    return out;
  }
  RESULT_ASSIGN_OR_RETURN(xlsx::Workbook wb, open_workbook_lazy(path));
  RESULT_ASSIGN_OR_RETURN(size_t index, find_sheet_index(wb, sheet_name));
  auto read = wb.read_sheet_rows(index, shown);
  if (!read.ok()) return fail(path_error_text(path, read.error()));
  return preview_reply(path, WorksheetSource(*read, DateSerials::as_stored), header_row, shown, wb.date1904());
}

}  // namespace tabulane::workbook
