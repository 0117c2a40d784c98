#include "dims/dims_replies.h"

namespace tabulane::dims {

using dispatch::ReplyJson;

void to_json(ReplyJson& j, const SheetDimensions& d) {
  j = ReplyJson::object();
  j["name"] = d.name;
  j["rows"] = d.rows;
  j["cols"] = d.cols;
  j["height_min"] = d.height_min;
  j["height_max"] = d.height_max;
  j["width_min"] = d.width_min;
  j["width_max"] = d.width_max;
  j["sample_heights"] = d.sample_heights;
  j["sample_widths"] = d.sample_widths;
  j["sample_rows"] = d.sample_rows;
  j["preview_font_name"] = d.preview_font_name;
  j["preview_font_size_pt"] = d.preview_font_size_pt;
}

void to_json(ReplyJson& j, const DimensionsResult& r) {
  j = ReplyJson::object();
  j["sheets"] = r.sheets;
  j["rows"] = r.rows;
  j["cols"] = r.cols;
  j["message"] = r.message;
}

}  // namespace tabulane::dims
