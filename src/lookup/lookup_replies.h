// The replies of lookup_preview and lookup_apply and their JSON forms
// (to_json, keys in declaration order).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/page_call.h"

namespace tabulane::lookup {

struct LookupPreviewResult {
  bool success = true;
  std::string message;
  std::vector<std::string> headers;              // the main headers, without the new columns
  std::vector<std::vector<std::string>> rows;    // the first 200 output rows
  uint64_t total_rows = 0;
  uint64_t matched_rows = 0;
  std::vector<uint64_t> miss_rows;               // positions of the first 200 unmatched rows
  std::vector<std::string> conflict_keys;        // all of them
  uint64_t conflict_count = 0;
  std::vector<std::string> new_columns;
  // What the table rule left out of either table, the sentences of the
  // message's end ("" when nothing was): the page builds its own message
  // from the counts and adds this.
  std::string left_out;
};

// An absent file_data leaves its key out.
struct LookupApplyResult {
  std::string message;
  std::optional<std::vector<uint8_t>> file_data;
  uint64_t total_rows = 0;
  uint64_t matched_rows = 0;
  uint64_t conflict_count = 0;
};

void to_json(dispatch::ReplyJson& j, const LookupPreviewResult& r);
// The bytes as a binary value (written as numbers 0..255); the rvalue form
// moves them instead of copying.
void to_json(dispatch::ReplyJson& j, const LookupApplyResult& r);
void to_json(dispatch::ReplyJson& j, LookupApplyResult&& r);

}  // namespace tabulane::lookup
