#include "overlay/overlay_replies.h"

namespace tabulane::overlay {

using dispatch::ReplyJson;

namespace {

void write_apply_fields(ReplyJson& j, const OverlayApplyResult& r, ReplyJson file_data) {
  j = dispatch::reply_object(5);
  j["message"] = r.message;
  if (r.file_data) j["fileData"] = std::move(file_data);
  j["filledCount"] = r.filled_count;
  j["conflictCount"] = r.conflict_count;
  j["warnings"] = r.warnings;
}

}  // namespace

void to_json(ReplyJson& j, const OverlayConflict& c) {
  j = ReplyJson::object();
  j["sheet"] = c.sheet;
  j["cell"] = c.cell;
  j["keptValue"] = c.kept_value;
  j["keptSource"] = c.kept_source;
  j["incomingValue"] = c.incoming_value;
  j["incomingSource"] = c.incoming_source;
}

void to_json(ReplyJson& j, const OverlayPreviewSheet& s) {
  j = ReplyJson::object();
  j["name"] = s.name;
  j["rows"] = s.rows;
  j["marks"] = s.marks;
  j["filledCount"] = s.filled_count;
  j["conflictCount"] = s.conflict_count;
  j["truncated"] = s.truncated;
  j["totalRows"] = s.total_rows;
  j["totalCols"] = s.total_cols;
}

void to_json(ReplyJson& j, const OverlayPreviewResult& r) {
  j = ReplyJson::object();
  j["success"] = r.success;
  j["message"] = r.message;
  j["sheets"] = r.sheets;
  j["filledCount"] = r.filled_count;
  j["conflictCount"] = r.conflict_count;
  j["conflicts"] = r.conflicts;
  j["warnings"] = r.warnings;
}

void to_json(ReplyJson& j, const OverlayApplyResult& r) {
  write_apply_fields(j, r, r.file_data ? ReplyJson::binary(*r.file_data) : ReplyJson());
}

void to_json(ReplyJson& j, OverlayApplyResult&& r) {
  ReplyJson bytes = r.file_data ? ReplyJson::binary(std::move(*r.file_data)) : ReplyJson();
  write_apply_fields(j, r, std::move(bytes));
}

}  // namespace tabulane::overlay
