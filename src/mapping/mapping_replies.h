// The reply records of the mapping commands, each with its JSON form (keys
// in the order given).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/page_call.h"

namespace tabulane::mapping {

// {"success", "message", "headers", "rows", "totalRowCount"}.
struct MappingTableResult {
  bool success = false;
  std::string message;
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
  size_t total_row_count = 0;
};

// {"message", "fileData", "savedPath"}: the bytes when the workbook was
// built but not saved, the path when it was saved, both null when no
// workbook was produced.
struct MappingOutputResult {
  std::string message;
  std::optional<std::vector<uint8_t>> file_data;
  std::optional<std::string> saved_path;
};

// The replies' JSON; the bytes move into the reply as a byte array. The
// table's is written as text straight from its cells (dispatch/json_text.h),
// the same text its JSON value would give.
std::string write_mapping_table_response(const MappingTableResult& r);
dispatch::ReplyJson write_mapping_output_response(MappingOutputResult r);

}  // namespace tabulane::mapping
