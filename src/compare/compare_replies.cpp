#include "compare/compare_replies.h"

namespace tabulane::compare {

using dispatch::ReplyJson;

void to_json(ReplyJson& j, const CellChange& c) {
  j = ReplyJson::object();
  j["column"] = c.column;
  j["column_name"] = c.column_name;
  j["base_value"] = c.base_value;
  j["compare_value"] = c.compare_value;
}

void to_json(ReplyJson& j, const RowDiffResult& r) {
  j = ReplyJson::object();
  j["key"] = r.key;
  j["change_type"] = std::string(change_type_name(r.change_type));
  j["base_row"] = r.base_row ? ReplyJson(*r.base_row) : ReplyJson(nullptr);
  j["compare_row"] = r.compare_row ? ReplyJson(*r.compare_row) : ReplyJson(nullptr);
  j["changes"] = ReplyJson::array();
  for (const auto& c : r.changes) j["changes"].push_back(ReplyJson(c));
}

void to_json(ReplyJson& j, const CompareOutcome& o) {
  ReplyJson list = ReplyJson::array();
  for (const auto& r : o.results) list.push_back(ReplyJson(r));
  j = ReplyJson::array();
  j.push_back(std::move(list));
  for (uint64_t n : {o.same, o.modified, o.added, o.deleted}) j.push_back(n);
}

}  // namespace tabulane::compare
