// Whether two paths name one file. On Linux a file is its device and inode:
// "A.xlsx" and "a.xlsx" in one folder are two files, while a path through a
// symbolic link, a "./" or a "../" detour names the file it leads to.
#pragma once

#include <string>

namespace tabulane::platform {

// True when both paths exist (links followed) and are the same file; false
// when either cannot be looked at.
bool same_file(const std::string& a, const std::string& b);

}  // namespace tabulane::platform
