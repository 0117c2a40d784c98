// The two dimensions commands. inspect_sheets_dimensions reports every
// sheet's used extent, height and width ranges, samples and preview font;
// set_sheets_dimensions gives the chosen sheets one row height and/or one
// column width (their used rows and columns, and their defaults) and writes
// the workbook at `outputPath`, through a temporary file renamed into place,
// so the output may be the input itself and a failed write leaves whatever
// was at the path as it was. Neither limits the workbook's size nor takes a
// busy flag.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "dims/dims_replies.h"
#include "dispatch/page_call.h"
#include "dispatch/registry.h"

namespace tabulane::dims {

struct SetDimensionsArgs {
  std::string path;
  std::vector<std::string> sheet_names;
  std::optional<double> height;
  std::optional<double> width;
  std::string output_path;
};

// Reads `path`, `sheetNames`, `height`, `width`, `outputPath` in that order.
Result<SetDimensionsArgs> take_set_dimensions_args(const dispatch::PageCall& call);

Result<std::vector<SheetDimensions>> inspect_sheets_dimensions(const std::string& path);
Result<DimensionsResult> set_sheets_dimensions(const SetDimensionsArgs& args);

std::span<const dispatch::CommandEntry> command_entries();

}  // namespace tabulane::dims
