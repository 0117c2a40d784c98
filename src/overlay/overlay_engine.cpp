#include "overlay/overlay_engine.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "common/parallel_tasks.h"
#include "common/trim.h"
#include "overlay/merge_cover.h"
#include "overlay/overlay_report.h"
#include "platform/file_read.h"
#include "platform/path_names.h"
#include "platform/same_file.h"
#include "xlsx/cell_ref.h"
#include "xlsx/limits.h"
#include "xlsx/number_format.h"

namespace tabulane::overlay {

namespace {

// Copies read at once, ahead of the one being laid over: each holds its
// workbook while it is read (some 70 MiB for a million cells), and spread
// evenly (ten copies go four, four and two, not three rounds of three and
// one copy read alone at the end).
constexpr size_t kCopiesAhead = 4;

// The rows a sheet holds something in, ascending: fn(row) for each.
template <class Fn>
void for_each_stored_row(const workbook::SheetSource& sheet, Fn&& fn) {
  const uint32_t last = sheet.max_row();
  if (last == 0) return;
  for (uint32_t r = sheet.next_row(1, last); r != 0; r = r < last ? sheet.next_row(r + 1, last) : 0) fn(r);
}

// One position of a row that holds a text.
struct RowCell {
  uint32_t col = 0;
  std::string text;
  CellNumber number;
};

// The texts of `row` at the positions that are not covered, in column order,
// each with its number when it holds one: a date reads as the sheet shows it
// (trimmed texts of the resolved cells, dates as shown), its number as the
// same resolved cell's typed value (dates in the 1900 system).
std::vector<RowCell> row_texts(const workbook::SheetSource& sheet, uint32_t row, MergeCover& own,
                               workbook::CellStore& store,
                               std::vector<workbook::ColumnCell>& cells) {
  auto values = sheet.written_values(row, sheet.max_col(), store, cells);
  std::vector<RowCell> out;
  out.reserve(values.size());
  for (workbook::WrittenValue& v : values) {
    if (own.covered(v.col, row)) continue;
    CellNumber number;
    if (v.is_number) number = CellNumber{true, v.date_format, v.number};
    out.push_back(RowCell{v.col, std::move(v.text), number});
  }
  return out;
}

// Whether two cell texts name the same value: two numbers by value (two
// moments by their day and time, to the millisecond, so that a serial moved
// between date systems still matches), anything else by text.
bool same_value(std::string_view a, const CellNumber& an, std::string_view b, const CellNumber& bn) {
  if (!an.present || !bn.present) return a == b;
  if (an.date || bn.date) return std::llround(an.value * 86'400'000.0) == std::llround(bn.value * 86'400'000.0);
  return an.value == bn.value;
}

void read_base_sheet(const workbook::SheetSource& sheet, OverlaySheetResult& out, TextPool& pool) {
  out.cols = std::max<uint32_t>(1, sheet.max_col());
  out.rows = std::max<uint32_t>(1, sheet.max_row());
  out.base_merges = sheet.merged_ranges();
  MergeCover cover(out.base_merges);
  workbook::CellStore store;
  std::vector<workbook::ColumnCell> cells;
  for_each_stored_row(sheet, [&](uint32_t r) {
    auto texts = row_texts(sheet, r, cover, store, cells);
    if (texts.empty()) return;
    std::vector<CellEntry> entries;
    entries.reserve(texts.size());
    for (const RowCell& t : texts) {
      const uint32_t id = pool.add(t.text);
      entries.push_back(CellEntry{t.col, id, id, 0, Mark::none, t.number, t.number});
    }
    out.cells.emplace(r, std::move(entries));
  });
}

// One copy's sheet read into what the overlay needs of it: per stored row,
// the texts at the positions its own merged ranges leave uncovered, in
// column order (texts by id in the copy's pool). Read on the thread that
// opened the copy, so that laying it over only compares and takes.
struct CopyCell {
  // Sixteen bytes a cell (a copy holds a million of them while it waits to
  // be laid over): the column with the number's two flags above it.
  static constexpr uint32_t kNumber = uint32_t{1} << 31, kDate = uint32_t{1} << 30;
  uint32_t col_flags = 0;
  uint32_t text = TextPool::kEmpty;
  double value = 0;
  uint32_t col() const { return col_flags & ~(kNumber | kDate); }
  CellNumber number() const { return CellNumber{(col_flags & kNumber) != 0, (col_flags & kDate) != 0, value}; }
};
static_assert(xlsx::kMaxColumns < CopyCell::kDate, "a column leaves the flags' bits free");
struct CopyRow {
  uint32_t row = 0;
  uint32_t first = 0;  // index of its first cell; its cells end where the next row's begin
};
struct CopySheetTexts {
  uint32_t max_col = 0, max_row = 0;
  std::vector<CopyRow> rows;
  std::vector<CopyCell> cells;
};

// The texts and cells of copies already laid over, for the copies read
// after them: each copy's take tens of MiB, which memory touched before
// holds without a page fault at every page. At most as many are kept as
// copies are read at once.
class CopySpares {
 public:
  explicit CopySpares(size_t most) : most_(most) {}

