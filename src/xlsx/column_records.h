// A sheet's column records (<col min max …/>) given new widths, shared by the
// editor's two ways of patching a sheet (its XML tree and its stream).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace xlsx {

// One <col> record: its columns and every other attribute, as written.
struct ColumnRecord {
  uint32_t min, max;
  std::vector<std::pair<std::string, std::string>> attrs;
};

// The records after giving each column of `widths` its width (customWidth
// set): a record is cut at the columns that get a width inside it, those
// becoming one-column records carrying the record's other attributes, and a
// column outside every record gets a record of its own. The result is in
// column order with neighbours of equal attributes joined. One pass per
// record over the widths inside it, so a sheet given widths for thousands of
// columns costs no more than their number.
std::vector<ColumnRecord> apply_column_widths(std::vector<ColumnRecord> records,
                                              const std::map<uint32_t, double>& widths);

}  // namespace xlsx
