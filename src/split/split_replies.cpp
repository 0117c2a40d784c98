#include "split/split_replies.h"

namespace tabulane::split {

using dispatch::ReplyJson;

namespace {

ReplyJson optional_u32(const std::optional<uint32_t>& v) { return v ? ReplyJson(*v) : ReplyJson(nullptr); }

}  // namespace

void to_json(ReplyJson& j, const SplitPreviewPart& r) {
  j = ReplyJson::object();
  j["name"] = r.name;
  j["rows"] = r.rows;
  j["label"] = r.label;
  j["start_row"] = optional_u32(r.start_row);
  j["end_row"] = optional_u32(r.end_row);
  j["collision"] = r.collision;
  j["samples"] = r.samples;
}

void to_json(ReplyJson& j, const SplitPreviewResult& r) {
  j = ReplyJson::object();
  j["message"] = r.message;
  j["headers"] = r.headers;
  j["parts"] = r.parts;
  j["total_rows"] = r.total_rows;
}

void to_json(ReplyJson& j, const SplitFileEntry& r) {
  j = ReplyJson::object();
  j["name"] = r.name;
  j["path"] = r.path;
  j["rows"] = r.rows;
}

void to_json(ReplyJson& j, const SplitResult& r) {
  j = ReplyJson::object();
  j["message"] = r.message;
  j["files"] = r.files;
  j["output_dir"] = r.output_dir;
}

void to_json(ReplyJson& j, const SplitRowsPreviewResult& r) {
  j = ReplyJson::object();
  j["message"] = r.message;
  j["headers"] = r.headers;
  j["total_rows"] = r.total_rows;
  j["result_rows"] = r.result_rows;
  j["split_rows"] = r.split_rows;
  j["samples"] = r.samples;
  if (r.auto_detected_delimiter) j["auto_detected_delimiter"] = *r.auto_detected_delimiter;
}

void to_json(ReplyJson& j, const SplitRowsResult& r) {
  j = ReplyJson::object();
  j["message"] = r.message;
  j["path"] = r.path;
  j["rows"] = r.rows;
}

}  // namespace tabulane::split
