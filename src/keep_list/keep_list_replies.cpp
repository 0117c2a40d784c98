#include "keep_list/keep_list_replies.h"

namespace tabulane::keep_list {

using dispatch::ReplyJson;

namespace {

void write_apply_fields(ReplyJson& j, const KeepListApplyResult& r, ReplyJson file_data) {
  j = dispatch::reply_object(6);
  j["message"] = r.message;
  if (r.file_data) j["fileData"] = std::move(file_data);
  j["sourceRows"] = r.source_rows;
  j["matchedRows"] = r.matched_rows;
  j["keptRows"] = r.kept_rows;
  j["listUnused"] = r.list_unused;
}

}  // namespace

void to_json(ReplyJson& j, const KeepListPreviewResult& r) {
  j = ReplyJson::object();
  j["success"] = r.success;
  j["message"] = r.message;
  j["headers"] = r.headers;
  j["rows"] = r.rows;
  j["sourceRows"] = r.source_rows;
  j["listKeys"] = r.list_keys;
  j["matchedRows"] = r.matched_rows;
  j["unmatchedRows"] = r.unmatched_rows;
  j["keptRows"] = r.kept_rows;
  j["listUnused"] = r.list_unused;
  j["mode"] = r.mode;
  j["hitRows"] = r.hit_rows;
}

void to_json(ReplyJson& j, const KeepListApplyResult& r) {
  write_apply_fields(j, r, r.file_data ? ReplyJson::binary(*r.file_data) : ReplyJson());
}

void to_json(ReplyJson& j, KeepListApplyResult&& r) {
  ReplyJson bytes = r.file_data ? ReplyJson::binary(std::move(*r.file_data)) : ReplyJson();
  write_apply_fields(j, r, std::move(bytes));
}

}  // namespace tabulane::keep_list
