#include "platform/own_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tabulane::platform {

void for_each_own_file(int folder, const std::function<bool(std::string_view)>& matches,
                       const std::function<void(const std::string&)>& act) {
  int listing = ::dup(folder);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return;
  }
  const uid_t me = ::geteuid();
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (!matches(name)) continue;
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me)
      continue;
    act(name);
  }
  ::closedir(dir);
}

}  // namespace tabulane::platform
