#include "xlsx/column_records.h"

#include <algorithm>

#include "xlsx/xml_writer.h"

namespace xlsx {

namespace {

void set(std::vector<std::pair<std::string, std::string>>& attrs, const std::string& k, const std::string& v) {
  for (auto& [name, value] : attrs)
    if (name == k) {
      value = v;
      return;
    }
  attrs.emplace_back(k, v);
}

}  // namespace

std::vector<ColumnRecord> apply_column_widths(std::vector<ColumnRecord> records,
                                              const std::map<uint32_t, double>& widths) {
  std::vector<ColumnRecord> next;
  std::vector<uint32_t> covered;
  for (auto& rec : records) {
    uint32_t from = rec.min;
    for (auto it = widths.lower_bound(rec.min); it != widths.end() && it->first <= rec.max; ++it) {
      const uint32_t c = it->first;
      covered.push_back(c);
      if (from < c) next.push_back(ColumnRecord{from, c - 1, rec.attrs});
      ColumnRecord mid{c, c, rec.attrs};
      set(mid.attrs, "width", number_text(it->second));
      set(mid.attrs, "customWidth", "1");
      next.push_back(std::move(mid));
      from = c + 1;
    }
    if (from <= rec.max && from != 0) next.push_back(ColumnRecord{from, rec.max, std::move(rec.attrs)});
  }
  std::sort(covered.begin(), covered.end());
  for (const auto& [c, w] : widths)
    if (!std::binary_search(covered.begin(), covered.end(), c))
      next.push_back(ColumnRecord{c, c, {{"width", number_text(w)}, {"customWidth", "1"}}});
  std::stable_sort(next.begin(), next.end(),
                   [](const ColumnRecord& a, const ColumnRecord& b) { return a.min < b.min; });
  std::vector<ColumnRecord> joined;
  for (auto& rec : next) {
    if (!joined.empty() && joined.back().max + 1 == rec.min && joined.back().attrs == rec.attrs)
      joined.back().max = rec.max;
    else
      joined.push_back(std::move(rec));
  }
  return joined;
}

}  // namespace xlsx
