// The replies of the two replace commands (to_json, keys in declaration
// order). The single-file reply spells its count `cells_changed`, the batch
// reply `cellsChanged`, as the page reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dispatch/page_call.h"

namespace tabulane::replace {

struct ReplaceResult {
  uint64_t sheets = 0;
  uint64_t cells_changed = 0;
  std::string message;
};

struct BatchReplaceResult {
  uint64_t files = 0;
  uint64_t sheets = 0;
  uint64_t cellsChanged = 0;
  std::string message;
  std::vector<std::string> outputPaths;  // final paths in job order, valid UTF-8
};

void to_json(dispatch::ReplyJson& j, const ReplaceResult& r);
void to_json(dispatch::ReplyJson& j, const BatchReplaceResult& r);

}  // namespace tabulane::replace
