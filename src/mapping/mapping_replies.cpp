#include "mapping/mapping_replies.h"

namespace tabulane::mapping {

using dispatch::ReplyJson;

ReplyJson write_mapping_table_response(const MappingTableResult& r) {
  ReplyJson j = ReplyJson::object();
  j["success"] = r.success;
  j["message"] = r.message;
  j["headers"] = r.headers;
  j["rows"] = r.rows;
  j["totalRowCount"] = r.total_row_count;
  return j;
}

ReplyJson write_mapping_output_response(MappingOutputResult r) {
  ReplyJson j = ReplyJson::object();
  j["message"] = r.message;
  j["fileData"] = r.file_data ? ReplyJson::binary(std::move(*r.file_data)) : ReplyJson();
  j["savedPath"] = r.saved_path ? ReplyJson(*r.saved_path) : ReplyJson();
  return j;
}

}  // namespace tabulane::mapping
