// The replies of the four split commands and their JSON forms (to_json,
// keys in declaration order).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/page_call.h"

namespace tabulane::split {

struct SplitPreviewPart {
  std::string name;    // cleaned group key, or "第{}部分"
  uint64_t rows = 0;
  std::string label;   // the group key as it stands; empty in "rows" mode
  std::optional<uint32_t> start_row, end_row;  // sheet rows; null for a part without rows
  bool collision = false;
  std::vector<std::vector<std::string>> samples;
};

struct SplitPreviewResult {
  std::string message;
  std::vector<std::string> headers;
  std::vector<SplitPreviewPart> parts;
  uint64_t total_rows = 0;
};

struct SplitFileEntry {
  std::string name;
  std::string path;
  uint64_t rows = 0;
};

struct SplitResult {
  std::string message;
  std::vector<SplitFileEntry> files;
  std::string output_dir;
};

struct SplitRowsPreviewResult {
  std::string message;
  std::vector<std::string> headers;
  uint64_t total_rows = 0;
  uint64_t result_rows = 0;
  uint64_t split_rows = 0;
  std::vector<std::vector<std::string>> samples;
  std::optional<std::string> auto_detected_delimiter;  // key left out when none
};

struct SplitRowsResult {
  std::string message;
  std::string path;
  uint64_t rows = 0;
};

void to_json(dispatch::ReplyJson& j, const SplitPreviewPart& r);
void to_json(dispatch::ReplyJson& j, const SplitPreviewResult& r);
void to_json(dispatch::ReplyJson& j, const SplitFileEntry& r);
void to_json(dispatch::ReplyJson& j, const SplitResult& r);
void to_json(dispatch::ReplyJson& j, const SplitRowsPreviewResult& r);
void to_json(dispatch::ReplyJson& j, const SplitRowsResult& r);

}  // namespace tabulane::split
