// The replies of keep_list_preview and keep_list_apply and their JSON forms
// (to_json, keys in declaration order).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/page_call.h"

namespace tabulane::keep_list {

struct KeepListPreviewResult {
  bool success = true;
  std::string message;
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;  // the first 200 kept rows
  uint64_t source_rows = 0;
  uint64_t list_keys = 0;
  uint64_t matched_rows = 0;
  uint64_t unmatched_rows = 0;
  uint64_t kept_rows = 0;
  uint64_t list_unused = 0;
  std::string mode;
  std::vector<uint64_t> hit_rows;  // mark mode: positions below 200 of the hit rows
};

// An absent file_data leaves its key out.
struct KeepListApplyResult {
  std::string message;
  std::optional<std::vector<uint8_t>> file_data;
  uint64_t source_rows = 0;
  uint64_t matched_rows = 0;
  uint64_t kept_rows = 0;
  uint64_t list_unused = 0;
};

void to_json(dispatch::ReplyJson& j, const KeepListPreviewResult& r);
// The bytes as a binary value (written as numbers 0..255); the rvalue form
// moves them instead of copying.
void to_json(dispatch::ReplyJson& j, const KeepListApplyResult& r);
void to_json(dispatch::ReplyJson& j, KeepListApplyResult&& r);

}  // namespace tabulane::keep_list
