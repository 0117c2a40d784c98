#include "overlay/overlay_engine.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "common/trim.h"
#include "merge/merge_engine.h"
#include "overlay/merge_cover.h"
#include "overlay/overlay_report.h"
#include "platform/same_file.h"
#include "xlsx/cell_ref.h"

namespace tabulane::overlay {

namespace {

bool path_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The rows a sheet holds something in, ascending: fn(row) for each.
template <class Fn>
void for_each_stored_row(const workbook::SheetSource& sheet, Fn&& fn) {
  const uint32_t last = sheet.max_row();
  if (last == 0) return;
  for (uint32_t r = sheet.next_row(1, last); r != 0; r = r < last ? sheet.next_row(r + 1, last) : 0) fn(r);
}

// The texts of `row` at the positions that are not covered, in column order.
std::vector<std::pair<uint32_t, std::string>> row_texts(const workbook::SheetSource& sheet, uint32_t row,
                                                        MergeCover& own, MergeCover* other) {
  // A date reads as the sheet shows it (trimmed texts of the resolved
  // cells, dates as shown).
  auto texts = sheet.written_texts(row, sheet.max_col());
  std::erase_if(texts, [&](const std::pair<uint32_t, std::string>& t) {
    return own.covered(t.first, row) || (other && other->covered(t.first, row));
  });
  return texts;
}

void read_base_sheet(const workbook::SheetSource& sheet, OverlaySheetResult& out, TextPool& pool) {
  out.cols = std::max<uint32_t>(1, sheet.max_col());
  out.rows = std::max<uint32_t>(1, sheet.max_row());
  out.base_merges = sheet.merged_ranges();
  MergeCover cover(out.base_merges);
  for_each_stored_row(sheet, [&](uint32_t r) {
    auto texts = row_texts(sheet, r, cover, nullptr);
    if (texts.empty()) return;
    std::vector<CellEntry> entries;
    entries.reserve(texts.size());
    for (auto& [c, t] : texts) {
      const uint32_t id = pool.add(t);
      entries.push_back(CellEntry{c, id, id, 0, Mark::none});
    }
    out.cells.emplace(r, std::move(entries));
  });
}

// One copy's sheet over one base sheet: the per-cell rule at every position
// the copy holds a text, in row then column order.
void overlay_copy_sheet(const workbook::SheetSource& copy, uint32_t source, uint32_t sheet_index,
                        OverlaySheetResult& s, TextPool& pool, std::vector<ConflictRecord>& conflicts) {
  s.cols = std::max(s.cols, copy.max_col());
  s.rows = std::max(s.rows, copy.max_row());
  MergeCover copy_cover(copy.merged_ranges());
  MergeCover base_cover(s.base_merges);
  std::vector<CellEntry> added;
  for_each_stored_row(copy, [&](uint32_t r) {
    auto texts = row_texts(copy, r, copy_cover, &base_cover);
    if (texts.empty()) return;
    auto found = s.cells.find(r);
    std::vector<CellEntry>* entries = found == s.cells.end() ? nullptr : &found->second;
    added.clear();
    size_t i = 0;
    for (auto& [c, incoming] : texts) {
      CellEntry* e = nullptr;
      if (entries) {
        while (i < entries->size() && (*entries)[i].col < c) ++i;
        if (i < entries->size() && (*entries)[i].col == c) e = &(*entries)[i];
      }
      const std::string_view base = e ? pool.text(e->base) : std::string_view();
      const std::string_view current = e ? pool.text(e->current) : std::string_view();
      if (incoming == base || incoming == current) continue;  // as printed, or in agreement
      // Nothing taken yet: the current value is still the base's own (a
      // taken value never equals the base text, so the ids tell).
      if (current.empty() || (e && e->current == e->base)) {
        const uint32_t id = pool.add(incoming);
        if (e) {
          e->current = id;
          e->source = source;
          e->mark = Mark::filled;
        } else {
          added.push_back(CellEntry{c, TextPool::kEmpty, id, source, Mark::filled});
        }
        ++s.filled_count;
        continue;
      }
      e->mark = Mark::conflict;
      conflicts.push_back(ConflictRecord{sheet_index, c, r, e->current, e->source, pool.add(incoming), source});
      ++s.conflict_count;
    }
    if (added.empty()) return;
    if (!entries) {
      s.cells.emplace(r, added);
      return;
    }
    std::vector<CellEntry> merged;
    merged.reserve(entries->size() + added.size());
    std::merge(entries->begin(), entries->end(), added.begin(), added.end(), std::back_inserter(merged),
               [](const CellEntry& a, const CellEntry& b) { return a.col < b.col; });
    *entries = std::move(merged);
  });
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

std::string copy_label(const std::string& trimmed_path) { return merge::merge_file_name(trimmed_path); }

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
  if (!path_exists(base_path)) return fail(kBaseMissingText);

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

  // Copy by copy, each opened, laid over every base sheet it has and dropped,
  // so one copy is in memory at a time; conflicts are kept per sheet and
  // joined in base order afterwards.
  std::vector<std::vector<ConflictRecord>> per_sheet(out.sheets.size());
  std::vector<std::vector<std::string>> kept_names;  // sheet names of each kept copy
  for (const std::string& path : copies) {
    const std::string label = copy_label(path);
    if (platform::is_same_file(path, base_path)) {
      out.warnings.push_back(same_as_base_warning(label));
      continue;
    }
    if (!path_exists(path)) {
      out.warnings.push_back(copy_missing_warning(label));
      continue;
    }
    auto opened = open(path);
    if (!opened.ok()) {
      out.warnings.push_back(opened.error());
      continue;
    }
    out.labels.push_back(label);
    const auto source = static_cast<uint32_t>(out.labels.size());
    std::vector<std::string> names;
    for (const auto& named : *opened) names.push_back(named.name);
    for (size_t i = 0; i < out.sheets.size(); ++i) {
      const int64_t at = index_of(*opened, base_names[i]);
      if (at < 0) continue;
      overlay_copy_sheet(*(*opened)[size_t(at)].sheet, source, uint32_t(i), out.sheets[i], out.texts, per_sheet[i]);
    }
    kept_names.push_back(std::move(names));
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