  TextPool pool() {
    std::lock_guard lock(mu_);
    if (pools_.empty()) return TextPool();
    TextPool p = std::move(pools_.back());
    pools_.pop_back();
    return p;
  }
  CopySheetTexts sheet() {
    std::lock_guard lock(mu_);
    if (sheets_.empty()) return CopySheetTexts();
    CopySheetTexts s = std::move(sheets_.back());
    sheets_.pop_back();
    return s;
  }
  void give(TextPool pool) {
    pool.clear();
    std::lock_guard lock(mu_);
    if (pools_.size() < most_) pools_.push_back(std::move(pool));
  }
  void give(CopySheetTexts sheet) {
    sheet.rows.clear();
    sheet.cells.clear();
    std::lock_guard lock(mu_);
    if (sheets_.size() < most_) sheets_.push_back(std::move(sheet));
  }

 private:
  const size_t most_;
  std::mutex mu_;
  std::vector<TextPool> pools_;
  std::vector<CopySheetTexts> sheets_;
};

// Into `out`, a spare whose room is reused.
CopySheetTexts read_copy_sheet(const workbook::SheetSource& copy, TextPool& pool, CopySheetTexts out) {
  out.rows.clear();
  out.cells.clear();
  out.max_col = copy.max_col();
  out.max_row = copy.max_row();
  // Room for every stored cell at once: growing by doubling would copy, and
  // fault in afresh, what was read so far at every step.
  out.cells.reserve(copy.stored_cell_count());
  MergeCover copy_cover(copy.merged_ranges());
  workbook::CellStore store;
  std::vector<workbook::ColumnCell> cells;
  for_each_stored_row(copy, [&](uint32_t r) {
    auto values = copy.written_values(r, copy.max_col(), store, cells);
    const auto first = static_cast<uint32_t>(out.cells.size());
    for (workbook::WrittenValue& v : values) {
      if (copy_cover.covered(v.col, r)) continue;
      const uint32_t flags = v.is_number ? CopyCell::kNumber | (v.date_format ? CopyCell::kDate : 0) : 0;
      out.cells.push_back(CopyCell{v.col | flags, pool.add(v.text), v.is_number ? v.number : 0});
    }
    if (out.cells.size() > first) out.rows.push_back(CopyRow{r, first});
  });
  return out;
}

// One copy's sheet over one base sheet: the per-cell rule at every position
// the copy holds a text that no base merged range covers, in row then
// column order.
void overlay_copy_sheet(const CopySheetTexts& copy, const TextPool& copy_texts, uint32_t source,
                        uint32_t sheet_index, OverlaySheetResult& s, TextPool& pool,
                        std::vector<ConflictRecord>& conflicts) {
  s.cols = std::max(s.cols, copy.max_col);
  s.rows = std::max(s.rows, copy.max_row);
  MergeCover base_cover(s.base_merges);
  std::vector<CellEntry> added;
  for (size_t k = 0; k < copy.rows.size(); ++k) {
    const uint32_t r = copy.rows[k].row;
    const size_t end = k + 1 < copy.rows.size() ? copy.rows[k + 1].first : copy.cells.size();
    auto found = s.cells.find(r);
    std::vector<CellEntry>* entries = found == s.cells.end() ? nullptr : &found->second;
    added.clear();
    size_t i = 0;
    for (size_t at = copy.rows[k].first; at < end; ++at) {
      const CopyCell& cell = copy.cells[at];
      const uint32_t c = cell.col();
      const CellNumber number = cell.number();
      if (base_cover.covered(c, r)) continue;
      const std::string_view incoming = copy_texts.text(cell.text);
      CellEntry* e = nullptr;
      if (entries) {
        while (i < entries->size() && (*entries)[i].col < c) ++i;
        if (i < entries->size() && (*entries)[i].col == c) e = &(*entries)[i];
      }
      const std::string_view base = e ? pool.text(e->base) : std::string_view();
      const std::string_view current = e ? pool.text(e->current) : std::string_view();
      // As printed, or in agreement with what was taken.
      if (same_value(incoming, number, base, e ? e->base_number : CellNumber{})) continue;
      if (same_value(incoming, number, current, e ? e->current_number : CellNumber{})) continue;
      // Nothing taken yet: no copy brought the current value.
      if (!e || e->source == 0) {
        const uint32_t id = pool.add(incoming);
        if (e) {
          e->current = id;
          e->current_number = number;
          e->source = source;
          e->mark = Mark::filled;
        } else {
          added.push_back(CellEntry{c, TextPool::kEmpty, id, source, Mark::filled, {}, number});
        }
        ++s.filled_count;
        continue;
      }
      e->mark = Mark::conflict;
      conflicts.push_back(ConflictRecord{sheet_index, c, r, e->current, e->source, pool.add(incoming), source});
      ++s.conflict_count;
    }
    if (added.empty()) continue;
    if (!entries) {
      s.cells.emplace(r, added);
      continue;
    }
    std::vector<CellEntry> merged;
    merged.reserve(entries->size() + added.size());
    std::merge(entries->begin(), entries->end(), added.begin(), added.end(), std::back_inserter(merged),
               [](const CellEntry& a, const CellEntry& b) { return a.col < b.col; });
    *entries = std::move(merged);
  }
}

// The first sheet of exactly `name`, or -1.
int64_t index_of(const std::vector<workbook::NamedSheetSource>& sheets, const std::string& name) {
  for (size_t i = 0; i < sheets.size(); ++i)
    if (sheets[i].name == name) return int64_t(i);
  return -1;
}

}  // namespace

const char* mark_text(Mark m) {
  switch (m) {
    case Mark::filled: return "filled";
    case Mark::conflict: return "conflict";
    default: return "";
  }
}

std::string copy_label(const std::string& trimmed_path) { return platform::shown_file_name(trimmed_path); }

std::string OverlayResult::source_label(uint32_t source) const {
  if (source == 0 || source > labels.size()) return kBaseSourceText;
  return labels[source - 1];
}

OverlayConflict OverlayResult::conflict(size_t i) const {
  const ConflictRecord& c = conflicts[i];
  return OverlayConflict{sheets[c.sheet].name,
                         xlsx::cell_ref_text({c.col, c.row}),
                         std::string(text(c.kept)),
                         source_label(c.kept_source),
                         std::string(text(c.incoming)),
                         source_label(c.incoming_source)};
}

std::string overlay_summary(const OverlayResult& r) {
  return overlay_summary_text(r.filled_total, r.conflict_total, r.warnings.size());
}

Result<OverlayResult> overlay_workbooks(const OverlayRequest& request) {
  return overlay_workbooks_with(workbook::open_all_sheet_sources, request);
}

Result<OverlayResult> overlay_workbooks_with(const OpenOverlayBook& open, const OverlayRequest& request) {
  const std::string base_path = trim_text(request.base_path);
  if (base_path.empty()) return fail(kNoBaseText);
  std::vector<std::string> copies;
  for (const auto& p : request.overlay_paths)
    if (std::string t = trim_text(p); !t.empty()) copies.push_back(std::move(t));
  if (copies.empty()) return fail(kNoCopiesText);
  if (!platform::path_exists(base_path)) return fail(kBaseMissingText);

  // What became of one copy before it is laid over: left out (the base
  // itself, or missing), its opening's failure, or its sheets' names with
  // the texts of the first sheet of each name (the one a base sheet of that
  // name takes).
  struct OpenedCopy {
    std::string label;
    enum class Kind { same_as_base, missing, failed, opened } kind = Kind::opened;
    std::string error;
    std::vector<std::string> names;
    std::vector<std::optional<CopySheetTexts>> sheets;  // by index into names
    TextPool texts;
  };
  const size_t in_flight = common::even_thread_count(copies.size(), kCopiesAhead);
  CopySpares spares(in_flight);
  auto open_copy = [&open, &base_path, &spares](const std::string& path) {
    OpenedCopy c;
    c.label = copy_label(path);
    if (platform::is_same_file(path, base_path)) {
      c.kind = OpenedCopy::Kind::same_as_base;
      return c;
    }
    if (!platform::path_exists(path)) {
      c.kind = OpenedCopy::Kind::missing;
      return c;
    }
    auto opened = open(path);
    if (!opened.ok()) {
      c.kind = OpenedCopy::Kind::failed;
      c.error = opened.error();
      return c;
    }
    c.sheets.resize(opened->size());
    c.texts = spares.pool();
    for (size_t i = 0; i < opened->size(); ++i) {
      c.names.push_back((*opened)[i].name);
      if (index_of(*opened, (*opened)[i].name) == int64_t(i))
        c.sheets[i] = read_copy_sheet(*(*opened)[i].sheet, c.texts, spares.sheet());
    }
    return c;  // the workbook is let go here, on the copy's own thread
  };
  // Copies are opened and read on threads of their own, a few ahead of the
  // one being laid over (the first while the base is read): reading is most
  // of the work, and what a copy holds once read is its texts alone.
  std::deque<common::TaskBeside<OpenedCopy>> ahead;
  auto open_ahead = [&open_copy, &copies, &ahead](size_t k) {
    ahead.emplace_back([&open_copy, &copy = copies[k]] { return open_copy(copy); });
  };
  size_t next_open = 0;
  for (; next_open < in_flight; ++next_open) open_ahead(next_open);

  OverlayResult out;
  std::vector<std::string> base_names;
  {
    RESULT_ASSIGN_OR_RETURN(std::vector<workbook::NamedSheetSource> base, open(base_path));
    if (base.empty()) return fail(kBaseNoSheetText);
    // The base is read once into the result; its workbook is not needed after.
    for (const auto& named : base) {
      OverlaySheetResult s;
      s.name = named.name;
      const int64_t first = index_of(base, named.name);
      read_base_sheet(*base[size_t(first)].sheet, s, out.texts);
      base_names.push_back(named.name);
      out.sheets.push_back(std::move(s));
    }
  }

  // Copy by copy, in order, each laid over every base sheet it has and
  // dropped; conflicts are kept per sheet and joined in base order afterwards.
  std::vector<std::vector<ConflictRecord>> per_sheet(out.sheets.size());
  std::vector<std::vector<std::string>> kept_names;  // sheet names of each kept copy
  for (size_t k = 0; k < copies.size(); ++k) {
    OpenedCopy copy = std::move(ahead.front().get());
    ahead.pop_front();
    if (next_open < copies.size()) open_ahead(next_open++);
    if (copy.kind == OpenedCopy::Kind::same_as_base) {
      out.warnings.push_back(same_as_base_warning(copy.label));
      continue;
    }
    if (copy.kind == OpenedCopy::Kind::missing) {
      out.warnings.push_back(copy_missing_warning(copy.label));
      continue;
    }
    if (copy.kind == OpenedCopy::Kind::failed) {
      out.warnings.push_back(std::move(copy.error));
      continue;
    }
    out.labels.push_back(copy.label);
    const auto source = static_cast<uint32_t>(out.labels.size());
    for (size_t i = 0; i < out.sheets.size(); ++i) {
      const auto at = std::find(copy.names.begin(), copy.names.end(), base_names[i]);
      if (at == copy.names.end()) continue;
      overlay_copy_sheet(*copy.sheets[size_t(at - copy.names.begin())], copy.texts, source, uint32_t(i),
                         out.sheets[i], out.texts, per_sheet[i]);
    }
    kept_names.push_back(std::move(copy.names));
    spares.give(std::move(copy.texts));
    for (auto& sheet : copy.sheets)
      if (sheet) spares.give(std::move(*sheet));
  }
  if (out.labels.empty()) return fail(kNoCopyKeptText);

  auto has = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for (const std::string& sheet : base_names)
    for (size_t k = 0; k < kept_names.size(); ++k)
      if (!has(kept_names[k], sheet)) out.warnings.push_back(copy_lacks_sheet_warning(out.labels[k], sheet));
  for (size_t k = 0; k < kept_names.size(); ++k)
    for (const std::string& name : kept_names[k])
      if (!has(base_names, name)) out.warnings.push_back(copy_extra_sheet_warning(out.labels[k], name));

  for (size_t i = 0; i < out.sheets.size(); ++i) {
    out.filled_total += out.sheets[i].filled_count;
    out.conflict_total += out.sheets[i].conflict_count;
    out.conflicts.insert(out.conflicts.end(), per_sheet[i].begin(), per_sheet[i].end());
  }
  return out;
}

}  // namespace tabulane::overlay
