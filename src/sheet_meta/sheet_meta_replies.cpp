#include "sheet_meta/sheet_meta_replies.h"

namespace tabulane::workbook {

using dispatch::ReplyJson;

void to_json(ReplyJson& j, const SinglePreviewResult& r) {
  j = ReplyJson::object();
  j["rows"] = r.rows;
  ReplyJson spans = ReplyJson::array();
  for (const auto& row : r.prefix_spans) {
    ReplyJson line = ReplyJson::array();
    for (const auto& s : row) line.push_back(ReplyJson(s));
    spans.push_back(std::move(line));
  }
  j["prefix_spans"] = std::move(spans);
  j["meta_row_count"] = r.meta_row_count;
}

}  // namespace tabulane::workbook
