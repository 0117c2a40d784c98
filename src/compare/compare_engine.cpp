#include "compare/compare_engine.h"

#include <algorithm>

#include "common/text_format.h"
#include "compare/compare_text.h"

namespace tabulane::compare {
namespace {

const std::string kEmpty;

const std::string& cell_at(const Row& row, uint64_t col) { return col < row.size() ? row[col] : kEmpty; }

std::string column_name_of(const std::vector<std::string>& names, uint64_t k) {
  if (k < names.size()) return names[k];
  return format_template("列{}", {std::to_string(k + 1)});
}

}  // namespace

std::string_view change_type_name(ChangeType t) {
  switch (t) {
    case ChangeType::Modified: return "Modified";
    case ChangeType::Added: return "Added";
    case ChangeType::Deleted: return "Deleted";
    case ChangeType::Same: return "Same";
  }
  return "Same";
}

KeyIndex build_key_index(const Grid& grid, const std::vector<uint64_t>& key_columns, std::string_view match_mode) {
  KeyIndex index;
  if (key_columns.empty()) return index;
  for (size_t r = 1; r < grid.size(); ++r) {
    const Row& row = grid[r];
    if (row.empty()) continue;
    std::string key;
    bool any = false;
    for (size_t k = 0; k < key_columns.size(); ++k) {
      const std::string part = apply_match_mode(cell_at(row, key_columns[k]), match_mode);
      if (!part.empty()) any = true;
      if (k > 0) key += "|||";
      key += part;
    }
    if (!any) continue;
    auto [it, fresh] = index.rows.try_emplace(key);
    if (fresh) index.keys.push_back(key);
    it->second.push_back(r);
  }
  return index;
}

CompareOutcome compare_by_key_columns(const Grid& base, const Grid& compare, const std::vector<uint64_t>& key_columns,
                                      const std::vector<uint64_t>& compare_columns, std::string_view match_mode,
                                      const std::vector<std::string>& column_names) {
  const KeyIndex bi = build_key_index(base, key_columns, match_mode);
  const KeyIndex ci = build_key_index(compare, key_columns, match_mode);
  std::vector<const std::string*> keys;
  for (const auto& k : bi.keys) keys.push_back(&k);
  for (const auto& k : ci.keys)
    if (!bi.rows.count(k)) keys.push_back(&k);

  static const std::vector<size_t> kNone;
  CompareOutcome out;
  for (const std::string* key : keys) {
    auto b_it = bi.rows.find(*key);
    auto c_it = ci.rows.find(*key);
    const std::vector<size_t>& b = b_it == bi.rows.end() ? kNone : b_it->second;
    const std::vector<size_t>& c = c_it == ci.rows.end() ? kNone : c_it->second;
    for (size_t i = 0; i < std::max(b.size(), c.size()); ++i) {
      RowDiffResult r;
      r.key = *key;
      if (i < b.size() && i < c.size()) {
        const Row& br = base[b[i]];
        const Row& cr = compare[c[i]];
        for (uint64_t k : compare_columns) {
          const std::string& bv = cell_at(br, k);
          const std::string& cv = cell_at(cr, k);
          if (apply_match_mode(bv, match_mode) != apply_match_mode(cv, match_mode))
            r.changes.push_back({k, column_name_of(column_names, k), bv, cv});
        }
        r.change_type = r.changes.empty() ? ChangeType::Same : ChangeType::Modified;
        r.base_row = br;
        r.compare_row = cr;
        ++(r.changes.empty() ? out.same : out.modified);
      } else if (i < b.size()) {
        r.change_type = ChangeType::Deleted;
        r.base_row = base[b[i]];
        ++out.deleted;
      } else {
        r.change_type = ChangeType::Added;
        r.compare_row = compare[c[i]];
        ++out.added;
      }
      out.results.push_back(std::move(r));
    }
  }
  return out;
}

}  // namespace tabulane::compare
