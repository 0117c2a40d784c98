#include "platform/same_file.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tabulane::platform {
namespace {

std::vector<std::string_view> components(const std::string& path) {
  std::vector<std::string_view> parts;
  if (!path.empty() && path[0] == '/') parts.emplace_back("/");
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string_view part(path.data() + i, j - i);
    if (!part.empty() && part != ".") parts.push_back(part);
    i = j + 1;
  }
  return parts;
}

}  // namespace

bool same_path_text(const std::string& a, const std::string& b) { return components(a) == components(b); }

bool is_same_file(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return same_path_text(a, b);
}

std::string same_file_key(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0)
    return "i" + std::to_string(uint64_t(st.st_dev)) + ":" + std::to_string(uint64_t(st.st_ino));
  std::string key = "p";
  for (std::string_view part : components(path)) {
    key += part;
    key += '\0';
  }
  return key;
}

}  // namespace tabulane::platform
