/*
 * Puts the two mapping replies into JSON, the table directly as text and the output as a JSON
 * value.
 */
#include "mapping/mapping_replies.h"

#include "dispatch/json_text.h"

namespace tabulane::mapping {

using dispatch::ReplyJson;

std::string write_mapping_table_response(const MappingTableResult& r) {
  // An estimate: the 3 covers two quotes and a comma, so "ab" counts 5. Escapes may exceed it, and
  // the string then grows.
  size_t room = 96 + r.message.size();
  for (const std::string& h : r.headers) room += h.size() + 3;
  for (const std::vector<std::string>& row : r.rows) {
    room += 2;
    for (const std::string& cell : row) room += cell.size() + 3;
  }
  std::string out;
  out.reserve(room);
  out += "{\"success\":";
  out += r.success ? "true" : "false";
  out += ",\"message\":";
  dispatch::append_json_string(out, r.message);
  out += ",\"headers\":";
  dispatch::append_json_string_list(out, r.headers);
  out += ",\"rows\":";
  dispatch::append_json_string_rows(out, r.rows);
  out += ",\"totalRowCount\":";
  out += std::to_string(r.total_row_count);
  out += '}';
  return out;
}

ReplyJson write_mapping_output_response(MappingOutputResult r) {
  ReplyJson j = dispatch::reply_object(3);
  j["message"] = r.message;
  // A default ReplyJson is null, so the key stays present without bytes.
  j["fileData"] = r.file_data ? ReplyJson::binary(std::move(*r.file_data)) : ReplyJson();
  j["savedPath"] = r.saved_path ? ReplyJson(*r.saved_path) : ReplyJson();
  return j;
}

}  // namespace tabulane::mapping
