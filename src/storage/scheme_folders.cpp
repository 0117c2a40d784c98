#include "storage/scheme_folders.h"

#include "common/text_format.h"
#include "common/trim.h"
#include "platform/known_folders.h"
#include "storage/data_dir.h"

namespace tabulane::storage {
namespace fs = std::filesystem;

Result<std::string> checked_scheme_id(std::string_view id) {
  std::string_view t = trim_view(id);
  // A NUL would cut the file name short at the system call, and any other
  // control character makes a file name no listing or dialog shows as it
  // is; they are refused like the path characters.
  // "." alone would be stored as the hidden file "..json".
  if (t.empty() || t == "." || t.find_first_of(std::string_view("/\\:", 3)) != std::string_view::npos ||
      t.find("..") != std::string_view::npos)
    return fail(kInvalidSchemeIdText);
  for (unsigned char c : t)
    if (c < 0x20 || c == 0x7F) return fail(kInvalidSchemeIdText);
  return std::string(t);
}

Result<fs::path> scheme_dir(const SchemeKind& kind) {
  auto base = platform::local_app_data_folder();
  if (!base) return fail(kNoLocalDataText);
  fs::path folder = *base / "Tabulane" / std::string(kind.folder);
  if (auto made = create_folders(folder); !made.ok())
    return fail(format_template("无法创建方案目录：{}", {made.error()}));
  return folder;
}

Result<fs::path> scheme_path(const SchemeKind& kind, std::string_view id) {
  RESULT_ASSIGN_OR_RETURN(std::string trimmed, checked_scheme_id(id));
  RESULT_ASSIGN_OR_RETURN(fs::path folder, scheme_dir(kind));
  return folder / (trimmed + ".json");
}

}  // namespace tabulane::storage
