// The replies of the template-fill commands and their JSON forms (to_json,
// keys in declaration order, camelCase).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/page_call.h"
#include "template_fill/template_fill_records.h"

namespace tabulane::template_fill {

// {"templateCell", "sourceColumn", "value", "ok", "message"}.
void to_json(dispatch::ReplyJson& j, const FillItem& it);
// {"rows", "rowSpans", "totalRows", "truncated"}.
void to_json(dispatch::ReplyJson& j, const SheetGrid& g);

struct TemplateFillPreviewResult {
  bool success = false;
  std::string message;
  std::vector<FillItem> items;
  uint64_t filled_count = 0;
  uint64_t missing_count = 0;
  SheetGrid grid;  // written as its four keys after the counts
};
void to_json(dispatch::ReplyJson& j, const TemplateFillPreviewResult& r);

// An absent file_data leaves the key "fileData" out.
struct TemplateFillResult {
  std::string message;
  std::optional<std::vector<uint8_t>> file_data;
  uint64_t filled_count = 0;
  uint64_t missing_count = 0;
};
void to_json(dispatch::ReplyJson& j, TemplateFillResult&& r);
void to_json(dispatch::ReplyJson& j, const TemplateFillResult& r);

struct TemplateFillBatchItem {
  std::string template_path;   // as given
  std::string template_sheet;  // as given
  uint64_t filled_count = 0;
  uint64_t missing_count = 0;
  std::string message;
  bool success = false;
};
void to_json(dispatch::ReplyJson& j, const TemplateFillBatchItem& it);

struct TemplateFillBatchPreviewResult {
  std::string message;
  std::vector<TemplateFillBatchItem> items;
  uint64_t total_filled = 0;
  uint64_t total_missing = 0;
};
void to_json(dispatch::ReplyJson& j, const TemplateFillBatchPreviewResult& r);

struct TemplateFillBatchResult {
  std::string message;
  uint64_t files = 0;
  uint64_t filled_count = 0;
  uint64_t missing_count = 0;
  std::vector<std::string> output_paths;  // valid UTF-8 (U+FFFD for what is not)
  std::vector<TemplateFillBatchItem> items;
};
void to_json(dispatch::ReplyJson& j, const TemplateFillBatchResult& r);

}  // namespace tabulane::template_fill
