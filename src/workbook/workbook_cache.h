// The process-wide workbook cache: at most six lazily read workbooks (each
// sheet asked about read on first use and kept, with the cells of its top
// rows only: the questions asked through the cache are about header rows),
// so that repeated questions about the same file cost a metadata query
// instead of a read.
//
// What it keeps is bounded by the memory of the parsed workbooks
// (CachedWorkbook::memory_bytes(), measured when an entry is put back), not
// by their files' sizes: a small file can parse into far more memory than a
// large one. The budget is 1 GiB. An entry holds its workbook's shared
// strings and styles and, of each sheet asked about, the cells of its top
// rows with its merged ranges and row records, which a header question
// keeps small even for the largest file the cache accepts (80 MiB); a
// workbook of a million short shared strings or a sheet of as many merged
// ranges still weighs what it holds. When a workbook put back would pass the
// budget, the entries put back longest ago are dropped until it fits; a
// workbook over the budget on its own is used and not kept.
//
// An entry is lent to one caller at a time: open_workbook_cached takes it out
// of the cache (or reads the file anew) and store_cached_workbook puts it
// back. A caller that fails in between simply drops the workbook, and the
// cache forgets it. While an entry is out, a second caller reads the file
// anew.
//
// Entries are keyed by the exact path (file names are case-sensitive here)
// and reused only while the file's modification time, to the nanosecond, and
// its size are what they were when the workbook was read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "xlsx/workbook.h"

namespace tabulane::workbook {

// Through the cache a workbook may be at most this large (80 MiB).
inline constexpr uint64_t kCachedWorkbookLimit = 83'886'080;
// The cache never holds more entries than this.
inline constexpr size_t kWorkbookCacheEntries = 6;
// Nor more parsed workbook memory than this (see above).
inline constexpr size_t kWorkbookCacheBytes = size_t{1} << 30;

// What identifies the file's content for reuse.
struct FileStamp {
  bool known = false;
  int64_t mtime_ns = 0;
  uint64_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

// The file's stamp now; unknown when its metadata cannot be read.
FileStamp file_stamp(const std::string& path);

// A sheet of a cached workbook read for its top rows: the cells of rows
// 1..last_row are kept; its extent, merged ranges and row and column records
// are read whole (xlsx::SheetReadOptions), so that any row up to last_row
// reads as it does in the whole sheet.
struct CachedSheetRows {
  size_t index = 0;
  uint32_t last_row = 0;
  bool every_cell_capped = false;  // read with xlsx::SheetReadOptions::cap_every_cell
  std::unique_ptr<const xlsx::Worksheet> sheet;
};

// One cached workbook, the top rows read of its sheets, and the stamp its
// file had when it was read.
struct CachedWorkbook {
  xlsx::Workbook workbook;
  FileStamp stamp;
  std::vector<CachedSheetRows> sheet_rows;
  // The parsed memory the entry holds: the workbook's and its sheets' rows.
  size_t memory_bytes() const;
};

// A sheet's top rows are read at least this deep, so that a header row moved
// a few rows down is answered from the same read.
inline constexpr uint32_t kCachedSheetRows = 32;

std::string workbook_cache_key(std::string_view path);

// The path's workbook, taken out of the cache when its stamp still matches
// the file, else read anew (structure only). Fails with
// "无法读取文件属性: {}", "文件过大（{:.1} MB），最大支持 {:.1} MB。" (size, 80.0)
// or "{path}: {reader's text}".
Result<CachedWorkbook> open_workbook_cached(const std::string& path);

// Puts a workbook back. When the cache is full and the key is new, every
// entry is dropped first; an entry of the same key is replaced. Then the
// memory budget: entries put back longest ago are dropped until the
// workbook fits, and one over the budget alone is dropped instead of kept.
void store_cached_workbook(const std::string& path, CachedWorkbook entry);

// The sheet of exactly that name with the cells of (at least) its rows
// 1..last_row, read now unless the entry holds a read as deep, and kept in
// the entry (a deeper read replaces a shallower one); "找不到工作表：{}" with
// the name, or the reader's text. Rows below are scanned, not kept, so the
// read costs the sheet's XML, not its cells. With `cap_every_cell` those
// rows' cells count toward the cell cap too (xlsx::SheetReadOptions): a
// sheet that no whole reading takes is refused as that reading refuses it.
Result<const xlsx::Worksheet*> load_sheet_rows_by_name(CachedWorkbook& entry, std::string_view name,
                                                       uint32_t last_row, bool cap_every_cell = false);

// For tests and benchmarks: how many times a file has been read through the
// cache, and how many entries it holds now.
uint64_t workbook_cache_file_reads();
size_t workbook_cache_entry_count();
// The parsed memory the entries held when they were put back.
size_t workbook_cache_memory_bytes();
void clear_workbook_cache();
// Changes the memory budget (tests); returns the one before.
size_t set_workbook_cache_budget(size_t bytes);

}  // namespace tabulane::workbook
