#include "merge/merge_file_selection.h"

#include "dispatch/record.h"

namespace tabulane::merge {

using dispatch::Json;

Result<MergeFileSelection> json_to_merge_file_selection(const Json& v) {
  static const dispatch::RecordReader<MergeFileSelection> reader{
      "struct MergeFileSelection",
      dispatch::ArrayForm::exact,
      {
          dispatch::field("path", &MergeFileSelection::path, dispatch::json_to_string),
          dispatch::field("sheetNames", &MergeFileSelection::sheetNames, dispatch::json_to_string_list),
      }};
  return reader.read(v);
}

Result<std::optional<std::vector<MergeFileSelection>>> take_merge_selections_arg(
    const dispatch::PageCall& call, std::string_view key) {
  return dispatch::take_optional_record_arg(call, key, dispatch::list_of(json_to_merge_file_selection));
}

}  // namespace tabulane::merge
