#include "replace/replace_replies.h"

namespace tabulane::replace {

void to_json(dispatch::ReplyJson& j, const ReplaceResult& r) {
  j = dispatch::ReplyJson::object();
  j["sheets"] = r.sheets;
  j["cells_changed"] = r.cells_changed;
  j["message"] = r.message;
}

void to_json(dispatch::ReplyJson& j, const BatchReplaceResult& r) {
  j = dispatch::ReplyJson::object();
  j["files"] = r.files;
  j["sheets"] = r.sheets;
  j["cellsChanged"] = r.cellsChanged;
  j["message"] = r.message;
  j["outputPaths"] = r.outputPaths;
}

}  // namespace tabulane::replace
