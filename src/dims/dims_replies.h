// The replies of the two dimensions commands and their JSON forms (keys in
// declaration order, snake_case as the page reads them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dispatch/page_call.h"

namespace tabulane::dims {

// One sheet as inspect_sheets_dimensions reports it.
struct SheetDimensions {
  std::string name;
  uint32_t rows = 0, cols = 0;
  double height_min = 0, height_max = 0;
  double width_min = 0, width_max = 0;
  std::vector<double> sample_heights;
  std::vector<double> sample_widths;
  std::vector<std::vector<std::string>> sample_rows;
  std::string preview_font_name;
  double preview_font_size_pt = 11.0;
};

// Reply of set_sheets_dimensions.
struct DimensionsResult {
  uint64_t sheets = 0;
  uint64_t rows = 0;
  uint64_t cols = 0;
  std::string message;
};

void to_json(dispatch::ReplyJson& j, const SheetDimensions& d);
void to_json(dispatch::ReplyJson& j, const DimensionsResult& r);

}  // namespace tabulane::dims
