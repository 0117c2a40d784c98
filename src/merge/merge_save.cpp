#include "merge/merge_save.h"

#include <cerrno>
#include <filesystem>

#include "common/os_error.h"
#include "merge/merge_report.h"
#include "platform/known_folders.h"
#include "platform/lock_files.h"

namespace tabulane::merge {

namespace {

// Where merged.xlsx goes, once nothing stops it being written there.
Result<std::string> merged_file_target() {
  std::optional<std::filesystem::path> folder;
  for (auto which : {platform::UserFolder::downloads, platform::UserFolder::documents, platform::UserFolder::desktop}) {
    if ((folder = platform::user_folder(which))) break;
  }
  if (!folder) return fail(kNoFolderText);
  std::string target = (*folder / kMergedFileName).string();
  // An office program holding the file open does not stop a rename on Linux;
  // its lock file beside the file says it is open.
  if (platform::has_office_lock_file(target)) return fail(os_error_text(EBUSY));
  return target;
}

}  // namespace

Result<std::string> save_merged_workbook(xlsx::NewWorkbook& workbook) {
  RESULT_ASSIGN_OR_RETURN(std::string target, merged_file_target());
  RESULT_TRY(workbook.save(target));
  return target;
}

}  // namespace tabulane::merge
