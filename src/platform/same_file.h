// Whether two paths name one file. On this system that is a question about
// the files themselves: two names are one file when they lead to the same
// device and inode (through symbolic links, "./", "..", repeated separators
// and hard links alike). Letter case never makes two names one.
#pragma once

#include <string>

namespace tabulane::platform {

// True when both paths name existing files that are the same file (links
// followed), or, when either names nothing, when the two texts are the same
// path component by component (repeated "/" and "." components count for
// nothing).
bool is_same_file(const std::string& a, const std::string& b);

// The two path texts compared component by component, as above.
bool same_path_text(const std::string& a, const std::string& b);

// A key that two paths share exactly when is_same_file says they name one
// file: for many paths, one look at each instead of one at every pair.
std::string same_file_key(const std::string& path);

}  // namespace tabulane::platform
