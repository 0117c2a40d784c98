#include "merge/merge_save.h"

#include <filesystem>

#include "merge/merge_report.h"
#include "platform/known_folders.h"

namespace tabulane::merge {

namespace {

// Where merged.xlsx goes, once nothing stops it being written there.
Result<std::string> merged_file_target() {
  std::optional<std::filesystem::path> folder;
  for (auto which : {platform::UserFolder::downloads, platform::UserFolder::documents, platform::UserFolder::desktop}) {
    if ((folder = platform::user_folder(which))) break;
  }
  if (!folder) return fail(kNoFolderText);
  // A file an office program holds open is refused when it is written (the
  // file layer's EBUSY).
  return (*folder / kMergedFileName).string();
}

}  // namespace

Result<std::string> save_merged_workbook(xlsx::NewWorkbook& workbook) {
  RESULT_ASSIGN_OR_RETURN(std::string target, merged_file_target());
  RESULT_TRY(workbook.save(target));
  return target;
}

}  // namespace tabulane::merge
