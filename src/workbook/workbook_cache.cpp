#include "workbook/workbook_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "workbook/open_workbook.h"
#include "workbook/sheet_lookup.h"

namespace tabulane::workbook {
namespace {

struct Entry {
  std::string key;
  CachedWorkbook workbook;
  size_t memory = 0;  // the workbook's memory when it was put back
};

// Entries in the order they were put back, the oldest first.
struct Cache {
  std::mutex lock;
  std::vector<Entry> entries;
  size_t memory = 0;
  size_t budget = kWorkbookCacheBytes;
};

Cache& cache() {
  static Cache c;
  return c;
}

std::atomic<uint64_t> g_file_reads{0};

}  // namespace

FileStamp file_stamp(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return FileStamp{true, static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                   static_cast<uint64_t>(st.st_size)};
}

std::string workbook_cache_key(std::string_view path) { return std::string(path); }

Result<CachedWorkbook> open_workbook_cached(const std::string& path) {
  std::string key = workbook_cache_key(path);
  FileStamp now = file_stamp(path);
  std::optional<CachedWorkbook> taken;
  {
    std::lock_guard guard(cache().lock);
    auto& entries = cache().entries;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->key != key) continue;
      taken = std::move(it->workbook);
      cache().memory -= it->memory;
      entries.erase(it);
      break;
    }
  }
  if (taken && now.known && taken->stamp == now) return std::move(*taken);
  taken.reset();  // out of date: dropped
  g_file_reads.fetch_add(1, std::memory_order_relaxed);
  // The stamp is taken before the read: a file that changes while it is read
  // no longer matches its entry and is read again next time.
  FileStamp stamp = file_stamp(path);
  RESULT_ASSIGN_OR_RETURN(xlsx::Workbook workbook, open_workbook_lazy(path, FileRules{kCachedWorkbookLimit}));
  return CachedWorkbook{std::move(workbook), stamp, {}};
}

void store_cached_workbook(const std::string& path, CachedWorkbook entry) {
  std::string key = workbook_cache_key(path);
  const size_t memory = entry.memory_bytes();  // measured outside the lock
  std::vector<Entry> dropped;                          // freed outside the lock
  std::lock_guard guard(cache().lock);
  Cache& c = cache();
  auto drop = [&](std::vector<Entry>::iterator it) {
    c.memory -= it->memory;
    dropped.push_back(std::move(*it));
    return c.entries.erase(it);
  };
  bool replaces = false;
  for (auto it = c.entries.begin(); it != c.entries.end(); ++it) {
    if (it->key == key) {
      drop(it);
      replaces = true;
      break;
    }
  }
  if (!replaces && c.entries.size() >= kWorkbookCacheEntries)
    while (!c.entries.empty()) drop(c.entries.begin());
  if (memory > c.budget) {
    dropped.push_back(Entry{std::move(key), std::move(entry), memory});
    return;
  }
  while (!c.entries.empty() && c.memory + memory > c.budget) drop(c.entries.begin());
  c.entries.push_back(Entry{std::move(key), std::move(entry), memory});
  c.memory += memory;
}

size_t CachedWorkbook::memory_bytes() const {
  size_t n = workbook.memory_bytes() + sheet_rows.capacity() * sizeof(CachedSheetRows);
  for (const auto& s : sheet_rows) n += sizeof(xlsx::Worksheet) + s.sheet->memory_bytes();
  return n;
}

Result<const xlsx::Worksheet*> load_sheet_rows_by_name(CachedWorkbook& entry, std::string_view name,
                                                       uint32_t last_row, bool cap_every_cell) {
  RESULT_ASSIGN_OR_RETURN(size_t index, find_sheet_index(entry.workbook, name));
  auto held = std::find_if(entry.sheet_rows.begin(), entry.sheet_rows.end(),
                           [&](const CachedSheetRows& s) { return s.index == index; });
  if (held != entry.sheet_rows.end() && held->last_row >= last_row && (held->every_cell_capped || !cap_every_cell))
    return held->sheet.get();
  // A read that counted every cell is as good as one that did not: it is
  // kept at the depth asked for, or that of the read it replaces.
  uint32_t rows = std::max(last_row, kCachedSheetRows);
  if (held != entry.sheet_rows.end()) rows = std::max(rows, held->last_row);
  RESULT_ASSIGN_OR_RETURN(xlsx::Worksheet sheet, entry.workbook.read_sheet_rows(index, rows, cap_every_cell));
  auto kept = std::make_unique<const xlsx::Worksheet>(std::move(sheet));
  if (held == entry.sheet_rows.end()) held = entry.sheet_rows.insert(entry.sheet_rows.end(), CachedSheetRows{index, rows, false, {}});
  held->last_row = rows;
  held->every_cell_capped = cap_every_cell;
  held->sheet = std::move(kept);
  return held->sheet.get();
}

uint64_t workbook_cache_file_reads() { return g_file_reads.load(std::memory_order_relaxed); }

size_t workbook_cache_entry_count() {
  std::lock_guard guard(cache().lock);
  return cache().entries.size();
}

size_t workbook_cache_memory_bytes() {
  std::lock_guard guard(cache().lock);
  return cache().memory;
}

size_t set_workbook_cache_budget(size_t bytes) {
  std::lock_guard guard(cache().lock);
  return std::exchange(cache().budget, bytes);
}

}  // namespace tabulane::workbook

namespace tabulane::workbook {

void clear_workbook_cache() {
  std::vector<Entry> dropped;
  std::lock_guard guard(cache().lock);
  dropped.swap(cache().entries);
  cache().memory = 0;
}

}  // namespace tabulane::workbook
