// The replies of overlay_preview and overlay_apply and their JSON forms
// (to_json, keys in declaration order).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/page_call.h"
#include "overlay/overlay_engine.h"

namespace tabulane::overlay {

// One base sheet as the preview shows it: at most 80 rows by 48 columns.
struct OverlayPreviewSheet {
  std::string name;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::vector<std::string>> marks;  // "filled", "conflict" or ""
  uint64_t filled_count = 0;
  uint64_t conflict_count = 0;
  bool truncated = false;
  uint32_t total_rows = 0;
  uint32_t total_cols = 0;
};

struct OverlayPreviewResult {
  bool success = true;
  std::string message;
  std::vector<OverlayPreviewSheet> sheets;
  uint64_t filled_count = 0;
  uint64_t conflict_count = 0;
  std::vector<OverlayConflict> conflicts;  // the first 80
  std::vector<std::string> warnings;
};

// An absent file_data leaves its key out.
struct OverlayApplyResult {
  std::string message;
  std::optional<std::vector<uint8_t>> file_data;
  uint64_t filled_count = 0;
  uint64_t conflict_count = 0;
  // Every warning, as the preview gives them: why a copy was skipped (what
  // kept it from being read) is part of the answer, not only their number.
  std::vector<std::string> warnings;
};

void to_json(dispatch::ReplyJson& j, const OverlayConflict& c);
void to_json(dispatch::ReplyJson& j, const OverlayPreviewSheet& s);
void to_json(dispatch::ReplyJson& j, const OverlayPreviewResult& r);
// The bytes as a binary value (written as numbers 0..255); the rvalue form
// moves them instead of copying.
void to_json(dispatch::ReplyJson& j, const OverlayApplyResult& r);
void to_json(dispatch::ReplyJson& j, OverlayApplyResult&& r);

}  // namespace tabulane::overlay
