#include "template_fill/template_fill_replies.h"

namespace tabulane::template_fill {

using dispatch::ReplyJson;

namespace {

void write_grid_fields(ReplyJson& j, const SheetGrid& g) {
  j["rows"] = g.rows;
  ReplyJson spans = ReplyJson::array();
  for (const auto& row : g.row_spans) {
    ReplyJson line = ReplyJson::array();
    for (const auto& s : row) line.push_back(ReplyJson(s));
    spans.push_back(std::move(line));
  }
  j["rowSpans"] = std::move(spans);
  j["totalRows"] = g.total_rows;
  j["truncated"] = g.truncated;
}

void write_result_fields(ReplyJson& j, const TemplateFillResult& r, ReplyJson file_data) {
  j = dispatch::reply_object(4);
  j["message"] = r.message;
  if (r.file_data) j["fileData"] = std::move(file_data);
  j["filledCount"] = r.filled_count;
  j["missingCount"] = r.missing_count;
}

}  // namespace

void to_json(ReplyJson& j, const FillItem& it) {
  j = ReplyJson::object();
  j["templateCell"] = it.template_cell;
  j["sourceColumn"] = it.source_column;
  j["value"] = it.value;
  j["ok"] = it.ok;
  j["message"] = it.message;
}

void to_json(ReplyJson& j, const SheetGrid& g) {
  j = ReplyJson::object();
  write_grid_fields(j, g);
}

void to_json(ReplyJson& j, const TemplateFillPreviewResult& r) {
  j = ReplyJson::object();
  j["success"] = r.success;
  j["message"] = r.message;
  ReplyJson items = ReplyJson::array();
  for (const auto& it : r.items) items.push_back(ReplyJson(it));
  j["items"] = std::move(items);
  j["filledCount"] = r.filled_count;
  j["missingCount"] = r.missing_count;
  write_grid_fields(j, r.grid);
}

void to_json(ReplyJson& j, const TemplateFillResult& r) {
  write_result_fields(j, r, r.file_data ? ReplyJson::binary(*r.file_data) : ReplyJson());
}

void to_json(ReplyJson& j, TemplateFillResult&& r) {
  ReplyJson bytes = r.file_data ? ReplyJson::binary(std::move(*r.file_data)) : ReplyJson();
  write_result_fields(j, r, std::move(bytes));
}

void to_json(ReplyJson& j, const TemplateFillBatchItem& it) {
  j = ReplyJson::object();
  j["templatePath"] = it.template_path;
  j["templateSheet"] = it.template_sheet;
  j["filledCount"] = it.filled_count;
  j["missingCount"] = it.missing_count;
  j["message"] = it.message;
  j["success"] = it.success;
}

void to_json(ReplyJson& j, const TemplateFillBatchPreviewResult& r) {
  j = ReplyJson::object();
  j["message"] = r.message;
  ReplyJson items = ReplyJson::array();
  for (const auto& it : r.items) items.push_back(ReplyJson(it));
  j["items"] = std::move(items);
  j["totalFilled"] = r.total_filled;
  j["totalMissing"] = r.total_missing;
}

void to_json(ReplyJson& j, const TemplateFillBatchResult& r) {
  j = ReplyJson::object();
  j["message"] = r.message;
  j["files"] = r.files;
  j["filledCount"] = r.filled_count;
  j["missingCount"] = r.missing_count;
  j["outputPaths"] = r.output_paths;
  ReplyJson items = ReplyJson::array();
  for (const auto& it : r.items) items.push_back(ReplyJson(it));
  j["items"] = std::move(items);
}

}  // namespace tabulane::template_fill
