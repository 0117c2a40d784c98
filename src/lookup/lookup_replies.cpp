/*
 * Builds the JSON replies of the two lookup commands. A preview is copied field by field; both
 * apply overloads first make the binary value, one by copy and one by move, then share one writer
 * for the rest, so their keys cannot drift apart.
 */
#include "lookup/lookup_replies.h"

namespace tabulane::lookup {

using dispatch::ReplyJson;

namespace {

void write_apply_fields(ReplyJson& j, const LookupApplyResult& r, ReplyJson file_data) {
  j = dispatch::reply_object(5);
  j["message"] = r.message;
  if (r.file_data) j["fileData"] = std::move(file_data);
  j["totalRows"] = r.total_rows;
  j["matchedRows"] = r.matched_rows;
  j["conflictCount"] = r.conflict_count;
}

}  // namespace

void to_json(ReplyJson& j, const LookupPreviewResult& r) {
  j = ReplyJson::object();
  j["success"] = r.success;
  j["message"] = r.message;
  j["headers"] = r.headers;
  j["rows"] = r.rows;
  j["totalRows"] = r.total_rows;
  j["matchedRows"] = r.matched_rows;
  j["missRows"] = r.miss_rows;
  j["conflictKeys"] = r.conflict_keys;
  j["conflictCount"] = r.conflict_count;
  j["newColumns"] = r.new_columns;
  j["leftOut"] = r.left_out;
}

void to_json(ReplyJson& j, const LookupApplyResult& r) {
  write_apply_fields(j, r, r.file_data ? ReplyJson::binary(*r.file_data) : ReplyJson());
}

void to_json(ReplyJson& j, LookupApplyResult&& r) {
  // Moving the bytes out leaves the optional engaged, so the writer's later test of r.file_data
  // still holds and the key is written.
  ReplyJson bytes = r.file_data ? ReplyJson::binary(std::move(*r.file_data)) : ReplyJson();
  write_apply_fields(j, r, std::move(bytes));
}

}  // namespace tabulane::lookup
